// Two programs on one home: each runs load-change-save on the same store for
// different organisations at the same time, and no record may go missing.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "jira/accounts_store.h"
#include "orgs/orgs_store.h"
#include "orgs/sync_state.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::TempHome;

constexpr int kRounds = 120;

struct StoreCase {
  const char* store;
  // Adds the record named `key`; false when the change failed.
  std::function<bool(const std::string& key)> add;
  // Whether the stored file holds the record named `key`.
  std::function<bool(const std::string& key)> holds;
};

OrgMeta org(const std::string& slug) { return OrgMeta{slug, "Org " + slug, "member", "A User", "read", "2026-01-01T00:00:00Z", false}; }

const StoreCase kCases[] = {
    {"orgs.json", [](const std::string& key) { return org_upsert(org(key)).ok(); },
     [](const std::string& key) {
       auto store = load_orgs_store();
       if (!store) return false;
       for (const auto& meta : store->orgs) {
         if (meta.org_slug == key) return true;
       }
       return false;
     }},
    {"sync-state.json",
     [](const std::string& key) {
       return update_sync_state([&](SyncStateFile& state) { state.orgs[key].local_tag = "v-" + key; }).ok();
     },
     [](const std::string& key) { return get_sync_state(key).local_tag == "v-" + key; }},
    {"jira-accounts.json",
     [](const std::string& key) {
       return update_jira_accounts([&](std::vector<JiraAccountConfig>& accounts) {
                accounts.push_back(JiraAccountConfig{key, "https://jira.example.org", "pat", std::nullopt,
                                                     std::nullopt, false});
                return true;
              })
           .ok();
     },
     [](const std::string& key) {
       for (const auto& account : load_jira_accounts()) {
         if (account.id == key) return true;
       }
       return false;
     }},
};

// Runs `work` in a child process; answers its pid.
pid_t spawn(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StoresAcrossProcesses, TwoProgramsChangingDifferentOrganisationsLoseNoRecord) {
  for (const auto& c : kCases) {
    TempHome home;
    const auto writer = [&c](const std::string& who) {
      return [&c, who] {
        for (int i = 0; i < kRounds; ++i) {
          if (!c.add(who + "-" + std::to_string(i))) return false;
        }
        return true;
      };
    };
    const pid_t first = spawn(writer("alpha"));
    const pid_t second = spawn(writer("beta"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(exit_code(first), 0) << c.store;
    EXPECT_EQ(exit_code(second), 0) << c.store;

    int missing = 0;
    for (const char* who : {"alpha", "beta"}) {
      for (int i = 0; i < kRounds; ++i) missing += c.holds(std::string(who) + "-" + std::to_string(i)) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << c.store << ": records lost out of " << 2 * kRounds;
  }
}

}  // namespace
}  // namespace tarvo

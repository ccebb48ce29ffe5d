/*
 * Runs the Jira accounts store against a real file in a temporary home. Loading is lenient: a
 * missing, damaged or partly wrong file gives an empty list. Saving and deleting are strict: they
 * read the same file first, and refuse with an error, leaving it as it was, if it cannot be read.
 * The remaining tests cover the exact text written, records with the same id, a store with no
 * usable folder, and many threads saving at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "jira/account_commands.h"
#include "jira/accounts_store.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_text;

// GoogleTest builds a new fixture object for every test, so each one starts with its own `home`
// and no accounts file.
class JiraAccountsStore : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home.config() / "tarvo-dev" / "jira-accounts.json"; }
  void write_file(const std::string& text) {
    // The store's folder may not exist yet when a test writes the file by hand.
    std::filesystem::create_directories(file().parent_path());
    write_text(file(), text);
  }
  // Keeps order and duplicates, so comparing ids also checks positions.
  static std::vector<std::string> ids(const std::vector<JiraAccountConfig>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.id);
    return out;
  }
  // Static, so that the threads of the concurrency test can call it without the fixture.
  static JiraAccountConfig account(std::string id, bool connected = false) {
    return JiraAccountConfig{std::move(id), "https://jira.example.org", "pat", std::nullopt, std::nullopt, connected};
  }

  TempHome home;
};

TEST_F(JiraAccountsStore, LoadIsAllOrNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
  };
  const std::string a = R"({"id":"a","jira_url":"u","auth_type":"pat"})";
  const std::string b = R"({"id":"b","jira_url":"u","auth_type":"api-token","email":"b@x","connected":true})";
  // One bad record empties the whole list, even next to a good one. A repeated member is refused
  // where the store knows it (`id`, `accounts`) and ignored where it does not (`x`).
  const Case cases[] = {
      {"two accounts", R"({"accounts":[)" + a + "," + b + "]}", {"a", "b"}},
      {"no accounts member", "{}", {}},
      {"extra members", R"({"version":3,"accounts":[{"id":"a","jira_url":"u","auth_type":"pat","x":1}]})", {"a"}},
      {"an unknown member twice", R"({"accounts":[{"id":"a","jira_url":"u","auth_type":"pat","x":1,"x":2}]})",
       {"a"}},
      {"one record without auth_type", R"({"accounts":[)" + a + R"(,{"id":"c","jira_url":"u"}]})", {}},
      {"a record member twice", R"({"accounts":[{"id":"a","id":"b","jira_url":"u","auth_type":"pat"}]})", {}},
      {"accounts twice", R"({"accounts":[)" + a + R"(],"accounts":[]})", {}},
      {"accounts not a list", R"({"accounts":{}})", {}},
      {"accounts null", R"({"accounts":null})", {}},
      {"a list at the top", "[" + a + "]", {}},
      {"trailing text", R"({"accounts":[)" + a + "]} x", {}},
      {"not JSON", "accounts: a", {}},
      {"empty file", "", {}},
      {"not UTF-8", "{\"accounts\":[{\"id\":\"\xff\",\"jira_url\":\"u\",\"auth_type\":\"pat\"}]}", {}},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    // An empty list is also the answer for a file without accounts, so a caller of the load cannot
    // tell a damaged file from an empty one.
    EXPECT_EQ(ids(load_jira_accounts()), c.ids) << c.name;
  }
  std::filesystem::remove(file());
  EXPECT_TRUE(load_jira_accounts().empty()) << "missing file";
}

TEST_F(JiraAccountsStore, SaveWritesThePrettyFormWithKnownMembersOnly) {
  // `version` and `extra` are unknown to the store. Saving reads the file into records and writes
  // it anew, so both are gone from the expected text.
  write_file(R"({"version":3,"accounts":[{"id":"a","jira_url":"u","auth_type":"pat","extra":true}]})");
  // The empty e-mail must come out as "" while the stored account, which has none, gets no `email`
  // line.
  JiraAccountConfig cloud{"b", "https://x.atlassian.net/", "api-token", "", "Ana", true};
  ASSERT_TRUE(jira_save_account_config(cloud));
  // The comparison is byte for byte: two-space indent, and no newline after the last brace.
  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"jira_url\": \"u\",\n"
            "      \"auth_type\": \"pat\",\n"
            "      \"connected\": false\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\",\n"
            "      \"jira_url\": \"https://x.atlassian.net/\",\n"
            "      \"auth_type\": \"api-token\",\n"
            "      \"email\": \"\",\n"
            "      \"display_name\": \"Ana\",\n"
            "      \"connected\": true\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Two records with one id can be in the file, though saving a single account does not add a
// second; the test puts them there by writing the whole list.
TEST_F(JiraAccountsStore, SaveReplacesTheFirstSameIdInPlaceOrAppends) {
  auto first = account("dup", true);
  first.display_name = "Ana";
  auto second = account("dup");
  second.jira_url = "second";
  ASSERT_TRUE(save_jira_accounts({account("x"), first, second}));

  // The incoming record replaces the whole stored one: connected and the
  // display name go with it.
  ASSERT_TRUE(jira_save_account_config(account("dup")));
  // No stored record has this id, so it goes to the end.
  ASSERT_TRUE(jira_save_account_config(account("new")));

  const auto stored = load_jira_accounts();
  ASSERT_EQ(ids(stored), (std::vector<std::string>{"x", "dup", "dup", "new"}));
  // Position 1 was the first "dup" and now holds the incoming record; position 2, the second
  // "dup", is untouched.
  EXPECT_FALSE(stored[1].connected);
  EXPECT_FALSE(stored[1].display_name);
  EXPECT_EQ(stored[2].jira_url, "second");
}

TEST_F(JiraAccountsStore, DeleteRemovesEveryMatchAndAlwaysWrites) {
  // Nothing is stored and there is no file yet, but the delete succeeds and creates one with an
  // empty list.
  ASSERT_TRUE(jira_delete_account("nobody"));
  EXPECT_EQ(read_text(file()), "{\n  \"accounts\": []\n}");

  ASSERT_TRUE(save_jira_accounts({account("a"), account("b"), account("a")}));
  ASSERT_TRUE(jira_delete_account("a"));
  EXPECT_EQ(ids(load_jira_accounts()), std::vector<std::string>{"b"});
}

// If a change took an unreadable file for an empty list, as loading does, it would overwrite
// accounts that could still be recovered by hand.
TEST_F(JiraAccountsStore, ChangesRefuseAFileTheyCannotRead) {
  struct Case {
    const char* name;
    // Puts the file into its unreadable state; run once per case, after the previous state has
    // been cleared.
    std::function<void()> damage;
    std::string error_start;
  };
  const std::string good = R"({"accounts":[{"id":"keep","jira_url":"u","auth_type":"pat"}]})";
  // The expected texts are only beginnings, as the parser's own message follows the first one.
  const Case cases[] = {
      {"not JSON", [&] { write_file(good + ","); }, "parse jira-accounts.json: "},
      {"a bad record", [&] { write_file(R"({"accounts":[{"id":"keep"}]})"); }, "parse jira-accounts.json: missing field `jira_url`"},
      {"not UTF-8", [&] { write_file(good + "\xff"); }, "read jira-accounts.json: stream did not contain valid UTF-8"},
      {"a folder in its place",
       [&] { std::filesystem::create_directories(file()); },
       "read jira-accounts.json: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // remove_all, since a case may leave a folder in the file's place.
    std::filesystem::remove_all(file());
    c.damage();
    // The folder case has no text to compare, so it is skipped here and again after the changes.
    const std::string before = std::filesystem::is_regular_file(file()) ? read_text(file()) : "";

    auto saved = jira_save_account_config(account("new"));
    ASSERT_FALSE(saved) << c.name;
    // rfind with position 0 looks at the start alone, so this is a prefix test.
    EXPECT_EQ(saved.error().rfind(c.error_start, 0), 0u) << c.name << ": " << saved.error();
    auto deleted = jira_delete_account("keep");
    ASSERT_FALSE(deleted) << c.name;
    // Both commands must fail with the same text, whatever they were about to change.
    EXPECT_EQ(deleted.error(), saved.error()) << c.name;

    if (std::filesystem::is_regular_file(file())) {
      EXPECT_EQ(read_text(file()), before) << c.name;
    }
  }
}

TEST_F(JiraAccountsStore, FailsWithTheStoreTextsWhenItHasNoPlace) {
  {
    // With both variables unset there is nothing to derive the config folder from. The inner block
    // ends their scope before the next part sets its own value.
    ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_TRUE(load_jira_accounts().empty());
    EXPECT_EQ(jira_save_account_config(account("a")).error(), "Cannot determine config directory");
    EXPECT_EQ(jira_delete_account("a").error(), "Cannot determine config directory");
  }
  // The config folder is a file: its tarvo-dev folder cannot be made.
  write_text(home.root() / "plain-file", "x");
  ScopedEnv config_is_file("XDG_CONFIG_HOME", (home.root() / "plain-file").string());
  EXPECT_EQ(jira_save_account_config(account("a")).error(), "create dir: Not a directory (os error 20)");
}

TEST_F(JiraAccountsStore, ConcurrentChangesInTheProcessLoseNothing) {
  // 8 threads with 15 saves each, all with different ids, must leave 120 accounts. Each save
  // reads, changes and rewrites the whole file, so two that overlapped without a lock would drop
  // one of the accounts.
  constexpr int kThreads = 8, kRounds = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < kRounds; ++round) {
        // A failed ASSERT leaves this lambda and so ends its own thread's rounds; the other
        // threads go on.
        ASSERT_TRUE(jira_save_account_config(account("t" + std::to_string(t) + "-" + std::to_string(round))));
      }
    });
  }
  // All threads have to be done before the file is counted, and a std::thread destroyed unjoined
  // would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_jira_accounts().size(), size_t{kThreads * kRounds});
  // Atomic writes leave no temporary files behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    // The lock file that other processes writing the store also take stays.
    if (entry.path().filename() != file().filename().string() + ".lock") ++entries;
  }
  // The one entry left to count is the accounts file itself.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tarvo

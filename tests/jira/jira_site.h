// A test's own Jira world: a temporary home, a fake Jira site on loopback, and
// accounts whose secrets go to the test keyring under ids no other test uses
// (tests run side by side in one keyring session).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/jira_profile.h"
#include "jira/accounts_store.h"
#include "jira/credential_commands.h"
#include "support/temp_home.h"

namespace tarvo::testing {

class JiraSiteTest : public ::testing::Test {
 public:
  void TearDown() override {
    for (const auto& key : keys_) (void)secure_delete_credential(key);
  }

  // Serves a fake Jira of this flavour on `server` (in place of any earlier one).
  FakeJira& site(JiraFlavour flavour) {
    server.clear_routes();
    jira = std::make_unique<FakeJira>(server, flavour);
    return *jira;
  }

  // An id unique to this test and process.
  std::string unique_id(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return name + "-" + info->name() + "-" + std::to_string(::getpid());
  }

  // A connected account of the flavour pointing at the fake, its token stored.
  JiraAccountConfig cloud_account(const std::string& name = "cloud") {
    JiraAccountConfig account{unique_id(name), server.base_url(), "api-token", std::string(kFakeJiraCloudEmail),
                              std::nullopt, true};
    store_secret("jira-token-" + account.id, kFakeJiraCloudToken);
    return account;
  }
  JiraAccountConfig server_account(const std::string& name = "server") {
    JiraAccountConfig account{unique_id(name), server.base_url(), "pat", std::nullopt, std::nullopt, true};
    store_secret("jira-token-" + account.id, kFakeJiraServerToken);
    return account;
  }

  void store_accounts(const std::vector<JiraAccountConfig>& accounts) {
    ASSERT_TRUE(save_jira_accounts(accounts));
  }

  void store_secret(const std::string& key, const std::string& value) {
    keys_.push_back(key);
    auto saved = secure_save_credential(key, value);
    ASSERT_TRUE(saved) << saved.error();
  }
  void forget_secret(const std::string& key) { ASSERT_TRUE(secure_delete_credential(key)); }

  // The requests the site saw, control paths aside.
  std::vector<RecordedRequest> requests() const { return server.requests(); }

  TempHome home;
  FakeHttpServer server;
  std::unique_ptr<FakeJira> jira;

 private:
  std::vector<std::string> keys_;
};

// An address where nothing listens: a port that was just freed.
inline std::string closed_port_url() {
  auto server = std::make_unique<FakeHttpServer>();
  const std::string url = server->base_url();
  server.reset();
  return url;
}

}  // namespace tarvo::testing

// The Jira commands through the real binary's bridge: table wiring, argument
// texts, and one user's road from a new account to a closed cycle.
#include <gtest/gtest.h>

#include <filesystem>

#include "jira/issue_records.h"
#include "jira_site.h"
#include "support/app_process.h"

namespace tarvo {
namespace {

using testing::AppProcess;
using testing::JiraFlavour;

// Builds on the shared fixture for the temporary home, the fake site and the removal of stored
// secrets.
class JiraBridge : public testing::JiraSiteTest {
 public:
  // Lies under the temporary home, so its presence tells whether this test's app has written any
  // accounts.
  std::filesystem::path file() const { return home.config() / "tarvo-dev" / "jira-accounts.json"; }
};

TEST_F(JiraBridge, ArgumentsAreReadByKeyInTableOrder) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // With several arguments, the error names the first one that fails. The last two rows show this
  // for close_jira_cycle: the number 31 is refused as transitionId although comment is there,
  // while a null transitionId passes and the missing comment is reported. Key names must match
  // exactly: accountId is not found under account_id, and fetch_jira_issue_detail wants key where
  // the transition commands want issueKey.
  const Case cases[] = {
      {"jira_save_account_config", "{}",
       "invalid args `config` for command `jira_save_account_config`: command jira_save_account_config missing "
       "required key config"},
      {"jira_save_account_config", R"({"config":{"jira_url":"u","auth_type":"pat"}})",
       "invalid args `config` for command `jira_save_account_config`: missing field `id`"},
      {"jira_save_account_config", R"({"config":[]})",
       "invalid args `config` for command `jira_save_account_config`: invalid type: sequence, expected struct "
       "JiraAccountConfig"},
      {"jira_delete_account", R"({"id":3})",
       "invalid args `id` for command `jira_delete_account`: invalid type: integer `3`, expected a string"},
      {"secure_save_credential", R"({"value":"v"})",
       "invalid args `key` for command `secure_save_credential`: command secure_save_credential missing required "
       "key key"},
      {"secure_save_credential", R"({"key":"k"})",
       "invalid args `value` for command `secure_save_credential`: command secure_save_credential missing required "
       "key value"},
      {"secure_get_credential", R"({"key":null})",
       "invalid args `key` for command `secure_get_credential`: invalid type: null, expected a string"},
      {"verify_jira_connection", R"({"account_id":"a"})",
       "invalid args `accountId` for command `verify_jira_connection`: command verify_jira_connection missing "
       "required key accountId"},
      {"fetch_jira_issues", R"({"jql":5})",
       "invalid args `jql` for command `fetch_jira_issues`: invalid type: integer `5`, expected a string"},
      {"fetch_jira_issue_detail", R"({"issueKey":"P-1"})",
       "invalid args `key` for command `fetch_jira_issue_detail`: command fetch_jira_issue_detail missing required "
       "key key"},
      {"get_jira_transitions", "{}",
       "invalid args `issueKey` for command `get_jira_transitions`: command get_jira_transitions missing required "
       "key issueKey"},
      {"transition_jira_issue", R"({"issueKey":"P-1"})",
       "invalid args `transitionId` for command `transition_jira_issue`: command transition_jira_issue missing "
       "required key transitionId"},
      {"add_jira_comment", R"({"comment":"c"})",
       "invalid args `issueKey` for command `add_jira_comment`: command add_jira_comment missing required key "
       "issueKey"},
      {"close_jira_cycle", R"({"issueKey":"P-1","transitionId":31,"comment":"c"})",
       "invalid args `transitionId` for command `close_jira_cycle`: invalid type: integer `31`, expected a string"},
      {"close_jira_cycle", R"({"issueKey":"P-1","transitionId":null})",
       "invalid args `comment` for command `close_jira_cycle`: command close_jira_cycle missing required key "
       "comment"},
  };
  // One app answers the whole table, so a refused call must leave it able to take the next one.
  AppProcess app;
  for (const auto& c : cases) {
    const auto answer = app.invoke(c.command, c.args);
    EXPECT_EQ(answer.status, 400) << c.command << " " << c.args;
    // The error travels as a JSON string, so the expected text is put through Json to get the same
    // quotes and escapes.
    EXPECT_EQ(answer.body, to_compact_json(Json(c.error))) << c.command << " " << c.args;
  }
  // The table holds refused saves, and none of them may have created the accounts file.
  EXPECT_FALSE(std::filesystem::exists(file()));
  // An argument the command does not know is no error, and a home without an accounts file lists
  // as empty.
  EXPECT_EQ(app.invoke("jira_list_accounts", R"({"ignored":1})").body, "[]");
}

// The steps build on each other and cannot be reordered: the account must be saved before it is
// verified, verifying needs the stored token, and the issue commands need the connected account
// that verifying leaves behind.
TEST_F(JiraBridge, FromANewAccountToAClosedCycle) {
  site(JiraFlavour::cloud);
  const std::string id = unique_id("road");
  // Verifying is later given only the account id, so the token has to be stored under the name
  // formed from that id.
  const std::string token_key = "jira-token-" + id;
  AppProcess app;
  // Checks for status 200 and returns the body, so each step below can compare the answer in one
  // line. A wrong status is reported with its body, and the test goes on.
  auto ok = [&](const char* command, const std::string& args) {
    const auto answer = app.invoke(command, args);
    EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
    return answer.body;
  };

  // The address ends in a slash on purpose: the listing must return it as it was given, while
  // requests must still reach the fake's paths. The text has no connected member, so the account
  // starts out unconnected.
  const std::string account = R"({"id":")" + id + R"(","jira_url":")" + server.base_url() +
                              R"(/","auth_type":"api-token","email":"ana.garcia@example.com"})";
  EXPECT_EQ(ok("jira_save_account_config", R"({"config":)" + account + "}"), "null");
  // Not connected yet: the issue commands have no account.
  EXPECT_EQ(app.invoke("fetch_jira_issues", "{}").body,
            to_compact_json(Json("No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.")));

  EXPECT_EQ(ok("secure_save_credential",
               R"({"key":")" + token_key + R"(","value":")" + testing::kFakeJiraCloudToken + R"("})"),
            "null");
  // Writes the same value a second time, for the sake of the key list that store_secret keeps. A
  // secret saved only through the app would be unknown to TearDown and would stay in the keyring
  // if the test stopped early.
  store_secret(token_key, testing::kFakeJiraCloudToken);  // removed again at the end
  EXPECT_EQ(ok("verify_jira_connection", R"({"accountId":")" + id + R"("})"),
            R"({"ok":true,"display_name":"Ana García","error":null})");

  const std::string listed = ok("jira_list_accounts", "{}");
  // Cuts the closing brace off the saved text and appends the two members that verifying added.
  // The match also shows that the other members come back unchanged and in the same order.
  EXPECT_EQ(listed, "[" + account.substr(0, account.size() - 1) + R"(,"display_name":"Ana García","connected":true}])");
  EXPECT_EQ(listed.find(testing::kFakeJiraCloudToken), std::string::npos);
  EXPECT_EQ(ok("secure_get_credential", R"({"key":")" + token_key + R"("})"),
            to_compact_json(Json(testing::kFakeJiraCloudToken)));

  // A missing jql and a null one must be answered alike.
  for (const char* args : {"{}", R"({"jql":null})"}) {
    const std::string text = ok("fetch_jira_issues", args);
    const Json page = *parse_json(text);
    // Stops here on a wrong count, before the first issue is read by index.
    ASSERT_EQ(page["issues"].size(), 3u) << args;
    EXPECT_EQ(page["issues"][0]["key"], "TAR-101");
    // The answer is the page's record text: members in table order, absent ones left out.
    auto record = json_fields_of<JiraIssuesPage>().read(page);
    // The page is read into its record and written again. Since the result is compared with the
    // answer as text, a different member order or a null in place of an absent member would show.
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(text, to_compact_json(json_write(*record)));
  }
  const Json detail = *parse_json(ok("fetch_jira_issue_detail", R"({"key":"TAR-102"})"));
  // The issue starts with one comment, the base for the total checked after the two writing steps.
  EXPECT_EQ(detail["comments"].size(), 1u);
  // The first 55 characters hold the whole first transition and the start of a second, which
  // leaves the rest of the list open.
  EXPECT_EQ(ok("get_jira_transitions", R"({"issueKey":"TAR-102"})").substr(0, 55),
            R"([{"id":"11","name":"Por hacer","to_status":"To Do"},{"i)");
  EXPECT_EQ(ok("add_jira_comment", R"({"issueKey":"TAR-102","comment":"Empiezo"})"), R"({"ok":true})");
  EXPECT_EQ(ok("transition_jira_issue", R"({"issueKey":"TAR-102","transitionId":"21"})"), R"({"ok":true})");
  // Sends a transition and a comment in one command, so both must show up in the fake afterwards.
  EXPECT_EQ(ok("close_jira_cycle", R"({"issueKey":"TAR-102","transitionId":"31","comment":"Cerrado"})"),
            R"({"ok":true})");
  // Asks the fake itself, so the check does not rest on the app's own {"ok":true}.
  EXPECT_EQ(jira->issue("TAR-102")["fields"]["status"]["name"], "Done");
  // One comment from the start, one from add_jira_comment and one from close_jira_cycle make 3.
  EXPECT_EQ(jira->issue("TAR-102")["fields"]["comment"]["total"], 3);

  EXPECT_EQ(ok("jira_delete_account", R"({"id":")" + id + R"("})"), "null");
  EXPECT_EQ(ok("jira_list_accounts", "{}"), "[]");
  // Deleting the account leaves its secret for the interface to remove.
  EXPECT_EQ(ok("secure_get_credential", R"({"key":")" + token_key + R"("})"),
            to_compact_json(Json(testing::kFakeJiraCloudToken)));
  // TearDown deletes this key again and ignores the result, so removing it here does no harm.
  EXPECT_EQ(ok("secure_delete_credential", R"({"key":")" + token_key + R"("})"), "null");
}

}  // namespace
}  // namespace tarvo

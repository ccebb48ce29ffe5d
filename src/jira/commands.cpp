// The Jira rows of the command table: each reads its arguments in table order
// and hands them to its body.
#include "jira/commands.h"

#include "jira/account_commands.h"
#include "jira/accounts_store.h"
#include "jira/connection_check.h"
#include "jira/credential_commands.h"
#include "jira/issue_actions.h"
#include "jira/issue_queries.h"

namespace tarvo {
namespace {

Json accounts_to_json(const std::vector<JiraAccountConfig>& accounts) {
  Json out = Json::array();
  for (const auto& account : accounts) out.push_back(jira_account_config_to_json(account));
  return out;
}

void register_account_commands(CommandTable& table) {
  table.add("jira_list_accounts", Shape::sync,
            [](ArgReader&) -> Answer { return accounts_to_json(load_jira_accounts()); });
  table.add("jira_save_account_config", Shape::sync, [](ArgReader& args) -> Answer {
    auto config = args.record<JiraAccountConfig>("config", jira_account_config_arg, kJiraAccountFieldNames);
    if (args.failed()) return args.error();
    return answer_null(jira_save_account_config(config));
  });
  table.add("jira_delete_account", Shape::sync, [](ArgReader& args) -> Answer {
    auto id = args.text("id");
    if (args.failed()) return args.error();
    return answer_null(jira_delete_account(id));
  });
}

void register_credential_commands(CommandTable& table) {
  add_secret_commands(table,
                      {"secure_get_credential", "secure_save_credential", "secure_delete_credential", "key", "value"},
                      kJiraSecrets);
}

void register_rest_commands(CommandTable& table) {
  table.add("verify_jira_connection", Shape::async, [](ArgReader& args) -> Answer {
    auto account_id = args.text("accountId");
    if (args.failed()) return args.error();
    return answer_with(verify_jira_connection(account_id), jira_connection_check_to_json);
  });
  table.add("fetch_jira_issues", Shape::async, [](ArgReader& args) -> Answer {
    auto jql = args.optional_text("jql");
    if (args.failed()) return args.error();
    return answer_with(fetch_jira_issues(jql), jira_issues_page_to_json);
  });
  table.add("fetch_jira_issue_detail", Shape::async, [](ArgReader& args) -> Answer {
    auto key = args.text("key");
    if (args.failed()) return args.error();
    return answer_with(fetch_jira_issue_detail(key), jira_issue_detail_to_json);
  });
  table.add("get_jira_transitions", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    if (args.failed()) return args.error();
    return answer_with(get_jira_transitions(issue_key), jira_transitions_to_json);
  });
  table.add("transition_jira_issue", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    auto transition_id = args.text("transitionId");
    if (args.failed()) return args.error();
    return answer_with(post_jira_transition(issue_key, transition_id), ok_result_to_json);
  });
  table.add("add_jira_comment", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    auto comment = args.text("comment");
    if (args.failed()) return args.error();
    return answer_with(post_jira_comment(issue_key, comment), ok_result_to_json);
  });
  table.add("close_jira_cycle", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    auto transition_id = args.optional_text("transitionId");
    auto comment = args.text("comment");
    if (args.failed()) return args.error();
    return answer_with(close_jira_cycle(issue_key, transition_id, comment), ok_result_to_json);
  });
}

}  // namespace

void register_jira_commands(CommandTable& table) {
  register_account_commands(table);
  register_credential_commands(table);
  register_rest_commands(table);
}

}  // namespace tarvo

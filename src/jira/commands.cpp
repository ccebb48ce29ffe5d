// The Jira rows of the command table: each reads its arguments in table order
// and hands them to its body.
#include "jira/commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "jira/account_commands.h"
#include "jira/accounts_store.h"
#include "jira/connection_check.h"
#include "jira/credential_commands.h"
#include "jira/issue_actions.h"
#include "jira/issue_queries.h"

namespace tarvo {
namespace {

void register_account_commands(CommandTable& table) {
  // Loading reports no failure, so a damaged file looks to the caller like an empty list; a later
  // save is then refused with the cause.
  table.add("jira_list_accounts", Shape::sync,
            [](ArgReader&) -> Answer { return json_write(load_jira_accounts()); });
  table.add("jira_save_account_config", Shape::sync, [](ArgReader& args) -> Answer {
    auto config = args.record("config", json_fields_of<JiraAccountConfig>());
    // A failed read is kept in args, not returned, so config may be used only after this check.
    if (args.failed()) return args.error();
    return answer_null(jira_save_account_config(config));
  });
  // Removes the account record alone. Its secrets stay in the credential store until
  // secure_delete_credential is called for their keys.
  table.add("jira_delete_account", Shape::sync, [](ArgReader& args) -> Answer {
    auto id = args.text("id");
    if (args.failed()) return args.error();
    return answer_null(jira_delete_account(id));
  });
}

void register_credential_commands(CommandTable& table) {
  // The braces fill SecretCommandNames in member order: get, save, remove, then the two argument
  // names. Swapping two of them still compiles but binds a name to the wrong operation. The
  // argument names are views, so they need text that lasts, as literals do.
  add_secret_commands(table,
                      {"secure_get_credential", "secure_save_credential", "secure_delete_credential", "key", "value"},
                      kJiraSecrets);
}

// These rows are async so that a slow site holds up a pool worker and not the single serial thread
// that the sync rows share.
void register_rest_commands(CommandTable& table) {
  table.add("verify_jira_connection", Shape::async, [](ArgReader& args) -> Answer {
    auto account_id = args.text("accountId");
    if (args.failed()) return args.error();
    return answer_json(verify_jira_connection(account_id));
  });
  table.add("fetch_jira_issues", Shape::async, [](ArgReader& args) -> Answer {
    auto jql = args.optional_text("jql");
    if (args.failed()) return args.error();
    // A site may send thousands of issues: their text is written without a JSON value of them first.
    auto page = fetch_jira_issues(jql);
    // The error has to leave here, because written_answer is handed only the text; answer_json in
    // the other rows takes the whole result.
    if (!page) return page.take_error();
    return written_answer(std::move(page).value());
  });
  table.add("fetch_jira_issue_detail", Shape::async, [](ArgReader& args) -> Answer {
    auto key = args.text("key");
    if (args.failed()) return args.error();
    return answer_json(fetch_jira_issue_detail(key));
  });
  table.add("get_jira_transitions", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    if (args.failed()) return args.error();
    return answer_json(get_jira_transitions(issue_key));
  });
  table.add("transition_jira_issue", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    auto transition_id = args.text("transitionId");
    if (args.failed()) return args.error();
    return answer_json(post_jira_transition(issue_key, transition_id));
  });
  table.add("add_jira_comment", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    auto comment = args.text("comment");
    if (args.failed()) return args.error();
    return answer_json(post_jira_comment(issue_key, comment));
  });
  table.add("close_jira_cycle", Shape::async, [](ArgReader& args) -> Answer {
    auto issue_key = args.text("issueKey");
    // Optional here, unlike in transition_jira_issue; a missing id is passed on for
    // close_jira_cycle to deal with.
    auto transition_id = args.optional_text("transitionId");
    auto comment = args.text("comment");
    if (args.failed()) return args.error();
    return answer_json(close_jira_cycle(issue_key, transition_id, comment));
  });
}

}  // namespace

// The handlers added here capture nothing or hold their own copies, so they need no state from
// this call once it returns.
void register_jira_commands(CommandTable& table) {
  register_account_commands(table);
  register_credential_commands(table);
  register_rest_commands(table);
}

}  // namespace tarvo

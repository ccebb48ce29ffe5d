// Every command's shape, pinned: a row that moves between the serial executor
// and the workers changes what may run side by side (the organisations store,
// the Jira accounts file and the session slot count on serial calls).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/events.h"
#include "shell/command_registry.h"

namespace tarvo {
namespace {

// Turns a shape into the word used in the compared strings, so a failed comparison prints "sync"
// or "async" instead of raw enum bytes. The switch has no default, which lets a compiler with
// switch warnings point out an enumerator added later but not handled here.
const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::sync: return "sync";
    case Shape::async: return "async";
  }
  // Reached only by a value that neither case names; the "?" matches no wanted string, so the
  // comparison fails.
  return "?";
}

// Builds one map of names to descriptions from the real table and one from the list below, then
// compares them whole. A command that is added, removed, renamed or given another shape or
// placement therefore fails until its row here is changed too.
TEST(CommandShapes, EveryCommandKeepsItsShape) {
  const std::map<std::string, Shape> expected = {
    {"start_assistant_session", Shape::async},
    {"get_session_state", Shape::sync},
    {"cancel_assistant_session", Shape::sync},
    {"pause_assistant_session", Shape::sync},
    {"resume_assistant_session", Shape::sync},
    {"jira_list_accounts", Shape::sync},
    {"jira_save_account_config", Shape::sync},
    {"jira_delete_account", Shape::sync},
    {"secure_get_credential", Shape::sync},
    {"secure_save_credential", Shape::sync},
    {"secure_delete_credential", Shape::sync},
    {"verify_jira_connection", Shape::async},
    {"fetch_jira_issues", Shape::async},
    {"fetch_jira_issue_detail", Shape::async},
    {"get_jira_transitions", Shape::async},
    {"transition_jira_issue", Shape::async},
    {"add_jira_comment", Shape::async},
    {"close_jira_cycle", Shape::async},
    {"org_list", Shape::sync},
    {"org_upsert", Shape::sync},
    {"org_remove", Shape::sync},
    {"org_get_active", Shape::sync},
    {"org_set_active", Shape::sync},
    {"org_mark_requires_reauth", Shape::sync},
    {"org_get_token", Shape::sync},
    {"org_save_token", Shape::sync},
    {"org_delete_token", Shape::sync},
    {"list_local_skills", Shape::async},
    {"scan_local_claude", Shape::async},
    {"read_artefact_files", Shape::async},
    {"get_sync_state", Shape::sync},
    {"pre_sync_analysis", Shape::async},
    {"sync_org_full", Shape::async},
    {"sync_org_archive", Shape::async},
    {"install_skill_from_archive", Shape::async},
    {"uninstall_skill", Shape::async},
    {"cancel_test_run", Shape::sync},
    {"cancel_build_check", Shape::sync},
    {"select_project_directory", Shape::sync},
    {"get_platform_url", Shape::sync},
    {"save_project_config", Shape::sync},
    {"detect_project_stack", Shape::sync},
    {"verify_project_env", Shape::async},
    {"run_playwright_tests", Shape::async},
    {"get_project_diff", Shape::async},
    {"get_doc_template", Shape::sync},
    {"save_doc_template", Shape::sync},
    {"export_document", Shape::sync},
    {"generate_req_drafts", Shape::async},
    {"generate_adr_drafts", Shape::async},
    {"persist_req_drafts", Shape::sync},
    {"persist_adr_drafts", Shape::sync},
  };
  // Commands that touch nothing are answered on the caller's thread.
  const std::set<std::string> in_place = {"cancel_test_run", "cancel_build_check", "select_project_directory"};
  // Declared before the services built from it, so it is also destroyed after them.
  EventHub events;
  AppServices services{events};
  const CommandTable table = build_command_table(services);

  // Joins shape and placement into one string, so a single comparison covers both: cancel_test_run
  // becomes "sync in place", while org_list stays "sync".
  auto describe = [](Shape shape, bool answered_in_place) {
    return std::string(shape_name(shape)) + (answered_in_place ? " in place" : "");
  };
  std::map<std::string, std::string> actual;
  for (const auto& name : table.names()) {
    // The names come from the table itself, so the lookup result is used without a null check.
    const Command* command = table.find(name);
    actual[name] = describe(command->shape, command->placement == Placement::in_place);
  }
  std::map<std::string, std::string> wanted;
  // Walks the expected rows only, so a name put in in_place but not in expected would have no
  // effect.
  for (const auto& [name, shape] : expected) wanted[name] = describe(shape, in_place.count(name) > 0);
  EXPECT_EQ(actual, wanted);
  // The map folds repeated names into one entry, so the table's own count is checked separately
  // against the 52 rows above.
  EXPECT_EQ(table.size(), 52u);
}

}  // namespace
}  // namespace tarvo

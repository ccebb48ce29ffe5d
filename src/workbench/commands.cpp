// The workbench's rows of the command table: each reads its arguments in
// table order and hands them to its body.
#include "workbench/commands.h"

#include "workbench/build_check.h"
#include "workbench/doc_template.h"
#include "workbench/drafts.h"
#include "workbench/project_config.h"
#include "workbench/project_diff.h"
#include "workbench/test_runs.h"

namespace tarvo {

// Each handler reads all its arguments first and checks args.failed() once, after the last read
// and before the body. Moving the check up would let the body run on an argument whose failed read
// went unnoticed. A new argument therefore goes above the check, at its place in the table's
// order.
void register_workbench_commands(CommandTable& table) {
  table.add("save_project_config", Shape::sync, [](ArgReader& args) -> Answer {
    const auto config = args.record("config", json_fields_of<ProjectConfig>());
    if (args.failed()) return args.error();
    // Saving has no value to return, so success is answered as null.
    return answer_null(save_project_config(config));
  });

  table.add("detect_project_stack", Shape::sync, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return json_write(detect_project_stack(project_path));
  });

  table.add("verify_project_env", Shape::async, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    const auto build_command = args.text("buildCommand");
    if (args.failed()) return args.error();
    // Uses the default limits from build_check.h: 300000 ms, or five minutes, and 8 MiB for each
    // output stream. A build that fails still gives a normal answer with `ok` false; only a
    // command that can't be started takes the error path.
    return answer_json(verify_project_env(project_path, build_command));
  });

  table.add("run_playwright_tests", Shape::async, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    // Read as optional, unlike the build command above, and handed on as read.
    const auto test_command = args.optional_text("testCommand");
    if (args.failed()) return args.error();
    return answer_json(run_playwright_tests(project_path, test_command));
  });

  table.add("get_project_diff", Shape::async, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return answer_json(get_project_diff(project_path));
  });

  table.add("get_doc_template", Shape::sync, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return answer_json(get_doc_template(project_path));
  });

  table.add("save_doc_template", Shape::sync, [](ArgReader& args) -> Answer {
    const auto project_path = args.text("projectPath");
    const auto content = args.text("content");
    if (args.failed()) return args.error();
    return answer_null(save_doc_template(project_path, content));
  });

  table.add("export_document", Shape::sync, [](ArgReader& args) -> Answer {
    // All three texts are read before the check, so nothing is exported when one of them fails.
    const auto content = args.text("content");
    const auto file_path = args.text("filePath");
    const auto format = args.text("format");
    if (args.failed()) return args.error();
    return answer_null(export_document(content, file_path, format));
  });

  table.add("generate_req_drafts", Shape::async, [](ArgReader& args) -> Answer {
    // The prompt is read but its value is dropped: the drafts are generated from the project path
    // alone. The read still counts towards the check below.
    args.text("prompt");
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return json_write(generate_req_drafts(project_path));
  });

  table.add("generate_adr_drafts", Shape::async, [](ArgReader& args) -> Answer {
    // Neither value is passed on, as generate_adr_drafts takes no arguments; the reads only let a
    // bad call be refused.
    args.text("prompt");
    args.text("projectPath");
    if (args.failed()) return args.error();
    return json_write(generate_adr_drafts());
  });

  table.add("persist_req_drafts", Shape::sync, [](ArgReader& args) -> Answer {
    // The list is read before projectPath, in table order. Each element goes through
    // read_req_draft, and the field names come from the same table that describes the record.
    const auto drafts = args.record_list<ReqDraftInput>("drafts", read_req_draft, json_fields_of<ReqDraftInput>().names());
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return answer_null(persist_req_drafts(drafts, project_path));
  });

  table.add("persist_adr_drafts", Shape::sync, [](ArgReader& args) -> Answer {
    // Same pattern as the REQ rows, with the reader and field names of AdrDraftInput; the two
    // template arguments must name the same type.
    const auto drafts = args.record_list<AdrDraftInput>("drafts", read_adr_draft, json_fields_of<AdrDraftInput>().names());
    const auto project_path = args.text("projectPath");
    if (args.failed()) return args.error();
    return answer_null(persist_adr_drafts(drafts, project_path));
  });

  // Whole behaviour in the wrapper: they read nothing and answer null at once.
  // The cancel commands stop nothing, and no folder dialog exists.
  const Handler answer_null_at_once = [](ArgReader&) -> Answer { return Json(nullptr); };
  // One handler serves these three rows. They alone ask for Placement::in_place, which suits a
  // handler that does no work and can't block; a row given real work would need that choice looked
  // at again.
  table.add("cancel_test_run", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("cancel_build_check", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("select_project_directory", Shape::sync, answer_null_at_once, Placement::in_place);
}

}  // namespace tarvo

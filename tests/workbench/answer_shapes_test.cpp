// The exact text of each workbench answer the interface reads: member names,
// their order and which members are left out.
#include <gtest/gtest.h>

#include "platform/json.h"
#include "workbench/build_check.h"
#include "workbench/doc_template.h"
#include "workbench/project_diff.h"
#include "workbench/test_run_result.h"

namespace tarvo {
namespace {

// The braces fill CommandRunResult by position: ok, output, duration_ms, timed_out. The last one
// is left out of the answer while it is false, so a reader must take its absence as "no timeout".
TEST(WorkbenchAnswerShapes, BuildCheck) {
  EXPECT_EQ(to_compact_json(json_fields_of<CommandRunResult>().write({true, "built\n", 42, false})),
            R"({"ok":true,"output":"built\n","duration_ms":42})");
  EXPECT_EQ(to_compact_json(json_fields_of<CommandRunResult>().write({false, "Build timed out after 5ms", 5, true})),
            R"({"ok":false,"output":"Build timed out after 5ms","duration_ms":5,"timed_out":true})");
}

// Unlike the build check, this answer carries timed_out even when it is false.
TEST(WorkbenchAnswerShapes, TestRun) {
  TestRunResult run;
  run.total = 2;
  run.passed = 1;
  run.failed = 1;
  run.duration_ms = 900;
  // nullopt leaves the error member out of the first test, and the second test writes it last. The
  // skipped count and playwright_available are not set here, so the answer shows their defaults, 0
  // and true.
  run.tests = {{"adds", "a.spec.ts", "passed", 10, std::nullopt}, {"fails", "b.spec.ts", "failed", 20, "boom"}};
  EXPECT_EQ(to_compact_json(json_fields_of<TestRunResult>().write(run)),
            R"({"total":2,"passed":1,"failed":1,"skipped":0,"duration_ms":900,"tests":[)"
            R"({"name":"adds","file":"a.spec.ts","status":"passed","duration_ms":10},)"
            R"({"name":"fails","file":"b.spec.ts","status":"failed","duration_ms":20,"error":"boom"}],)"
            R"("timed_out":false,"playwright_available":true})");

  TestRunResult missing;
  // Has to be set by hand, because a fresh TestRunResult says that Playwright is available.
  missing.playwright_available = false;
  missing.timed_out = true;
  missing.error_output = "npx: not found";
  EXPECT_EQ(to_compact_json(json_fields_of<TestRunResult>().write(missing)),
            R"({"total":0,"passed":0,"failed":0,"skipped":0,"duration_ms":0,"tests":[],)"
            R"("timed_out":true,"playwright_available":false,"error_output":"npx: not found"})");
}

TEST(WorkbenchAnswerShapes, ProjectDiff) {
  ProjectDiff diff;
  diff.has_git = true;
  diff.total_added = 3;
  diff.total_removed = 1;
  diff.files = {{"a.txt", "@@ -1 +1 @@\n-x\n+y\n", 1, 1, false, false}, {"new.txt", "+1\n+2\n", 2, 0, true, false}};
  // is_new and is_deleted are written for both of their values. Inside the raw string, \n is a
  // backslash and an n, which is how JSON escapes a line feed.
  EXPECT_EQ(to_compact_json(json_fields_of<ProjectDiff>().write(diff)),
            R"({"files":[{"path":"a.txt","diff":"@@ -1 +1 @@\n-x\n+y\n","lines_added":1,"lines_removed":1,)"
            R"("is_new":false,"is_deleted":false},{"path":"new.txt","diff":"+1\n+2\n","lines_added":2,)"
            R"("lines_removed":0,"is_new":true,"is_deleted":false}],"has_git":true,"total_added":3,"total_removed":1})");
  // An empty file list stays as [] instead of being dropped, so a reader can loop over files
  // without asking whether it is there.
  EXPECT_EQ(to_compact_json(json_fields_of<ProjectDiff>().write({})),
            R"({"files":[],"has_git":false,"total_added":0,"total_removed":0})");
}

// The content's line feed is escaped and found always follows it.
TEST(WorkbenchAnswerShapes, DocTemplate) {
  EXPECT_EQ(to_compact_json(json_fields_of<DocTemplate>().write({"# T\n", true})), R"({"content":"# T\n","found":true})");
}

}  // namespace
}  // namespace tarvo

/*
 * Checks how the output of a test run becomes a TestRunResult. parse_playwright_report_text reads
 * a JSON report, walking its suites and making one entry per test of each spec. read_test_output
 * sits above it and decides what to do with text that is no report, or a broken one, with the help
 * of the exit status and the error output. The tests start with single specs, go on to whole
 * reports recorded from real runs, and end with the fallbacks and the depth limit.
 */
#include "workbench/playwright_report.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "workbench/test_runs.h"

namespace tarvo {
namespace {

// The fields of a TestCase with a generated comparison, so that expected tests can be written as
// rows and compared whole.
struct Entry {
  std::string name, file, status;
  uint64_t duration_ms;
  std::optional<std::string> error;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(const TestRunResult& result) {
  std::vector<Entry> out;
  for (const auto& t : result.tests) out.push_back({t.name, t.file, t.status, t.duration_ms, t.error});
  return out;
}

// GoogleTest finds this by the argument's namespace and uses it to print an Entry when a
// comparison fails.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.name << ", " << e.file << ", " << e.status << ", " << e.duration_ms << ", "
      << (e.error ? *e.error : "<none>") << "}";
}

// One spec in a one-suite report.
TestCase read_one(const Json& spec) {
  // Wraps the spec as {"suites":[{"specs":[spec]}]}. The 5 is the duration of the whole run, which
  // the callers do not look at.
  const auto result = *parse_playwright_report_text(Json{{"suites", {{{"specs", {spec}}}}}}.dump(), 5);
  EXPECT_EQ(result.tests.size(), 1u);
  // The check above reports a wrong count but does not stop, and front() on an empty vector is
  // undefined, hence the empty TestCase.
  return result.tests.empty() ? TestCase{} : result.tests.front();
}

// A test's own status comes first: expected reads as passed; unexpected, timedOut and interrupted
// read as failed; an unknown word such as "weird" is passed on unchanged. Without a status the
// spec's ok decides, and only the boolean true means passed. A spec that is no object still gives
// a failed entry, so it cannot vanish from the counts.
TEST(PlaywrightReport, TestsWithoutResultsAreReadFromTheirOwnStatus) {
  // A title or file that is not a string reads as empty. A duration counts only as a non-negative
  // integer, so 1500.5, -3, "1500" and even 1e3 give 0. An error is kept only when it is an object
  // whose message is a string.
  const struct {
    const char* spec;
    Entry expected;
  } rows[] = {
      {R"({"title":"t","file":"f.ts","ok":true})", {"t", "f.ts", "passed", 0, {}}},
      {R"({"title":"t","ok":false})", {"t", "", "failed", 0, {}}},
      {R"({"file":"f.ts"})", {"", "f.ts", "failed", 0, {}}},
      {R"({"title":"t","ok":"yes"})", {"t", "", "failed", 0, {}}},
      {R"({"title":"t","ok":true,"tests":[]})", {"t", "", "passed", 0, {}}},
      {R"({"title":7,"file":null,"ok":true})", {"", "", "passed", 0, {}}},
      {R"({"ok":true,"tests":[{"status":"skipped","duration":0}]})", {"", "", "skipped", 0, {}}},
      {R"({"ok":true,"tests":[{"status":"weird"}]})", {"", "", "weird", 0, {}}},
      {R"({"ok":false,"tests":[{"duration":1500}]})", {"", "", "failed", 1500, {}}},
      {R"({"ok":true,"tests":[{"duration":1500.5}]})", {"", "", "passed", 0, {}}},
      {R"({"ok":true,"tests":[{"duration":-3}]})", {"", "", "passed", 0, {}}},
      {R"({"ok":true,"tests":[{"duration":"1500"}]})", {"", "", "passed", 0, {}}},
      {R"({"ok":true,"tests":[{"duration":1e3}]})", {"", "", "passed", 0, {}}},
      {R"({"ok":false,"tests":[{"status":"failed","error":{"message":"boom"}}]})", {"", "", "failed", 0, "boom"}},
      {R"({"ok":false,"tests":[{"error":{"stack":"s"}}]})", {"", "", "failed", 0, {}}},
      {R"({"ok":false,"tests":[{"error":{"message":5}}]})", {"", "", "failed", 0, {}}},
      {R"({"ok":false,"tests":[{"error":"boom"}]})", {"", "", "failed", 0, {}}},
      // An empty list of attempts: the test's own status, not the spec's.
      {R"({"ok":true,"tests":[{"status":"failed","results":[],"error":{"message":"x"}}]})",
       {"", "", "failed", 0, "x"}},
      {R"({"ok":true,"tests":[{"status":"unexpected","results":[]}]})", {"", "", "failed", 0, {}}},
      {R"({"ok":false,"tests":[{"status":"expected","results":[]}]})", {"", "", "passed", 0, {}}},
      {R"({"ok":true,"tests":[{"status":"timedOut","duration":30}]})", {"", "", "failed", 30, {}}},
      {R"({"ok":true,"tests":[{"status":"interrupted"}]})", {"", "", "failed", 0, {}}},
      {R"("not an object")", {"", "", "failed", 0, {}}},
  };
  for (const auto& row : rows) {
    const TestCase t = read_one(Json::parse(row.spec));
    EXPECT_EQ((Entry{t.name, t.file, t.status, t.duration_ms, t.error}), row.expected) << row.spec;
  }
}

// The test's overall status outranks its attempts: a flaky test passed, and an unexpected one
// failed even if its only attempt passed. Without that status the attempt decides, and without
// attempts the spec's ok. The exception is a test called skipped whose attempt was interrupted,
// which counts as failed.
TEST(PlaywrightReport, AttemptsDecideOutcomeDurationAndError) {
  // Durations of all attempts are added, so 9 and 11 give 20. When two attempts failed, the later
  // message is kept, without its colour codes. It may stand in error or in the errors list, and a
  // test that ends as passed carries none.
  const struct {
    const char* test;
    std::string status;
    uint64_t duration;
    std::optional<std::string> error;
  } rows[] = {
      {R"({"status":"expected","results":[{"status":"passed","duration":12}]})", "passed", 12, {}},
      {R"({"status":"unexpected","results":[{"status":"failed","duration":9,"error":{"message":"\u001b[31mred\u001b[39m text"}},)"
       R"({"status":"failed","duration":11,"error":{"message":"second \u001b[2mtry\u001b[22m"}}]})",
       "failed", 20, "second try"},
      {R"({"status":"unexpected","results":[{"status":"timedOut","duration":30000,"errors":[{"message":"Test timeout"}]}]})",
       "failed", 30000, "Test timeout"},
      // A test marked to fail that passed.
      {R"({"status":"unexpected","results":[{"status":"passed","duration":4}]})", "failed", 4, {}},
      {R"({"status":"flaky","results":[{"status":"failed","duration":9,"error":{"message":"x"}},{"status":"passed","duration":8}]})",
       "passed", 17, {}},
      // A test marked to fail that did.
      {R"({"status":"expected","results":[{"status":"failed","duration":5,"error":{"message":"x"}}]})", "passed", 5, {}},
      {R"({"status":"skipped","results":[{"status":"skipped","duration":0}]})", "skipped", 0, {}},
      {R"({"status":"skipped","results":[]})", "skipped", 0, {}},
      {R"({"results":[{"status":"interrupted","duration":3}]})", "failed", 3, {}},
      {R"({"results":[{"status":"timedOut","duration":3}]})", "failed", 3, {}},
      // Playwright calls a test that the run interrupted skipped; it never finished.
      {R"({"status":"skipped","results":[{"status":"interrupted","duration":3}]})", "failed", 3, {}},
      {R"({"results":[]})", "passed", 0, {}},
      {R"({"status":"unexpected","results":[{"status":"failed","duration":2.5}]})", "failed", 0, {}},
  };
  for (const auto& row : rows) {
    // The spec says ok in every row, so a failed result can only come from the test and its
    // attempts.
    const TestCase t = read_one(Json{{"title", "t"}, {"ok", true}, {"tests", {Json::parse(row.test)}}});
    EXPECT_EQ(t.status, row.status) << row.test;
    EXPECT_EQ(t.duration_ms, row.duration) << row.test;
    EXPECT_EQ(t.error, row.error) << row.test;
  }
}

// A suite's own specs come before those of its nested suites, which gives a1, a2, b1, c1. Entries
// that are not suites are passed over, and specs outside any suite are ignored.
TEST(PlaywrightReport, WalksSuitesDepthFirstAndCounts) {
  const std::string report(R"({"suites":[
      {"specs":[{"title":"a1","ok":true},{"title":"a2","ok":false}],
       "suites":[{"specs":[{"title":"b1","ok":true,"tests":[{"status":"skipped"}]}]}]},
      {"specs":[{"title":"c1","ok":true,"tests":[{"status":"other"}]}]},
      "not a suite"],
    "specs":[{"title":"top-level specs are not read","ok":true}]})");
  const auto result = *parse_playwright_report_text(report, 777);
  std::vector<std::string> names;
  for (const auto& t : result.tests) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "b1", "c1"}));
  // The total can exceed the sum of the three counts: c1 has the status "other" and is counted in
  // none of them.
  EXPECT_EQ(result.total, 4u);
  EXPECT_EQ(result.passed, 1u);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(result.skipped, 1u);
  // The run's duration is the one the caller measured, not a sum over the tests.
  EXPECT_EQ(result.duration_ms, 777u);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.playwright_available);

  // Valid JSON of the wrong shape is a run without tests, not a parse error.
  for (const char* empty : {"{}", "[]", "42", R"({"suites":"no"})"}) {
    const auto nothing = *parse_playwright_report_text(empty, 3);
    EXPECT_EQ(to_compact_json(test_run_result_to_json(nothing)),
              R"({"total":0,"passed":0,"failed":0,"skipped":0,"duration_ms":3,"tests":[],"timed_out":false,"playwright_available":true})")
        << empty;
  }
}

// The recorded run holds a failure, a skip, a retry, an expected failure and nested groups, so the
// rules above meet in one report.
TEST(PlaywrightReport, ReadsARealReport) {
  const std::string text = testing::read_text(std::string(TARVO_SOURCE_DIR) + "/tests/fixtures/playwright-report.json");
  // The run did not succeed, yet the report decides: six of its tests still count as passed.
  const auto result = read_test_output(text, 4321, /*succeeded=*/false);
  const std::vector<Entry> expected = {
      {"shows a heading", "browser.spec.js", "passed", 242, {}},
      {"adds numbers", "outcomes.spec.js", "passed", 8, {}},
      {"compares strings", "outcomes.spec.js", "failed", 20, {}},
      {"is not ready yet", "outcomes.spec.js", "skipped", 0, {}},
      {"passes on its second attempt", "outcomes.spec.js", "passed", 17, {}},
      {"is known to fail", "outcomes.spec.js", "passed", 5, {}},
      {"inside the group", "outcomes.spec.js", "passed", 6, {}},
      {"deep inside", "outcomes.spec.js", "passed", 2, {}},
  };
  auto got = entries(result);
  // Stops the test on a wrong count, because got[2] is read next.
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_TRUE(got[2].error.has_value());
  EXPECT_EQ(*got[2].error,
            "Error: expect(received).toBe(expected) // Object.is equality\n\nExpected: \"tarvo dev\"\nReceived: \"tarvo\"");
  // The long message was checked on its own; clearing it lets the remaining fields be compared
  // with the table, where it is left empty.
  got[2].error.reset();
  EXPECT_EQ(got, expected);
  EXPECT_EQ(result.total, 8u);
  EXPECT_EQ(result.passed, 6u);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(result.skipped, 1u);
  // The caller's figure again; the durations of the tests themselves add up to only 300.
  EXPECT_EQ(result.duration_ms, 4321u);
}

// A spec that runs in two projects holds two tests, and each gets an entry of its own with the
// spec's title and file. The stray 7 is no test object, so it takes its outcome from the spec's
// ok, which is false.
TEST(PlaywrightReport, EveryTestOfASpecCountsOncePerProject) {
  const auto two = *parse_playwright_report_text(
      R"({"suites":[{"specs":[{"title":"t","file":"f.ts","ok":false,"tests":[)"
      R"({"projectName":"chromium","status":"expected","results":[{"status":"passed","duration":3}]},)"
      R"({"projectName":"firefox","status":"unexpected","results":[{"status":"failed","duration":4,"error":{"message":"no"}}]},)"
      R"(7]}]}]})",
      1);
  EXPECT_EQ(entries(two), (std::vector<Entry>{{"t", "f.ts", "passed", 3, {}},
                                              {"t", "f.ts", "failed", 4, "no"},
                                              {"t", "f.ts", "failed", 0, {}}}));
  EXPECT_EQ(two.total, 3u);
  EXPECT_EQ(two.failed, 2u);

  // A real run in two projects, stopped by Ctrl-C while two tests still ran.
  const std::string text =
      testing::read_text(std::string(TARVO_SOURCE_DIR) + "/tests/fixtures/playwright-report-projects.json");
  const auto result = read_test_output(text, 10, /*succeeded=*/false);
  // The two tests that were cut short count as failed though they carry no message, while the one
  // that never started stays skipped. That gives 3 passed, 4 failed and 1 skipped out of 8.
  EXPECT_EQ(entries(result), (std::vector<Entry>{
                                 {"is cut short by the run", "interrupted.spec.js", "failed", 3518, {}},
                                 {"is cut short by the run", "interrupted.spec.js", "failed", 3114, {}},
                                 {"holds in every project", "projects.spec.js", "passed", 91, {}},
                                 {"holds in every project", "projects.spec.js", "passed", 51, {}},
                                 {"fails only in the second project", "projects.spec.js", "passed", 14, {}},
                                 {"fails only in the second project", "projects.spec.js", "failed", 81,
                                  "Error: expect(received).toBe(expected) // Object.is equality\n\n"
                                  "Expected: \"first\"\nReceived: \"second\""},
                                 {"never finishes", "projects.spec.js", "failed", 502, "Test timeout of 500ms exceeded."},
                                 {"never finishes", "projects.spec.js", "skipped", 0, {}},
                             }));
  EXPECT_EQ(result.total, 8u);
  EXPECT_EQ(result.passed, 3u);
  EXPECT_EQ(result.failed, 4u);
  EXPECT_EQ(result.skipped, 1u);
}

// Plain output is summed up as a single "Test suite" entry whose status follows the exit status,
// so the counts are never empty.
TEST(PlaywrightReport, OutputThatIsNotOneJsonValueFallsBack) {
  // A failed run keeps the last five lines as its error: of seven lines, 3 to 7 remain. "\r\n"
  // becomes "\n", blank lines are kept, and empty output gives an empty error rather than none.
  // Text that opens with a bracket instead of a brace is not taken for a report.
  const struct {
    std::string output;
    bool succeeded;
    Entry expected;
  } rows[] = {
      {"all good\n", true, {"Test suite", "", "passed", 9, {}}},
      {"1\n2\n3\n4\n5\n6\n7\n", false, {"Test suite", "", "failed", 9, "3\n4\n5\n6\n7"}},
      {"one\r\ntwo\r\n", false, {"Test suite", "", "failed", 9, "one\ntwo"}},
      {"a\n\nb", false, {"Test suite", "", "failed", 9, "a\n\nb"}},
      {"", false, {"Test suite", "", "failed", 9, ""}},
      {"[1] and more", true, {"Test suite", "", "passed", 9, {}}},
  };
  for (const auto& row : rows) {
    const auto result = read_test_output(row.output, 9, row.succeeded);
    EXPECT_EQ(entries(result), std::vector<Entry>{row.expected}) << row.output;
    EXPECT_EQ(result.total, 1u);
    EXPECT_EQ(result.passed, row.succeeded ? 1u : 0u);
    EXPECT_EQ(result.failed, row.succeeded ? 0u : 1u);
  }
  // White space around one JSON value is fine.
  EXPECT_EQ(read_test_output("\n  {}\n\n", 1, false).total, 0u);
  // Integers beyond 64 bits are JSON all the same; a number out of any range is not.
  const auto big = read_test_output(
      R"({"x":-100000000000000000000000,"suites":[{"specs":[{"title":"t","ok":true,"tests":[{"duration":)"
      R"(100000000000000000000000}]}]}]})",
      1, false);
  ASSERT_EQ(big.tests.size(), 1u);
  EXPECT_EQ(big.tests[0].name, "t");
  EXPECT_EQ(big.tests[0].status, "passed");
  // The duration has 24 digits and does not fit in 64 bits, so it falls back to 0 while the test
  // itself is kept.
  EXPECT_EQ(big.tests[0].duration_ms, 0u);
}

// An opening brace, with or without white space before it, marks the output as a report. If it
// then cannot be read, the run is failed even after a clean exit, since its real outcome is
// unknown.
TEST(PlaywrightReport, OutputThatOpensAsAReportButDoesNotParseIsAFailedRun) {
  const struct {
    std::string output;
    std::string cause;
  } rows[] = {
      // Cut short the way a piped report gets cut, after a clean exit.
      {"{\n  \"suites\": [\n    {\"title\": \"a.spec.ts\", \"specs\": [", "at line 3 column "},
      {"{\"suites\":[]}\nDone", "at line 2 column "},
      {"  {} and more", "at line 1 column "},
      {R"({"suites":[],"x":1e400})", "number out of range"},
  };
  for (const auto& row : rows) {
    const auto result = read_test_output(row.output, 9, /*succeeded=*/true, "");
    ASSERT_EQ(result.tests.size(), 1u) << row.output;
    EXPECT_EQ(result.tests[0].name, "Test suite");
    EXPECT_EQ(result.tests[0].status, "failed");
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.passed, 0u);
    ASSERT_TRUE(result.tests[0].error.has_value());
    const std::string& error = *result.tests[0].error;
    EXPECT_TRUE(error.starts_with("El informe JSON de los tests no se puede leer (")) << error;
    EXPECT_NE(error.find(row.cause), std::string::npos) << error;
    EXPECT_NE(error.find("la salida tiene " + std::to_string(row.output.size()) + " bytes"), std::string::npos)
        << error;
  }
}

// error_output is filled when a report holds no tests, when a failed run printed no report, or
// when the report cannot be read. It stays empty once there are tests to show, and when a run
// passed with plain output, so harmless warnings are not presented as errors.
TEST(PlaywrightReport, ARunWithoutTestsCarriesWhy) {
  // The second error has no message, so it adds nothing to the text.
  const std::string no_tests =
      R"({"config":{},"suites":[],"errors":[{"message":"\u001b[31mError: No tests found\u001b[39m"},{"stack":"x"}]})";
  // The report's own messages come first and the error output follows on a new line. Colour codes
  // and the closing line feed are removed, and "\r\n" becomes "\n".
  const struct {
    std::string label;
    std::string output;
    bool succeeded;
    std::string stderr_text;
    std::optional<std::string> expected;
  } rows[] = {
      {"report without tests", no_tests, false, "warning\n", "Error: No tests found\nwarning"},
      {"report without tests or errors", R"({"suites":[]})", true, "", std::nullopt},
      {"report with tests", R"({"suites":[{"specs":[{"title":"t","ok":true}]}]})", false, "noise", std::nullopt},
      {"failed run without a report", "Running 5 tests\n", false,
       "npm error code ENOTCACHED\r\nnpm error request failed\n", "npm error code ENOTCACHED\nnpm error request failed"},
      {"passed run without a report", "ok\n", true, "deprecation warning\n", std::nullopt},
      {"unreadable report", "{\"suites\":[", true, "\x1b[33mslow\x1b[0m\n", "slow"},
  };
  for (const auto& row : rows) {
    const auto result = read_test_output(row.output, 1, row.succeeded, row.stderr_text);
    EXPECT_EQ(result.error_output, row.expected) << row.label;
    // Without a reason the member is absent from the answer, not null or empty.
    EXPECT_EQ(test_run_result_to_json(result).contains("error_output"), row.expected.has_value()) << row.label;
  }
  // Only the end of a long error output is kept.
  std::string long_err;
  // Of these 100 lines the last 40 remain, 61 to 100; the end is where a failing tool usually says
  // why.
  for (int i = 1; i <= 100; ++i) long_err += "line " + std::to_string(i) + "\n";
  const auto result = read_test_output("", 1, false, long_err);
  ASSERT_TRUE(result.error_output.has_value());
  EXPECT_TRUE(result.error_output->starts_with("line 61\n")) << *result.error_output;
  EXPECT_TRUE(result.error_output->ends_with("\nline 100")) << *result.error_output;
}

TEST(PlaywrightReport, NestingIsWalkedWithinTheReadersDepthLimit) {
  // Each level adds an object and an array, so a depth of 400 nests about 800 containers and
  // 200000 about 400,000.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"suites":[)";
    text += R"({"specs":[{"title":"deep","ok":true}]})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text;
  };
  // Deep but still accepted: the one spec at the bottom must be reached.
  const auto walked = read_test_output(nested(400), 1, true);
  ASSERT_EQ(walked.tests.size(), 1u);
  EXPECT_EQ(walked.tests[0].name, "deep");
  // Far deeper than any report: refused by the reader, summarised instead.
  const auto refused = read_test_output(nested(200000), 1, true);
  ASSERT_EQ(refused.tests.size(), 1u);
  // The summary's name shows that the report was refused as a whole. Had it been accepted, the
  // walk would have had to follow all 200,000 levels down to "deep".
  EXPECT_EQ(refused.tests[0].name, "Test suite");
}

}  // namespace
}  // namespace tarvo

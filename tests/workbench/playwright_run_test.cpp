// Runs the real Playwright test runner (from the fixture project's npm
// dependencies) with Debian's chromium, through the command.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "call_command.h"
#include "support/temp_home.h"
#include "workbench/test_runs.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(TARVO_SOURCE_DIR) / "tests/fixtures/playwright-project";

// The fixture project in `dir`, its tests replaced by `tests` when given.
void make_project(const fs::path& dir, const std::optional<std::string>& tests = std::nullopt) {
  // Each test gets a project folder of its own holding copies, so a run can write reports and
  // results there without touching the fixture.
  fs::copy(kFixture / "package.json", dir / "package.json");
  fs::copy(kFixture / "playwright.config.js", dir / "playwright.config.js");
  // With `tests` given, many.spec.js is the only spec in the project, so the counts a test expects
  // depend on that text alone.
  if (tests) {
    fs::create_directory(dir / "tests");
    testing::write_text(dir / "tests" / "many.spec.js", *tests);
  } else {
    fs::copy(kFixture / "tests", dir / "tests", fs::copy_options::recursive);
  }
  // Linked instead of copied: the installed runner is found without an install per test, but
  // whatever is written under node_modules lands in the shared fixture.
  fs::create_directory_symlink(kFixture / "node_modules", dir / "node_modules");
}

// A loopback port that takes connections and never answers them: a client
// that tries to reach it hangs.
class SilentPort {
 public:
  // No accept call is needed: once the socket listens, the kernel completes the handshake itself,
  // so a client connects, sends its request and then waits for a reply that never comes.
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port stays 0 and bind picks a free port; getsockname below reads
    // back which one, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // The port takes connections only while the object lives, so it has to outlive the run that is
  // pointed at it.
  ~SilentPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PlaywrightRun, DefaultCommandReadsTheRealReport) {
  ASSERT_TRUE(fs::exists(kFixture / "node_modules/@playwright/test"))
      << "the fixture project's dependencies are missing: run scripts/install-deps";

  testing::TempHome home;
  testing::TempDir project;
  make_project(project.path());

  // An explicit null for testCommand selects the default command, just as leaving the key out does
  // in AReportWithoutTestsShowsPlaywrightsReason.
  auto answer = testing::call_command(
      "run_playwright_tests", Json{{"projectPath", project.path().string()}, {"testCommand", nullptr}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = *answer;

  // Flattening each test to one line lets a single comparison check file, name, status and order,
  // and keeps a mismatch readable.
  std::vector<std::string> rows;
  for (const auto& test : result["tests"]) {
    rows.push_back(test["file"].get<std::string>() + " | " + test["name"].get<std::string>() + " | " +
                   test["status"].get<std::string>());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "browser.spec.js | shows a heading | passed",
                      "outcomes.spec.js | adds numbers | passed",
                      "outcomes.spec.js | compares strings | failed",
                      "outcomes.spec.js | is not ready yet | skipped",
                      "outcomes.spec.js | passes on its second attempt | passed",
                      "outcomes.spec.js | is known to fail | passed",
                      "outcomes.spec.js | inside the group | passed",
                      "outcomes.spec.js | deep inside | passed",
                  }))
      << result.dump(2);
  // The retried test counts once and the one known to fail counts as passed, so the eight rows
  // split into 6 passed, 1 failed and 1 skipped.
  EXPECT_EQ(result["total"], 8);
  EXPECT_EQ(result["passed"], 6);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["skipped"], 1);
  EXPECT_EQ(result["timed_out"], false);
  EXPECT_EQ(result["playwright_available"], true);
  EXPECT_GT(result["duration_ms"].get<uint64_t>(), 0u);
  EXPECT_GT(result["tests"][0]["duration_ms"].get<uint64_t>(), 0u) << "the browser test takes time";

  // Index 2 is the "compares strings" row, the one failure in the list above; a change in the
  // fixture's order moves it.
  const Json& failed = result["tests"][2];
  ASSERT_TRUE(failed.contains("error"));
  const std::string error = failed["error"];
  EXPECT_TRUE(error.starts_with("Error: expect(received).toBe(expected)")) << error;
  // Escape bytes start terminal colour codes, which must be stripped before the message is shown
  // as plain text.
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  // For passed and skipped tests the key is absent altogether, not present with an empty text.
  for (const auto& test : result["tests"]) {
    if (test["status"] != "failed") {
      EXPECT_FALSE(test.contains("error")) << test.dump();
    }
  }
}

TEST(PlaywrightRun, NpxRefusesToInstallARunnerTheProjectLacks) {
  testing::TempHome home;  // an empty npm cache
  testing::TempDir project;
  testing::write_text(project.path() / "package.json", R"({"name":"no-runner","private":true})");
  SilentPort registry;
  // npm reads npm_config_ variables as settings, so a lookup by npx would go to the silent port
  // and not to the public registry.
  testing::ScopedEnv npm_registry("npm_config_registry", "http://127.0.0.1:" + std::to_string(registry.port()) + "/");

  // A registry lookup would hang on the silent port until the limit.
  auto result = run_playwright_tests(project.path().string(), std::nullopt, std::chrono::seconds(60));
  // A runner that cannot start is still an answer, not a command error: it shows up as one failure
  // with the output attached, although no test ran.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(result->passed, 0u);
  ASSERT_TRUE(result->error_output.has_value());
  EXPECT_NE(result->error_output->find("npm error"), std::string::npos) << *result->error_output;
  // Neither the project nor npx's own cache under the temporary home may have gained a package.
  EXPECT_FALSE(fs::exists(project.path() / "node_modules"));
  EXPECT_FALSE(fs::exists(home.home() / ".npm" / "_npx"));
}

// The spec file exists but declares no test, so the total is 0 and only error_output can tell the
// user why.
TEST(PlaywrightRun, AReportWithoutTestsShowsPlaywrightsReason) {
  testing::TempHome home;
  testing::TempDir project;
  make_project(project.path(), "// no tests yet\n");

  auto answer = testing::call_command("run_playwright_tests", Json{{"projectPath", project.path().string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["total"], 0);
  ASSERT_TRUE(answer->contains("error_output")) << answer->dump(2);
  EXPECT_NE((*answer)["error_output"].get<std::string>().find("No tests found"), std::string::npos)
      << answer->dump(2);
}

// Playwright's merged report can lose its end when its standard output is a
// pipe, and the merge still exits with 0. The real report, cut where that
// happens, stands in for it so that the case does not depend on the timing.
TEST(PlaywrightRun, AReportCutShortIsAFailedRun) {
  testing::TempHome home;
  testing::TempDir project;
  // 600 cases need about 110 bytes each to pass the 65536-byte cut (65536 / 600 is roughly 109.2),
  // hence the long titles.
  make_project(project.path(),
               "const { test, expect } = require('@playwright/test');\n"
               "for (let i = 0; i < 600; i++) {\n"
               "  test(`case ${i} with a title long enough to make the report large`, () => {\n"
               "    expect(i).toBeGreaterThanOrEqual(0);\n"
               "  });\n"
               "}\n");
  const fs::path whole = project.path() / "whole-report.json";
  // The variable makes the JSON reporter write to a file instead of standard output, so this copy
  // is complete.
  const std::string write_report = "cd '" + project.path().string() +
                                   "' && PLAYWRIGHT_JSON_OUTPUT_NAME=whole-report.json npx playwright test "
                                   "--reporter=json > /dev/null 2>&1";
  ASSERT_EQ(std::system(write_report.c_str()), 0);
  // With a shorter report, head would pass on the whole file and the case would prove nothing.
  ASSERT_GT(fs::file_size(whole), 65536u) << "the report must be longer than the cut";

  // head exits with 0 here, so the failure has to come from the JSON that breaks off, not from the
  // exit status. The relative file name works because the command runs in the project folder.
  auto answer = testing::call_command(
      "run_playwright_tests",
      Json{{"projectPath", project.path().string()}, {"testCommand", "head -c 65536 whole-report.json"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = *answer;
  // The unreadable report becomes one failed entry carrying the reason; none of the cases before
  // the cut are listed. The dump is shortened to keep a failure message small.
  ASSERT_EQ(result["tests"].size(), 1u) << result.dump(2).substr(0, 2000);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["passed"], 0);
  const std::string error = result["tests"][0]["error"];
  EXPECT_TRUE(error.starts_with("El informe JSON de los tests no se puede leer")) << error;
}

}  // namespace
}  // namespace tarvo

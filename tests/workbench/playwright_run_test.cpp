// Runs the real Playwright test runner (from the fixture project's npm
// dependencies) with Debian's chromium, through the command.
#include <filesystem>

#include <gtest/gtest.h>

#include "call_command.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

TEST(PlaywrightRun, DefaultCommandReadsTheRealReport) {
  const fs::path fixture = fs::path(TARVO_SOURCE_DIR) / "tests/fixtures/playwright-project";
  ASSERT_TRUE(fs::exists(fixture / "node_modules/@playwright/test"))
      << "the fixture project's dependencies are missing: run scripts/install-deps";

  testing::TempHome home;
  testing::TempDir project;
  fs::copy(fixture / "package.json", project.path() / "package.json");
  fs::copy(fixture / "playwright.config.js", project.path() / "playwright.config.js");
  fs::copy(fixture / "tests", project.path() / "tests", fs::copy_options::recursive);
  fs::create_directory_symlink(fixture / "node_modules", project.path() / "node_modules");

  auto answer = testing::call_command(
      "run_playwright_tests", Json{{"projectPath", project.path().string()}, {"testCommand", nullptr}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = *answer;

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
  EXPECT_EQ(result["total"], 8);
  EXPECT_EQ(result["passed"], 6);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["skipped"], 1);
  EXPECT_EQ(result["timed_out"], false);
  EXPECT_EQ(result["playwright_available"], true);
  EXPECT_GT(result["duration_ms"].get<uint64_t>(), 0u);
  EXPECT_GT(result["tests"][0]["duration_ms"].get<uint64_t>(), 0u) << "the browser test takes time";

  const Json& failed = result["tests"][2];
  ASSERT_TRUE(failed.contains("error"));
  const std::string error = failed["error"];
  EXPECT_TRUE(error.starts_with("Error: expect(received).toBe(expected)")) << error;
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  for (const auto& test : result["tests"]) {
    if (test["status"] != "failed") {
      EXPECT_FALSE(test.contains("error")) << test.dump();
    }
  }
}

}  // namespace
}  // namespace tarvo

/*
 * Checks that a command line is measured against the system's argument limits before it is cut
 * into words. The first test feeds command_words small made-up limits to find the exact edge, and
 * the second uses the limits that child_argument_limits reports. The last goes through
 * call_command to see how two commands pass the refusal on to their caller.
 */
#include "workbench/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "call_command.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

// Three words of one byte each cost 3 * (1 + 1 + 8) and the vector's closing null 8.
constexpr size_t kThreeShortWords = 3 * argument_cost(1) + sizeof(char*);

// Accepted and refused rows come in pairs one byte apart. The closing null counts towards an
// argument: 15 letters take 16 bytes and pass a limit of 16, while 16 letters take 17 and fail.
TEST(CommandWords, LimitsAreMeasuredExactlyBeforeTheLineIsCut) {
  const struct {
    std::string line;
    ArgumentLimits limits;
    std::string error;  // empty: the words come back
  } rows[] = {
      {"a b c", {kThreeShortWords, 16}, ""},
      {"  a\u00a0b\tc\n", {kThreeShortWords, 16}, ""},  // white space is no argument
      {"a b c", {kThreeShortWords - 1, 16},
       "Comando demasiado largo: sus argumentos ocupan 38 bytes y el sistema admite 37"},
      {"tool " + std::string(15, 'x'), {1000, 16}, ""},
      {"tool " + std::string(16, 'x'), {1000, 16},
       "Comando demasiado largo: un argumento ocupa 17 bytes y el sistema admite 16 por argumento"},
      // A multi-byte character counts by its bytes.
      {"tool " + std::string(7, 'x') + "\u00e9\u00e9\u00e9\u00e9", {1000, 16}, ""},
      {"tool " + std::string(8, 'x') + "\u00e9\u00e9\u00e9\u00e9", {1000, 16},
       "Comando demasiado largo: un argumento ocupa 17 bytes y el sistema admite 16 por argumento"},
  };
  for (const auto& row : rows) {
    const auto words = command_words(row.line, row.limits);
    if (row.error.empty()) {
      ASSERT_TRUE(words) << row.line << ": " << words.error();
      // The measured path must yield the same words as the plain splitter, so the two cannot drift
      // apart.
      EXPECT_EQ(*words, split_command_line(row.line)) << row.line;
    } else {
      ASSERT_FALSE(words) << row.line;
      EXPECT_EQ(words.error(), row.error) << row.line;
    }
  }
}

TEST(CommandWords, TheSystemsLimitLeavesRoomForTheEnvironmentAndRefusesPastIt) {
  const ArgumentLimits limits = child_argument_limits();
  // These floors also keep the subtraction from per_argument below from wrapping around.
  ASSERT_GE(limits.per_argument, 4096u);
  ASSERT_GT(limits.total, 4096u);
  // What a real start would fail with, "Argument list too long", is answered
  // before any vector of words is built.
  std::string many;
  // The text stays at a quarter of the limit but still costs too much: total / 4 bytes hold total
  // / 8 words, and at 10 bytes each they need 1.25 times the total.
  many.reserve(limits.total);
  while (many.size() < limits.total / 4) many += "a ";
  EXPECT_FALSE(command_words(many, limits));
  EXPECT_FALSE(command_words("tool " + std::string(limits.per_argument, 'x'), limits));
  EXPECT_TRUE(command_words("tool " + std::string(limits.per_argument - 1, 'x'), limits));
}

// The same refusal arrives in two ways: the build check answers normally with ok false and a
// duration of 0, while the test run fails as a whole.
TEST(CommandWords, BuildAndTestCommandsOverTheLimitAreRefusedWithTheReason) {
  testing::TempDir project;
  const std::string dir = project.path().string();
  std::string huge = "true";
  // Two million one-letter words cost about 20 MB by the counting above, though the text itself is
  // only 4 MB.
  for (int i = 0; i < 2'000'000; ++i) huge += " a";

  auto build = testing::call_command("verify_project_env", Json{{"projectPath", dir}, {"buildCommand", huge}});
  ASSERT_TRUE(build) << build.error();
  EXPECT_EQ((*build)["ok"], false);
  EXPECT_EQ((*build)["duration_ms"], 0);
  EXPECT_TRUE((*build)["output"].get<std::string>().starts_with("Comando demasiado largo: sus argumentos ocupan "))
      << (*build)["output"];

  auto tests = testing::call_command("run_playwright_tests", Json{{"projectPath", dir}, {"testCommand", huge}});
  ASSERT_FALSE(tests);
  EXPECT_TRUE(tests.error().starts_with("Comando demasiado largo: sus argumentos ocupan ")) << tests.error();
}

}  // namespace
}  // namespace tarvo

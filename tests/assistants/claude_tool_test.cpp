// The tool runner against a stand-in `claude` on PATH, in-process: what each
// stream's lines become, what the run answers, and that nothing is lost or
// left blocked.
#include "assistants/claude_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "stand_in_claude.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::StandInClaude;
using testing::TempDir;

struct ToolRun {
  Result<int32_t> exit_code = 0;
  std::vector<AssistantOutputLine> lines;

  std::vector<std::string> of(const std::string& stream) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.stream == stream) out.push_back(l.line);
    return out;
  }
};

class ClaudeTool : public ::testing::Test {
 protected:
  // Runs `plan` in `folder` (the project folder by default), collecting every
  // line after `receiver_delay` (the forwarder's place, taking nothing meanwhile).
  ToolRun run(const std::string& plan, std::optional<std::string> folder = std::nullopt,
          std::chrono::milliseconds receiver_delay = 0ms) {
    auto [sender, receiver] = make_session_output_channel();
    ToolRun result;
    std::thread collector([&, r = std::move(receiver)]() mutable {
      std::this_thread::sleep_for(receiver_delay);
      while (auto line = r.recv()) result.lines.push_back(std::move(*line));
    });
    result.exit_code = run_claude_cli(plan, folder.value_or(project_.path().string()), std::move(sender));
    collector.join();
    return result;
  }

  StandInClaude claude_;
  ScopedEnv path_{"PATH", claude_.path_variable()};
  TempDir project_;
};

TEST_F(ClaudeTool, LinesLoseTheirLineEndsAndKeepTheirStreamAndOrder) {
  const auto result = run(
      R"(printf 'crlf\r\nlf\n\nmid\rdle\n'; printf 'err one\n' >&2; printf 'err last' >&2; printf 'last')");
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  EXPECT_EQ(*result.exit_code, 0);
  EXPECT_EQ(result.of("stdout"), (std::vector<std::string>{"crlf", "lf", "", "mid\rdle", "last"}));
  EXPECT_EQ(result.of("stderr"), (std::vector<std::string>{"err one", "err last"}));
}

TEST_F(ClaudeTool, RunsInTheProjectFolderWithThePlanAsOneArgument) {
  const std::string plan = "echo \"$#\"; pwd; printf '%s' \"$2\" > seen.txt\n# segunda línea \"comillas\" $HOME";
  const auto result = run(plan);
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  EXPECT_EQ(result.of("stdout"),
            (std::vector<std::string>{"2", std::filesystem::canonical(project_.path()).string()}));
  EXPECT_EQ(testing::read_text(project_.path() / "seen.txt"), plan);
  EXPECT_EQ(claude_.calls(), "--print\n");
}

TEST_F(ClaudeTool, AnswersTheToolsExitCode) {
  const struct {
    const char* plan;
    int32_t code;
  } cases[] = {{"exit 0", 0}, {"echo x; exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 128 + 9}};
  for (const auto& c : cases) {
    const auto result = run(c.plan);
    ASSERT_TRUE(result.exit_code) << c.plan << ": " << result.exit_code.error();
    EXPECT_EQ(*result.exit_code, c.code) << c.plan;
  }
}

TEST_F(ClaudeTool, InvalidUtf8EndsThatStreamOnlyAndThePipeIsStillDrained) {
  // After the bad line the tool writes far more than a pipe holds on the same
  // stream; were the pipe left unread it would block (or die of SIGPIPE)
  // before its last stdout line.
  const auto result = run(
      "echo out-1; printf 'ok\\n\\xff\\xfe bad\\nafter\\n' >&2; head -c 400000 /dev/zero | tr '\\0' 'x' >&2; "
      "echo out-2");
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  EXPECT_EQ(*result.exit_code, 0);
  EXPECT_EQ(result.of("stdout"), (std::vector<std::string>{"out-1", "out-2"}));
  EXPECT_EQ(result.of("stderr"), (std::vector<std::string>{"ok"}));
}

TEST_F(ClaudeTool, AFullChannelHoldsTheToolBackAndLosesNothing) {
  // 20,000 lines against a channel of 256 whose receiver starts late.
  const auto result = run("seq 1 20000; seq 1 5000 >&2", std::nullopt, 300ms);
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  const auto out = result.of("stdout");
  ASSERT_EQ(out.size(), 20000u);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(i + 1));
  EXPECT_EQ(result.of("stderr").size(), 5000u);
}

TEST_F(ClaudeTool, ALineLongerThanTheReadBufferArrivesWhole) {
  const auto result = run("head -c 100000 /dev/zero | tr '\\0' 'y'; echo; echo next");
  ASSERT_TRUE(result.exit_code);
  const auto out = result.of("stdout");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], std::string(100000, 'y'));
  EXPECT_EQ(out[1], "next");
}

TEST_F(ClaudeTool, LinesStillDrainWhenTheForwarderIsGone) {
  auto [sender, receiver] = make_session_output_channel();
  { auto gone = std::move(receiver); }
  const auto code = run_claude_cli("seq 1 100000", project_.path().string(), std::move(sender));
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST_F(ClaudeTool, StartFailuresNameTheCause) {
  const std::string missing_folder = (project_.path() / "nope").string();
  const struct {
    std::string folder;
    std::optional<std::string> path;
  } cases[] = {
      {missing_folder, std::nullopt},   // the project path names no folder
      {"", std::nullopt},               // the empty path names none either
      {project_.path().string(), "/usr/bin:/bin"},  // no claude on PATH
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> path;
    if (c.path) path.emplace("PATH", *c.path);
    const auto result = run("echo never", c.folder);
    ASSERT_FALSE(result.exit_code) << c.folder;
    EXPECT_EQ(result.exit_code.error(),
              "No se pudo lanzar Claude Code CLI: No such file or directory (os error 2). Verifica que 'claude' "
              "está en el PATH.");
    EXPECT_TRUE(result.lines.empty());
  }
}

TEST_F(ClaudeTool, APlanHoldingNulIsRefusedRatherThanCutShort) {
  // The tool must get the whole plan or nothing: at the system call a NUL
  // would end the argument, and the tool would run on its first part alone.
  const std::string plan("echo first-part\0echo rest", 25);
  const auto result = run(plan);
  ASSERT_FALSE(result.exit_code) << "ran with: " << (result.lines.empty() ? "" : result.lines[0].line);
  EXPECT_EQ(result.exit_code.error(),
            "No se pudo lanzar Claude Code CLI: Invalid argument (os error 22). Verifica que 'claude' está en el "
            "PATH.");
  EXPECT_EQ(claude_.calls(), "");
}

TEST_F(ClaudeTool, ProbeTellsWhetherTheToolCanBeStarted) {
  EXPECT_TRUE(check_claude_cli());
  // The probe is not waited for; its call shows up in the log shortly.
  for (int i = 0; i < 200 && claude_.calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(claude_.calls(), "--version\n");
  ScopedEnv no_claude("PATH", "/usr/bin:/bin");
  EXPECT_FALSE(check_claude_cli());
}

}  // namespace
}  // namespace tarvo

// The tool runner against a stand-in `claude` on PATH, in-process: what each
// stream's lines become, what the run answers, that nothing is lost or left
// blocked, and that nothing the tool started outlives its run or a cancel.
#include "assistants/claude_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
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

// Runs the tool to its end as a session does; answers its exit code.
Result<int32_t> run_tool(const std::string& plan, const std::string& folder, OutputSender output,
                         bool* failed = nullptr) {
  auto run = ClaudeRun::start(plan, folder, std::move(output));
  if (!run) return run.take_error();
  auto outcome = (*run)->finish();
  if (!outcome) return outcome.take_error();
  if (failed) *failed = outcome->failed;
  return outcome->exit_code;
}

// True while `pid` names a process that has not exited.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

struct ToolRun {
  Result<int32_t> exit_code = 0;
  bool failed = false;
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
    result.exit_code = run_tool(plan, folder.value_or(project_.path().string()), std::move(sender), &result.failed);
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

TEST_F(ClaudeTool, RunsInTheProjectFolderWithThePlanWholeAndNeverAsAnOption) {
  // A plan that opens like an option, one that names one, and one too long
  // for a single argument (it goes to standard input instead).
  const std::string record = "pwd; printf '%s' \"$plan\" > seen.txt; printf '%s\\n' \"$@\" > argv.txt\n";
  const std::string long_plan = record + "# " + std::string(kLongestPlanArgument + 10, 'x');
  const struct {
    std::string plan;
    bool on_input;
  } cases[] = {
      {record + "- Paso 1: \"comillas\" $HOME", false},
      {record + "--model=x haz algo", false},
      {long_plan, true},
  };
  for (const auto& c : cases) {
    const auto result = run(c.plan);
    ASSERT_TRUE(result.exit_code) << result.exit_code.error();
    EXPECT_EQ(result.of("stdout"), (std::vector<std::string>{std::filesystem::canonical(project_.path()).string()}));
    EXPECT_EQ(testing::read_text(project_.path() / "seen.txt"), c.plan);
    std::string argv;
    for (const auto& arg : claude_arguments(c.plan, c.on_input)) argv += arg + "\n";
    EXPECT_EQ(testing::read_text(project_.path() / "argv.txt"), argv);
  }
  const auto args = claude_arguments("- x", false);
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), "- x");
}

TEST_F(ClaudeTool, StreamedEventsBecomeReadableLinesAndAReportedFailureCounts) {
  // Two events of the tool's stream and a result that reports an error,
  // with an exit code of 0.
  const std::string plan =
      "echo '{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
      "\"delta\":{\"type\":\"text_delta\",\"text\":\"hola\\nmun\"}}}'; "
      "echo '{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
      "\"delta\":{\"type\":\"text_delta\",\"text\":\"do\"}}}'; "
      "echo '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":true,\"result\":\"Invalid API key\"}'";
  const auto result = run(plan);
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  EXPECT_EQ(*result.exit_code, 0);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.of("stdout"), (std::vector<std::string>{"hola", "mundo"}));
  EXPECT_EQ(result.of("stderr"), (std::vector<std::string>{"Invalid API key"}));

  EXPECT_FALSE(run("echo fine").failed);
  EXPECT_TRUE(run("exit 2").failed);
}

TEST_F(ClaudeTool, ARunEndsWithTheToolThoughAGrandchildHoldsItsOutput) {
  // The grandchild keeps stdout open far longer than the run may take.
  const auto started = std::chrono::steady_clock::now();
  const auto result = run("sleep 120 & echo $! > grandchild; echo done");
  ASSERT_TRUE(result.exit_code) << result.exit_code.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(result.of("stdout"), (std::vector<std::string>{"done"}));
  const pid_t grandchild = std::stoi(testing::read_text(project_.path() / "grandchild"));
  for (int i = 0; i < 200 && alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(grandchild)) << "the grandchild outlived the run";
}

TEST_F(ClaudeTool, CancelEndsTheToolAndWhatItStartedInASessionOfItsOwn) {
  auto [sender, receiver] = make_session_output_channel();
  std::thread collector([r = std::move(receiver)]() mutable {
    while (r.recv()) {
    }
  });
  // One child ignores TERM, one left for a session of its own.
  auto run = ClaudeRun::start(
      "setsid sleep 300 & echo $! > detached; (trap '' TERM; sleep 300) & echo $! > stubborn; sleep 300",
      project_.path().string(), std::move(sender));
  ASSERT_TRUE(run) << run.error();
  const auto detached = project_.path() / "detached";
  const auto stubborn = project_.path() / "stubborn";
  for (int i = 0; i < 500 && !(std::filesystem::exists(detached) && std::filesystem::exists(stubborn)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);
  const pid_t detached_pid = std::stoi(testing::read_text(detached));
  const pid_t stubborn_pid = std::stoi(testing::read_text(stubborn));
  ASSERT_TRUE(alive(detached_pid));

  (*run)->cancel(300ms);
  auto outcome = (*run)->finish();
  collector.join();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failed);
  EXPECT_EQ(outcome->exit_code, 128 + SIGTERM);
  for (int i = 0; i < 200 && (alive(detached_pid) || alive(stubborn_pid)); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(detached_pid)) << "the child in its own session outlived the cancel";
  EXPECT_FALSE(alive(stubborn_pid)) << "the child that ignores TERM outlived the cancel";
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
  const auto code = run_tool("seq 1 100000", project_.path().string(), std::move(sender));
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
  EXPECT_EQ(result.exit_code.error(), "El plan contiene un carácter NUL y no se puede pasar a Claude Code");
  EXPECT_EQ(claude_.calls(), "");
}

TEST_F(ClaudeTool, ProbeTellsWhetherTheToolCanBeStarted) {
  EXPECT_TRUE(check_claude_cli());
  // The probe is not waited for; its call shows up in the log shortly.
  for (int i = 0; i < 200 && claude_.calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(claude_.calls(), "--version\n");
  ScopedEnv no_claude("PATH", "/usr/bin:/bin");
  const auto missing = check_claude_cli();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Claude Code no encontrado. Instálalo con `npm install -g @anthropic-ai/claude-code`");
}

}  // namespace
}  // namespace tarvo

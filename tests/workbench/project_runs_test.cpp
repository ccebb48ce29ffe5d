/*
 * Runs small shell scripts as a project's build or test command and checks what comes back. Tables
 * of inputs go through `call_command` and compare JSON text, while tests that need a short time
 * limit or single fields call `verify_project_env` and `run_playwright_tests` directly. Scripts
 * are written into a fresh folder and named as "./x.sh", so they are found only if the command
 * starts in the project folder. Two tests watch processes through /proc, which ties them to Linux.
 */
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "call_command.h"
#include "support/temp_home.h"
#include "workbench/build_check.h"
#include "workbench/test_runs.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_command;
using testing::TempDir;
using testing::write_text;

// The first line and the execute permission let the script be started directly, without naming a
// shell in the command.
void write_script(const fs::path& file, const std::string& body) {
  write_text(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// Success and failure end up in one string, the latter marked with "error: ", so a table row needs
// only one expected text.
std::string build_json(const std::string& project, const std::string& command) {
  auto answer = call_command("verify_project_env", Json{{"projectPath", project}, {"buildCommand", command}});
  return answer.ok() ? to_compact_json(*answer) : "error: " + answer.error();
}

TEST(BuildCheck, AnswersPerOutcome) {
  TempDir project;
  const std::string dir = project.path().string();
  write_script(project.path() / "quiet.sh", "exit 0\n");
  write_script(project.path() / "noisy.sh", "echo \"out $1\"; echo err >&2; exit 2\n");
  write_script(project.path() / "bad-bytes.sh", "printf 'a\\377b'\n");
  write_script(project.path() / "args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");

  // The output is standard output, a newline, then standard error: "out first\n" and "err\n" give
  // "out first\n\nerr\n", and a silent build gives "\n". Answers with a measured time stop at
  // `duration_ms":`, as the number varies. No shell reads the command: it is split at white space,
  // Unicode spaces included, so `$HOME` and `*` stay as written and `'a b'` becomes two arguments.
  const struct {
    std::string command;
    std::string answer;
  } rows[] = {
      {"", R"({"ok":false,"output":"No hay comando de build configurado","duration_ms":0})"},
      {"   ", R"({"ok":false,"output":"Comando vacío","duration_ms":0})"},
      {"\t\u00a0\u2003\n", R"({"ok":false,"output":"Comando vacío","duration_ms":0})"},
      {"./noisy.sh\u00a0first", R"({"ok":false,"output":"out first\n\nerr\n","duration_ms":)"},
      {"./bad-bytes.sh", "{\"ok\":true,\"output\":\"a\uFFFDb\\n\",\"duration_ms\":"},
      {"  ./args.sh   $HOME  'a b'  \"c\"  *  ; ", R"({"ok":true,"output":"[$HOME]['a][b'][\"c\"][*][;]\n","duration_ms":)"},
      {"./quiet.sh", R"({"ok":true,"output":"\n","duration_ms":)"},
      {"no-such-build-tool-4711 package", "error: Error al lanzar el proceso: No such file or directory (os error 2)"},
      {"\"./my tool.sh\"", "error: Error al lanzar el proceso: No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    const std::string got = build_json(dir, row.command);
    EXPECT_TRUE(got.starts_with(row.answer)) << row.command << "\n got " << got;
    // The key appears only after a time-out, so no row here may contain it.
    EXPECT_EQ(got.find("timed_out"), std::string::npos);
  }
}

TEST(BuildCheck, ARunawayBuildKeepsABoundedHeadAndTailOfEachStream) {
  TempDir project;
  // About 60 MB on each stream, far beyond what is kept.
  write_script(project.path() / "runaway.sh", "seq 1 7000000; seq 1 7000000 >&2; echo done\n");
  auto answer = verify_project_env(project.path().string(), "./runaway.sh");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->ok);
  const std::string& output = answer->output;
  // The bound holds for each stream, hence twice; the extra 200 bytes leave room for the two
  // marker lines and the newline between the streams.
  EXPECT_LE(output.size(), 2 * kBuildOutputBound.max_bytes + 200);
  EXPECT_TRUE(output.starts_with("1\n2\n3\n")) << output.substr(0, 50);
  EXPECT_TRUE(output.ends_with("6999999\n7000000\n")) << output.substr(output.size() - 50);
  // Standard output's end, then standard error's start, each side of the "\n" between them.
  EXPECT_NE(output.find("6999999\n7000000\ndone\n\n1\n2\n3\n"), std::string::npos);
  // One marker for each stream shows that both were cut, and each just once, between head and
  // tail.
  size_t markers = 0;
  for (size_t at = output.find(" bytes left out ...]\n"); at != std::string::npos;
       at = output.find(" bytes left out ...]\n", at + 1)) {
    ++markers;
  }
  EXPECT_EQ(markers, 2u);
}

TEST(BuildCheck, MissingOrEmptyProjectFolderFailsTheStart) {
  // `true` exists on the system, so the failure can come only from the folder. An empty project
  // path is not taken as the current directory.
  for (const std::string& project : {std::string(""), std::string("/no/such/project")}) {
    EXPECT_EQ(build_json(project, "true"),
              "error: Error al lanzar el proceso: No such file or directory (os error 2)")
        << project;
  }
}

TEST(BuildCheck, TimeLimitAnswersTimeOutAndEndsTheWholeBuild) {
  TempDir project;
  const auto pid_file = project.path() / "worker.pid";
  // The script notes the pid of its background child and then waits for it, so neither of them
  // ends before the limit.
  write_script(project.path() / "hang.sh", "sleep 60 &\necho $! > worker.pid\necho started\nwait\n");

  const auto started = std::chrono::steady_clock::now();
  auto result = verify_project_env(project.path().string(), "./hang.sh", 300ms);
  ASSERT_TRUE(result.ok()) << result.error();
  // Far below the child's 60 seconds, so the call cannot have waited for the child to finish by
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The duration is the limit itself, not a measured time, and the "started" already printed is
  // left out.
  EXPECT_EQ(to_compact_json(command_run_result_to_json(*result)),
            R"({"ok":false,"output":"Build timed out after 300ms","duration_ms":300,"timed_out":true})");

  // The build's own child went down with it.
  std::string pid_text;
  std::ifstream(pid_file) >> pid_text;
  ASSERT_FALSE(pid_text.empty());
  const pid_t worker = std::stoi(pid_text);
  bool gone = false;
  // Ending a process takes a moment, so this looks up to 200 times, 10 ms apart, about two seconds
  // in all.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + pid_text + "/stat");
    std::string line;
    std::getline(stat, line);
    // Either the stat file can no longer be read, or the state after the name is Z: a process that
    // has ended but has not been collected by its parent still has an entry in /proc.
    gone = !stat || line.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "worker " << worker << " still runs";
}

TEST(BuildCheck, ABuildThatExitsIsFinishedThoughABackgroundChildHoldsItsOutput) {
  // The build starts a daemon that keeps the output pipes and exits at once;
  // the check answers the build's own end well within the limit, with what
  // was printed, and the daemon goes with the build's group.
  TempDir project;
  write_script(project.path() / "build.sh", "sleep 60 &\necho $! > daemon.pid\necho built\necho warn >&2\nexit 0\n");
  const auto started = std::chrono::steady_clock::now();
  auto result = verify_project_env(project.path().string(), "./build.sh", 30s);
  ASSERT_TRUE(result.ok()) << result.error();
  // Reading until the pipes close would last until the 30 s limit, because the daemon holds them
  // open; ending sooner shows that the script's own exit decides.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_TRUE(result->ok);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->output, "built\n\nwarn\n");

  std::string pid_text;
  std::ifstream(project.path() / "daemon.pid") >> pid_text;
  ASSERT_FALSE(pid_text.empty());
  bool gone = false;
  // The daemon would sleep for 60 seconds, so being gone this early means it was ended and did not
  // just finish.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + pid_text + "/stat");
    std::string line;
    std::getline(stat, line);
    gone = !stat || line.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "daemon " << pid_text << " still runs";
}

TEST(BuildCheck, DurationIsMeasured) {
  TempDir project;
  write_script(project.path() / "slow.sh", "sleep 0.2\n");
  auto result = verify_project_env(project.path().string(), "./slow.sh");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->ok);
  // The script sleeps for 200 ms, which sets the lower bound; the upper one is wide to allow for a
  // busy machine.
  EXPECT_GE(result->duration_ms, 200u);
  EXPECT_LT(result->duration_ms, 5000u);
}

std::string tests_json(const Json& args) {
  auto answer = call_command("run_playwright_tests", args);
  return answer.ok() ? to_compact_json(*answer) : "error: " + answer.error();
}

TEST(TestRun, CommandTextsAndStartFailures) {
  TempDir project;
  const std::string dir = project.path().string();
  // The launcher's reason goes with it.
  const std::string not_started =
      R"({"total":0,"passed":0,"failed":0,"skipped":0,"duration_ms":0,"tests":[],"timed_out":false,"playwright_available":false,)"
      R"json("error_output":"No such file or directory (os error 2)"})json";
  // A command that cannot be started is an ordinary answer here, with `playwright_available` false
  // and the reason in `error_output`, where the build check returns an error. Blank commands and
  // wrong arguments are still errors, and a missing argument reads differently from one of the
  // wrong type.
  const struct {
    Json args;
    std::string answer;
  } rows[] = {
      {{{"projectPath", dir}, {"testCommand", ""}}, "error: Comando vacío"},
      {{{"projectPath", dir}, {"testCommand", "   "}}, "error: Comando vacío"},
      {{{"projectPath", dir}, {"testCommand", "no-such-test-tool-4711"}}, not_started},
      {{{"projectPath", "/no/such/project"}, {"testCommand", "true"}}, not_started},
      {{{"projectPath", ""}, {"testCommand", "true"}}, not_started},
      {{{"testCommand", "true"}},
       "error: invalid args `projectPath` for command `run_playwright_tests`: command run_playwright_tests missing "
       "required key projectPath"},
      {{{"projectPath", dir}, {"testCommand", 5}},
       "error: invalid args `testCommand` for command `run_playwright_tests`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& row : rows) EXPECT_EQ(tests_json(row.args), row.answer) << row.args.dump();
}

TEST(TestRun, ReportOnStdoutIsReadWhateverTheExitCode) {
  TempDir project;
  // The report has spaces before it, noise on standard error and exit code 1, and must still be
  // read: a test runner exits with a failure code when a test fails.
  write_script(project.path() / "report.sh",
               "echo 'noise on stderr' >&2\n"
               "printf '  {\"suites\":[{\"specs\":[{\"title\":\"t\",\"file\":\"f\",\"ok\":false}]}]}\\n'\nexit 1\n");
  // The output starts like a report, but the "done" after it makes the whole invalid JSON, even
  // though the exit code is 0.
  write_script(project.path() / "report-and-more.sh", "echo '{}'\necho done\nexit 0\n");
  write_script(project.path() / "failing.sh", "echo 'line one'\necho 'Error: it broke' \nexit 3\n");

  auto report = run_playwright_tests(project.path().string(), "./report.sh");
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->tests.size(), 1u);
  EXPECT_EQ(report->tests[0].name, "t");
  EXPECT_EQ(report->failed, 1u);
  EXPECT_FALSE(report->error_output.has_value()) << "a report with tests needs no reason";

  // Without a readable report the run is shown as a single test called "Test suite".
  auto mixed = run_playwright_tests(project.path().string(), "./report-and-more.sh");
  ASSERT_TRUE(mixed.ok());
  ASSERT_EQ(mixed->tests.size(), 1u);
  EXPECT_EQ(mixed->tests[0].name, "Test suite");
  // It opens as a report and is none: no pass, whatever the exit code.
  EXPECT_EQ(mixed->tests[0].status, "failed");
  EXPECT_TRUE(mixed->tests[0].error.value_or("").starts_with("El informe JSON de los tests no se puede leer"));

  auto failing = run_playwright_tests(project.path().string(), "./failing.sh");
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->tests[0].status, "failed");
  // Plain output becomes the error text of that single test, without the final newline, and the
  // test takes the duration of the whole run.
  EXPECT_EQ(failing->tests[0].error, "line one\nError: it broke");
  EXPECT_EQ(failing->tests[0].duration_ms, failing->duration_ms);
}

TEST(TestRun, TimeLimitAnswersTimedOutWithNoTests) {
  TempDir project;
  // The "{}" is out before the limit strikes, but a run cut short is not read as a report.
  write_script(project.path() / "hang.sh", "echo '{}'\nsleep 60\n");
  auto result = run_playwright_tests(project.path().string(), "./hang.sh", 250ms);
  ASSERT_TRUE(result.ok());
  // The command did start, so `playwright_available` is true and there is no `error_output`; the
  // duration is the 250 ms limit.
  EXPECT_EQ(to_compact_json(test_run_result_to_json(*result)),
            R"({"total":0,"passed":0,"failed":0,"skipped":0,"duration_ms":250,"tests":[],"timed_out":true,"playwright_available":true})");
}

}  // namespace
}  // namespace tarvo

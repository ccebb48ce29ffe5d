// With no room for another thread or process (a process limit reached), every
// start is refused with an error naming why, and nothing ends the program.
// Runs in a forked child under a user of its own with RLIMIT_NPROC at 1.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "assistants/assistant_sessions.h"
#include "core/executors.h"
#include "platform/process.h"
#include "stand_in_claude.h"
#include "support/temp_home.h"
#include "workbench/project_diff.h"

namespace tarvo {
namespace {

using testing::ScopedEnv;
using testing::StandInClaude;
using testing::TempDir;

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Runs `body` in a forked child at the limit; answers the "key=value" lines it
// wrote, with "exit" holding how the child ended.
std::map<std::string, std::string> at_the_limit(const std::function<void(std::ostream&)>& body) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // A user nobody else runs as, so its count of processes is ours alone.
    const uid_t user = 61000 + static_cast<uid_t>(getpid() % 1000);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
    std::ostringstream report;
    body(report);
    const std::string text = report.str();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
  }
  lines["exit"] = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status));
  return lines;
}

TEST(OutOfThreads, EveryStartIsRefusedWithItsReasonAndTheProgramGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user of its own";
  StandInClaude claude;
  ScopedEnv path("PATH", claude.path_variable());
  TempDir project;
  chmod(project.path().c_str(), 0777);
  // A child started before the limit, abandoned after it, and one whose
  // readers cannot start.
  const auto report = at_the_limit([&](std::ostream& report) {
    ElasticPool pool(0);
    const auto posted = pool.post([] {});
    report << "pool=" << (posted ? "ok" : posted.error()) << "\n";

    NullSink events;
    AssistantSessions sessions(events);
    const auto started = sessions.start("- Paso 1", project.path().string());
    report << "session=" << (started ? "ok" : started.error()) << "\n";
    report << "state=" << to_compact_json(json_write(sessions.state())) << "\n";

    const auto diff = get_project_diff(project.path().string());
    report << "diff=" << (diff ? "answered" : diff.error()) << "\n";
  });
  const std::string refused = "Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(report.at("exit"), "0") << "the program ended";
  EXPECT_EQ(report.at("pool"), "cannot start a thread: Resource temporarily unavailable");
  EXPECT_EQ(report.at("session"),
            "No se pudo lanzar Claude Code CLI: " + refused + ". Verifica que 'claude' está en el PATH.");
  EXPECT_EQ(report.at("state"),
            R"({"running":false,"pid":null,"session_id":null,"last_exit_code":null,"last_failed":false,)"
            R"("last_cancelled":false})");
  EXPECT_EQ(report.at("diff"), "Error ejecutando git: " + refused);
}

TEST(OutOfThreads, AChildWhoseReadersCannotStartIsRefusedAndLetGoQuietly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user of its own";
  // Started before the limit (by a user the limit does not count).
  ProcessSpec spec{"sh", {"-c", "sleep 0.5; echo late"}, std::nullopt, true};
  auto streamed = ChildProcess::start(spec);
  auto abandoned = ChildProcess::start(spec);
  ASSERT_TRUE(streamed && abandoned);
  const auto report = at_the_limit([&](std::ostream& report) {
    const auto readers = streamed->stream_lines([](std::string) { return true; }, {});
    report << "readers=" << (readers ? "ok" : readers.error()) << "\n";
    { auto gone = std::move(*abandoned); }
    report << "abandoned=gone\n";
  });
  EXPECT_EQ(report.at("exit"), "0") << "the program ended";
  EXPECT_EQ(report.at("readers"), "cannot start a thread: Resource temporarily unavailable");
  EXPECT_EQ(report.at("abandoned"), "gone");
}

}  // namespace
}  // namespace tarvo

// With no room for another thread (a process limit reached), the program
// refuses to start with an error naming why, instead of aborting.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::TempDir;

TEST(StartUp, ARefusedThreadIsAStartErrorNotAnAbort) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user of its own";
  TempDir home;
  chmod(home.path().c_str(), 0777);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    dup2(err[1], STDERR_FILENO);
    // A user nobody else runs as, so its count of processes is the program's alone.
    const uid_t user = 62000 + static_cast<uid_t>(getpid() % 1000);
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
  EXPECT_EQ(WEXITSTATUS(status), 101) << text;
  EXPECT_EQ(text,
            "error while running tarvo-dev application: cannot start a thread: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace tarvo

/*
 * Runs a call in a forked child, under another user id when the tests are root, and brings its
 * error text back through a pipe, with the exit status telling whether the child got that far.
 */
#include "support/another_user.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::testing {

uid_t another_user() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

std::string run_as_another_user(const std::function<Status()>& call) {
  const uid_t user = another_user();
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The group is changed first, because after setuid the child no longer has the right to change
    // it.
    if (user != ::geteuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
    const Status done = call();
    const std::string text = done ? "" : done.error();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // Read to the end before waiting, so a text larger than the pipe's buffer cannot block the
  // child.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

}  // namespace tarvo::testing

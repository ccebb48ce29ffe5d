/*
 * Sets the signal and descriptor rules for the whole process, and gives two ways out that kill the
 * registered child trees before _exit.
 */
#include "platform/program.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"

namespace tarvo {

void prepare_program_process() {
  struct sigaction on_stop {};
  on_stop.sa_handler = [](int) {
    // Tools started for a session go with the program.
    end_registered_trees();
    _exit(0);
  };
  sigemptyset(&on_stop.sa_mask);
  sigaction(SIGINT, &on_stop, nullptr);
  sigaction(SIGTERM, &on_stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void end_program_now() {
  // _exit does not flush stdio, so output still buffered would be lost without this.
  std::fflush(stdout);
  end_registered_trees();
  _exit(0);
}

void wait_for_end_signal() {
  for (;;) pause();
}

}  // namespace tarvo

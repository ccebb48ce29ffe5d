// The program's own process: how it starts and how it ends.
#pragma once

namespace tarvo {

// A termination signal (SIGINT, SIGTERM) ends the program at once, whichever
// thread it lands on, after the registered process trees; a closed pipe is an
// error value rather than a signal; the descriptor limit is raised to the hard
// limit, since each connection and each tool's pipes take descriptors.
void prepare_program_process();

// Ends the registered process trees, then the process with status 0, running
// no destructors: whatever still runs is abandoned with it.
[[noreturn]] void end_program_now();

// Sleeps until a signal ends the process.
[[noreturn]] void wait_for_end_signal();

}  // namespace tarvo

// Start-up: assembles the configuration, the command table, the bridge server
// and (with a display) the window, then runs until the window closes or a
// termination signal arrives.
#pragma once

namespace tarvo {

// The process's exit code: 0 on a normal end, 101 when the shell cannot run,
// 2 for bad command-line options.
int app_main(int argc, char** argv);

}  // namespace tarvo

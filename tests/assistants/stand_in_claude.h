// A stand-in for the Claude Code tool: a `claude` script in a folder of its
// own, to be put first on PATH. `claude --version` answers at once; `claude
// --print … -- <plan>` runs the plan as bash code in its working folder (a
// plan without "--" before it is read from standard input), so each test
// writes the tool's behaviour as its plan. Every call is logged (one line per
// call: its first argument) to calls.log beside the script.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace tarvo::testing {

class StandInClaude {
 public:
  StandInClaude() {
    std::ofstream script(script_path());
    script << "#!/bin/bash\n"
           << "printf '%s\\n' \"$1\" >> '" << calls_log().string() << "'\n"
           << "if [ \"$1\" = --version ]; then echo '9.9.9 (stand-in)'; exit 0; fi\n"
           << "if [ \"${@: -2:1}\" = -- ]; then plan=\"${@: -1}\"; else plan=\"$(cat)\"; fi\n"
           << "eval \"$plan\"\n";
    script.close();
    ::chmod(script_path().c_str(), 0755);
  }

  std::filesystem::path bin_dir() const { return dir_.path(); }
  std::filesystem::path calls_log() const { return dir_.path() / "calls.log"; }
  // PATH with only this folder and the system's own.
  std::string path_variable() const { return bin_dir().string() + ":/usr/bin:/bin"; }
  std::string calls() const {
    return std::filesystem::exists(calls_log()) ? read_text(calls_log()) : std::string();
  }
  // The logged calls in sorted order: nothing waits for the probe, so its line
  // may land before or after the run's.
  std::vector<std::string> sorted_calls() const {
    std::vector<std::string> lines;
    std::istringstream log(calls());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

 private:
  std::filesystem::path script_path() const { return dir_.path() / "claude"; }
  TempDir dir_;
};

}  // namespace tarvo::testing

#include "workbench/project_command.h"

namespace tarvo {

ProcessSpec project_command_spec(const std::vector<std::string>& words, const std::string& project_path) {
  ProcessSpec spec;
  spec.program = words.front();
  spec.args.assign(words.begin() + 1, words.end());
  spec.working_dir = std::filesystem::path(project_path);
  spec.pipe_output = true;
  return spec;
}

uint64_t elapsed_ms(MonotonicTime start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace tarvo

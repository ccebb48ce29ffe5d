#include "workbench/project_command.h"

namespace tarvo {

namespace {

bool is_npx(const std::string& program) {
  return std::filesystem::path(program).filename() == "npx";
}

}  // namespace

ProcessSpec project_command_spec(const std::vector<std::string>& words, const std::string& project_path) {
  ProcessSpec spec;
  spec.program = words.front();
  if (is_npx(spec.program)) {
    // Without a terminal npx would fetch a package the project lacks from the
    // registry and run it. Refuse instead, and decide from the local cache
    // only, so that the refusal comes at once rather than after a registry
    // lookup (which hangs without a network).
    spec.args = {"--no", "--offline"};
  }
  spec.args.insert(spec.args.end(), words.begin() + 1, words.end());
  spec.working_dir = std::filesystem::path(project_path);
  spec.pipe_output = true;
  return spec;
}

uint64_t elapsed_ms(MonotonicTime start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace tarvo

// Per-project configuration: the record the user confirms for a project
// folder, stored as <profile>/.tarvo-dev/projects/<key>/config.json, and the
// stack proposal made from a saved record or from marker files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

struct ProjectConfig {
  std::string project_path;
  std::string stack;
  std::string build_command;
  std::string test_command;
  std::string run_command;
  std::optional<uint16_t> port;  // left out of the JSON when absent
};

// The member names in written order.
inline constexpr std::string_view kProjectConfigFieldNames[] = {"project_path", "stack",       "build_command",
                                                                "test_command", "run_command", "port"};

Json project_config_to_json(const ProjectConfig& config);
// Reads the record from a JSON value; errors are worded as the argument
// readers word them ("missing field `stack`").
Result<ProjectConfig> read_project_config(const Json& value);
// Reads the record from a whole JSON text; a member given twice is refused.
Result<ProjectConfig> parse_project_config(std::string_view text);

struct DetectedStack {
  std::string stack;
  std::string build_command;
  std::string test_command;
  std::string run_command;
  std::optional<ProjectConfig> saved_config;  // left out of the JSON when absent
  bool folder_exists = true;                   // the project path names a folder
};

Json detected_stack_to_json(const DetectedStack& detected);

// The project key is the first 16 hex digits of the SHA-256 of the path text
// exactly as given. Fails with "Cannot determine home dir".
Result<std::filesystem::path> project_config_path(std::string_view project_path);

// Writes the record whole (a reader sees the old file or the new one).
Status save_project_config(const ProjectConfig& config);

// The saved record for this exact path text when one reads cleanly; else a
// proposal from the first marker file found in the folder. Never fails.
DetectedStack detect_project_stack(std::string_view project_path);

}  // namespace tarvo

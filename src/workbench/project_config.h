// Per-project configuration: the record the user confirms for a project
// folder, stored as <profile>/.tarvo-dev/projects/<key>/config.json, and the
// stack proposal made from a saved record or from marker files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fields.h"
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

// Every member is required but `port`.
const JsonFields<ProjectConfig>& json_fields_for(const ProjectConfig*);

struct DetectedStack {
  std::string stack;
  std::string build_command;
  std::string test_command;
  std::string run_command;
  std::optional<ProjectConfig> saved_config;  // left out of the JSON when absent
  bool folder_exists = true;                   // the project path names a folder
};

const JsonFields<DetectedStack>& json_fields_for(const DetectedStack*);

// The project key is the first 16 hex digits of the SHA-256 of the path text
// exactly as given. Fails with "Cannot determine home dir".
Result<std::filesystem::path> project_config_path(std::string_view project_path);

// Writes the record whole (a reader sees the old file or the new one).
Status save_project_config(const ProjectConfig& config);

// The saved record for this exact path text when one reads cleanly; else a
// proposal from the first marker file found in the folder. Never fails.
DetectedStack detect_project_stack(std::string_view project_path);

}  // namespace tarvo

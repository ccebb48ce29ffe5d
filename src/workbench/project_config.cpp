#include "workbench/project_config.h"

#include <vector>

#include "platform/files.h"
#include "platform/json_source_map.h"
#include "platform/known_folders.h"
#include "platform/sha256.h"

namespace tarvo {
namespace {

struct Marker {
  const char* name;
  const char* stack;
  const char* build_command;
  const char* test_command;
  const char* run_command;
};

// Tested in this order; the first name that exists decides.
constexpr Marker kMarkers[] = {
    {"pom.xml", "spring-boot", "./mvnw package", "./mvnw test", "./mvnw spring-boot:run"},
    {"angular.json", "angular", "npm run build", "npm test", "npm start"},
    {"pyproject.toml", "python", "pip install -r requirements.txt", "pytest",
     "python -m uvicorn app.main:app --reload"},
    {"requirements.txt", "python", "pip install -r requirements.txt", "pytest",
     "python -m uvicorn app.main:app --reload"},
    {"next.config.js", "nextjs", "npm run build", "npm test", "npm run dev"},
    {"next.config.ts", "nextjs", "npm run build", "npm test", "npm run dev"},
    {"package.json", "nodejs", "npm run build", "npm test", "npm start"},
    {"docker-compose.yml", "docker-compose", "docker compose build", "", "docker compose up -d"},
    {"docker-compose.yaml", "docker-compose", "docker compose build", "", "docker compose up -d"},
};

}  // namespace

Json project_config_to_json(const ProjectConfig& config) {
  Json out = Json::object();
  out["project_path"] = config.project_path;
  out["stack"] = config.stack;
  out["build_command"] = config.build_command;
  out["test_command"] = config.test_command;
  out["run_command"] = config.run_command;
  if (config.port) out["port"] = *config.port;
  return out;
}

Result<ProjectConfig> read_project_config(const Json& value) {
  RecordReader reader(value, "ProjectConfig");
  ProjectConfig config;
  config.project_path = reader.text("project_path");
  config.stack = reader.text("stack");
  config.build_command = reader.text("build_command");
  config.test_command = reader.text("test_command");
  config.run_command = reader.text("run_command");
  config.port = reader.optional_u16("port");
  if (reader.failed()) return fail(reader.error());
  return config;
}

Result<ProjectConfig> parse_project_config(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return value.take_error();
  // The parsed value keeps the last of two equal keys; the record must not.
  // Members it does not know may repeat.
  if (auto duplicate = first_duplicate_field(map_json_source(text).duplicates, {{"", {std::begin(kProjectConfigFieldNames), std::end(kProjectConfigFieldNames)}}})) {
    return fail(duplicate_field_text(*duplicate));
  }
  return read_project_config(*value);
}

Json detected_stack_to_json(const DetectedStack& detected) {
  Json out = Json::object();
  out["stack"] = detected.stack;
  out["build_command"] = detected.build_command;
  out["test_command"] = detected.test_command;
  out["run_command"] = detected.run_command;
  if (detected.saved_config) out["saved_config"] = project_config_to_json(*detected.saved_config);
  out["folder_exists"] = detected.folder_exists;
  return out;
}

Result<std::filesystem::path> project_config_path(std::string_view project_path) {
  const std::string key = sha256_hex(project_path).substr(0, 16);
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home dir");
  return *profile / ".tarvo-dev" / "projects" / key / "config.json";
}

Status save_project_config(const ProjectConfig& config) {
  auto path = project_config_path(config.project_path);
  if (!path) return path.take_error();
  if (Status made = create_dir_all(path->parent_path()); !made) return made;
  return write_file_atomic(*path, to_pretty_json(project_config_to_json(config)));
}

DetectedStack detect_project_stack(std::string_view project_path) {
  const bool folder_exists = path_is_dir(std::filesystem::path(project_path));
  if (auto path = project_config_path(project_path); path && path_exists(*path)) {
    if (auto text = read_file_text(*path)) {
      if (auto saved = parse_project_config(*text)) {
        return DetectedStack{saved->stack, saved->build_command, saved->test_command, saved->run_command,
                             std::move(saved).value(), folder_exists};
      }
    }
  }
  const std::filesystem::path folder(project_path);
  for (const Marker& marker : kMarkers) {
    if (path_exists(folder / marker.name)) {
      return DetectedStack{marker.stack, marker.build_command, marker.test_command, marker.run_command,
                           std::nullopt, folder_exists};
    }
  }
  return DetectedStack{"unknown", "", "", "", std::nullopt, folder_exists};
}

}  // namespace tarvo

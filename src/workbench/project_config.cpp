/*
 * Works out which stack a project uses and the commands to build, test and run it, and stores the
 * user's configuration for it. A configuration lives in the user's profile, in a folder named
 * after a hash of the project path, so saving leaves the project folder untouched. Detection tries
 * that saved configuration first, then a table of marker files, and at last answers "unknown".
 * Saving and detection find each other through the same path function.
 */
#include "workbench/project_config.h"

#include <vector>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/sha256.h"

namespace tarvo {
namespace {

// One row of the detection table: a file name looked for directly in the project folder, and the
// answer it leads to. An empty command means that the stack has none to offer.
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

const JsonFields<ProjectConfig>& json_fields_for(const ProjectConfig*) {
  static const JsonFields<ProjectConfig> fields("ProjectConfig", {
      json_field("project_path", &ProjectConfig::project_path),
      json_field("stack", &ProjectConfig::stack),
      json_field("build_command", &ProjectConfig::build_command),
      json_field("test_command", &ProjectConfig::test_command),
      json_field("run_command", &ProjectConfig::run_command),
      json_optional_field("port", &ProjectConfig::port),
  });
  return fields;
}

const JsonFields<DetectedStack>& json_fields_for(const DetectedStack*) {
  static const JsonFields<DetectedStack> fields("DetectedStack", {
      json_field("stack", &DetectedStack::stack),
      json_field("build_command", &DetectedStack::build_command),
      json_field("test_command", &DetectedStack::test_command),
      json_field("run_command", &DetectedStack::run_command),
      json_optional_field("saved_config", &DetectedStack::saved_config),
      json_field("folder_exists", &DetectedStack::folder_exists),
  });
  return fields;
}

Result<std::filesystem::path> project_config_path(std::string_view project_path) {
  // The hash turns a path of any length, separators included, into a fixed name of 16 hex digits.
  // It is taken over the text as given, so "/work/app" and "/work/app/" lead to two different
  // configurations.
  const std::string key = sha256_hex(project_path).substr(0, 16);
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home dir");
  return *profile / ".tarvo-dev" / "projects" / key / "config.json";
}

Status save_project_config(const ProjectConfig& config) {
  // The location follows from the path inside the configuration itself, so detection must be given
  // that same text to find it again.
  auto path = project_config_path(config.project_path);
  if (!path) return path.take_error();
  if (Status made = create_dir_all(path->parent_path()); !made) return made;
  return write_file_atomic(*path, to_pretty_json(json_fields_of<ProjectConfig>().write(config)));
}

DetectedStack detect_project_stack(std::string_view project_path) {
  // Determined up front because all outcomes report it; a saved configuration is returned even
  // when the project folder is gone.
  const bool folder_exists = path_is_dir(std::filesystem::path(project_path));
  // No profile folder, no file, unreadable text and JSON that does not fit the record all fall
  // through to the marker search without an error.
  if (auto path = project_config_path(project_path); path && path_exists(*path)) {
    if (auto text = read_file_text(*path)) {
      if (auto saved = json_fields_of<ProjectConfig>().parse(*text)) {
        // Members of a braced list are evaluated from left to right, so the four strings are
        // copied before saved is moved from. Moving the last member further up would leave the
        // copies to read a moved-from object.
        return DetectedStack{saved->stack, saved->build_command, saved->test_command, saved->run_command,
                             std::move(saved).value(), folder_exists};
      }
    }
  }
  const std::filesystem::path folder(project_path);
  // Specific markers have to come before general ones: Angular and Next.js projects normally hold
  // a package.json too, and would be reported as "nodejs" if that row were tested first.
  for (const Marker& marker : kMarkers) {
    if (path_exists(folder / marker.name)) {
      return DetectedStack{marker.stack, marker.build_command, marker.test_command, marker.run_command,
                           std::nullopt, folder_exists};
    }
  }
  return DetectedStack{"unknown", "", "", "", std::nullopt, folder_exists};
}

}  // namespace tarvo

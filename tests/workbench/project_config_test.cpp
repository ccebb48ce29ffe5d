/*
 * Checks how a project's stack and commands are detected and how a saved configuration is stored
 * and preferred, by calling `detect_project_stack` and `save_project_config` as a client would.
 * Both commands meet in one file under the home folder, at a place derived from the hash of the
 * project path's text. Each test therefore sets up a temporary home before its first call, so that
 * no saved state leaks in or out. Some tests save through the command and read the file back;
 * others write the file by hand and watch whether detection uses it or falls back to the marker
 * files.
 */
#include "workbench/project_config.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "call_command.h"
#include "platform/sha256.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_text;
using testing::TempDir;
using testing::TempHome;
using testing::write_text;

// Rebuilds the location on its own instead of asking the command, so a change of layout or hash
// shows up as a failing test. The folder name is the first 16 hex digits of the hash, that is 64
// bits.
fs::path config_file(const TempHome& home, const std::string& project_path) {
  return home.home() / ".tarvo-dev" / "projects" / sha256_hex(project_path).substr(0, 16) / "config.json";
}

// Detection is expected to succeed for every path given here, including missing folders and an
// unset HOME; those cases are told by the fields of the answer, not by an error.
Json detect(const std::string& project_path) {
  auto answer = call_command("detect_project_stack", Json{{"projectPath", project_path}});
  EXPECT_TRUE(answer.ok()) << answer.error();
  return *answer;
}

// Rows with two markers pin the precedence: pom.xml beside package.json gives spring-boot, and
// package.json beside docker-compose.yml gives nodejs.
TEST(StackDetection, FirstMarkerInTableOrderDecides) {
  TempHome home;
  const struct {
    std::vector<std::string> markers;
    std::string stack, build, test, run;
  } rows[] = {
      {{"pom.xml"}, "spring-boot", "./mvnw package", "./mvnw test", "./mvnw spring-boot:run"},
      {{"pom.xml", "package.json"}, "spring-boot", "./mvnw package", "./mvnw test", "./mvnw spring-boot:run"},
      {{"angular.json", "package.json"}, "angular", "npm run build", "npm test", "npm start"},
      {{"pyproject.toml"}, "python", "pip install -r requirements.txt", "pytest",
       "python -m uvicorn app.main:app --reload"},
      {{"requirements.txt"}, "python", "pip install -r requirements.txt", "pytest",
       "python -m uvicorn app.main:app --reload"},
      {{"next.config.js"}, "nextjs", "npm run build", "npm test", "npm run dev"},
      {{"next.config.ts", "package.json"}, "nextjs", "npm run build", "npm test", "npm run dev"},
      {{"package.json", "docker-compose.yml"}, "nodejs", "npm run build", "npm test", "npm start"},
      {{"docker-compose.yml"}, "docker-compose", "docker compose build", "", "docker compose up -d"},
      {{"docker-compose.yaml"}, "docker-compose", "docker compose build", "", "docker compose up -d"},
      // A folder of the marker's name counts as well.
      {{"pom.xml/"}, "spring-boot", "./mvnw package", "./mvnw test", "./mvnw spring-boot:run"},
      // Only the folder itself is looked at.
      {{"sub/pom.xml"}, "unknown", "", "", ""},
      {{}, "unknown", "", "", ""},
  };
  for (const auto& row : rows) {
    // A new folder per row keeps the markers of one row from deciding the next.
    TempDir project;
    for (const auto& marker : row.markers) {
      // A trailing slash in the table asks for a folder; the other names become files.
      if (marker.back() == '/') {
        fs::create_directories(project.path() / marker);
      } else {
        // For "sub/pom.xml" this creates sub; for a plain name the parent is the project folder,
        // which already exists, and the call does nothing.
        fs::create_directories((project.path() / marker).parent_path());
        // Left empty, since the name alone has to decide.
        write_text(project.path() / marker, "");
      }
    }
    // The whole object is compared, so an unexpected `saved_config` would fail the row too.
    const Json expected = {{"stack", row.stack},
                           {"build_command", row.build},
                           {"test_command", row.test},
                           {"run_command", row.run},
                           {"folder_exists", true}};
    EXPECT_EQ(detect(project.path().string()), expected) << ::testing::PrintToString(row.markers);
  }
}

// A path counts as a folder only when it names an existing directory exactly: a regular file does
// not, and a trailing space is not trimmed away.
TEST(StackDetection, SaysWhenThePathNamesNoFolder) {
  TempHome home;
  TempDir parent;
  write_text(parent.path() / "file.txt", "");
  EXPECT_EQ(detect((parent.path() / "missing").string())["folder_exists"], false);
  EXPECT_EQ(detect((parent.path() / "file.txt").string())["folder_exists"], false);
  EXPECT_EQ(detect(parent.path().string() + " ")["folder_exists"], false);
  EXPECT_EQ(detect(parent.path().string())["folder_exists"], true);
}

TEST(StackDetection, LinkCountsOnlyWhenItsTargetExists) {
  TempHome home;
  TempDir project;
  // The link is made before its target, so pom.xml is there as a directory entry but resolves to
  // nothing.
  fs::create_symlink(project.path() / "missing.xml", project.path() / "pom.xml");
  EXPECT_EQ(detect(project.path().string())["stack"], "unknown");
  // Creating the target completes the link, and the same path now counts as a marker.
  write_text(project.path() / "missing.xml", "");
  EXPECT_EQ(detect(project.path().string())["stack"], "spring-boot");
}

TEST(StackDetection, MissingFolderGivesUnknownWithoutSavedConfig) {
  TempHome home;
  const Json answer = detect("/no/such/folder");
  // Comparing the dumped text also fixes the order of the keys, and shows that `saved_config` is
  // left out rather than set to null.
  EXPECT_EQ(answer.dump(), R"({"stack":"unknown","build_command":"","test_command":"","run_command":"","folder_exists":false})");
}

TEST(ProjectConfigStore, SaveWritesPrettyJsonAndDetectionPrefersIt) {
  TempHome home;
  TempDir project;
  // This marker alone would give nodejs, so the angular answers further down can only come from
  // the saved file.
  write_text(project.path() / "package.json", "{}");
  const std::string path = project.path().string();
  const Json config = {{"project_path", path},     {"stack", "angular"},      {"build_command", "ng build"},
                       {"test_command", "ng test"}, {"run_command", "ng serve"}, {"port", 4200}};
  auto saved = call_command("save_project_config", Json{{"config", config}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->is_null());

  // The text is fixed byte for byte: two-space indentation, keys in the order of the
  // configuration, and no newline at the end.
  EXPECT_EQ(read_text(config_file(home, path)),
            "{\n  \"project_path\": \"" + path +
                "\",\n  \"stack\": \"angular\",\n  \"build_command\": \"ng build\",\n"
                "  \"test_command\": \"ng test\",\n  \"run_command\": \"ng serve\",\n  \"port\": 4200\n}");

  const Json answer = detect(path);
  EXPECT_EQ(answer["stack"], "angular");
  EXPECT_EQ(answer["build_command"], "ng build");
  EXPECT_EQ(answer["saved_config"], config);
  // `saved_config` sits between the commands and `folder_exists`, and its values also replace the
  // detected ones at the top level.
  EXPECT_EQ(to_compact_json(answer),
            R"({"stack":"angular","build_command":"ng build","test_command":"ng test","run_command":"ng serve",)"
            R"("saved_config":{"project_path":")" +
                path +
                R"(","stack":"angular","build_command":"ng build","test_command":"ng test","run_command":"ng serve","port":4200},)"
            R"("folder_exists":true})");

  // Another spelling of the same folder is another key.
  EXPECT_FALSE(detect(path + "/").contains("saved_config"));
  // With the slash added the hash differs, no saved file is found, and package.json decides again.
  EXPECT_EQ(detect(path + "/")["stack"], "nodejs");
}

// The path is treated as text, not as a file system path: letter case, a trailing backslash and
// even the empty string each give a key of their own, with no normalising.
TEST(ProjectConfigStore, PathTextIsHashedExactlyAsGiven) {
  TempHome home;
  for (const std::string path : {"C:\\work\\shop", "c:\\work\\shop", "C:\\work\\shop\\", ""}) {
    const Json config = {{"project_path", path}, {"stack", "x"},       {"build_command", ""},
                         {"test_command", ""},   {"run_command", ""}};
    ASSERT_TRUE(call_command("save_project_config", Json{{"config", config}}).ok());
    EXPECT_TRUE(fs::exists(config_file(home, path))) << path;
  }
  // Backslashes are written doubled, and `port` stays out when absent.
  const std::string text = read_text(config_file(home, "C:\\work\\shop"));
  // In this raw string the two backslashes are literal, so it matches the JSON escape in the file,
  // not the single backslash of the path.
  EXPECT_NE(text.find(R"("project_path": "C:\\work\\shop")"), std::string::npos) << text;
  EXPECT_EQ(text.find("port"), std::string::npos);
  EXPECT_FALSE(detect("C:\\work\\shop")["saved_config"].contains("port"));
}

TEST(ProjectConfigStore, DamagedOrForeignFilesAreIgnoredByDetection) {
  TempHome home;
  TempDir project;
  // The marker gives detection something to fall back on: spring-boot means the file was ignored,
  // python that it was used.
  write_text(project.path() / "pom.xml", "");
  const std::string path = project.path().string();
  const std::string fields = R"("stack":"python","build_command":"b","test_command":"t","run_command":"r")";
  const std::string project_field = R"("project_path":")" + path + "\"";
  // In order: a port above 65535, a missing `run_command`, a known key given twice, text after the
  // object, a port given as a string, an array, bytes that are not UTF-8, and an empty file.
  const std::string cases[] = {
      "{" + project_field + "," + fields + R"(,"port":70000})",
      "{" + project_field + R"(,"stack":"python","build_command":"b","test_command":"t"})",
      "{" + project_field + "," + fields + R"(,"stack":"again"})",
      "{" + project_field + "," + fields + "} trailing",
      "{" + project_field + "," + fields + R"(,"port":"8080"})",
      "[1,2,3]",
      "\xff\xfe not text",
      "",
  };
  // Nothing has been saved through the command yet, so the folder has to be made by hand before a
  // file can be planted.
  fs::create_directories(config_file(home, path).parent_path());
  for (const auto& content : cases) {
    write_text(config_file(home, path), content);
    const Json answer = detect(path);
    EXPECT_EQ(answer["stack"], "spring-boot") << content;
    EXPECT_FALSE(answer.contains("saved_config")) << content;
  }
  // Clean ones are used: white space after the object, unknown keys (given
  // twice, or holding keys given twice) and a null port.
  const std::string clean[] = {
      "{" + project_field + "," + fields + R"(,"extra":1,"port":null}  )" + "\n",
      "{" + project_field + "," + fields + R"(,"extra":1,"extra":2})",
      "{" + project_field + "," + fields + R"(,"extra":{"stack":1,"stack":2}})",
  };
  // These also prove that the planted file is in the place detection reads; without them, the
  // refusals above would pass with a wrong location as well.
  for (const auto& content : clean) {
    write_text(config_file(home, path), content);
    const Json answer = detect(path);
    EXPECT_EQ(answer["stack"], "python") << content;
    // All three files give the same answer, because unknown keys are dropped and a null port is
    // treated as absent.
    EXPECT_EQ(answer["saved_config"].dump(),
              R"({"project_path":")" + path + R"(","stack":"python","build_command":"b","test_command":"t","run_command":"r"})")
        << content;
  }
}

TEST(ProjectConfigStore, PortBoundsAndArgumentErrors) {
  TempHome home;
  // Only the port varies, so the outcome of each call depends on it alone.
  const auto with_port = [](const Json& port) {
    Json config = {{"project_path", "/p"}, {"stack", "s"},       {"build_command", "b"},
                   {"test_command", "t"},  {"run_command", "r"}, {"port", port}};
    return call_command("save_project_config", Json{{"config", config}});
  };
  // 0 and 65535 are the ends of the 16-bit range; -1 and 65536 below are the first values outside
  // it.
  EXPECT_TRUE(with_port(0).ok());
  EXPECT_TRUE(with_port(65535).ok());
  // The second save replaced the first, so the file ends with 65535 and not with 0.
  const std::string saved = read_text(config_file(home, "/p"));
  EXPECT_TRUE(saved.ends_with("\"run_command\": \"r\",\n  \"port\": 65535\n}")) << saved;

  const struct {
    Json port;
    std::string error;
  } refused[] = {
      {-1, "invalid args `config` for command `save_project_config`: invalid value: integer `-1`, expected u16"},
      {65536, "invalid args `config` for command `save_project_config`: invalid value: integer `65536`, expected u16"},
      {8080.5,
       "invalid args `config` for command `save_project_config`: invalid type: floating point `8080.5`, expected u16"},
      {"8080",
       "invalid args `config` for command `save_project_config`: invalid type: string \"8080\", expected u16"},
  };
  for (const auto& row : refused) {
    auto answer = with_port(row.port);
    ASSERT_FALSE(answer.ok());
    // The full text is compared: a number out of range is an invalid value, while a fraction or a
    // string is an invalid type.
    EXPECT_EQ(answer.error(), row.error);
  }
  // A refused call leaves the saved file as it was.
  EXPECT_NE(read_text(config_file(home, "/p")).find("65535"), std::string::npos);

  // `test_command` and `run_command` are missing too, but only the first absent field is named.
  auto missing = call_command("save_project_config", R"({"config":{"project_path":"/p","stack":"s"}})");
  EXPECT_EQ(missing.error(), "invalid args `config` for command `save_project_config`: missing field `build_command`");
  auto not_object = call_command("save_project_config", R"({"config":"text"})");
  EXPECT_EQ(not_object.error(),
            "invalid args `config` for command `save_project_config`: invalid type: string \"text\", expected struct "
            "ProjectConfig");
}

TEST(ProjectConfigStore, SaveFailuresAnswerTheSystemTextAndLeaveNoTemporaryFile) {
  TempHome home;
  const Json config = {{"project_path", "/q"}, {"stack", "s"},       {"build_command", "b"},
                       {"test_command", "t"},  {"run_command", "r"}};
  // A first save that works creates the project's folder, so the next failure comes from the
  // blocked file name and not from a missing parent.
  ASSERT_TRUE(call_command("save_project_config", Json{{"config", config}}).ok());
  const auto file = config_file(home, "/q");
  // A folder where the new file would be renamed to.
  fs::remove(file);
  // A file cannot be renamed over a directory, which the system reports as error 21.
  fs::create_directories(file / "blocker");
  auto answer = call_command("save_project_config", Json{{"config", config}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Is a directory (os error 21)");
  // With the blocker gone, only a leftover temporary file could keep the parent folder from being
  // empty.
  fs::remove_all(file);
  // No temporary file is left behind.
  EXPECT_TRUE(fs::is_empty(file.parent_path()));

  // The profile's .tarvo-dev is a file: the folder cannot be made.
  TempHome other;
  // A regular file where a parent folder is needed makes creating the path below it fail with
  // error 20.
  write_text(other.home() / ".tarvo-dev", "");
  auto blocked = call_command("save_project_config", Json{{"config", config}});
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");

  // Without HOME there is no place to save, so saving answers an error, while detection carries on
  // without a saved configuration.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(call_command("save_project_config", Json{{"config", config}}).error(), "Cannot determine home dir");
  EXPECT_EQ(detect("/q")["stack"], "unknown");
}

}  // namespace
}  // namespace tarvo

// The workbench commands through the real binary: a long build check runs
// beside the synchronous commands instead of holding them up.
#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WorkbenchBridge, LongBuildCheckDoesNotHoldUpOtherCommands) {
  testing::TempHome home;
  testing::TempDir project;
  // The build runs until the test lets it go, and says when it has started.
  const fs::path started_marker = project.path() / "started";
  const fs::path release = project.path() / "release";
  testing::write_text(project.path() / "slow.sh",
                      "#!/bin/sh\ntouch started\nwhile [ ! -e release ]; do sleep 0.01; done\necho built\n");
  fs::permissions(project.path() / "slow.sh", fs::perms::owner_all);
  testing::write_text(project.path() / "angular.json", "{}");

  testing::AppProcess app({{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}});
  const std::string path_json = Json(project.path().string()).dump();
  auto build = std::async(std::launch::async, [&] {
    return app.invoke("verify_project_env", R"({"projectPath":)" + path_json + R"(,"buildCommand":"./slow.sh"})");
  });
  for (int i = 0; i < 1000 && !fs::exists(started_marker); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(started_marker));

  // Answered while the build check still waits for its build.
  const auto detected = app.invoke("detect_project_stack", R"({"projectPath":)" + path_json + "}");
  EXPECT_FALSE(fs::exists(release));
  EXPECT_EQ(detected.status, 200);
  EXPECT_EQ(detected.body,
            R"({"stack":"angular","build_command":"npm run build","test_command":"npm test","run_command":"npm start","folder_exists":true})");

  testing::write_text(release, "");
  const auto built = build.get();
  EXPECT_EQ(built.status, 200);
  EXPECT_TRUE(built.body.starts_with(R"({"ok":true,"output":"built\n\n","duration_ms":)")) << built.body;

  const auto refused = app.invoke("export_document", R"({"content":"x","filePath":"/tmp/x.pdf","format":"pdf"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"("Formato 'pdf' no soportado")");
}

}  // namespace
}  // namespace tarvo

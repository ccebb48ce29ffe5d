#include "assistants/session_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempHome;

TEST(SessionFolder, IdIsTheWholeSecondsOfTheStart) {
  using std::chrono::system_clock;
  EXPECT_EQ(session_id_at(system_clock::time_point(std::chrono::milliseconds(1700000000999))), "sess-1700000000");
  EXPECT_EQ(session_id_at(system_clock::time_point(std::chrono::seconds(-5))), "sess-0");
}

TEST(SessionFolder, FirstSessionCreatesTheParentsAndWritesThePlanByteForByte) {
  TempHome home;
  const std::string plan = "Paso 1: \"añadir\" la función\r\nPaso 2: probar\n\n✓";
  auto folder = create_session_folder("sess-12", plan);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home.home() / ".tarvo-dev" / "sessions" / "sess-12");
  EXPECT_EQ(read_text(*folder / "prompt.md"), plan);

  // The same second again: same folder, the newer plan replaces the older one.
  auto again = create_session_folder("sess-12", "");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(*folder / "prompt.md"), "");
}

TEST(SessionFolder, FailuresAnswerTheirOwnTexts) {
  {
    ScopedEnv no_home("HOME", std::nullopt);
    auto folder = create_session_folder("sess-1", "plan");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Cannot determine home dir");
  }
  TempHome home;
  // A file where the .tarvo-dev folder should be.
  testing::write_text(home.home() / ".tarvo-dev", "");
  auto folder = create_session_folder("sess-1", "plan");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Not a directory (os error 20)");
}

TEST(SessionFolder, ExitCodeIsWrittenAsASignedDecimalWithoutLineEnd) {
  TempHome home;
  auto folder = create_session_folder("sess-3", "plan");
  ASSERT_TRUE(folder);
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{0, "0"}, {2, "2"}, {static_cast<int32_t>(0xC0000005u), "-1073741819"}};
  for (const auto& c : cases) {
    write_exit_code(*folder, c.code);
    EXPECT_EQ(read_text(*folder / "exit_code.txt"), c.text);
  }
  write_exit_code(home.home() / "missing", 1);  // ignored, no throw
}

}  // namespace
}  // namespace tarvo

/*
 * Checks how a session gets its id, its folder and its two files, prompt.md at the start and
 * exit_code.txt at the end. The tests call the functions directly and point HOME at a temporary
 * folder, since the session path is built from it.
 */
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
  // Milliseconds are cut, not rounded: 1700000000999 ms gives second 1700000000. A time before the
  // epoch gives 0, which keeps a minus sign out of the name.
  EXPECT_EQ(session_id_at(system_clock::time_point(std::chrono::milliseconds(1700000000999))), "sess-1700000000");
  EXPECT_EQ(session_id_at(system_clock::time_point(std::chrono::seconds(-5))), "sess-0");
}

TEST(SessionFolder, FirstSessionCreatesTheParentsAndWritesThePlanByteForByte) {
  TempHome home;
  const std::string plan = "Paso 1: \"añadir\" la función\r\nPaso 2: probar\n\n✓";
  auto folder = create_session_folder("sess-12", plan);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->session_id, "sess-12");
  EXPECT_EQ(folder->path, home.home() / ".tarvo-dev" / "sessions" / "sess-12");
  EXPECT_EQ(read_text(folder->path / "prompt.md"), plan);
}

TEST(SessionFolder, SessionsOfTheSameSecondEachGetAFolderOfTheirOwn) {
  TempHome home;
  std::vector<std::string> ids;
  for (int i = 1; i <= 3; ++i) {
    auto folder = create_session_folder("sess-12", "plan " + std::to_string(i));
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->path, home.home() / ".tarvo-dev" / "sessions" / folder->session_id);
    ids.push_back(folder->session_id);
  }
  // The first folder keeps the plain id and the count starts at 2. The returned session_id carries
  // the suffix, so callers must use it and not the id they asked for.
  EXPECT_EQ(ids, (std::vector<std::string>{"sess-12", "sess-12-2", "sess-12-3"}));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(read_text(home.home() / ".tarvo-dev" / "sessions" / ids[i - 1] / "prompt.md"),
              "plan " + std::to_string(i));
  }
}

TEST(SessionFolder, FailuresAnswerTheirOwnTexts) {
  {
    // HOME is unset only within this block; TempHome comes after it so that the two do not
    // overlap.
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
  auto created = create_session_folder("sess-3", "plan");
  ASSERT_TRUE(created);
  const auto folder = &created->path;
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

/*
 * Checks that folders queued on a FolderMaker are made parent before child, and that each
 * request's outcome can be asked for by the number add returned. A child names its parent by that
 * number, with 0 for a folder that hangs on no earlier request, so a failure travels down from
 * parent to child.
 */
#include "orgs/folder_maker.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(FolderMaker, MakesFoldersInOrderAndTellsEachOneItsOwnFailure) {
  TempDir temp;
  // Error texts are compared with whole paths below, so links in the temp path are resolved first.
  const fs::path top = fs::canonical(temp.path());
  write_text(top / "a-file", "x");
  fs::create_directories(top / "there");

  FolderMaker maker;
  const uint64_t skills = maker.add(top.native(), 0, "skills");
  const uint64_t deep = maker.add((top / "skills").native(), skills, "deep");
  const uint64_t blocked = maker.add(top.native(), 0, "a-file");
  const uint64_t under_blocked = maker.add((top / "a-file").native(), blocked, "below");
  const uint64_t there = maker.add(top.native(), 0, "there");
  const uint64_t after = maker.add((top / "skills" / "deep").native(), deep, "last");

  EXPECT_TRUE(maker.wait(0).ok());
  EXPECT_TRUE(maker.wait(after).ok());
  EXPECT_TRUE(fs::is_directory(top / "skills" / "deep" / "last"));
  EXPECT_TRUE(maker.wait(deep).ok());
  EXPECT_TRUE(maker.wait(there).ok()) << "a folder already there will do";

  const std::string in_the_way = (top / "a-file").native() + ": File exists (os error 17)";
  auto failed = maker.wait(blocked);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), in_the_way);
  // A folder that was to go in it fails with it, not with a text of its own.
  auto inside = maker.wait(under_blocked);
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error(), in_the_way);
  // finish answers for the whole batch: one failure is enough to fail it, though four of the six
  // folders were made.
  auto finished = maker.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), in_the_way);
}

TEST(FolderMaker, MakesWhatWasAskedForBeforeItStops) {
  TempDir temp;
  const fs::path top = fs::canonical(temp.path());
  {
    // Nothing waits on these requests. Leaving the scope destroys the maker, and all 50 levels
    // must be on disk by then.
    FolderMaker maker;
    uint64_t parent = 0;
    fs::path at = top;
    for (int i = 0; i < 50; ++i) {
      parent = maker.add(at.native(), parent, "level-" + std::to_string(i));
      at /= "level-" + std::to_string(i);
    }
  }
  std::string deepest = top.native();
  for (int i = 0; i < 50; ++i) deepest += "/level-" + std::to_string(i);
  EXPECT_TRUE(fs::is_directory(deepest));
}

}  // namespace
}  // namespace tarvo

#include "platform/made_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

struct Id {
  dev_t device;
  ino_t inode;
};

Id id_of(const fs::path& link) {
  struct stat st {};
  EXPECT_EQ(::lstat(link.c_str(), &st), 0) << link;
  return Id{st.st_dev, st.st_ino};
}

// The record forgets a link once it is gone, no longer a link, or another
// link, but not while the link may still be on its way into place.
TEST(MadeLinks, EntriesOfLinksNoLongerThereAreDroppedOnceSettled) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  const fs::path record = dir / "state" / "archive-links";
  for (const char* name : {"kept", "removed", "now-a-file", "other-target", "other-inode"}) {
    fs::create_symlink("skills", dir / name);
  }
  const Id kept = id_of(dir / "kept"), removed = id_of(dir / "removed"), file = id_of(dir / "now-a-file"),
           other_target = id_of(dir / "other-target"), other_inode = id_of(dir / "other-inode");
  {
    auto links = MadeLinks::load(record);
    ASSERT_TRUE(links.ok()) << links.error();
    ASSERT_TRUE((*links)->add(kept.device, kept.inode, dir / "kept", "skills").ok());
    ASSERT_TRUE((*links)->add(removed.device, removed.inode, dir / "removed", "skills").ok());
    ASSERT_TRUE((*links)->add(file.device, file.inode, dir / "now-a-file", "skills").ok());
    ASSERT_TRUE((*links)->add(other_target.device, other_target.inode, dir / "other-target", "agents").ok());
    ASSERT_TRUE((*links)->add(other_inode.device, other_inode.inode + 100000, dir / "other-inode", "skills").ok());
  }
  fs::remove(dir / "removed");
  fs::remove(dir / "now-a-file");
  write_text(dir / "now-a-file", "x");
  const Id all[] = {kept, removed, file, other_target};

  // Just made: each may still be on its way, so all stay.
  auto fresh = MadeLinks::load(record);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  for (const Id& each : all) EXPECT_TRUE((*fresh)->contains(each.device, each.inode));

  const time_t later = ::time(nullptr) + 3600;
  auto settled = MadeLinks::load(record, later);
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_TRUE((*settled)->contains(kept.device, kept.inode));
  EXPECT_EQ((*settled)->link_at(dir / "kept"), MadeLinks::Link::made);
  for (const Id& gone : {removed, file, other_target}) EXPECT_FALSE((*settled)->contains(gone.device, gone.inode));
  EXPECT_FALSE((*settled)->contains(other_inode.device, other_inode.inode + 100000));
  // The file itself lost the lines, and what is added later is kept.
  const std::string text = read_text(record);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  ASSERT_TRUE((*settled)->add(removed.device, removed.inode, dir / "kept", "skills").ok());
  EXPECT_TRUE((*MadeLinks::load(record))->contains(removed.device, removed.inode));
}

// Lines of the first format hold no path to check: they are kept as they are;
// damaged lines go.
TEST(MadeLinks, LinesWithoutAPathStayAndDamagedOnesGo) {
  TempDir temp;
  const fs::path record = fs::canonical(temp.path()) / "archive-links";
  write_text(record, "12 34\nnot a line\n56 78 1 zz 00\n");
  auto links = MadeLinks::load(record, ::time(nullptr) + 3600);
  ASSERT_TRUE(links.ok()) << links.error();
  EXPECT_TRUE((*links)->contains(12, 34));
  EXPECT_FALSE((*links)->contains(56, 78));
  EXPECT_EQ(read_text(record), "12 34\n");
}

}  // namespace
}  // namespace tarvo

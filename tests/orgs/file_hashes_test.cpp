/*
 * Exercises a table from file path to hash text. Entries arrive through set, the index operator or
 * add, and are read back by find, at or iteration. The first two keep the table usable in path
 * order, while a run of add calls must be followed by sort before the order can be relied on.
 * Paths compare as unsigned bytes, and a hash may be any text, not just a digest.
 */
#include "orgs/file_hashes.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sha256.h"

namespace tarvo {
namespace {

// Copies each path and hash into strings in iteration order, so a comparison checks order and
// content together.
std::vector<std::pair<std::string, std::string>> listed(const FileHashes& hashes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : hashes) out.emplace_back(entry.path(), entry.hash());
  return out;
}

// The texts surround the digest form of 64 lower-case hex digits: upper case, 63 and 65
// characters, and 64 characters starting with g. Each must come back exactly, so a text that only
// resembles a digest may not be normalised to one.
TEST(FileHashes, EveryTextComesBackAsItWasSet) {
  const std::string digest = sha256_hex("a");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string texts[] = {digest, upper, "", "aa", digest.substr(1), digest + "0", "g" + digest.substr(1),
                               "quote \" and \\ and \n"};
  FileHashes hashes;
  for (size_t i = 0; i < std::size(texts); ++i) hashes.set("file-" + std::to_string(i), texts[i]);
  ASSERT_EQ(hashes.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    const FileHashes::Entry* entry = hashes.find("file-" + std::to_string(i));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->hash(), texts[i]) << i;
    EXPECT_TRUE(entry->hash_is(texts[i])) << i;
  }
  // A digest matches its own digits only, not the same letters in upper case.
  EXPECT_FALSE(hashes.find("file-0")->hash_is(upper));
  EXPECT_FALSE(hashes.find("file-1")->hash_is(digest));
  EXPECT_FALSE(hashes.find("file-0")->hash_is(""));
  EXPECT_TRUE(hashes.find("file-2")->hash_is(""));
}

// Six assignments leave five entries, because the second one to a.md replaces the value and adds
// nothing.
TEST(FileHashes, SetKeepsByteOrderAndTheLaterValue) {
  FileHashes hashes;
  hashes["b.md"] = "2";
  hashes["a.md"] = "1";
  hashes["c.md"] = "3";
  hashes["a.md"] = "one";
  hashes["B.md"] = "upper";  // 'B' sorts before 'a'
  hashes["\xc3\xa9.md"] = "e";  // bytes above 0x7f sort last
  EXPECT_EQ(listed(hashes), (std::vector<std::pair<std::string, std::string>>{
                                {"B.md", "upper"}, {"a.md", "one"}, {"b.md", "2"}, {"c.md", "3"}, {"\xc3\xa9.md", "e"}}));
  EXPECT_EQ(hashes.find("d.md"), nullptr);
  // A path that is only the beginning of a stored one is no match. For an absent path find answers
  // null, while at throws.
  EXPECT_EQ(hashes.find("a.m"), nullptr);
  EXPECT_EQ(hashes.at("c.md"), "3");
  EXPECT_THROW(hashes.at("missing"), std::out_of_range);
}

TEST(FileHashes, AddGivesOneEntryPerPathAndSortPutsThemInOrder) {
  FileHashes hashes;
  std::vector<FileHashes::Entry*> first;
  // Enough paths to grow the index several times and to fill more than one block.
  for (int i = 0; i < 20000; ++i) {
    // Paths are added in descending number, so skill-7 is the entry at position 19999 - 7 = 19992.
    auto [entry, fresh] = hashes.add("skills/skill-" + std::to_string(19999 - i) + "/SKILL.md");
    ASSERT_TRUE(fresh) << i;
    first.push_back(entry);
  }
  auto [again, fresh] = hashes.add("skills/skill-7/SKILL.md");
  EXPECT_FALSE(fresh);
  // The same pointer comes back after thousands of further additions, so growing the table must
  // not move its entries.
  EXPECT_EQ(again, first[19999 - 7]);
  EXPECT_EQ(hashes.size(), 20000u);

  // The remaining 31 bytes are zero, so the hash reads as ab followed by 62 zeros.
  unsigned char digest[32] = {0xab};
  again->set_digest(digest);
  // Found through the index before the sort, and by order after it.
  ASSERT_NE(hashes.find("skills/skill-7/SKILL.md"), nullptr);
  EXPECT_EQ(hashes.find("skills/skill-7/SKILL.md")->hash(), "ab" + std::string(62, '0'));
  EXPECT_EQ(hashes.find("skills/skill-20000/SKILL.md"), nullptr);
  // Entries are looked up again after this call; the test does not rely on earlier pointers once
  // the table is sorted.
  hashes.sort();
  EXPECT_EQ(hashes.find("skills/skill-7/SKILL.md")->hash(), "ab" + std::string(62, '0'));
  EXPECT_EQ(hashes.find("skills/skill-0/SKILL.md")->hash(), "");  // never set
  std::string previous;
  size_t count = 0;
  for (const auto& entry : hashes) {
    // The strict comparison also rules out duplicate paths.
    EXPECT_LT(previous, entry.path());
    previous = std::string(entry.path());
    ++count;
  }
  EXPECT_EQ(count, 20000u);
}

TEST(FileHashes, SortOrdersBytesWhateverThePathsShare) {
  // Paths that share long beginnings, end inside or right after 8 bytes of
  // each other, hold bytes above 0x7f or a NUL (a state file may hold one),
  // or are a prefix of another.
  const std::vector<std::string> sets[] = {
      {"skills/a/x", "skills/a", "skills/a/", "skills/ab", "skills/a\x80", "skills/a\x7f", "skills/"},
      {"p/0123456789", "p/01234567", "p/012345678", "p/0123456", "p/01234567\xff", "p/01234566zzzzzz"},
      {std::string("n/ab\0", 5), "n/ab", std::string("n/ab\0c", 6), "n/ab\x01"},
      {"same-beginning-and-more", "same-beginning", "same-beginning-and-mor", "same-beginning-and-more-still"},
      {"\xc3\xa9", "z", "A", "a", "\xc3"},
      {"q/a\x80", "q/b", "q/a\x7f", "q/a\xff\x01"},
      {"e/1" + std::string(80, 'x') + "b", "e/1" + std::string(80, 'x') + "a", "e/2", "e/1" + std::string(80, 'x'),
       "e/1" + std::string(40, 'x')},
  };
  for (const auto& paths : sets) {
    // Two opposite insertion orders must give one result, so the order cannot come from how the
    // paths arrived.
    for (int turn = 0; turn < 2; ++turn) {
      FileHashes hashes;
      // Once in the given order, once reversed.
      for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = turn == 0 ? paths[i] : paths[paths.size() - 1 - i];
        hashes.set_hash(*hashes.add(path).first, "h-" + path);
      }
      hashes.sort();
      std::vector<std::string> expected = paths;
      // String views compare characters as unsigned bytes and count a NUL like any other. The
      // first set thus sorts as skills/, skills/a, skills/a/, skills/a/x, skills/ab, then the
      // names ending in 0x7f and 0x80.
      std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::string_view(a) < std::string_view(b);
      });
      std::vector<std::pair<std::string, std::string>> want;
      for (const auto& path : expected) want.emplace_back(path, "h-" + path);
      EXPECT_EQ(listed(hashes), want) << paths.front() << " turn " << turn;
    }
  }
}

// The path of 300 KiB sits between two short ones, so their storage must survive it too. The copy
// is taken before a.md changes and must keep the old value; equality then depends on content, as
// the tables match again after the same change.
TEST(FileHashes, PathsLongerThanABlockAndCopiesStandAlone) {
  FileHashes hashes;
  const std::string long_path(300 * 1024, 'x');
  hashes.set("a.md", "1");
  hashes.set(long_path, "long");
  hashes.set("y.md", "2");
  FileHashes copy = hashes;
  hashes.set("a.md", "changed");
  EXPECT_EQ(copy.at(long_path), "long");
  EXPECT_EQ(copy.at("a.md"), "1");
  EXPECT_EQ(copy.at("y.md"), "2");
  EXPECT_FALSE(copy == hashes);
  copy.set("a.md", "changed");
  EXPECT_TRUE(copy == hashes);
  FileHashes moved = std::move(copy);
  EXPECT_EQ(moved.find(long_path)->path(), long_path);
}

}  // namespace
}  // namespace tarvo

/*
 * Tests TarGzReader against archives made by GNU tar and by TarBuilder, some of them then altered
 * byte by byte. Many tests go through read_everything, which walks an archive to its end or first
 * error; the others call next() and the read methods themselves to control how much content is
 * consumed. Expected errors are compared as exact texts, so rewording a message in the reader
 * breaks these tests.
 */
#include "platform/tar_gz_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/tar_builder.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::gnu_tar_gz;
using testing::gzip_bytes;
using testing::TarBuilder;
using testing::TempDir;
using testing::write_text;

// Owned copies of what the reader gave for one entry, so they can be checked after the reader is
// gone.
struct Seen {
  char type;
  std::string path;
  std::string link;
  std::string content;
};

// Every entry with its content, or the first error text.
Result<std::vector<Seen>> read_everything(const std::string& body) {
  TarGzReader reader(body);
  std::vector<Seen> out;
  for (;;) {
    // next() has three outcomes: an error, an empty optional at the end of the archive, or an
    // entry.
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) return out;
    // Has to come before the following next(), which moves on and skips content not yet read.
    auto content = reader.read_all();
    if (!content) return content.take_error();
    out.push_back({(*next)->type_flag, (*next)->path, (*next)->link_target, *content});
  }
}

// Gives the first entry with exactly this path, or nullptr. The pointer refers into the vector and
// is good only while that vector lives unchanged.
const Seen* find(const std::vector<Seen>& entries, const std::string& path) {
  for (const auto& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

TEST(TarGzReader, ReadsWhatGnuTarWritesInEveryFormat) {
  TempDir tree;
  // The full path comes to 14 + 70 + 1 + 93 = 178 characters, more than the 100-byte name field of
  // a tar header, so that field alone cannot hold it.
  const std::string long_dir = std::string(70, 'd');
  const std::string long_file = std::string(90, 'f') + ".md";
  fs::create_directories(tree.path() / "skills" / "review" / long_dir);
  write_text(tree.path() / "skills" / "review" / "SKILL.md", "# Review\n");
  write_text(tree.path() / "skills" / "review" / long_dir / long_file, "deep");
  // 70,000 bytes fill 136 blocks of 512 and part of another, so the reader must cross many blocks
  // and drop the padding of the last.
  write_text(tree.path() / "agents" / "a.md", std::string(70000, 'x'));
  fs::create_symlink("../agents/a.md", tree.path() / "skills" / "link.md");
  const std::string long_path = "skills/review/" + long_dir + "/" + long_file;

  for (const char* format : {"--format=gnu", "--format=pax", "--format=posix", "--format=oldgnu"}) {
    SCOPED_TRACE(format);
    auto entries = read_everything(gnu_tar_gz(tree.path(), {"skills", "agents"}, {format}));
    ASSERT_TRUE(entries.ok()) << entries.error();
    const Seen* skill = find(*entries, "skills/review/SKILL.md");
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->type, '0');
    EXPECT_EQ(skill->content, "# Review\n");
    const Seen* deep = find(*entries, long_path);
    ASSERT_NE(deep, nullptr) << "long name not applied";
    EXPECT_EQ(deep->content, "deep");
    ASSERT_NE(find(*entries, "agents/a.md"), nullptr);
    EXPECT_EQ(find(*entries, "agents/a.md")->content.size(), 70000u);
    const Seen* link = find(*entries, "skills/link.md");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, '2');
    EXPECT_EQ(link->link, "../agents/a.md");
    // Folders are looked up with the trailing slash that tar stores in their names.
    const Seen* folder = find(*entries, "skills/review/");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->type, '5');
    // Records that only carry a long name or attributes for another entry must be absorbed by the
    // reader. Type 'x' is a pax header and 'L' a GNU long name; the two path checks catch the
    // placeholder names such records bear.
    for (const auto& entry : *entries) {
      EXPECT_NE(entry.type, 'x');
      EXPECT_NE(entry.type, 'L');
      EXPECT_EQ(entry.path.find("@LongLink"), std::string::npos);
      EXPECT_EQ(entry.path.find("PaxHeaders"), std::string::npos);
    }
  }
}

TEST(TarGzReader, ExtendedHeadersApplyToTheNextEntryOnly) {
  const std::string long_a = "skills/" + std::string(150, 'a') + "/SKILL.md";
  const std::string long_target = "skills/" + std::string(120, 't');
  TarBuilder archive;
  // Ten builder calls give six entries: the two pax headers, the long name and the long link each
  // fold into the entry after them, while the global header comes out as an entry of its own.
  archive.pax_global({{"comment", "published"}, {"path", "ignored/by/others"}})
      .pax({{"path", long_a}, {"mtime", "1700000123.5"}})
      .file("short-a", "A")
      .file("plain", "P")
      .long_name("skills/" + std::string(130, 'b'))
      .long_link(long_target)
      .symlink("short-b", "short-target")
      .pax({{"linkpath", "pax-target"}})
      .hard_link("hl", "old-target")
      .file("after", "Z");

  const std::string body = archive.tar_gz();
  TarGzReader reader(body);
  std::vector<TarEntry> entries;
  std::vector<std::string> contents;
  for (;;) {
    auto next = reader.next();
    ASSERT_TRUE(next.ok()) << next.error();
    if (!*next) break;
    entries.push_back(**next);
    contents.push_back(*reader.read_all());
  }
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].type_flag, 'g');
  EXPECT_EQ(entries[0].path, "pax_global_header");
  EXPECT_EQ(contents[0], TarBuilder::pax_records({{"comment", "published"}, {"path", "ignored/by/others"}}));
  EXPECT_EQ(entries[1].path, long_a);
  // The fraction of a second in "1700000123.5" is dropped.
  EXPECT_EQ(entries[1].mtime, 1700000123);
  EXPECT_EQ(contents[1], "A");
  EXPECT_EQ(entries[2].path, "plain");  // neither the global nor the earlier pax path carries over
  // The long name and the long link come one after the other and both must apply to the same
  // symlink, replacing its short name and target.
  EXPECT_EQ(entries[3].path, "skills/" + std::string(130, 'b'));
  EXPECT_EQ(entries[3].link_target, long_target);
  EXPECT_EQ(entries[4].link_target, "pax-target");
  EXPECT_EQ(entries[4].type_flag, '1');
  EXPECT_EQ(entries[5].path, "after");
  EXPECT_EQ(contents[5], "Z");
}

TEST(TarGzReader, PaxSizeDecidesHowMuchContentFollows) {
  // The ustar size field says 0; the pax record says 5.
  TarBuilder archive;
  archive.pax({{"size", "5"}}).entry('0', "sized", "").file("next", "N");
  std::string tar = archive.tar();
  // Put 5 content bytes (one padded block) after the "sized" header.
  const size_t sized_header_end = 512 * 3;  // x header, its records, sized header
  // 5 + 507 bytes make a full block, which keeps the header of "next" on a block boundary. A
  // reader that trusted the size of 0 would take "HELLO" for a header.
  std::string block = "HELLO" + std::string(507, '\0');
  tar.insert(sized_header_end, block);
  auto entries = read_everything(gzip_bytes(tar));
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].content, "HELLO");
  EXPECT_EQ((*entries)[1].content, "N");
}

// Moving on must skip the rest of an entry, padding included: 10 of 100,000 bytes are read from
// "one" and none from "two", yet the next header is found each time.
TEST(TarGzReader, UnreadAndHalfReadContentIsSkipped) {
  TarBuilder archive;
  archive.file("one", std::string(100000, '1')).file("two", "2").file("three", std::string(3000, '3'));
  const std::string body = archive.tar_gz();
  TarGzReader reader(body);
  ASSERT_EQ((*reader.next())->path, "one");
  char some[10];
  ASSERT_EQ(*reader.read(some, sizeof some), 10u);
  ASSERT_EQ((*reader.next())->path, "two");
  ASSERT_EQ((*reader.next())->path, "three");
  EXPECT_EQ(reader.read_all()->size(), 3000u);
  auto end = reader.next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

// Without the closing zero blocks, an archive that stops at an entry boundary in complete gzip
// data is still accepted.
TEST(TarGzReader, EndsAtZeroBlocksOrAtTheEndOfCleanData) {
  for (bool end_blocks : {true, false}) {
    TarBuilder archive;
    archive.file("a", "1");
    auto entries = read_everything(archive.tar_gz(end_blocks));
    ASSERT_TRUE(entries.ok()) << entries.error();
    EXPECT_EQ(entries->size(), 1u);
  }
  // Two zero blocks are a valid archive with no entries, unlike a body of no bytes, which is an
  // error.
  auto empty_tar = read_everything(gzip_bytes(std::string(1024, '\0')));
  ASSERT_TRUE(empty_tar.ok());
  EXPECT_TRUE(empty_tar->empty());
}

TEST(TarGzReader, ConcatenatedGzipMembersFormOneArchive) {
  const std::string tar = TarBuilder().file("a", "first").file("b", "second").tar();
  // The cut at 1,024 falls after the header and the single content block of "a". A reader that
  // stopped at the first gzip member would report one entry and no error, since missing end blocks
  // are allowed; the entry count below catches that.
  const std::string body = gzip_bytes(tar.substr(0, 1024)) + gzip_bytes(tar.substr(1024));
  auto entries = read_everything(body);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].content, "second");
}

TEST(TarGzReader, RefusesBodiesThatAreNotWholeGzipTarData) {
  const std::string good = TarBuilder().file("skills/a/SKILL.md", std::string(5000, 'q')).tar_gz();
  std::string bad_crc = good;
  // The gzip trailer is 8 bytes, the CRC-32 and then the length, so the sixth byte from the end
  // belongs to the CRC-32.
  bad_crc[bad_crc.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
  std::string bad_header_sum = TarBuilder().file("a", "1").tar();
  // Changes the first letter of the name from 'a' to 'b' without updating the checksum stored in
  // the header.
  bad_header_sum[0] = 'b';
  TarBuilder pax_at_end;
  pax_at_end.pax({{"path", "x"}});
  // The record claims 9 bytes but has 7, and it lacks the '=' between key and value.
  const std::string bad_pax = gzip_bytes(TarBuilder().entry('x', "p", "9 path\n").tar());

  // The "tar cut" rows are compressed after the cut, so the gzip layer is whole and only the tar
  // layer can object; the "gzip" rows cut the compressed bytes instead. A cut at 100 bytes ends
  // inside a 512-byte header, which must not pass for a clean end.
  const struct {
    const char* what;
    std::string body;
    std::string error;
  } rows[] = {
      {"empty body", "", "unexpected end of gzip data"},
      {"html page", "<!DOCTYPE html><html>Not Found</html>", "invalid gzip header"},
      {"json", "{\"error\":\"not found\"}", "invalid gzip header"},
      {"uncompressed tar", TarBuilder().file("a", "1").tar(), "invalid gzip header"},
      {"gzip cut in half", good.substr(0, good.size() / 2), "unexpected end of gzip data"},
      {"gzip without its trailer", good.substr(0, good.size() - 8), "unexpected end of gzip data"},
      {"damaged check value", bad_crc, "invalid gzip data: incorrect data check"},
      {"header checksum", gzip_bytes(bad_header_sum), "archive header checksum mismatch"},
      {"tar cut inside content", gzip_bytes(TarBuilder().file("a", std::string(2000, 'a')).tar().substr(0, 1024)),
       "unexpected end of archive"},
      {"tar cut inside a header", gzip_bytes(TarBuilder().file("a", "1").tar().substr(0, 100)),
       "unexpected end of archive"},
      {"extended header with no entry", pax_at_end.tar_gz(), "unexpected end of archive"},
      {"malformed pax record", bad_pax, "malformed pax extended header"},
  };
  for (const auto& row : rows) {
    auto entries = read_everything(row.body);
    ASSERT_FALSE(entries.ok()) << row.what;
    EXPECT_EQ(entries.error(), row.error) << row.what;
  }
}

TEST(TarGzReader, PathTextMustBeUtf8) {
  TarBuilder archive;
  // The first name holds an accented letter as two UTF-8 bytes; in the second, 0xE9 stands alone
  // with no continuation bytes after it, which is not valid UTF-8.
  archive.file("skills/caf\xc3\xa9/ok", "1").file("skills/caf\xe9/bad", "2");
  const std::string body = archive.tar_gz();
  TarGzReader reader(body);
  auto first = reader.next();
  EXPECT_EQ(*tar_entry_path_text(**first), "skills/caf\xc3\xa9/ok");
  // The entry itself is still handed over; the refusal comes only when tar_entry_path_text
  // converts its path.
  auto second = reader.next();
  auto text = tar_entry_path_text(**second);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "archive entry path is not valid UTF-8");
}

}  // namespace
}  // namespace tarvo

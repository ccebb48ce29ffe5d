/*
 * Builds tar.gz bodies, with GNU tar or by hand through TarBuilder, and checks what TarGzReader
 * makes of them. A reader is driven by next(), which gives an entry, an empty optional at the end,
 * or an error; read() and read_all() then give the content of the entry just returned. The body
 * comes from a string or from a ByteSource that is inflated on a second thread, and
 * read_everything runs both ways and expects one answer. Tests that need the mtime, a partial read
 * or a failing source drive a reader themselves. A source has to outlive the reader that pulls
 * from it.
 */
#include "platform/tar_gz_reader.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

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

// An entry copied out of the reader together with its content. The defaulted comparison lets two
// whole runs be compared in one step; mtime is not kept, so tests of it use TarEntry directly.
struct Seen {
  char type;
  std::string path;
  std::string link;
  std::string content;
  bool operator==(const Seen&) const = default;
};

// Hands out a body in pieces of changing sizes, as a download does, then ends
// with `error` when one is given.
class PieceSource : public ByteSource {
 public:
  // Both the body and the pieces cut from it are views, so the string passed in must outlive the
  // source.
  explicit PieceSource(std::string_view body, std::optional<std::string> error = std::nullopt)
      : body_(body), error_(std::move(error)) {}
  Result<std::string_view> next() override {
    ++calls_;
    // Reached again on any later call, so the end, or the error, repeats.
    if (body_.empty()) {
      if (error_) return fail(*error_);
      return std::string_view();
    }
    // Gives sizes 22, 155, 1086, 7603, 13213 and so on, from 1 to 40009. The + 1 matters: a piece
    // of size 0 would look like the end of the body.
    size_ = size_ * 7 % 40009 + 1;
    const std::string_view piece = body_.substr(0, size_);
    body_.remove_prefix(piece.size());
    served_ += piece.size();
    return piece;
  }
  size_t served() const { return served_; }

 private:
  std::string_view body_;
  std::optional<std::string> error_;
  size_t size_ = 3;
  size_t calls_ = 0;
  size_t served_ = 0;
};

// Content is read before the following next(), which would otherwise skip it. On an error the
// entries gathered so far are dropped and only the error is returned.
Result<std::vector<Seen>> read_entries(TarGzReader& reader) {
  std::vector<Seen> out;
  for (;;) {
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) return out;
    auto content = reader.read_all();
    if (!content) return content.take_error();
    out.push_back({(*next)->type_flag, (*next)->path, (*next)->link_target, *content});
  }
}

// Every entry with its content, or the first error text. The body is read
// both from memory and pulled in pieces (inflated on the decoding thread);
// the two must agree.
Result<std::vector<Seen>> read_everything(const std::string& body) {
  TarGzReader in_memory(body);
  auto whole = read_entries(in_memory);
  PieceSource source(body);
  TarGzReader pulled(source);
  auto pieces = read_entries(pulled);
  // These checks don't stop the function: a disagreement marks the test as failed, and the caller
  // still gets the in-memory result to examine.
  EXPECT_EQ(whole.ok(), pieces.ok());
  if (whole.ok() && pieces.ok()) {
    EXPECT_TRUE(*whole == *pieces);
  } else if (!whole.ok() && !pieces.ok()) {
    EXPECT_EQ(whole.error(), pieces.error());
  }
  return whole;
}

// The match is exact, so a folder is found only with its trailing slash. The pointer refers into
// `entries` and is null when the path is absent.
const Seen* find(const std::vector<Seen>& entries, const std::string& path) {
  for (const auto& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

// The deep path has 14 + 70 + 1 + 93 = 178 characters, more than the 100-byte name field of a tar
// header holds. The formats carry such a name in different ways, and the reader must give the same
// path for them all.
TEST(TarGzReader, ReadsWhatGnuTarWritesInEveryFormat) {
  TempDir tree;
  const std::string long_dir = std::string(70, 'd');
  const std::string long_file = std::string(90, 'f') + ".md";
  fs::create_directories(tree.path() / "skills" / "review" / long_dir);
  write_text(tree.path() / "skills" / "review" / "SKILL.md", "# Review\n");
  write_text(tree.path() / "skills" / "review" / long_dir / long_file, "deep");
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
    // 70000 bytes fill 136 blocks of 512 and part of another, so an exact size also shows that the
    // 144 padding bytes were left out.
    EXPECT_EQ(find(*entries, "agents/a.md")->content.size(), 70000u);
    const Seen* link = find(*entries, "skills/link.md");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, '2');
    EXPECT_EQ(link->link, "../agents/a.md");
    const Seen* folder = find(*entries, "skills/review/");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->type, '5');
    // Headers that only carry a long name or pax records must be absorbed into the entry they
    // describe, not surface as entries of their own.
    for (const auto& entry : *entries) {
      EXPECT_NE(entry.type, 'x');
      EXPECT_NE(entry.type, 'L');
      EXPECT_EQ(entry.path.find("@LongLink"), std::string::npos);
      EXPECT_EQ(entry.path.find("PaxHeaders"), std::string::npos);
    }
  }
}

// Drives the reader directly because Seen has no mtime. The ten archive calls that add headers or
// files come out as six entries: the global header is returned as an entry, while pax(),
// long_name() and long_link() only alter the one after them.
TEST(TarGzReader, ExtendedHeadersApplyToTheNextEntryOnly) {
  const std::string long_a = "skills/" + std::string(150, 'a') + "/SKILL.md";
  const std::string long_target = "skills/" + std::string(120, 't');
  TarBuilder archive;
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
  // The global records arrive as plain content of the 'g' entry, so a caller can still read the
  // comment in them.
  EXPECT_EQ(contents[0], TarBuilder::pax_records({{"comment", "published"}, {"path", "ignored/by/others"}}));
  EXPECT_EQ(entries[1].path, long_a);
  // The record says 1700000123.5; the fraction is dropped.
  EXPECT_EQ(entries[1].mtime, 1700000123);
  EXPECT_EQ(contents[1], "A");
  EXPECT_EQ(entries[2].path, "plain");  // neither the global nor the earlier pax path carries over
  // A long name and a long link target stand before the same symlink, so the first must survive
  // the reading of the second.
  EXPECT_EQ(entries[3].path, "skills/" + std::string(130, 'b'));
  EXPECT_EQ(entries[3].link_target, long_target);
  // The pax linkpath wins over "old-target" in the header itself.
  EXPECT_EQ(entries[4].link_target, "pax-target");
  EXPECT_EQ(entries[4].type_flag, '1');
  EXPECT_EQ(entries[5].path, "after");
  EXPECT_EQ(contents[5], "Z");
}

// If the header's 0 were believed, the block holding HELLO would be taken for the next header, and
// "next" would never be reached.
TEST(TarGzReader, PaxSizeDecidesHowMuchContentFollows) {
  // The ustar size field says 0; the pax record says 5.
  TarBuilder archive;
  archive.pax({{"size", "5"}}).entry('0', "sized", "").file("next", "N");
  std::string tar = archive.tar();
  // Put 5 content bytes (one padded block) after the "sized" header.
  const size_t sized_header_end = 512 * 3;  // x header, its records, sized header
  // 5 + 507 = 512, a whole block, which keeps the header of "next" on a block boundary.
  std::string block = "HELLO" + std::string(507, '\0');
  tar.insert(sized_header_end, block);
  auto entries = read_everything(gzip_bytes(tar));
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].content, "HELLO");
  EXPECT_EQ((*entries)[1].content, "N");
}

// After 10 of the 100000 bytes of "one" are read, next() has to pass the other 99990 and 352 bytes
// of padding to land on the header of "two". "two" is then skipped without a read.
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

// Without the closing zero blocks the data stops right after an entry's last block, which counts
// as a normal end. A stop inside a header or content is an error, as the table of refused bodies
// shows.
TEST(TarGzReader, EndsAtZeroBlocksOrAtTheEndOfCleanData) {
  for (bool end_blocks : {true, false}) {
    TarBuilder archive;
    archive.file("a", "1");
    auto entries = read_everything(archive.tar_gz(end_blocks));
    ASSERT_TRUE(entries.ok()) << entries.error();
    EXPECT_EQ(entries->size(), 1u);
  }
  // Two zero blocks alone are an archive with no entries, not a damaged one.
  auto empty_tar = read_everything(gzip_bytes(std::string(1024, '\0')));
  ASSERT_TRUE(empty_tar.ok());
  EXPECT_TRUE(empty_tar->empty());
}

TEST(TarGzReader, ConcatenatedGzipMembersFormOneArchive) {
  const std::string tar = TarBuilder().file("a", "first").file("b", "second").tar();
  // "a" takes one header block and one content block, 1024 bytes, so the second gzip member starts
  // exactly at the header of "b". Stopping at the first member's end would lose "b" without any
  // error.
  const std::string body = gzip_bytes(tar.substr(0, 1024)) + gzip_bytes(tar.substr(1024));
  auto entries = read_everything(body);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].content, "second");
}

TEST(TarGzReader, RefusesBodiesThatAreNotWholeGzipTarData) {
  const std::string good = TarBuilder().file("skills/a/SKILL.md", std::string(5000, 'q')).tar_gz();
  std::string bad_crc = good;
  // The 8-byte trailer holds the CRC-32 and then the length, 4 bytes each, so size - 6 is the
  // third CRC byte. XOR with a nonzero value is certain to change it.
  bad_crc[bad_crc.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
  std::string bad_header_sum = TarBuilder().file("a", "1").tar();
  // Changes the name from "a" to "b" without updating the stored checksum, which is then off by
  // one.
  bad_header_sum[0] = 'b';
  TarBuilder pax_at_end;
  pax_at_end.pax({{"path", "x"}});
  // The record claims 9 bytes but has 7, and it has no '=' between key and value.
  const std::string bad_pax = gzip_bytes(TarBuilder().entry('x', "p", "9 path\n").tar());

  // Expected texts are compared whole, and read_everything also requires the pulled reader to fail
  // with the same text. The cut tars are gzipped after the cut, so their gzip layer is intact and
  // the error must come from the tar layer.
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

// A download that fails after the last byte it delivered: what came whole is
// read, then the download's own error is the answer.
TEST(TarGzReader, PulledArchiveReadsUpToTheSourcesError) {
  const std::string body =
      TarBuilder().file("a", std::string(300000, 'a')).file("b", "bee").file("c", std::string(70000, 'c')).tar_gz();
  // Only the 8 trailer bytes are missing, so all the content can be inflated, yet the gzip data
  // has not properly ended.
  const std::string without_trailer = body.substr(0, body.size() - 8);
  PieceSource source(without_trailer, "connection reset");
  TarGzReader reader(source);
  // The contents of "a" and "b" are left for next() to skip; "c" stays current after the loop, so
  // that read_all() below reads it.
  for (const char* path : {"a", "b", "c"}) {
    auto next = reader.next();
    ASSERT_TRUE(next.ok()) << next.error();
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->path, path);
  }
  auto rest = reader.read_all();
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(*rest, std::string(70000, 'c'));
  auto end = reader.next();
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error(), "connection reset");
  // The error stays: asking again gives the same text, not an end of the archive.
  EXPECT_EQ(reader.next().error(), "connection reset");
}

// The decoding thread refills the pieces the reader is done with: content that
// spans many pieces, different in each, reads the same as from memory.
TEST(TarGzReader, PulledArchiveSpanningManyPiecesReadsAsFromMemory) {
  TarBuilder archive;
  for (int file = 0; file < 3; ++file) {
    // 1536 << 10 is 1572864 bytes, or 1.5 MiB for each of three files.
    std::string content(1536u << 10, '\0');
    uint32_t state = 12345u + static_cast<uint32_t>(file);
    // Takes the top byte of a 32-bit generator whose overflow wraps by definition. Such bytes
    // hardly compress, so the gzip body is large too, and a piece reused too early would show up
    // as changed content.
    for (char& c : content) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    archive.file("part-" + std::to_string(file), content);
  }
  auto entries = read_everything(archive.tar_gz());
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[2].content.size(), 1536u << 10);
}

// A reader given up early stops the decoding: the rest of a large body is not
// pulled from the source, and the reader's end does not wait for it.
TEST(TarGzReader, PulledArchiveGivenUpStopsTheDecoding) {
  // Zeros shrink about a thousandfold, so 64 MiB becomes a body of some 65 KB and the limit below
  // is near 16 KB. The first four pieces total 8866 bytes; a fifth would bring that to 22079.
  const std::string body = TarBuilder().file("zeros", std::string(64u << 20, '\0')).tar_gz();
  PieceSource source(body);
  {
    TarGzReader reader(source);
    auto first = reader.next();
    ASSERT_TRUE(first.ok()) << first.error();
    char some[10];
    ASSERT_EQ(*reader.read(some, sizeof some), sizeof some);
  }
  // Read only after the block has ended the reader: the counter is a plain size_t that the
  // decoding thread raises.
  EXPECT_LT(source.served(), body.size() / 4);
}

// A decoding thread the system refuses is the reader's error, not a crash.
TEST(TarGzReader, RefusedDecodingThreadIsAnError) {
  const std::string body = TarBuilder().file("a", "1").tar_gz();
  PieceSource source(body);
  // The limits are set in a child so that they can't affect later tests. It reports through its
  // exit code and leaves by _exit, which skips the test framework's own shutdown.
  const pid_t child = ::fork();
  if (child == 0) {
    // Room for what the process has and a little more, not for a thread's
    // stack; one larger than any the earlier tests' threads left cached.
    pthread_attr_t attributes;
    // New threads now ask for a 64 MiB stack by default, far more than the 2 MiB of spare room
    // granted below.
    if (::pthread_attr_init(&attributes) != 0 || ::pthread_attr_setstacksize(&attributes, 64u << 20) != 0 ||
        ::pthread_setattr_default_np(&attributes) != 0) {
      ::_exit(3);
    }
    rlimit now{};
    ::getrlimit(RLIMIT_AS, &now);
    // The first number in statm is the total size of the address space in pages, the same quantity
    // that RLIMIT_AS limits.
    std::FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!status || std::fscanf(status, "%lu", &pages) != 1) ::_exit(3);
    // With 10000 pages of 4096 bytes, the limit would be 40960000 + 2097152 = 43057152 bytes.
    const rlimit tight{pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20), now.rlim_max};
    if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(3);
    TarGzReader reader(source);
    auto next = reader.next();
    if (next.ok()) ::_exit(1);
    ::_exit(next.error().rfind("cannot start a thread: ", 0) == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read anyway, 2: another error, 3: no limit set";
}

// next() accepts both entries, and only turning the path into text fails. The byte e9 opens a
// three-byte UTF-8 sequence, but a '/' follows it, while c3 a9 is a complete character.
TEST(TarGzReader, PathTextMustBeUtf8) {
  TarBuilder archive;
  archive.file("skills/caf\xc3\xa9/ok", "1").file("skills/caf\xe9/bad", "2");
  const std::string body = archive.tar_gz();
  TarGzReader reader(body);
  auto first = reader.next();
  EXPECT_EQ(*tar_entry_path_text(**first), "skills/caf\xc3\xa9/ok");
  auto second = reader.next();
  auto text = tar_entry_path_text(**second);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "archive entry path is not valid UTF-8");
}

}  // namespace
}  // namespace tarvo

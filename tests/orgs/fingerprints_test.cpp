/*
 * Checks SHA-256 fingerprints of byte strings, files and whole folders, and the text form of a
 * time in epoch seconds. A folder is hashed as one stream: for each file, ordered by its bare
 * name, the name and then the content. Expected folder values are therefore written as the hash of
 * one joined string. File contents pass through the incremental hasher in pieces, so size is not
 * bound by memory.
 */
#include "orgs/fingerprints.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// SHA-256 of zero bytes, which is also the fingerprint of a folder without files, since nothing is
// fed to the hash.
const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void make_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  write_text(file, text);
}

TEST(Sha256Hex, AnswersPublishedDigestsAsLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), kEmptyDigest);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
  EXPECT_TRUE(std::regex_match(sha256_hex("any bytes"), std::regex("[0-9a-f]{64}")));

  // Splitting the input, even with an empty piece in between, must not change the digest; the file
  // and folder hashes depend on this.
  Sha256 pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex_digest(), sha256_hex("abc"));
}

// Fractions are cut off, so 1900 ms gives 1, and times before 1970 are held at 0.
TEST(EpochText, CountsWholeSecondsAndNeverGoesBelowZero) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  const struct {
    system_clock::duration since_epoch;
    const char* text;
  } cases[] = {
      {seconds(0), "epoch:0"},
      {milliseconds(1900), "epoch:1"},
      {milliseconds(-500), "epoch:0"},
      {hours(-24 * 365), "epoch:0"},
      {seconds(1700000000), "epoch:1700000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(epoch_text(epoch + c.since_epoch), c.text);
}

TEST(EpochText, TimestampIsTheCurrentTime) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string text = epoch_timestamp();
  ASSERT_EQ(text.rfind("epoch:", 0), 0u);
  // Skips the six characters of "epoch:". Both clocks are cut to whole seconds, and five seconds
  // of delay are tolerated.
  const long long seconds = std::stoll(text.substr(6));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, before + 5);
}

// A missing file and a directory both give an empty optional and no error text, unlike the folder
// hash, which reports why it failed.
TEST(FileSha256Hex, FingerprintsFilesAndAnswersNoneForTheRest) {
  TempDir dir;
  make_file(dir.path() / "a.txt", "abc");
  EXPECT_EQ(file_sha256_hex(dir.path() / "a.txt"), sha256_hex("abc"));
  EXPECT_EQ(file_sha256_hex(dir.path() / "missing.txt"), std::nullopt);
  EXPECT_EQ(file_sha256_hex(dir.path()), std::nullopt);
}

// A FIFO is refused instead of waiting for a writer that never comes.
TEST(FileSha256Hex, AFifoIsNotWaitedOn) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(file_sha256_hex(dir.path() / "pipe"), std::nullopt);
}

// Files are hashed piece by piece: a sparse file larger than the memory the
// process may take is hashed, not a std::bad_alloc.
TEST(FileSha256Hex, HashesFilesLargerThanTheMemoryAllowed) {
  TempDir dir;
  constexpr uint64_t kSize = uint64_t{768} << 20;
  const fs::path skill = dir.path() / "skill";
  fs::create_directories(skill);
  const fs::path sparse = skill / "huge.bin";
  { std::ofstream(sparse, std::ios::binary); }
  // Extending the empty file leaves a hole that reads as zeros, so 768 MiB take up almost no disk
  // space.
  fs::resize_file(sparse, kSize);
  Sha256 expected_file, expected_dir;
  expected_dir.update("huge.bin");
  const std::string zeros(1 << 20, '\0');
  // The size is an exact multiple of the 1 MiB buffer, so 768 rounds cover the file with no
  // remainder. The folder hash sees the same bytes after the file name.
  for (uint64_t done = 0; done < kSize; done += zeros.size()) {
    expected_file.update(zeros);
    expected_dir.update(zeros);
  }
  const std::string file_digest = expected_file.hex_digest();
  const std::string dir_digest = expected_dir.hex_digest();
  // The statement runs in a child process, so the memory limit ends with it and does not affect
  // later tests. The expected digests are computed beforehand, and the child reports its result
  // through the exit code.
  EXPECT_EXIT(
      {
        // Room for what the process already maps, not for the file.
        std::ifstream status("/proc/self/status");
        std::string line;
        long mapped_kb = 0;
        while (std::getline(status, line)) {
          // The value after the seven characters of "VmSize:" is in kB. Adding 256 MiB leaves room
          // to work but not to hold the file of 768 MiB.
          if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::strtol(line.c_str() + 7, nullptr, 10);
        }
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped_kb + 256 * 1024) * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
        const bool file_ok = file_sha256_hex(sparse) == file_digest;
        auto dir_hash = dir_content_hash(skill);
        std::exit(file_ok && dir_hash.ok() && *dir_hash == dir_digest ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The skill folder is not created up front, so a test can also hash a missing one. On failure the
// helper marks the test as failed and returns an empty string, avoiding a dereference of an error.
class DirContentHash : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path skill() const { return dir.path() / "skill"; }
  std::string hash() {
    auto result = dir_content_hash(skill());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : std::string();
  }
};

// The first hash runs before the folder exists; the second sees nested folders without files.
// Neither is an error.
TEST_F(DirContentHash, EmptyOrMissingFolderGivesTheEmptyDigest) {
  EXPECT_EQ(hash(), kEmptyDigest);
  fs::create_directories(skill() / "sub" / "deeper");
  EXPECT_EQ(hash(), kEmptyDigest);
}

// The folders are named against the file order: by path a/b.md would come first, but by bare name
// a.md from folder b does.
TEST_F(DirContentHash, FeedsFileNamesInByteOrderThenContents) {
  make_file(skill() / "b" / "a.md", "content of b/a.md");
  make_file(skill() / "a" / "b.md", "content of a/b.md");
  EXPECT_EQ(hash(), sha256_hex("a.mdcontent of b/a.mdb.mdcontent of a/b.md"));
}

// Z is 0x5A and precedes a, ab precedes abc as its prefix, and é begins with 0xC3, which would
// sort first if bytes were signed.
TEST_F(DirContentHash, OrdersNamesAsUnsignedBytesWithPrefixesFirst) {
  make_file(skill() / "\xc3\xa9.md", "3");  // é sorts after every ASCII letter
  make_file(skill() / "abc", "2");
  make_file(skill() / "ab", "1");
  make_file(skill() / "Zeta", "0");
  EXPECT_EQ(hash(), sha256_hex("Zeta0ab1abc2\xc3\xa9.md3"));
}

TEST_F(DirContentHash, ChangesWithNamesAndContentButNotWithFolders) {
  make_file(skill() / "SKILL.md", "# skill");
  make_file(skill() / "lib" / "helper.py", "print(1)");
  const std::string original = hash();

  fs::create_directories(skill() / "empty" / "nested");
  EXPECT_EQ(hash(), original) << "an empty sub-folder adds nothing";

  fs::create_directories(skill() / "other");
  // Only the bare name enters the hash, so a change of folder is invisible while the rename below
  // is not.
  fs::rename(skill() / "lib" / "helper.py", skill() / "other" / "helper.py");
  EXPECT_EQ(hash(), original) << "moving a file between sub-folders keeps the fingerprint";

  fs::rename(skill() / "other" / "helper.py", skill() / "other" / "helper2.py");
  const std::string renamed = hash();
  EXPECT_NE(renamed, original);

  write_text(skill() / "other" / "helper2.py", "print(2)");
  EXPECT_NE(hash(), renamed);
}

// With equal names the order comes from the walk, so the test does not assume which folder is
// first. Swapping the contents changes the stream either way: one then two becomes two then one.
TEST_F(DirContentHash, SameNamesInTwoFoldersFollowTheWalk) {
  make_file(skill() / "x" / "notes.md", "one");
  make_file(skill() / "y" / "notes.md", "two");
  const std::string before = hash();
  write_text(skill() / "x" / "notes.md", "two");
  write_text(skill() / "y" / "notes.md", "one");
  EXPECT_NE(hash(), before);
}

TEST_F(DirContentHash, LinkedFilesCountAndLinkedFoldersAreNotEntered) {
  TempDir outside;
  make_file(outside.path() / "shared.md", "shared");
  make_file(outside.path() / "folder" / "inner.md", "inner");
  make_file(skill() / "SKILL.md", "s");
  fs::create_symlink(outside.path() / "shared.md", skill() / "link.md");
  fs::create_directory_symlink(outside.path() / "folder", skill() / "linked-folder");
  // The link contributes its own name, link.md, with the content of its target shared.md; inner.md
  // behind the folder link is absent.
  EXPECT_EQ(hash(), sha256_hex("SKILL.mdslink.mdshared"));
}

// One failing file fails the whole fingerprint, so a hash over only the readable files is not
// passed off as complete.
TEST_F(DirContentHash, AnUnreadableFileFailsWithItsSystemText) {
  make_file(skill() / "SKILL.md", "s");
  // A regular file that even root cannot read from its start.
  fs::create_symlink("/proc/self/mem", skill() / "broken.bin");
  auto result = dir_content_hash(skill());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace tarvo

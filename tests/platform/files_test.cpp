#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/text.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::TempDir;

TEST(Files, ErrorTextsCarryTheSystemCode) {
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  TempDir dir;
  auto missing = read_file_bytes(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_file_bytes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(Files, NameWithNulNamesNothing) {
  TempDir dir;
  const auto real = dir.path() / "kept.md";
  ASSERT_TRUE(write_file(real, "kept").ok());
  // Cut at the NUL, each of these would touch `real` or its folder.
  const fs::path cut = real.native() + std::string("\0.html", 6);
  const fs::path cut_dir = dir.path().native() + std::string("\0/sub", 5);
  const std::string refused = "Invalid argument (os error 22)";
  EXPECT_EQ(write_file(cut, "new").error(), refused);
  EXPECT_EQ(write_file_atomic(cut, "new").error(), refused);
  EXPECT_EQ(read_file_bytes(cut).error(), refused);
  EXPECT_EQ(create_dir_all(cut_dir).error(), refused);
  EXPECT_FALSE(path_exists(cut));
  EXPECT_FALSE(path_is_file(cut));
  EXPECT_FALSE(path_is_dir(cut_dir));
  EXPECT_EQ(*read_file_bytes(real), "kept");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.path() / "store.json";
  ASSERT_TRUE(write_file_atomic(file, "first").ok());
  ASSERT_TRUE(write_file_atomic(file, "second, longer").ok());
  EXPECT_EQ(*read_file_bytes(file), "second, longer");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // A folder that cannot be written keeps the old content and gets no stray file.
  if (geteuid() != 0) {
    chmod(dir.path().c_str(), 0555);
    EXPECT_FALSE(write_file_atomic(file, "third").ok());
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(*read_file_bytes(file), "second, longer");
  }
  // Missing folders are not created.
  EXPECT_FALSE(write_file_atomic(dir.path() / "absent" / "x.json", "x").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(Files, StrictAndLossyText) {
  TempDir dir;
  const auto file = dir.path() / "t.txt";
  ASSERT_TRUE(write_file(file, "ok \xC3\xA9 \xFF end").ok());
  auto strict = read_file_text(file);
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_file_text_lossy(file), "ok \xC3\xA9 \xEF\xBF\xBD end");
}

TEST(Files, CreateDirAllAcceptsExistingFoldersAndRefusesFiles) {
  TempDir dir;
  EXPECT_TRUE(create_dir_all(dir.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(create_dir_all(dir.path() / "a" / "b").ok());
  ASSERT_TRUE(write_file(dir.path() / "plain", "x").ok());
  auto blocked = create_dir_all(dir.path() / "plain" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();
}

TEST(Text, LossyConversionReplacesEachMaximalInvalidPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                    // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
      // Long ASCII runs are skipped eight bytes at a time: faults before, inside and after them.
      {"0123456789abcdef\xFFtail", "0123456789abcdef\xEF\xBF\xBDtail"},
      {"\xFF" "0123456789abcdef", "\xEF\xBF\xBD" "0123456789abcdef"},
      {"0123456\xC3\xA9" "789abcdef\xE2\x82", "0123456\xC3\xA9" "789abcdef\xEF\xBF\xBD"},
      {"01234567\xE2\x82\xAC" "89abcdefg\x80", "01234567\xE2\x82\xAC" "89abcdefg\xEF\xBF\xBD"},
      {std::string("nul\0inside and more than eight", 31), std::string("nul\0inside and more than eight", 31)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_to_text_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace tarvo

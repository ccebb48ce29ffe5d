/*
 * Checks the hex writers against fixed bytes, and the random generators by length, alphabet and
 * distinctness, since what they draw cannot be predicted.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/hex.h"
#include "platform/random_name.h"

namespace tarvo {
namespace {

TEST(Hex, TwoDigitsPerByteHighFirstInEitherCase) {
  // The strings with a NUL byte are given their length, 4, or they would end at that first byte.
  struct Case {
    std::string bytes;
    HexCase letters;
    std::string digits;
  } cases[] = {
      {"", HexCase::lower, ""},
      {std::string("\x00\x0f\xf0\xff", 4), HexCase::lower, "000ff0ff"},
      {std::string("\x00\x0f\xf0\xff", 4), HexCase::upper, "000FF0FF"},
      {"Az\x7f\x80", HexCase::lower, "417a7f80"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.bytes, c.letters), c.digits) << c.digits;
  // What is already in the string stays: "%" and 0xa5 make "%A5".
  std::string out = "%";
  append_hex(out, 0xa5, HexCase::upper);
  EXPECT_EQ(out, "%A5");
}

TEST(RandomName, DrawsLettersAndDigitsThatDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string name = random_name(8);
    ASSERT_EQ(name.size(), 8u);
    for (char c : name) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << name;
    seen.insert(name);
  }
  // A repeated name would leave the set smaller than 200.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(random_name(0), "");
}

TEST(RandomName, SecretsAreHexOfTheBytesAskedFor) {
  auto first = random_secret_hex(32);
  auto second = random_secret_hex(32);
  ASSERT_TRUE(first.ok() && second.ok());
  // Two digits a byte, so 32 bytes give 64.
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace tarvo

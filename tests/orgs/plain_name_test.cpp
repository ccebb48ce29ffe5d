#include "orgs/plain_name.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(PlainName, AcceptsOneComponentOnly) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"review-pr", true}, {".local", true},  {"...", true},     {"a b", true},    {"ünï", true},
      {"", false},         {".", false},      {"..", false},     {"a/b", false},   {"../x", false},
      {"a\\b", false},     {"..\\x", false},  {"c:", false},     {"C:x", false},   {"/abs", false},
  };
  EXPECT_FALSE(is_plain_name(std::string_view("\0skill", 6)));
  EXPECT_FALSE(is_plain_name(std::string_view("skill\0", 6)));
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
    const Status checked = check_plain_name(c.name);
    EXPECT_EQ(checked.ok(), c.plain) << c.name;
    if (!c.plain) {
      EXPECT_NE(checked.error().find(std::string("'") + c.name + "'"), std::string::npos) << checked.error();
    }
  }
}

}  // namespace
}  // namespace tarvo

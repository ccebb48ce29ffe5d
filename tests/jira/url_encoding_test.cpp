/*
 * Pins down two percent-encoders with pairs of input and output: one for JQL in a query string,
 * one for a single path segment. They treat spaces and dots differently, so neither can replace
 * the other.
 */
#include <gtest/gtest.h>

#include "jira/url_encoding.h"

namespace tarvo {
namespace {

// A space becomes +, so a literal + has to become %2B. Other text is escaped per UTF-8 byte:
// U+2192 gives %E2%86%92.
TEST(JqlEncoding, EncodesEveryCharacterOfTheQuery) {
  struct Case {
    const char* jql;
    const char* encoded;
  };
  const Case cases[] = {
      {"assignee = currentUser() AND statusCategory != Done ORDER BY priority DESC, updated DESC",
       "assignee+%3D+currentUser()+AND+statusCategory+!%3D+Done+ORDER+BY+priority+DESC%2C+updated+DESC"},
      {"", ""},
      {"text ~ \"canción\"", "text+~+%22canci%C3%B3n%22"},
      {"a\u2192b", "a%E2%86%92b"},
      {"a\tb", "a%09b"},
      {"-_.~!'()*", "-_.~!'()*"},
      {"a&b=c+d#e%f/g?h", "a%26b%3Dc%2Bd%23e%25f%2Fg%3Fh"},
      {"\U0001F600", "%F0%9F%98%80"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_jql_query(c.jql), c.encoded) << c.jql;
  EXPECT_EQ(encode_query_char(" "), "+");
  EXPECT_EQ(encode_query_char("\xC3\xB3"), "%C3%B3");
}

// The percent sign is escaped too, so a key holding %2F decodes back to that text and not to a
// slash.
TEST(PathSegmentEncoding, KeepsAnIssueKeyInsideItsSegment) {
  struct Case {
    const char* key;
    const char* segment;
  };
  const Case cases[] = {
      {"PROJ-123", "PROJ-123"},
      {"10042", "10042"},
      {"../x?y#", "%2E%2E%2Fx%3Fy%23"},
      {"..", "%2E%2E"},
      {"a/b", "a%2Fb"},
      {"a b", "a%20b"},
      {"%2F", "%252F"},
      {"ñ", "%C3%B1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.key), c.segment) << c.key;
}

}  // namespace
}  // namespace tarvo

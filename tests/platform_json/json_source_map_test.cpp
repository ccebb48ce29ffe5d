#include "platform/json_source_map.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace tarvo {
namespace {

TEST(JsonReader, InputThatStopsEarlyIsReportedAtTheLastCharacterRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_EQ(parse_json("{} x").error(), "trailing characters at line 1 column 4");
  // Other syntax errors keep the column of the offending character.
  EXPECT_EQ(parse_json("{\"a\":1,}").error().substr(parse_json("{\"a\":1,}").error().rfind(" at ")),
            " at line 1 column 8");
}

TEST(JsonSourceMap, KnowsWhereEachValueEnds) {
  const std::string text =
      "{\n"
      "  \"orgs\": [\n"
      "    {\"role\": 5, \"a/b\": \"x\\\"y\"}\n"
      "  ],\n"
      "  \"n\": -1.5e3\n"
      "}";
  const auto map = map_json_source(text);
  const struct {
    const char* pointer;
    size_t line, column;
  } cases[] = {
      {"", 6, 1}, {"/orgs", 4, 3}, {"/orgs/0", 3, 30}, {"/orgs/0/role", 3, 14}, {"/orgs/0/a~1b", 3, 29}, {"/n", 5, 13},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(map.value_end.count(c.pointer)) << c.pointer;
    EXPECT_EQ(map.value_end.at(c.pointer).line, c.line) << c.pointer;
    EXPECT_EQ(map.value_end.at(c.pointer).column, c.column) << c.pointer;
  }
  EXPECT_TRUE(map.duplicates.empty());
}

TEST(JsonSourceMap, FindsKeysGivenTwiceInTheSameObjectOnly) {
  const auto map = map_json_source(R"({"a":{"k":1,"k":2},"b":{"k":1},"a":[{"\u006b":1,"k":2}]})");
  ASSERT_EQ(map.duplicates.size(), 3u);
  EXPECT_EQ(map.duplicates[0].object, "/a");
  EXPECT_EQ(map.duplicates[0].key, "k");
  EXPECT_EQ(map.duplicates[0].at.column, 15u);
  EXPECT_EQ(map.duplicates[1].object, "");
  EXPECT_EQ(map.duplicates[1].key, "a");
  EXPECT_EQ(map.duplicates[2].object, "/a/0");  // escapes are decoded before comparing
  EXPECT_EQ(map.duplicates[2].key, "k");
}

}  // namespace
}  // namespace tarvo

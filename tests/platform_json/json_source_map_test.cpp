/*
 * Checks the positions the JSON reader reports: parse_json and parse_json_mapped must agree on
 * error texts, and the map beside a parsed value tells where a value ends and which keys an object
 * repeats. Expected columns are counted by hand in the literals, so an edit to a text moves its
 * numbers. The memory tests build big nested texts, parse them in a forked child and hold the
 * growth of its peak memory against a limit.
 */
#include "platform/json_source_map.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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
    auto mapped = parse_json_mapped(c.text);
    ASSERT_FALSE(mapped.ok()) << c.text;
    EXPECT_EQ(mapped.error(), c.error) << c.text;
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
      "    {\"role\": 5, \"a/b\": \"x\\\"y\", \"t\": true, \"z\": [1.5,2]}\n"
      "  ],\n"
      "  \"n\": -1.5e3\n"
      "}";
  auto parsed = parse_json_mapped(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const struct {
    const char* pointer;
    size_t line, column;
  } cases[] = {
      {"", 6, 1},
      {"/orgs", 4, 3},
      {"/orgs/0", 3, 55},
      {"/orgs/0/role", 3, 14},
      {"/orgs/0/a~1b", 3, 29},
      {"/orgs/0/t", 3, 40},
      {"/orgs/0/z/0", 3, 51},
      {"/orgs/0/z", 3, 54},
      {"/n", 5, 13},
  };
  for (const auto& c : cases) {
    const auto end = parsed->source.value_end(c.pointer);
    ASSERT_TRUE(end.has_value()) << c.pointer;
    EXPECT_EQ(end->line, c.line) << c.pointer;
    EXPECT_EQ(end->column, c.column) << c.pointer;
  }
  // An index past the end, a missing key, a step into a number and a pointer without its leading
  // slash have no position.
  for (const char* absent : {"/orgs/1", "/x", "/n/0", "orgs"}) EXPECT_FALSE(parsed->source.value_end(absent)) << absent;
  EXPECT_EQ(parsed->source.duplicate_count(), 0u);
}

TEST(JsonSourceMap, FindsKeysGivenTwiceInTheSameObjectOnly) {
  auto parsed = parse_json_mapped(R"({"a":{"k":1,"k":2},"b":{"k":1},"a":[{"\u006b":1,"k":2}]})");
  ASSERT_TRUE(parsed.ok());
  const JsonSourceMap& map = parsed->source;
  // Repeats are listed in reading order and placed at the closing quote of the later key: the
  // second "k" fills columns 13 to 15. The "k" under "b" is alone in its object.
  ASSERT_EQ(map.duplicate_count(), 3u);
  EXPECT_EQ(map.duplicate(0).object, "/a");
  EXPECT_EQ(map.duplicate(0).key, "k");
  EXPECT_EQ(map.duplicate(0).at.column, 15u);
  EXPECT_EQ(map.duplicate(1).object, "");
  EXPECT_EQ(map.duplicate(1).key, "a");
  EXPECT_EQ(map.duplicate(1).at.column, 34u);
  EXPECT_EQ(map.duplicate(2).object, "/a/0");  // escapes are decoded before comparing
  EXPECT_EQ(map.duplicate(2).key, "k");
  // The value keeps the later of two equal keys; so does the position.
  EXPECT_EQ(parsed->value, Json::parse(R"({"a":[{"k":2}],"b":{"k":1}})"));
  EXPECT_EQ(map.value_end("/a/0/k")->column, 53u);
}

TEST(JsonSourceMap, FirstDuplicateFieldLooksOnlyAtTheGivenPlaces) {
  const std::string text = R"({"list":[{"x":1,"x":2},{"id":1,"id":2}],"m":{"id":1,"id":2},"id":0,"id":1})";
  auto parsed = parse_json_mapped(text);
  ASSERT_TRUE(parsed.ok());
  const JsonSourceMap& map = parsed->source;
  const struct {
    std::initializer_list<RecordPlace> places;
    const char* object;  // nullptr: none found
    size_t column;
  } cases[] = {
      {{{"/list/*", {"id"}}}, "/list/1", 35},
      {{{"/list/*", {"x", "id"}}}, "/list/0", 19},
      {{{"/m", {"id"}}, {"", {"id"}}}, "/m", 56},
      {{{"", {"id"}}}, "", 71},
      {{{"/list", {"id"}}, {"/*", {"x"}}}, nullptr, 0},
      {{{"/*/*/*", {"id"}}}, nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto found = map.first_duplicate_field(c.places);
    if (!c.object) {
      EXPECT_FALSE(found.has_value()) << found->object;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.object;
    EXPECT_EQ(found->object, c.object);
    EXPECT_EQ(found->at.column, c.column) << c.object;
    EXPECT_EQ(duplicate_field_text(*found) + json_position_suffix(found->at),
              "duplicate field `" + found->key + "` at line 1 column " + std::to_string(c.column));
  }
}

// How far the peak memory of a child process grows while it runs `work`, in KiB.
long peak_growth_kib(const std::function<void()>& work) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Measured in a child because a peak never falls: in one process, an earlier and larger run
    // would hide a later one.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    work();
    ::getrusage(RUSAGE_SELF, &after);
    const long growth = after.ru_maxrss - before.ru_maxrss;
    ::_exit(::write(out[1], &growth, sizeof growth) == sizeof growth ? 0 : 1);
  }
  ::close(out[1]);
  long growth = -1;
  // With the parent's write end closed, this read meets end of file if work leaves through _exit
  // without a result; otherwise it would block for ever.
  if (::read(out[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

std::string nested_under_long_keys(size_t levels, size_t key_length, const std::string& inner) {
  const std::string key = "\"" + std::string(key_length, 'k') + "\":";
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{" + key;
  text += inner;
  text.append(levels, '}');
  return text;
}

std::string repeated(const std::string& item, size_t count, char open, char close) {
  std::string text(1, open);
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text + close;
}

TEST(JsonSourceMap, MemoryFollowsTheTextNotTheDepthOfItsKeys) {
  // Each value here sits 100 keys of 1,000 bytes deep: a map keyed by the
  // values' pointers would keep 100 KB per value.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"many values deep down", nested_under_long_keys(100, 1000, repeated("0", 4000, '[', ']'))},
      {"many repeated keys deep down", nested_under_long_keys(100, 1000, repeated("\"a\":0", 4000, '{', '}'))},
      {"many objects with a repeated key", nested_under_long_keys(100, 1000, repeated("{\"a\":0,\"a\":0}", 2000, '[', ']'))},
  };
  for (const auto& c : cases) {
    const long growth = peak_growth_kib([&] {
      auto parsed = parse_json_mapped(c.text);
      if (!parsed) ::_exit(2);
      if (parsed->source.first_duplicate_field({{"/*/*", {"a"}}})) ::_exit(3);
      if (!parsed->source.value_end("").has_value()) ::_exit(4);
    });
    ASSERT_GE(growth, 0) << c.name;
    // 4,000 pointers of 100,100 bytes would take about 400 MB, far above these 8 MiB.
    EXPECT_LT(growth, 8 * 1024) << c.name << ": " << c.text.size() << " bytes of text";
  }
  // The repeated keys are all found.
  auto parsed = parse_json_mapped(cases[1].text);
  ASSERT_TRUE(parsed.ok());
  // The first of 4,000 equal keys is no repeat. Each level of the pointer is a slash and 1,000
  // bytes.
  EXPECT_EQ(parsed->source.duplicate_count(), 3999u);
  EXPECT_EQ(parsed->source.duplicate(0).object.size(), 100u * 1001u);
}

TEST(JsonSourceMap, MapCostsAHandfulOfBytesPerValueBeyondTheValue) {
  // Built before the forks, so the text itself is in neither growth. Element i sits at column 2i +
  // 2, which puts the last one at 4,000,000 of 4,000,001 bytes.
  const std::string zeros = repeated("0", 2'000'000, '[', ']');
  const long plain = peak_growth_kib([&] {
    if (!parse_json(zeros)) ::_exit(2);
  });
  const long mapped = peak_growth_kib([&] {
    auto parsed = parse_json_mapped(zeros);
    if (!parsed || parsed->source.value_end("/1999999")->column != zeros.size() - 1) ::_exit(2);
  });
  ASSERT_GT(plain, 0);
  ASSERT_GT(mapped, 0);
  // A copy of the text and the positions, with room for a growing vector.
  const long allowance = static_cast<long>(zeros.size() + 2'000'000 * 24) / 1024;
  // Subtracting the plain run takes out the cost of the value itself. The allowance is 52,000,001
  // / 1024 = 50,781 KiB.
  EXPECT_LT(mapped - plain, allowance) << "plain " << plain << " KiB, mapped " << mapped << " KiB";
}

TEST(JsonReader, DepthIsBoundedWithoutAPrescan) {
  // The limit is met while reading: a fault before the deep bracket, or a
  // complete value before it, is what the reader reports.
  EXPECT_EQ(parse_json_mapped(std::string(129, '[')).error(), "recursion limit exceeded at line 1 column 129");
  // The missing comma is met at column 4, long before the 129th bracket, so the syntax error wins.
  EXPECT_EQ(parse_json_mapped("[1 " + std::string(200, '[')).error().rfind("syntax error while parsing array", 0), 0u);
  EXPECT_TRUE(parse_json_mapped(std::string(128, '[') + std::string(128, ']')).ok());
}

}  // namespace
}  // namespace tarvo

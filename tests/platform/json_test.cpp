/*
 * Checks the shared JSON helpers: the wording of type errors, the compact and pretty writers, the
 * string appender, the whole-text parser and the reader that hands out the elements of one list
 * member. Exact texts are compared throughout, because messages and output bytes are what callers
 * see. Where two helpers must agree, one serves as the reference for the other: the compact writer
 * for appended strings, and parse_json for the errors of the element reader.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo {
namespace {

// Scalars are quoted with their value, strings in double quotes and numbers and booleans in
// backticks; null, lists and objects are named by kind alone.
TEST(Json, DescribesValuesInTheReaderWording) {
  const struct {
    const char* json;
    const char* wanted;
    const char* error;
  } cases[] = {
      {"5", "a string", "invalid type: integer `5`, expected a string"},
      {"-3", "a string", "invalid type: integer `-3`, expected a string"},
      {"1.5", "a string", "invalid type: floating point `1.5`, expected a string"},
      {"null", "a string", "invalid type: null, expected a string"},
      {"\"true\"", "a boolean", "invalid type: string \"true\", expected a boolean"},
      {"true", "a string", "invalid type: boolean `true`, expected a string"},
      {"[1]", "a string", "invalid type: sequence, expected a string"},
      {"{}", "a string", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_type_error(Json::parse(c.json), c.wanted), c.error) << c.json;
  }
}

TEST(Json, WritersCompactAndPretty) {
  // Objects built in code keep the order of insertion, so zeta stays ahead of alpha in both
  // outputs. Sorting happens in parse_json, not in the writers.
  Json record = Json::object();
  record["zeta"] = "ñ";
  record["alpha"] = Json::array({1, 2});
  record["none"] = nullptr;
  EXPECT_EQ(to_compact_json(record), R"({"zeta":"ñ","alpha":[1,2],"none":null})");
  EXPECT_EQ(to_pretty_json(record), "{\n  \"zeta\": \"ñ\",\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"none\": null\n}");
  // Invalid UTF-8 inside a text must not abort a write.
  EXPECT_EQ(to_compact_json(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, AppendedStringsMatchTheCompactWriterByteForByte) {
  // Every ASCII byte (escapes, controls, DEL), at each offset within the
  // eight-byte steps of the fast path, and non-ASCII text valid and not.
  std::vector<std::string> texts = {"", "plain text longer than a word", "ñ y 漢字 y 😀", "a\xff", "\xc3",
                                    "sixteen bytes..\xed\xa0\x80",
                                    "escaped \"\\\n\x01 before a bad byte \xff", "ñ\"ñ\tñ\x1fñ"};
  for (int byte = 0; byte < 0x80; ++byte) {
    // Offsets 0, 3 and 7 fall at the start, middle and end of the first eight bytes, and 8 and 15
    // at the two ends of the second.
    for (size_t at : {0, 3, 7, 8, 15}) {
      // Seventeen bytes make two full steps of eight and one byte left over, so the code for the
      // remainder runs too.
      std::string text(17, 'x');
      text[at] = static_cast<char>(byte);
      texts.push_back(text);
    }
  }
  // Two thousand bytes that each double when escaped, so the output grows far beyond the length of
  // the input.
  texts.push_back(std::string(1000, '"') + std::string(1000, '\\') + "\x7f\x1f\x01");
  for (const auto& text : texts) {
    // Text already in the buffer must survive, since the function appends and does not replace.
    std::string out = "prefix";
    append_json_string(out, text);
    EXPECT_EQ(out, "prefix" + to_compact_json(Json(text))) << "text: " << to_compact_json(Json(text));
  }
}

// Sorting applies at each level: the inner object comes out as a, z just as the outer one comes
// out as a, b.
TEST(Json, ParseSortsObjectKeysAndReportsPositions) {
  auto parsed = parse_json(R"({"b": {"z": 1, "a": 2}, "a": 0})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(to_compact_json(*parsed), R"({"a":0,"b":{"a":2,"z":1}})");

  auto broken = parse_json("{\n  \"a\": x\n}");
  ASSERT_FALSE(broken.ok());
  // The stray x is on the second line. The column is left open, and the next check makes sure the
  // library's own exception prefix has been removed.
  EXPECT_NE(broken.error().find(" at line 2 column "), std::string::npos) << broken.error();
  EXPECT_EQ(broken.error().find("[json.exception"), std::string::npos);
}

// The column is that of the number's last character: in the first row 1e400 fills columns 6 to 10,
// so 10 is reported. The accepted row holds a large double and the outer limits of the 64-bit
// integers.
TEST(Json, ParseReportsNumbersOutOfRangeWithTheirPosition) {
  const struct {
    const char* text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {"{\"a\":1e400}", "number out of range at line 1 column 10"},
      {"[1,\n -1.5e999 ]", "number out of range at line 2 column 9"},
      {"[\"x\", 1e308, 18446744073709551615, -9223372036854775808]", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    if (!c.error) {
      EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
  }
}

// Opening a 129th level is the fault, and its column is that of the bracket which opens it. The
// row with 200000 levels must fail at that same place, without recursing any deeper.
TEST(Json, ParseRefusesNestingBeyondTheReaderLimit) {
  const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Each level adds five characters, so the 129th brace stands at column 128 * 5 + 1 = 641.
  const auto objects = [](size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "{\"a\":";
    return text + "1" + std::string(levels, '}');
  };
  // In the last row the object on the first line is level one, so the 128th bracket on the second
  // line is the one that goes too deep.
  const struct {
    const char* name;
    std::string text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {"128 levels", nested(128), nullptr},
      {"129 levels", nested(129), "recursion limit exceeded at line 1 column 129"},
      {"far deeper than any stack", nested(200000), "recursion limit exceeded at line 1 column 129"},
      {"objects count too", objects(129), "recursion limit exceeded at line 1 column 641"},
      {"brackets inside texts do not", "[\"" + std::string(300, '[') + "\\\"{\"]", nullptr},
      {"a fault before the limit comes first", "x" + std::string(300, '['), "syntax error while parsing value - invalid literal; last read: 'x' at line 1 column 1"},
      {"so does a value already complete", "[] " + std::string(300, '['), "trailing characters at line 1 column 4"},
      {"the position counts lines", "{\"a\":\n" + std::string(200, '['), "recursion limit exceeded at line 2 column 128"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(parsed.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(parsed) << c.name << ": " << parsed.error();
    }
  }
}

// What parse_json_elements handed out: each element's compact text, "|" where a member restarted.
Result<std::string> elements_of(std::string_view text, std::string_view name = "issues") {
  std::string seen;
  // The restart callback adds a mark but does not clear what was seen, so the result shows the
  // whole sequence of calls and not just the elements that count in the end.
  auto read = parse_json_elements(
      text, name, [&] { seen += '|'; }, [&](Json&& element) { seen += to_compact_json(element) + ' '; });
  // Passes the reader's message on unchanged, which lets the failure test compare it with that of
  // parse_json.
  if (!read) return read.take_error();
  return seen;
}

// A mark without elements means the member was found but gave none, as with an empty list or a
// value that is no list. An empty trace means no such member was met at the top level.
TEST(Json, ElementsOfAMemberComeOneByOneAsTheReaderBuildsThem) {
  const struct {
    const char* text;
    const char* seen;
  } cases[] = {
      {R"({"total":2,"issues":[{"b":1,"a":{"d":[2],"c":null}},"x",[],7],"startAt":0})",
       R"(|{"a":{"c":null,"d":[2]},"b":1} "x" [] 7 )"},
      {R"({"issues":[]})", "|"},
      {R"({"total":0})", ""},
      // The later of two members counts, as parse_json keeps it; one that is no array leaves none.
      {R"({"issues":[1,2],"x":0,"issues":[3]})", "|1 2 |3 "},
      {R"({"issues":[1,2],"issues":{"a":[4]}})", "|1 2 |"},
      // Only the top-level object's member: not one further down, nor in a list at the top.
      {R"({"fields":{"issues":[1]},"issues":[{"issues":[2]}]})", R"(|{"issues":[2]} )"},
      {R"([{"issues":[1]}])", ""},
      {R"("issues")", ""},
  };
  for (const auto& c : cases) {
    auto seen = elements_of(c.text);
    ASSERT_TRUE(seen) << c.text << ": " << seen.error();
    EXPECT_EQ(*seen, c.seen) << c.text;
  }
}

// Elements may already have been handed out when the fault is found, so a caller has to check the
// result before relying on them.
TEST(Json, ElementsOfAMemberFailAsTheWholeReaderFails) {
  // 127 levels here, plus the object and the list around them, make 129, one more than the limit.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::string texts[] = {
      "",
      R"({"issues":[{"a":1},{"a":)",
      R"({"issues":[{"a":1},{"a":x}]})",
      R"({"issues":[1e400]})",
      R"({"issues":[1]} [)",
      R"({"issues":[)" + deep + "]}",
      "{\"issues\":[\"\xff\"]}",
  };
  for (const auto& text : texts) {
    // The expected message comes from parse_json on the same text, so this test holds even if the
    // wording changes, as long as both change together.
    auto whole = parse_json(text);
    ASSERT_FALSE(whole) << text;
    auto seen = elements_of(text);
    ASSERT_FALSE(seen) << text;
    EXPECT_EQ(seen.error(), whole.error()) << text;
  }
  // At the limit (128 levels with the object and the list) it still reads.
  auto at_limit = elements_of(R"({"issues":[)" + std::string(126, '[') + std::string(126, ']') + "]}");
  // 126 levels plus the same two make exactly 128, which shows that the element reader counts the
  // enclosing levels as parse_json does.
  ASSERT_TRUE(at_limit) << at_limit.error();
}

}  // namespace
}  // namespace tarvo

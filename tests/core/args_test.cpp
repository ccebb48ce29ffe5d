/*
 * Checks how ArgReader turns the JSON arguments of a command call into typed values, and what
 * error text it leaves. Each test builds a CallArgs, mostly through args(), hands it to a reader
 * together with a command name, and then looks at failed() and error(). A reader keeps its first
 * failure, so each expected error gets a new reader. Pair, its field table and read_pair supply a
 * small record type for the record and list tests.
 */
#include <gtest/gtest.h>

#include "core/command.h"

namespace tarvo {
namespace {

struct Pair {
  std::string a;
  std::string b;
};

// The pointer parameter has no name and is never read; it only selects the overload for Pair. The
// table is a function-local static, built on the first call, so the returned reference stays valid
// for later callers.
const JsonFields<Pair>& json_fields_for(const Pair*) {
  static const JsonFields<Pair> fields("Pair", {
      json_field("a", &Pair::a),
      json_field("b", &Pair::b),
  });
  return fields;
}

Result<Pair> read_pair(const Json& value) { return json_fields_of<Pair>().read(value); }

const auto& kPairFields = json_fields_of<Pair>().names();

// A function that returns a value cannot use ASSERT_TRUE, so a parse failure is recorded with
// EXPECT_TRUE and the test runs on with empty arguments.
CallArgs args(const char* json) {
  auto parsed = parse_call_args(json);
  EXPECT_TRUE(parsed.ok()) << json;
  return parsed.ok() ? std::move(parsed).value() : CallArgs{};
}

TEST(ArgReader, FirstFailingKeyNamesTheCall) {
  // A null under a required key is a type error, not a missing key, while arguments that are no
  // object at all, such as [1, 2], count as lacking the key.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"slug": 5})", "invalid args `slug` for command `org_set_active`: invalid type: integer `5`, expected a string"},
      {R"({})", "invalid args `slug` for command `org_set_active`: command org_set_active missing required key slug"},
      {R"({"slug": null})", "invalid args `slug` for command `org_set_active`: invalid type: null, expected a string"},
      {R"([1, 2])", "invalid args `slug` for command `org_set_active`: command org_set_active missing required key slug"},
      {R"("text")", "invalid args `slug` for command `org_set_active`: command org_set_active missing required key slug"},
  };
  for (const auto& c : cases) {
    const CallArgs call = args(c.json);
    ArgReader reader("org_set_active", call);
    reader.text("slug");
    ASSERT_TRUE(reader.failed()) << c.json;
    EXPECT_EQ(reader.error().text, c.error);
  }
}

TEST(ArgReader, StopsAtTheFirstFailureAndReadsNothingAfter) {
  const CallArgs call = args(R"({"content": "x", "format": 7})");
  ArgReader reader("export_document", call);
  EXPECT_EQ(reader.text("content"), "x");
  reader.text("filePath");
  // On its own the 7 would fail as an integer where a string is expected, but the missing filePath
  // came first and its message must remain.
  reader.text("format");
  EXPECT_EQ(reader.error().text,
            "invalid args `filePath` for command `export_document`: command export_document missing required key filePath");
}

TEST(ArgReader, BooleanAndOptionalText) {
  const CallArgs call = args(R"({"value": "true", "jql": null, "other": 1})");
  ArgReader boolean("org_mark_requires_reauth", call);
  boolean.boolean("value");
  EXPECT_EQ(boolean.error().text,
            "invalid args `value` for command `org_mark_requires_reauth`: invalid type: string \"true\", expected a boolean");

  ArgReader optional("fetch_jira_issues", call);
  // For an optional key, null and absence both give nullopt without failing; a present value of
  // the wrong type, like the 1 below, still fails.
  EXPECT_EQ(optional.optional_text("jql"), std::nullopt);
  EXPECT_EQ(optional.optional_text("absent"), std::nullopt);
  EXPECT_FALSE(optional.failed());
  optional.optional_text("other");
  EXPECT_EQ(optional.error().text,
            "invalid args `other` for command `fetch_jira_issues`: invalid type: integer `1`, expected a string");
}

TEST(ArgReader, BytesPayloadIsRefusedForEveryKind) {
  // Built by hand rather than parsed from text. The value is null, yet even optional_text must
  // report the bytes payload instead of returning nullopt.
  const CallArgs call{Json(nullptr), true, nullptr};
  const std::string cause =
      "invalid args `slug` for command `org_get_token`: command org_get_token expected a value for key slug but the "
      "IPC call used a bytes payload";
  {
    ArgReader reader("org_get_token", call);
    reader.text("slug");
    EXPECT_EQ(reader.error().text, cause);
  }
  {
    ArgReader reader("org_get_token", call);
    reader.optional_text("slug");
    EXPECT_EQ(reader.error().text, cause);
  }
}

TEST(ArgReader, RecordsAndListsReadThroughTheirFieldTables) {
  const CallArgs good = args(R"({"pairs": [{"a": "1", "b": "2"}, {"a": "3", "b": "4", "extra": 0}]})");
  ArgReader reader("persist", good);
  const auto pairs = reader.record_list<Pair>("pairs", read_pair, kPairFields);
  ASSERT_FALSE(reader.failed());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].b, "4");

  const struct {
    const char* json;
    const char* cause;
  } cases[] = {
      {R"({"pairs": [{"a": "1", "b": "2"}, {"a": "3"}]})", "missing field `b`"},
      {R"({"pairs": {"a": "1"}})", "invalid type: map, expected a sequence"},
      {R"({"pairs": [5]})", "invalid type: integer `5`, expected struct Pair"},
  };
  for (const auto& c : cases) {
    const CallArgs call = args(c.json);
    ArgReader failing("persist", call);
    failing.record_list<Pair>("pairs", read_pair, kPairFields);
    EXPECT_EQ(failing.error().text, std::string("invalid args `pairs` for command `persist`: ") + c.cause);
  }
}

TEST(ArgReader, ARecordFieldGivenTwiceIsRefusedAsTheStoresRefuseIt) {
  // A repeat is refused even if both values agree, as with "b": "2" twice. Only the record's own
  // level counts: a repeated "a" inside the unknown key x is accepted.
  const struct {
    const char* json;
    const char* cause;  // "" when the call is accepted
  } cases[] = {
      {R"({"pair": {"a": "1", "a": "2", "b": "3"}})", "duplicate field `a`"},
      {R"({"pair": {"a": "1", "b": "2", "b": "2"}})", "duplicate field `b`"},
      {R"({"pairs": [{"a": "1", "b": "2"}, {"b": "3", "a": "4", "b": "5"}]})", "duplicate field `b`"},
      // Keys that name no field may repeat; so may the call's own keys and
      // keys of other arguments.
      {R"({"pair": {"a": "1", "b": "2", "x": 1, "x": 2}})", ""},
      {R"({"pairs": [{"a": "1", "b": "2", "x": {"a": 1, "a": 2}}]})", ""},
      {R"({"other": {"a": 1, "a": 2}, "pair": {"a": "1", "b": "2"}, "pairs": []})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const CallArgs call = args(c.json);
    ArgReader reader("persist", call);
    if (call.value.contains("pair")) reader.record<Pair>("pair", read_pair, kPairFields);
    if (call.value.contains("pairs")) reader.record_list<Pair>("pairs", read_pair, kPairFields);
    if (*c.cause) {
      ASSERT_TRUE(reader.failed());
      // Drops the prefix up to the first colon and space, so "invalid args `pair` for command
      // `persist`: duplicate field `a`" leaves "duplicate field `a`".
      EXPECT_EQ(reader.error().text.substr(reader.error().text.find(": ") + 2), c.cause);
    } else {
      EXPECT_FALSE(reader.failed());
    }
  }
}

}  // namespace
}  // namespace tarvo

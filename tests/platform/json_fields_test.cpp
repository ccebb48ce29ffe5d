/*
 * Builds small records, each with one table that ties its members to JSON keys, and checks what
 * the table does in both directions. A table writes a record to a JSON value or straight to text,
 * reads one back from a parsed value, and refuses a text that gives a named key twice. Each
 * json_fields_for overload holds the table for one record type, and a record nested in another is
 * handled through its own table. Read faults are compared word for word, some with the path to the
 * value at fault, so the order in which members are checked is part of what is tested.
 */
#include "platform/json_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

// Serves as list element, optional member and flattened member in the records below, so a change
// to its keys changes the expected texts of several tests.
struct Step {
  std::string name;
  // Full 64-bit width, so UINT64_MAX can show that values above the signed range survive writing
  // and reading.
  uint64_t took = 0;
};

// Covers the four common field kinds: required, optional, list of records and flag.
struct Plan {
  std::string title;
  // Sixteen bits wide, so 70000 is a well-formed integer that still has to be refused as out of
  // range.
  std::optional<uint16_t> port;
  std::vector<Step> steps;
  bool urgent = false;
  std::optional<Step> next;
};

// The pointer parameter has no name and is never read; its type alone selects the overload, so a
// null pointer will do as the argument.
const JsonFields<Step>& json_fields_for(const Step*) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const JsonFields<Step> fields("Step", {
      json_field("name", &Step::name),
      json_field("took", &Step::took),
  });
  return fields;
}

// Not alphabetical on purpose: the table's order is the written order.
const JsonFields<Plan>& json_fields_for(const Plan*) {
  // A plain field must be present when read. An optional field or a flag may be missing, and is
  // left out of the output when it is empty or false.
  static const JsonFields<Plan> fields("Plan", {
      json_field("title", &Plan::title),
      json_optional_field("port", &Plan::port),
      json_field("steps", &Plan::steps),
      json_flag_field("urgent", &Plan::urgent),
      json_optional_field("next", &Plan::next),
  });
  return fields;
}

// Spells out the overload choice once for the Plan tests; the later records go through
// json_fields_of instead.
const JsonFields<Plan>& plan_fields() { return json_fields_for(static_cast<const Plan*>(nullptr)); }

// The expected texts are exact, so they pin the member order as well as the values.
TEST(JsonFields, WritesInTableOrderAndLeavesOutWhatIsAbsent) {
  // A took of 0 is still written: plain fields are not dropped for holding a zero, unlike a false
  // flag.
  Plan full{"ship", 8080, {{"build", 12}, {"test", 0}}, true, Step{"deploy", 3}};
  EXPECT_EQ(to_compact_json(plan_fields().write(full)),
            R"({"title":"ship","port":8080,"steps":[{"name":"build","took":12},{"name":"test","took":0}],)"
            R"("urgent":true,"next":{"name":"deploy","took":3}})");

  // The empty list still appears as [] because steps is a plain field, while port, urgent and next
  // vanish without leaving a null.
  Plan bare{"idle", std::nullopt, {}, false, std::nullopt};
  EXPECT_EQ(to_compact_json(plan_fields().write(bare)), R"({"title":"idle","steps":[]})");
}

// Goes through the JSON value rather than text, so a failure here lies in the field table and not
// in the parser.
TEST(JsonFields, ReadsBackWhatItWrites) {
  // The largest value of each integer width, which would come back changed if it passed through a
  // narrower or signed type.
  Plan full{"ship", 65535, {{"build", UINT64_MAX}}, true, Step{"deploy", 3}};
  auto read = plan_fields().read(plan_fields().write(full));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->title, "ship");
  EXPECT_EQ(read->port, 65535);
  // Stops the test here if the size is wrong, since the next line indexes the list.
  ASSERT_EQ(read->steps.size(), 1u);
  EXPECT_EQ(read->steps[0].took, UINT64_MAX);
  EXPECT_TRUE(read->urgent);
  ASSERT_TRUE(read->next);
  EXPECT_EQ(read->next->name, "deploy");

  // Null and absent read alike for optional members and flags; unknown keys are ignored.
  auto sparse = plan_fields().read(Json::parse(R"({"steps":[],"title":"t","port":null,"urgent":null,"extra":1})"));
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_EQ(sparse->port, std::nullopt);
  EXPECT_FALSE(sparse->urgent);
  EXPECT_EQ(sparse->next.has_value(), false);
}

// Each row pairs a faulty text with the exact message and a JSON pointer to the fault. A missing
// field is placed at the object that lacks it: a second step without took gives /steps/1 in form,
// and the lone step in the table gives /steps/0. A value that is present but wrong is placed at
// itself, as in /steps/1/took.
TEST(JsonFields, ReadErrorsAreWordedAsTheArgumentReadersAndPlaced) {
  const struct {
    const char* json;
    const char* error;
    const char* at;  // pointer of the value at fault
  } cases[] = {
      {"5", "invalid type: integer `5`, expected struct Plan", ""},
      {"[]", "invalid type: sequence, expected struct Plan", ""},
      {R"({"steps":[]})", "missing field `title`", ""},
      {R"({"title":7,"steps":[]})", "invalid type: integer `7`, expected a string", "/title"},
      // Fields are checked in table order, whatever order the text has.
      {R"({"steps":5,"title":7})", "invalid type: integer `7`, expected a string", "/title"},
      {R"({"title":"t"})", "missing field `steps`", ""},
      {R"({"title":"t","port":70000,"steps":[]})", "invalid value: integer `70000`, expected u16", "/port"},
      {R"({"title":"t","port":-1,"steps":[]})", "invalid value: integer `-1`, expected u16", "/port"},
      {R"({"title":"t","port":"80","steps":[]})", "invalid type: string \"80\", expected u16", "/port"},
      {R"({"title":"t","port":1.5,"steps":[]})", "invalid type: floating point `1.5`, expected u16", "/port"},
      {R"({"title":"t","steps":{}})", "invalid type: map, expected a sequence", "/steps"},
      {R"({"title":"t","steps":[{"name":"a","took":1},{"name":"b","took":-2}]})",
       "invalid value: integer `-2`, expected u64", "/steps/1/took"},
      {R"({"title":"t","steps":[{"name":"a"}]})", "missing field `took`", "/steps/0"},
      {R"({"title":"t","steps":[],"urgent":"yes"})", "invalid type: string \"yes\", expected a boolean", "/urgent"},
      {R"({"title":"t","steps":[],"next":true})", "invalid type: boolean `true`, expected struct Step", "/next"},
  };
  for (const auto& c : cases) {
    // Starts as a text no pointer can equal, so the rows that expect an empty pointer prove the
    // reader set it for a fault at the root.
    std::string at = "unset";
    auto read = plan_fields().read(Json::parse(c.json), &at);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
    EXPECT_EQ(at, c.at) << c.json;
  }
}

// This needs parse, which sees the text: once an object has been built as a value, the earlier of
// two equal keys is already gone and read could not notice it.
TEST(JsonFields, ParseRefusesAFieldGivenTwice) {
  auto twice = plan_fields().parse(R"({"title":"a","steps":[],"title":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `title`");

  // Keys the record does not name may repeat; the later one counts.
  auto unknown = plan_fields().parse(R"({"title":"a","x":1,"steps":[],"x":2})");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->title, "a");

  // A plain syntax error must also come back as a failed result; its wording is left open here.
  auto broken = plan_fields().parse(R"({"title":)");
  EXPECT_FALSE(broken);
}

// Holds one member for each way of treating absence: id is required, email is written as null when
// empty, and connected falls back to its default.
struct Account {
  std::string id;
  std::optional<std::string> email;
  // The default is true so that a missing key can be told apart from a bool that was merely
  // zeroed.
  bool connected = true;
};

// Read member by member, as the account files and arguments are.
const JsonFields<Account>& json_fields_for(const Account*) {
  // The last argument makes read walk the members of the object instead of the rows of this table,
  // which changes the fault reported when there are several. Writing still follows the table.
  static const JsonFields<Account> fields("Account",
                                          {
                                              json_field("id", &Account::id),
                                              json_nullable_field("email", &Account::email),
                                              json_defaulted_field("connected", &Account::connected),
                                          },
                                          JsonReadOrder::members);
  return fields;
}

// The members of step appear beside note in the same object, with no "step" key around them.
struct Detail {
  Step step;
  std::optional<std::string> note;
};

const JsonFields<Detail>& json_fields_for(const Detail*) {
  // The flattened field takes no key of its own; it contributes the keys of the Step table at this
  // place in the order.
  static const JsonFields<Detail> fields("Detail", {
      json_flattened_field(&Detail::step),
      json_optional_field("note", &Detail::note),
  });
  return fields;
}

TEST(JsonFields, NullableDefaultedAndFlattenedMembers) {
  // Both empty email and false connected are written, where an optional field and a flag would
  // have been left out.
  EXPECT_EQ(to_compact_json(json_fields_of<Account>().write({"a", std::nullopt, false})),
            R"({"id":"a","email":null,"connected":false})");
  // With connected missing, the member keeps the true from its declaration. A null there is an
  // error instead, as the read order test shows.
  auto defaulted = json_fields_of<Account>().read(Json::parse(R"({"id":"a","email":null})"));
  ASSERT_TRUE(defaulted) << defaulted.error();
  EXPECT_TRUE(defaulted->connected);
  EXPECT_EQ(defaulted->email, std::nullopt);

  EXPECT_EQ(to_compact_json(json_fields_of<Detail>().write({{"build", 4}, "slow"})),
            R"({"name":"build","took":4,"note":"slow"})");
  // The keys are given in the reverse of table order, which must not matter for a flattened record
  // either.
  auto detail = json_fields_of<Detail>().read(Json::parse(R"({"took":4,"name":"build"})"));
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->step.took, 4u);
  // The inner names stand where the flattened field stands in the table, so they come before note.
  EXPECT_EQ(json_fields_of<Detail>().names(), (std::vector<std::string_view>{"name", "took", "note"}));
  // The flattened record's fields are the outer record's for the duplicate check.
  EXPECT_EQ(json_fields_of<Detail>().parse(R"({"name":"a","took":1,"name":"b"})").error(),
            "duplicate field `name`");
}

// Several of these texts have two faults, and the expected message tells which one the reader met
// first.
TEST(JsonFields, ReadOrderDecidesWhichFaultIsReported) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      // A bad member anywhere wins over a missing field, which is only looked for at the end.
      {R"({"email":5})", "invalid type: integer `5`, expected a string"},
      {R"({"connected":null})", "invalid type: null, expected a boolean"},
      {R"({"email":"e"})", "missing field `id`"},
      // Members come in the parsed value's order (keys ascending), not the table's.
      {R"({"id":1,"connected":"no"})", "invalid type: string \"no\", expected a boolean"},
  };
  for (const auto& c : cases) {
    // parse_json sorts the keys, whereas Json::parse keeps them as written. The last row depends
    // on this: sorted, connected comes before id, so the message is about "no" and not about the
    // integer 1.
    auto parsed = parse_json(c.json);
    ASSERT_TRUE(parsed) << c.json;
    auto read = json_fields_of<Account>().read(*parsed);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
  // The same object read in table order reports the missing field first.
  auto by_fields = plan_fields().read(Json::parse(R"({"steps":5})"));
  // steps holds a number, which is also wrong, but title comes first in the table and its absence
  // ends the read.
  EXPECT_EQ(by_fields.error(), "missing field `title`");
}

// Process ids, exit codes and open-shaped members, as the session and
// catalogue answers carry them.
struct ToolRun {
  // Unsigned 32 bits: 4294967295 is accepted, while 4294967296 and -1 are refused.
  uint32_t pid = 0;
  // Signed, so that negative codes down to INT32_MIN are kept; empty is written as null rather
  // than left out.
  std::optional<int32_t> exit_code;
  // Takes JSON of any shape unchanged. A default-constructed one is null.
  Json config;
};

const JsonFields<ToolRun>& json_fields_for(const ToolRun*) {
  // config is a plain field, so its key must be there even though its value may be of any type.
  static const JsonFields<ToolRun> fields("ToolRun", {
      json_field("pid", &ToolRun::pid),
      json_nullable_field("exit_code", &ToolRun::exit_code),
      json_field("config", &ToolRun::config),
  });
  return fields;
}

// Checks both edges of each integer width, first by a round trip at the limits and then by values
// one step beyond them.
TEST(JsonFields, WidthsSignsAndOpenMembers) {
  // Json::parse keeps z before b, so the expected text also shows that an open member is written
  // without its keys being sorted.
  const ToolRun run{UINT32_MAX, INT32_MIN, Json::parse(R"({"z":[1,{"a":null}],"b":"x"})")};
  const std::string text = to_compact_json(json_write(run));
  EXPECT_EQ(text, R"({"pid":4294967295,"exit_code":-2147483648,"config":{"z":[1,{"a":null}],"b":"x"}})");
  auto back = json_fields_of<ToolRun>().read(Json::parse(text));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->pid, UINT32_MAX);
  EXPECT_EQ(back->exit_code, INT32_MIN);
  EXPECT_EQ(to_compact_json(back->config), R"({"z":[1,{"a":null}],"b":"x"})");
  // A default record still writes all three keys, two of them as null.
  EXPECT_EQ(to_compact_json(json_write(ToolRun{})), R"({"pid":0,"exit_code":null,"config":null})");

  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"pid":4294967296,"config":1})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"pid":-1,"config":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"pid":1,"exit_code":2147483648,"config":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"pid":1,"exit_code":-2147483649,"config":1})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"pid":1,"exit_code":"0","config":1})", "invalid type: string \"0\", expected i32"},
      {R"({"pid":1})", "missing field `config`"},
  };
  // The last row lacks exit_code as well as config, yet config is the one reported: a nullable
  // field may be absent when read.
  for (const auto& c : cases) {
    auto read = json_fields_of<ToolRun>().read(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

// Uses the codec directly, without a record around it, so there is no key to leave out and an
// empty optional has to become null.
TEST(JsonFields, AnOptionalAnswerIsItsValueOrNull) {
  EXPECT_EQ(to_compact_json(json_write(std::optional<std::string>("acme"))), R"("acme")");
  EXPECT_EQ(to_compact_json(json_write(std::optional<std::string>())), "null");
  // Filled beforehand, because reading null has to clear an old value and not just leave the
  // target alone.
  std::optional<std::string> read = "stale";
  std::string at;
  ASSERT_TRUE(JsonCodec<std::optional<std::string>>::read(Json(nullptr), read, at));
  EXPECT_EQ(read, std::nullopt);
  // The wording is that of the inner type; being optional adds nothing to the message.
  EXPECT_EQ(JsonCodec<std::optional<std::string>>::read(Json(3), read, at).error(),
            "invalid type: integer `3`, expected a string");
}

// Members that may all be absent: the text writer's commas must still come out right.
struct Sparse {
  std::optional<std::string> first;
  bool flag = false;
  std::optional<Detail> inner;
};

// No field here is required, so any of them may be the first one written, and the object may be
// empty.
const JsonFields<Sparse>& json_fields_for(const Sparse*) {
  static const JsonFields<Sparse> fields("Sparse", {
      json_optional_field("first", &Sparse::first),
      json_flag_field("flag", &Sparse::flag),
      json_optional_field("inner", &Sparse::inner),
  });
  return fields;
}

// A value type whose codec has no text writer of its own.
struct Celsius {
  // Wrapped in a struct so that it can have its own codec, apart from the one for int32_t.
  int32_t degrees = 0;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed around it. It must also come before the Reading table, which is the first
// use that would instantiate the codec.
template <>
struct JsonCodec<Celsius> {
  // Writes a two-element list, so 21 becomes [21,"C"].
  static Json write(const Celsius& value) { return Json::array({value.degrees, "C"}); }
  static Status read(const Json&, Celsius&, std::string&) { return {}; }
};

namespace {

// Uses the custom codec both as a direct member and as a list element, the two places where the
// text writer must fall back on the value writer.
struct Reading {
  Celsius at;
  std::vector<Celsius> history;
};

const JsonFields<Reading>& json_fields_for(const Reading*) {
  static const JsonFields<Reading> fields("Reading", {
      json_field("at", &Reading::at),
      json_field("history", &Reading::history),
  });
  return fields;
}

// The text writer must give the very bytes of the value writer, for every kind of field.
template <class V>
void expect_same_text(const V& value, const char* expected) {
  // The value route is the reference: the text writer is compared with it first, and a fixed
  // expectation then guards against both being wrong in the same way.
  const std::string through_value = to_compact_json(json_write(value));
  EXPECT_EQ(json_text(value), through_value);
  // Null means that just the agreement of the two writers is checked.
  if (expected) {
    EXPECT_EQ(through_value, expected);
  }
}

// The rows vary which members are absent, so a comma can go wrong at the start, in the middle or
// at the end of an object.
TEST(JsonFields, TextWriterGivesTheValueWritersBytes) {
  expect_same_text(Plan{"ship", 8080, {{"build", 12}, {"test", 0}}, true, Step{"deploy", UINT64_MAX}},
                   R"({"title":"ship","port":8080,"steps":[{"name":"build","took":12},{"name":"test","took":0}],)"
                   R"("urgent":true,"next":{"name":"deploy","took":18446744073709551615}})");
  expect_same_text(Plan{"idle", std::nullopt, {}, false, std::nullopt}, R"({"title":"idle","steps":[]})");
  expect_same_text(Account{"a", std::nullopt, false}, R"({"id":"a","email":null,"connected":false})");
  expect_same_text(Account{"a", "e@x", true}, R"({"id":"a","email":"e@x","connected":true})");
  expect_same_text(Detail{{"build", 4}, "slow"}, R"({"name":"build","took":4,"note":"slow"})");
  expect_same_text(Sparse{}, "{}");
  // The two members before inner are left out, so inner must be written without a leading comma.
  expect_same_text(Sparse{std::nullopt, false, Detail{{"x", 1}, std::nullopt}}, R"({"inner":{"name":"x","took":1}})");
  expect_same_text(Sparse{std::nullopt, true, std::nullopt}, R"({"flag":true})");
  expect_same_text(ToolRun{UINT32_MAX, INT32_MIN, Json::parse(R"({"z":[1,{"a":null}],"b":"x"})")},
                   R"({"pid":4294967295,"exit_code":-2147483648,"config":{"z":[1,{"a":null}],"b":"x"}})");
  expect_same_text(ToolRun{}, R"({"pid":0,"exit_code":null,"config":null})");
  expect_same_text(Reading{{21}, {{-3}, {0}}}, R"({"at":[21,"C"],"history":[[-3,"C"],[0,"C"]]})");
  // Escapes and text beyond ASCII; bytes that are not UTF-8 are replaced as the value writer replaces them.
  expect_same_text(std::vector<Step>{{"a\"b\\c\n\t\x01 ó → 😀", 0}},
                   "[{\"name\":\"a\\\"b\\\\c\\n\\t\\u0001 ó → 😀\",\"took\":0}]");
  // Covers a byte that is never valid, a lead byte followed by a space, and a three-byte sequence
  // cut off by the end of the string.
  expect_same_text(std::vector<Step>{{"bad \xff\xc3 end", 1}, {"cut \xe2\x86", 2}}, nullptr);
  expect_same_text(std::optional<std::string>(), "null");
  expect_same_text(std::vector<std::string>{}, "[]");
}

}  // namespace
}  // namespace tarvo

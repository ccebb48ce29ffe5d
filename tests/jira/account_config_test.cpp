/*
 * Pins how one Jira account record is read from JSON and written back, through the field table
 * that json_fields_of gives for JiraAccountConfig. The read test compares whole error texts, so
 * both the wording and the choice of which fault is reported first are fixed. The write test sends
 * records through reading and writing and compares the compact text, which fixes member order,
 * defaults and the treatment of absent values.
 */
#include <gtest/gtest.h>

#include "jira/account_config.h"

namespace tarvo {
namespace {

// One input text with the error its reading must give.
struct ReadCase {
  const char* json;
  const char* error;  // nullptr: the record reads
};

TEST(JiraAccountConfig, ReadsRecordsAndNamesTheFirstFault) {
  // Where several members are missing, the expected error names the first in the order id,
  // jira_url, auth_type. A null is fine for the optional texts but not for `connected`, which may
  // be left out altogether.
  const ReadCase cases[] = {
      {R"({"id":"a","jira_url":"https://x","auth_type":"pat"})", nullptr},
      {R"({"id":"a","jira_url":"u","auth_type":"pat","email":null,"display_name":null,"other":[1]})", nullptr},
      {R"({"jira_url":"u","auth_type":"pat"})", "missing field `id`"},
      {R"({"auth_type":"pat"})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `jira_url`"},
      {R"({"id":"a","jira_url":"u"})", "missing field `auth_type`"},
      // A member of the wrong kind is met while reading, before the missing ones are looked for.
      {R"({"jira_url":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","jira_url":"u","auth_type":"pat","connected":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"a","jira_url":"u","auth_type":"pat","connected":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"a","jira_url":"u","auth_type":"pat","email":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"a","jira_url":"u","auth_type":"pat","display_name":{}})", "invalid type: map, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected struct JiraAccountConfig"},
      {R"(null)", "invalid type: null, expected struct JiraAccountConfig"},
      {R"(12)", "invalid type: integer `12`, expected struct JiraAccountConfig"},
      {R"(false)", "invalid type: boolean `false`, expected struct JiraAccountConfig"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.json);
    // Every input is valid JSON, so a refusal further down comes from the record reader and not
    // from the parser.
    ASSERT_TRUE(parsed) << c.json;
    auto account = json_fields_of<JiraAccountConfig>().read(*parsed);
    if (c.error) {
      ASSERT_FALSE(account) << c.json;
      EXPECT_EQ(account.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(account) << c.json << ": " << account.error();
    }
  }
}

TEST(JiraAccountConfig, WritesFieldsInOrderLeavingOutAbsentOptionals) {
  struct WriteCase {
    const char* in;
    const char* out;
  };
  // The first input has its members in reverse, so the output order cannot come from the input. In
  // the second, the null e-mail disappears and the missing `connected` is written as false.
  const WriteCase cases[] = {
      {R"({"connected":true,"display_name":"Ana","email":"a@x","auth_type":"api-token","jira_url":"u","id":"1"})",
       R"({"id":"1","jira_url":"u","auth_type":"api-token","email":"a@x","display_name":"Ana","connected":true})"},
      {R"({"id":"1","jira_url":"u","auth_type":"pat","email":null})",
       R"({"id":"1","jira_url":"u","auth_type":"pat","connected":false})"},
      // An empty e-mail is a value, not an absence.
      {R"({"id":"","jira_url":"","auth_type":"","email":""})",
       R"({"id":"","jira_url":"","auth_type":"","email":"","connected":false})"},
  };
  for (const auto& c : cases) {
    // The parse result is used unchecked, so each `in` has to be valid JSON.
    auto account = json_fields_of<JiraAccountConfig>().read(*parse_json(c.in));
    ASSERT_TRUE(account) << c.in;
    EXPECT_EQ(to_compact_json(json_write(*account)), c.out);
  }
}

}  // namespace
}  // namespace tarvo

// The exact text of the Jira answers and of the accounts file where the other
// tests look at single members: every optional member present, in order.
#include <gtest/gtest.h>

#include "jira/accounts_file.h"
#include "jira/connection_check.h"
#include "jira/issue_records.h"

namespace tarvo {
namespace {

// The values are given by position, so they depend on the order in which JiraIssue declares its
// members. Most texts differ from one another, so that swapped members would show in the output.
JiraIssue full_issue() {
  return {"P-1", "S",    "Open", "new", "High", "Bug", "Proj", "P", "Ana", "2026-12-01", "D",
          {"a"}, "S2"};
}

TEST(JiraAnswerShapes, DetailKeepsTheIssueMembersFirst) {
  // After the issue come reporter, epic and the comments, in the order the expected text has them.
  const JiraIssueDetail detail{full_issue(), "Luis", "P-9", {{"1", "Ana", "hola", "2026-12-02"}}};
  EXPECT_EQ(to_compact_json(json_write(detail)),
            R"({"key":"P-1","summary":"S","status":"Open","status_category":"new","priority":"High",)"
            R"("issue_type":"Bug","project":"Proj","project_key":"P","assignee":"Ana","updated":"2026-12-01",)"
            R"("description":"D","labels":["a"],"sprint":"S2","reporter":"Luis","epic":"P-9",)"
            R"("comments":[{"id":"1","author":"Ana","body":"hola","created":"2026-12-02"}]})");
}

TEST(JiraAnswerShapes, PageAndConnectionCheck) {
  // Only the key is set. Plain texts are still written as "" and labels as [], while description,
  // assignee and sprint, being absent, are left out.
  JiraIssue bare;
  bare.key = "P-2";
  EXPECT_EQ(to_compact_json(json_write(JiraIssuesPage{{bare}, "epoch:5"})),
            R"({"issues":[{"key":"P-2","summary":"","status":"","status_category":"","priority":"",)"
            R"("issue_type":"","project":"","project_key":"","updated":"","labels":[]}],"fetched_at":"epoch:5"})");
  // Here an absent value is written as null instead of being left out, so the two kinds of answer
  // must not share one rule.
  EXPECT_EQ(to_compact_json(json_write(JiraConnectionCheck{true, "Ana", std::nullopt})),
            R"({"ok":true,"display_name":"Ana","error":null})");
}

// The page written one issue at a time is the page record's own text, and a
// restart (a later `issues` member) forgets what came before it.
TEST(JiraAnswerShapes, PageTextWrittenIssueByIssue) {
  JiraIssue first;
  first.key = "P-1";
  // An accented letter in UTF-8, quotes and a newline, so that both ways of writing have to escape
  // alike.
  first.summary = "caf\xc3\xa9 \"quoted\"\n";
  first.assignee = "Ana";
  first.labels = {"a", "b"};
  JiraIssue second;
  second.key = "P-2";
  second.sprint = "S2";
  // No issue, one, and three: the empty list, the list without a comma and the list with several.
  const std::vector<std::vector<JiraIssue>> pages{{}, {first}, {first, second, first}};
  for (const auto& issues : pages) {
    JiraIssuesPageText text;
    // The issue added before restart() must leave no trace, not even a comma. This matters most
    // for the empty page.
    text.add(second);
    text.restart();
    for (const auto& issue : issues) text.add(issue);
    EXPECT_EQ(std::move(text).finish("epoch:7"), json_text(JiraIssuesPage{issues, "epoch:7"})) << issues.size();
  }
}

TEST(JiraAnswerShapes, AccountsFileText) {
  // One account with both optional texts and one with neither, so the text shows them written and
  // left out.
  const std::vector<JiraAccountConfig> accounts{
      {"a", "https://a.example", "api-token", "ana@example.com", "Ana", true},
      {"b", "https://b.example", "pat", std::nullopt, std::nullopt, false},
  };
  EXPECT_EQ(render_jira_accounts_text(accounts),
            "{\n  \"accounts\": [\n    {\n      \"id\": \"a\",\n      \"jira_url\": \"https://a.example\",\n"
            "      \"auth_type\": \"api-token\",\n      \"email\": \"ana@example.com\",\n"
            "      \"display_name\": \"Ana\",\n      \"connected\": true\n    },\n    {\n      \"id\": \"b\",\n"
            "      \"jira_url\": \"https://b.example\",\n      \"auth_type\": \"pat\",\n      \"connected\": false\n"
            "    }\n  ]\n}");
  // Reading the rendered text back shows that the writer's output is accepted by the reader, with
  // absent texts still absent.
  auto read = parse_jira_accounts_text(render_jira_accounts_text(accounts));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].email, "ana@example.com");
  EXPECT_TRUE((*read)[0].connected);
  EXPECT_EQ((*read)[1].display_name, std::nullopt);
}

}  // namespace
}  // namespace tarvo

/*
 * Checks how Jira's REST JSON is mapped to the app's flat records for issues, issue details,
 * comments and transitions. Inputs are raw JSON texts, parsed by a small helper and handed to the
 * mapping functions. Most results are written back as compact JSON and compared as text, which
 * pins values, member order and the leaving out of absent members together. The tables lean on odd
 * input, because the mappings have no error result and must answer missing or mistyped members
 * with a fallback.
 */
#include <gtest/gtest.h>

#include "jira/action_records.h"
#include "jira/issue_records.h"

namespace tarvo {
namespace {

// A text that does not parse marks the test as failed but does not stop it. The default Json
// returned then keeps the caller from reading an empty result.
Json json(const char* text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

// Goes through the record and back to text, so one string comparison covers every member, its
// order and its absence.
std::string issue_text(const char* jira_issue) { return to_compact_json(json_write(jira_issue_from_json(json(jira_issue)))); }

TEST(JiraIssueMapping, FlattensTheIssueAndTakesFallbacks) {
  struct Case {
    const char* name;
    const char* jira;
    const char* record;
  };
  // Each member falls back by itself: in the row of nulls the status name "Open" is kept although
  // its category key is a number, which becomes "new". Priority falls back to "Medium" and the
  // issue type to "Task". Assignee, description and sprint have no fallback text and are left out
  // of the record. A description given as an object counts as absent, and labels that are not
  // texts are dropped while the others keep their order.
  const Case cases[] = {
      {"a full issue",
       R"({"key":"P-1","fields":{"summary":"S","status":{"name":"In Progress","statusCategory":{"key":"indeterminate"}},
           "priority":{"name":"High"},"issuetype":{"name":"Bug"},"project":{"name":"Proj","key":"P"},
           "assignee":{"displayName":"Ana"},"updated":"2026-12-01T09:30:12.000+0100","description":"D",
           "labels":["a","b"],"customfield_10020":[{"name":"S1"},{"name":"S2"}]}})",
       R"({"key":"P-1","summary":"S","status":"In Progress","status_category":"indeterminate","priority":"High","issue_type":"Bug","project":"Proj","project_key":"P","assignee":"Ana","updated":"2026-12-01T09:30:12.000+0100","description":"D","labels":["a","b"],"sprint":"S2"})"},
      {"not an object", R"(7)",
       R"({"key":"","summary":"","status":"","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":[]})"},
      {"no fields", R"({"key":"P-2"})",
       R"({"key":"P-2","summary":"","status":"","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":[]})"},
      {"nulls and other kinds",
       R"({"key":5,"fields":{"summary":null,"status":{"name":"Open","statusCategory":{"key":2}},"priority":null,
           "issuetype":"Bug","project":[],"assignee":null,"updated":1,"description":null,"labels":"x",
           "customfield_10020":[]}})",
       R"({"key":"","summary":"","status":"Open","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":[]})"},
      {"an ADF description and mixed labels",
       R"({"key":"P-3","fields":{"description":{"type":"doc","version":1,"content":[]},"labels":["a",1,null,"b"]}})",
       R"({"key":"P-3","summary":"","status":"","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":["a","b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(issue_text(c.jira), c.record) << c.name;
}

TEST(JiraIssueMapping, SprintIsTheNameOfTheLastEntryOnly) {
  struct Case {
    const char* sprints;
    std::optional<std::string> sprint;
  };
  // The search does not go back to an earlier entry: a last entry of {"id":2} gives no sprint even
  // though "First" stands before it. A last entry that is plain text, or whose name is a number,
  // gives none either.
  const Case cases[] = {
      {R"([{"id":1},{"name":"Last"}])", "Last"},
      {R"([{"name":"First"},{"id":2}])", std::nullopt},
      {R"(["com.atlassian.greenhopper.service.sprint.Sprint@1[id=1,name=S]"])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"name":"not a list"})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([{"name":7}])", std::nullopt},
  };
  for (const auto& c : cases) {
    // The nested braces build an object within an object, {"fields":{"customfield_10020":...}},
    // with the row's parsed value inside.
    const Json issue = {{"fields", {{"customfield_10020", json(c.sprints)}}}};
    EXPECT_EQ(jira_issue_from_json(issue).sprint, c.sprint) << c.sprints;
  }
}

TEST(JiraIssueMapping, DetailAddsReporterEpicAndTheLastFiveComments) {
  std::string comments;
  // Seven comments with ids 1 to 7 are two more than the mapping keeps, so the kept ones must be 3
  // to 7, still in their given order.
  for (int i = 1; i <= 7; ++i) {
    if (i > 1) comments += ",";
    comments += R"({"id":")" + std::to_string(i) + R"(","author":{"displayName":"U)" + std::to_string(i) +
                R"("},"body":"B","created":"C"})";
  }
  const std::string issue = R"({"key":"P-1","fields":{"reporter":{"displayName":"Luis"},"customfield_10014":"P-9",
      "comment":{"comments":[)" + comments + R"(],"total":7}}})";
  const auto detail = jira_issue_detail_from_json(json(issue.c_str()));
  EXPECT_EQ(detail.reporter, "Luis");
  EXPECT_EQ(detail.epic, "P-9");
  // This has to stop the test on a wrong count, since front() and back() below need a list that is
  // not empty.
  ASSERT_EQ(detail.comments.size(), 5u);
  EXPECT_EQ(detail.comments.front().id, "3");
  EXPECT_EQ(detail.comments.back().id, "7");
  EXPECT_EQ(detail.comments.back().author, "U7");

  // An epic given as an object and a comment list given as text are both treated as missing. The
  // epic and the reporter are then left out, while comments is still written as an empty list.
  const std::string text = to_compact_json(json_write(jira_issue_detail_from_json(
      json(R"({"key":"P-2","fields":{"customfield_10014":{"key":"P-9"},"comment":{"comments":"none"}}})"))));
  EXPECT_EQ(text,
            R"({"key":"P-2","summary":"","status":"","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":[],"comments":[]})");
}

TEST(JiraIssueMapping, CommentsTakeEmptyTextsForMissingParts) {
  struct Case {
    const char* comments;
    size_t count;
    const char* first;  // the first mapped comment as compact JSON
  };
  // An element that is no object still yields a comment, so [5] gives one with four empty texts. A
  // numeric id such as 10 is not turned into text but becomes empty, and so does a body given as
  // an object.
  const Case cases[] = {
      {R"([{"id":"1","body":"b","created":"c"},{"id":"2"},{"id":"3"}])", 3,
       R"({"id":"1","author":"","body":"b","created":"c"})"},
      {R"([5])", 1, R"({"id":"","author":"","body":"","created":""})"},
      {R"([{"id":10,"author":{"displayName":null},"body":{"type":"doc"},"created":"c"}])", 1,
       R"({"id":"","author":"","body":"","created":"c"})"},
      {R"([])", 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto mapped = jira_comment_from_json(json(c.comments));
    ASSERT_EQ(mapped.size(), c.count) << c.comments;
    // The empty list has no first comment; its null pointer skips the call to front().
    if (c.first) {
      // The comment is wrapped in a detail record and taken out of the written result again, so it
      // is checked in the form the detail answer gives it.
      const Json first = json_write(JiraIssueDetail{{}, {}, {}, {mapped.front()}})["comments"][0];
      EXPECT_EQ(to_compact_json(first), c.first) << c.comments;
    }
  }
}

TEST(JiraTransitionMapping, TakesTextsOnly) {
  // The numeric id 31 and the plain text "Done" both become empty texts, and "x" keeps its place
  // in the list as a transition with three empty texts.
  const auto transitions = jira_transitions_from_json(json(
      R"([{"id":"21","name":"En curso","to":{"name":"In Progress","id":"3"}},{"id":31,"name":"Hecho","to":"Done"},"x"])"));
  EXPECT_EQ(to_compact_json(json_write(transitions)),
            R"([{"id":"21","name":"En curso","to_status":"In Progress"},{"id":"","name":"Hecho","to_status":""},{"id":"","name":"","to_status":""}])");
  // Without an error the member is left out, not written as null.
  EXPECT_EQ(to_compact_json(json_write(OkResult{true, std::nullopt})), R"({"ok":true})");
  EXPECT_EQ(to_compact_json(json_write(OkResult{false, "HTTP 400 Bad Request"})),
            R"({"ok":false,"error":"HTTP 400 Bad Request"})");
}

}  // namespace
}  // namespace tarvo

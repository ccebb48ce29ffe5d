/*
 * Checks that the streaming reader of Jira's search answer gives the same issues, or the same
 * error text, as parsing the whole answer and mapping its value. Two helpers turn each route into
 * one comparable string, and the tests feed both with handwritten answers, deep nesting and
 * generated JSON. The parsed route serves as the reference, so few expected results are spelled
 * out. A last test does the same for output, comparing the directly written issues page with the
 * text of its JSON value.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/command.h"
#include "jira/search_answer.h"

namespace tarvo {
namespace {

// What the search answer maps to when read as one JSON value: the issues'
// JSON forms, or the reader's error.
std::string through_value(std::string_view text) {
  auto value = parse_json(text);
  // The error text becomes part of the result, so both routes must refuse the same input in the
  // same words.
  if (!value) return "error: " + value.error();
  std::vector<JiraIssue> issues;
  const Json* list = json_get(*value, "issues");
  // A missing list, or one of another kind, ends as an empty list and not as an error.
  if (list && list->is_array()) {
    // Elements that are no objects are mapped too, so each still counts as an issue with fallback
    // values.
    for (const Json& issue : *list) issues.push_back(jira_issue_from_json(issue));
  }
  return to_compact_json(json_write(issues));
}

// Uses the same "error: " prefix and the same writer as through_value, so any difference between
// the strings comes from the reading.
std::string streamed(std::string_view text) {
  auto issues = jira_search_issues(text);
  if (!issues) return "error: " + issues.error();
  return to_compact_json(json_write(*issues));
}

TEST(JiraSearchAnswer, ReadsAsTheValueMappingDoes) {
  // Repeated keys are the hard part for a streaming reader, since it must undo what it has already
  // taken. In {"key":"A","key":7} the 7 replaces "A" and the key ends up empty. A second fields
  // object replaces the first as a whole, so the summary "gone" and the label "l" must not survive
  // beside the priority "Low".
  const char* const answers[] = {
      R"({"issues":[{"key":"P-1","fields":{"summary":"S","status":{"name":"Open","statusCategory":{"key":"new"}},
          "priority":{"name":"High"},"issuetype":{"name":"Bug"},"project":{"name":"Proj","key":"P"},
          "assignee":{"displayName":"Ana"},"updated":"u","description":"D","labels":["a",1,null,["x"],"b"],
          "customfield_10020":[{"name":"S1"},{"name":"S2"}]}}]})",
      // Keys given twice: the later value counts, also when it is of another kind.
      R"({"issues":[{"key":"A","key":7,"fields":{"summary":"one","summary":"two","status":{"name":"x"},"status":5}}]})",
      R"({"issues":[{"key":"A","fields":{"summary":"gone","labels":["l"]},"fields":{"priority":{"name":"Low"}}}]})",
      R"({"issues":[{"key":"A"}],"issues":[{"key":"B"},{"key":"C"}]})",
      R"({"issues":[{"key":"A"}],"issues":{"key":"B"}})",
      R"({"issues":[{"fields":{"status":{"statusCategory":{"key":"done"},"statusCategory":null,"name":"N"}}}]})",
      R"({"issues":[{"fields":{"labels":["a"],"labels":["b","c"],"project":{"key":"K"},"project":{"name":"N"}}}]})",
      // Elements that are not objects, and members in containers the mapping does not read.
      R"({"issues":[7,"x",null,[{"key":"in a list"}],{"key":"K","other":{"key":"no","fields":{"summary":"no"}}}]})",
      R"({"other":{"issues":[{"key":"nested"}]},"fields":{"summary":"top"},"key":"top"})",
      R"({"issues":[{"key":"K","fields":{"summary":{"text":"S"},"assignee":"Ana","description":{"type":"doc"},"updated":null}}]})",
      // The sprint is the last entry's name only.
      R"({"issues":[{"fields":{"customfield_10020":[{"name":"A"},{"id":1}]}},{"fields":{"customfield_10020":[{"id":1},{"name":"B"}]}},
          {"fields":{"customfield_10020":[{"name":"A"},"text"]}},{"fields":{"customfield_10020":[{"name":"A"},[{"name":"B"}]]}},
          {"fields":{"customfield_10020":[{"name":"A","name":"B"}]}},{"fields":{"customfield_10020":[{"name":"A"}],"customfield_10020":[]}},
          {"fields":{"customfield_10020":{"name":"A"}}}]})",
      R"({"issues":[]})",
      R"({"total":0})",
      R"([{"issues":[{"key":"A"}]}])",
      R"("issues")",
      R"({"issues":[{"key":"é \u00e9 \ud83d\ude00 \" \\ \n"}]})",
      R"({"issues":[{"key":"A","fields":{"summary":1e5,"status":true,"priority":-3,"updated":18446744073709551615}}]})",
      // Texts the reader refuses keep its wording.
      "",
      R"({"issues":[{"key":"A"})",
      R"({"issues":[{"key":"A"}]} x)",
      R"({"issues":[{"key":"A",}]})",
      R"({"issues":[{"key":1e999}]})",
      "{\"issues\":[{\"key\":\"\xff\"}]}",
      "{\"issues\":[{\"key\":\"a\nb\"}]}",
  };
  for (const char* answer : answers) EXPECT_EQ(streamed(answer), through_value(answer)) << answer;
}

TEST(JiraSearchAnswer, RefusesNestingAsDeepAsTheReaderDoes) {
  // The lists sit inside four levels: root, issues, issue and fields. Depths 124 and 125 therefore
  // reach 128 and 129 levels, and 400 goes far beyond. What is expected comes from through_value,
  // so no limit is written down here.
  for (const size_t depth : {124, 125, 400}) {
    const std::string text =
        R"({"issues":[{"key":"K","fields":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}]}";
    EXPECT_EQ(streamed(text), through_value(text)) << depth;
  }
}

// Answers made of the members the mapping reads, in every kind, given once or
// twice and in any order, compared with the value mapping.
std::string random_value(std::mt19937& random, int depth);

// Member names the mapping reads, mostly at the level where it reads them.
const char* random_name(std::mt19937& random, int depth) {
  // One row for each level: the root, an issue, its fields, and the objects inside the fields.
  static const std::vector<std::vector<const char*>> levels = {
      {"issues", "total"},
      {"key", "fields", "id"},
      {"summary", "status", "priority", "issuetype", "project", "assignee", "updated", "description", "labels",
       "customfield_10020"},
      {"name", "key", "statusCategory", "displayName", "id"},
  };
  // One pick in four takes a random row, which puts known names where the mapping must ignore
  // them. Otherwise the depth decides: 0 is the root, 1 and 2 an issue, 3 the fields, and deeper
  // ones the nested objects. An issue made at depth 2 thus gets its fields object at depth 3 and a
  // status object at depth 4.
  const auto& names = random() % 4 == 0 ? levels[random() % levels.size()] : levels[depth <= 0 ? 0 : depth <= 2 ? 1 : depth == 3 ? 2 : 3];
  return names[random() % names.size()];
}

std::string random_object(std::mt19937& random, int depth) {
  std::string out = "{";
  // Up to five members, each named independently, so repeated keys arise by themselves.
  const int members = static_cast<int>(random() % 6);
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += random_name(random, depth);
    out += "\":" + random_value(random, depth + 1);
  }
  return out + "}";
}

std::string random_value(std::mt19937& random, int depth) {
  // From depth 7 on only the four plain kinds are left, which ends the recursion.
  const unsigned kind = depth > 6 ? random() % 4 : random() % 7;
  switch (kind) {
    case 0: return "null";
    case 1: return std::to_string(random() % 100);
    case 2: return "false";
    case 3: return "\"t" + std::to_string(random() % 10) + "\"";
    // Two of the seven kinds give an object, so objects come up twice as often as lists.
    case 4:
    case 5: return random_object(random, depth);
    default: {
      std::string out = "[";
      const int elements = static_cast<int>(random() % 4);
      for (int i = 0; i < elements; ++i) out += (i > 0 ? "," : "") + random_value(random, depth + 1);
      return out + "]";
    }
  }
}

// A root object whose "issues" (given once or twice, among other members)
// holds mostly objects.
std::string random_answer(std::mt19937& random) {
  std::string out = "{";
  // One to three members. If each of them turns out to be "total", the answer has no issues at
  // all.
  const int members = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    if (random() % 4 == 0) {
      out += "\"total\":" + random_value(random, 1);
      continue;
    }
    out += "\"issues\":[";
    const int elements = static_cast<int>(random() % 4);
    for (int e = 0; e < elements; ++e) {
      if (e > 0) out += ',';
      // One element in five may be of any kind. Depth 2 is the level where random_name picks the
      // member names of an issue.
      out += random() % 5 == 0 ? random_value(random, 2) : random_object(random, 2);
    }
    out += ']';
  }
  return out + "}";
}

TEST(JiraSearchAnswer, GeneratedAnswersReadAsTheValueMappingDoes) {
  // The seed is fixed and the generators take plain remainders of the engine's output, so each run
  // sees the same 4000 texts and a failure can be repeated.
  std::mt19937 random(20261218);
  int with_issues = 0;
  for (int i = 0; i < 4000; ++i) {
    // About one text in eight is a free root object, where "issues" may be missing or hold
    // something other than a list.
    const std::string text = random() % 8 == 0 ? random_object(random, 0) : random_answer(random);
    const std::string expected = through_value(text);
    if (expected != "[]") ++with_issues;
    // Stops at the first difference, so a single fault does not print thousands of texts.
    ASSERT_EQ(streamed(text), expected) << text;
  }
  // The generator must reach the issue mapping, not only empty pages.
  EXPECT_GT(with_issues, 1000);
}

TEST(JiraSearchAnswer, PageIsWrittenAsItsValueWouldBe) {
  // The summary mixes a quote, a backslash, control characters and a letter outside ASCII, so the
  // escaping of both writers is compared.
  JiraIssue full{"P-1", "Sum \"q\" \\ \n\t\x01 é", "Open", "new", "High", "Bug", "Proj", "P", "Ana",
                 "2026-12-01T09:30:12.000+0100", "D", {"a", "b"}, "Sprint 1"};
  JiraIssue bare{"", "", "", "new", "Medium", "Task", "", "", std::nullopt, "", std::nullopt, {}, std::nullopt};
  // These bytes are not valid UTF-8: \xff and \xfe never occur in it, and \xc3 lacks the byte that
  // must follow. Both writers have to treat them the same way, in a plain text as well as in a
  // list.
  JiraIssue broken = bare;
  broken.summary = "bad \xff\xfe byte";
  broken.labels = {"\xc3"};
  // No issue, one issue and four issues cover the empty list and the commas between elements.
  const JiraIssuesPage pages[] = {
      {{}, "epoch:0"},
      {{full}, "epoch:1765000000"},
      {{full, bare, broken, full}, "epoch:1"},
  };
  for (const auto& page : pages) {
    const Json answer = jira_issues_page_answer(page);
    const auto text = written_answer_text(answer);
    // The answer must carry its written text; the next check reads it without looking again.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, to_compact_json(json_write(page)));
  }
}

}  // namespace
}  // namespace tarvo

// The Jira issue list's native work on a search answer of 50 and 5,000 issues,
// as the benchmark of the list pages serves them: reading the answer into
// issue records and writing the page as the command's answer text. Prints the
// median and best of N runs for the general JSON value (read the value, map
// each issue, build the page's value, write it) and for the records read from
// the reader's events and written straight into text.
// Usage: bench_jira_search [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command.h"
#include "jira/search_answer.h"

namespace {

using tarvo::Json;

std::string search_answer(int count) {
  static const char* const priorities[] = {"Highest", "High", "Medium", "Low", "Lowest"};
  static const char* const types[] = {"Story", "Bug", "Task", "Epic"};
  Json issues = Json::array();
  for (int i = 0; i < count; ++i) {
    Json fields = {
        {"summary", "Resumen de la issue " + std::to_string(i + 1) + " con algo más de texto para ocupar una línea"},
        {"status", {{"name", "To Do"}, {"statusCategory", {{"key", i % 3 == 0 ? "indeterminate" : "new"}}}}},
        {"priority", {{"name", priorities[i % 5]}}},
        {"issuetype", {{"name", types[i % 4]}}},
        {"project", {{"key", "P" + std::to_string(i % 6)}, {"name", "Proyecto " + std::to_string(i % 6)}}},
        {"assignee", {{"displayName", "Ana García"}}},
        {"updated", "2026-12-01T09:30:12.000+0100"},
        {"description", i % 2 ? Json("Descripción " + std::to_string(i)) : Json(nullptr)},
        {"labels", Json::array()},
        {"customfield_10020",
         i % 2 ? Json::array({{{"name", "Sprint " + std::to_string(i % 9)}, {"state", "active"}}}) : Json(nullptr)},
    };
    issues.push_back({{"id", std::to_string(10000 + i)}, {"key", "TAR-" + std::to_string(i + 1)}, {"fields", fields}});
  }
  return tarvo::to_compact_json({{"startAt", 0}, {"maxResults", count}, {"total", count}, {"issues", issues}});
}

size_t through_value(const std::string& text) {
  auto value = tarvo::parse_json(text);
  if (!value) std::exit(1);
  tarvo::JiraIssuesPage page;
  for (const Json& issue : *tarvo::json_get(*value, "issues")) page.issues.push_back(tarvo::jira_issue_from_json(issue));
  page.fetched_at = "epoch:1";
  return tarvo::to_compact_json(tarvo::json_write(page)).size();
}

size_t through_events(const std::string& text) {
  auto issues = tarvo::jira_search_issues(text);
  if (!issues) std::exit(1);
  tarvo::JiraIssuesPage page{std::move(issues).value(), "epoch:1"};
  return tarvo::written_answer_text(tarvo::jira_issues_page_answer(page))->size();
}

template <class F>
void measure(const char* name, int count, const std::string& text, int runs, F work) {
  std::vector<double> times;
  size_t written = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    written = work(text);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("  %5d issues, %-22s median %7.2f ms, best %7.2f ms (%zu bytes in, %zu bytes out)\n", count, name,
              times[times.size() / 2], times.front(), text.size(), written);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::printf("Jira search answer to the issue page's answer text, %d runs each\n", runs);
  for (const int count : {50, 5000}) {
    const std::string text = search_answer(count);
    measure("JSON value:", count, text, runs, through_value);
    measure("events and text:", count, text, runs, through_events);
  }
  return 0;
}

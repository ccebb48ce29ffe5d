// The Jira issue list's native work on a search answer of 50 and 5,000 issues
// (the issues bench/pages serves): each stage from the answer's text to the
// text the bridge sends, timed apart, reading the answer whole and then
// mapping it, or mapping each issue as it is read (as the command does); then
// the whole path through JSON values (read whole, answer value, its text) and
// as the command takes it (each issue mapped and written as it is read).
// Prints the median and best of N runs.
// Usage: bench_jira_search [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command.h"
#include "jira/issue_records.h"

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

struct Figures {
  std::vector<double> ms;
  double median() {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
  double best() { return *std::min_element(ms.begin(), ms.end()); }
};

template <class F>
double time_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

tarvo::JiraIssuesPage page_read_by_element(const std::string& text) {
  tarvo::JiraIssuesPage page;
  auto read = tarvo::parse_json_elements(
      text, "issues", [&page] { page.issues.clear(); },
      [&page](Json&& issue) { page.issues.push_back(tarvo::jira_issue_from_json(issue)); });
  if (!read) std::exit(1);
  page.fetched_at = "epoch:1";
  return page;
}

// The command's way: each issue mapped and written as it is read.
std::string page_text_by_element(const std::string& text) {
  tarvo::JiraIssuesPageText page;
  page.reserve(text.size());
  auto read = tarvo::parse_json_elements(
      text, "issues", [&page] { page.restart(); },
      [&page](Json&& issue) { page.add(tarvo::jira_issue_from_json(issue)); });
  if (!read) std::exit(1);
  return std::move(page).finish("epoch:1");
}

tarvo::JiraIssuesPage page_of(const Json& value) {
  tarvo::JiraIssuesPage page;
  const Json* issues = tarvo::json_get(value, "issues");
  for (const Json& issue : *issues) page.issues.push_back(tarvo::jira_issue_from_json(issue));
  page.fetched_at = "epoch:1";
  return page;
}

// The text the bridge sends for an answer.
std::string sent_text(const tarvo::Answer& answer) {
  if (auto written = tarvo::written_answer_text(answer.value())) return std::string(*written);
  return tarvo::to_compact_json(answer.value());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::printf("Jira search answer to the issue page's answer text, %d runs each (median / best, ms)\n", runs);
  for (const int count : {50, 5000}) {
    const std::string text = search_answer(count);
    Figures parse, map, by_element, value, write, direct, whole, through_values;
    size_t out_bytes = 0;
    for (int i = 0; i < runs; ++i) {
      Json parsed;
      tarvo::JiraIssuesPage page;
      tarvo::Answer answer = Json(nullptr);
      std::string sent;
      parse.ms.push_back(time_ms([&] { parsed = tarvo::parse_json(text).value(); }));
      map.ms.push_back(time_ms([&] { page = page_of(parsed); }));
      parsed = Json();
      by_element.ms.push_back(time_ms([&] { page = page_read_by_element(text); }));
      value.ms.push_back(time_ms([&] { answer = tarvo::answer_json(tarvo::Result<tarvo::JiraIssuesPage>(page)); }));
      write.ms.push_back(time_ms([&] { sent = sent_text(answer); }));
      answer = Json(nullptr);
      direct.ms.push_back(time_ms([&] { sent = tarvo::json_text(page); }));
      whole.ms.push_back(time_ms([&] { sent = page_text_by_element(text); }));
      through_values.ms.push_back(time_ms([&] {
        auto all = tarvo::parse_json(text);
        sent = sent_text(tarvo::answer_json(tarvo::Result<tarvo::JiraIssuesPage>(page_of(*all))));
      }));
      out_bytes = sent.size();
    }
    std::printf("  %5d issues (%zu bytes in, %zu bytes out)\n", count, text.size(), out_bytes);
    std::printf("    read the answer whole     %8.2f / %8.2f\n", parse.median(), parse.best());
    std::printf("    then map the issues       %8.2f / %8.2f\n", map.median(), map.best());
    std::printf("    map each issue as read    %8.2f / %8.2f\n", by_element.median(), by_element.best());
    std::printf("    answer value              %8.2f / %8.2f\n", value.median(), value.best());
    std::printf("    then its text             %8.2f / %8.2f\n", write.median(), write.best());
    std::printf("    answer text from records  %8.2f / %8.2f\n", direct.median(), direct.best());
    std::printf("    whole path through values %8.2f / %8.2f\n", through_values.median(), through_values.best());
    std::printf("    the command's whole path  %8.2f / %8.2f\n", whole.median(), whole.best());
  }
  return 0;
}

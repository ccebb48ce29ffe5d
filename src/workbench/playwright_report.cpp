#include "workbench/playwright_report.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/json.h"
#include "workbench/text_lines.h"

namespace tarvo {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<element> member(element object, std::string_view key, element_type type) {
  if (object.type() != element_type::OBJECT) return std::nullopt;
  element value;
  if (object.get_object().at_key(key).get(value) != simdjson::SUCCESS || value.type() != type) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(element object, std::string_view key) {
  const auto value = member(object, key, element_type::STRING);
  if (!value) return std::nullopt;
  return std::string(value->get_string().value_unsafe());
}

std::optional<simdjson::dom::array> array_member(element object, std::string_view key) {
  const auto value = member(object, key, element_type::ARRAY);
  if (!value) return std::nullopt;
  return value->get_array().value_unsafe();
}

// A non-negative integer without fraction or exponent, else 0.
uint64_t duration_member(element object) {
  if (const auto value = member(object, "duration", element_type::UINT64)) return value->get_uint64().value_unsafe();
  if (const auto value = member(object, "duration", element_type::INT64)) {
    const int64_t n = value->get_int64().value_unsafe();
    return n < 0 ? 0 : static_cast<uint64_t>(n);
  }
  return 0;
}

std::optional<std::string> error_message(element holder) {
  const auto error = member(holder, "error", element_type::OBJECT);
  return error ? string_member(*error, "message") : std::nullopt;
}

// Playwright colours its messages for a terminal; the escapes mean nothing
// to whoever reads the text elsewhere.
std::string strip_terminal_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
             static_cast<unsigned char>(text[j]) <= 0x3F) {
        ++j;
      }
      if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x40 &&
          static_cast<unsigned char>(text[j]) <= 0x7E) {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A test as Playwright writes it: one result per attempt, the last one final.
void read_attempts(element test, simdjson::dom::array results, TestCase& entry) {
  std::optional<element> last;
  for (element attempt : results) last = attempt;
  if (last && last->type() != element_type::OBJECT) last.reset();
  const auto outcome = string_member(test, "status");
  const auto last_status = last ? string_member(*last, "status") : std::nullopt;

  if (outcome == "skipped") {
    entry.status = "skipped";
  } else if (outcome == "expected" || outcome == "flaky") {
    // Flaky passed on a retry; expected covers a test marked to fail that did.
    entry.status = "passed";
  } else if (outcome == "unexpected") {
    const bool names_a_failure = last_status && *last_status != "passed" && *last_status != "skipped";
    entry.status = names_a_failure ? *last_status : "failed";
  } else if (last_status) {
    entry.status = *last_status;
  }

  entry.duration_ms = 0;
  for (element attempt : results) entry.duration_ms += duration_member(attempt);

  if (last && entry.status != "passed" && entry.status != "skipped") {
    auto message = error_message(*last);
    if (!message) {
      if (const auto errors = array_member(*last, "errors"); errors && errors->size() > 0) {
        message = string_member(errors->at(0).value_unsafe(), "message");
      }
    }
    if (message) entry.error = strip_terminal_escapes(*message);
  }
}

TestCase read_spec(element spec) {
  TestCase entry;
  entry.name = string_member(spec, "title").value_or("");
  entry.file = string_member(spec, "file").value_or("");
  const auto ok = member(spec, "ok", element_type::BOOL);
  entry.status = ok && ok->get_bool().value_unsafe() ? "passed" : "failed";

  const auto tests = array_member(spec, "tests");
  if (!tests || tests->size() == 0) return entry;
  const element first = tests->at(0).value_unsafe();
  if (const auto results = array_member(first, "results")) {
    read_attempts(first, *results, entry);
    return entry;
  }
  if (auto status = string_member(first, "status")) entry.status = std::move(*status);
  entry.duration_ms = duration_member(first);
  entry.error = error_message(first);
  return entry;
}

}  // namespace

void collect_playwright_specs(element suite, std::vector<TestCase>& tests) {
  // Depth-first with a stack of our own rather than recursion.
  std::vector<element> pending{suite};
  while (!pending.empty()) {
    const element current = pending.back();
    pending.pop_back();
    if (const auto specs = array_member(current, "specs")) {
      for (element spec : *specs) tests.push_back(read_spec(spec));
    }
    if (const auto nested = array_member(current, "suites")) {
      const size_t first_new = pending.size();
      for (element child : *nested) pending.push_back(child);
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_new), pending.end());
    }
  }
}

TestRunResult parse_playwright_report(element report, uint64_t duration_ms) {
  std::vector<TestCase> tests;
  if (const auto suites = array_member(report, "suites")) {
    for (element suite : *suites) collect_playwright_specs(suite, tests);
  }
  return summarise_tests(std::move(tests), duration_ms);
}

std::optional<TestRunResult> parse_playwright_report_text(std::string_view text, uint64_t duration_ms) {
  simdjson::dom::parser parser;
  element report;
  const auto error = parser.parse(text.data(), text.size()).get(report);
  if (error == simdjson::NUMBER_ERROR) {
    // An integer beyond 64 bits is still JSON (a double to the JSON reader);
    // written back by that reader it holds only numbers this parser takes.
    auto value = parse_json(text);
    if (!value) return std::nullopt;
    const std::string rewritten = to_compact_json(*value);
    if (parser.parse(rewritten).get(report) != simdjson::SUCCESS) return std::nullopt;
    return parse_playwright_report(report, duration_ms);
  }
  if (error != simdjson::SUCCESS) return std::nullopt;
  return parse_playwright_report(report, duration_ms);
}

TestRunResult fallback_test_report(std::string_view output, uint64_t duration_ms, bool succeeded) {
  TestCase entry;
  entry.name = "Test suite";
  entry.status = succeeded ? "passed" : "failed";
  entry.duration_ms = duration_ms;
  if (!succeeded) {
    std::deque<std::string_view> tail;
    for_each_line(output, [&](std::string_view line) {
      tail.push_back(line);
      if (tail.size() > 5) tail.pop_front();
    });
    std::string error;
    for (size_t i = 0; i < tail.size(); ++i) {
      if (i > 0) error += '\n';
      error += tail[i];
    }
    entry.error = std::move(error);
  }
  std::vector<TestCase> tests;
  tests.push_back(std::move(entry));
  return summarise_tests(std::move(tests), duration_ms);
}

}  // namespace tarvo

#include "workbench/playwright_report.h"

#include <deque>
#include <string>

#include "workbench/text_lines.h"

namespace tarvo {
namespace {

const Json* typed(const Json& object, std::string_view key, Json::value_t type) {
  const Json* member = json_get(object, key);
  return member && member->type() == type ? member : nullptr;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* member = typed(object, key, Json::value_t::string);
  if (!member) return std::nullopt;
  return member->get<std::string>();
}

const Json* array_member(const Json& object, std::string_view key) {
  return typed(object, key, Json::value_t::array);
}

// A non-negative integer without fraction or exponent, else 0.
uint64_t duration_member(const Json& object) {
  const Json* member = typed(object, "duration", Json::value_t::number_unsigned);
  return member ? member->get<uint64_t>() : 0;
}

std::optional<std::string> error_message(const Json& holder) {
  const Json* error = typed(holder, "error", Json::value_t::object);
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
void read_attempts(const Json& test, const Json& results, TestCase& entry) {
  const Json* last = results.empty() || !results.back().is_object() ? nullptr : &results.back();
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
  for (const Json& attempt : results) entry.duration_ms += duration_member(attempt);

  if (last && entry.status != "passed" && entry.status != "skipped") {
    auto message = error_message(*last);
    if (!message) {
      if (const Json* errors = array_member(*last, "errors"); errors && !errors->empty()) {
        message = string_member(errors->front(), "message");
      }
    }
    if (message) entry.error = strip_terminal_escapes(*message);
  }
}

TestCase read_spec(const Json& spec) {
  TestCase entry;
  entry.name = string_member(spec, "title").value_or("");
  entry.file = string_member(spec, "file").value_or("");
  const Json* ok = typed(spec, "ok", Json::value_t::boolean);
  entry.status = ok && ok->get<bool>() ? "passed" : "failed";

  const Json* tests = array_member(spec, "tests");
  if (!tests || tests->empty()) return entry;
  const Json& first = tests->front();
  if (const Json* results = array_member(first, "results")) {
    read_attempts(first, *results, entry);
    return entry;
  }
  if (auto status = string_member(first, "status")) entry.status = std::move(*status);
  entry.duration_ms = duration_member(first);
  entry.error = error_message(first);
  return entry;
}

}  // namespace

void collect_playwright_specs(const Json& suite, std::vector<TestCase>& tests) {
  // Depth-first with a stack of our own: the output may nest without bound.
  std::vector<const Json*> pending{&suite};
  while (!pending.empty()) {
    const Json& current = *pending.back();
    pending.pop_back();
    if (const Json* specs = array_member(current, "specs")) {
      for (const Json& spec : *specs) tests.push_back(read_spec(spec));
    }
    if (const Json* nested = array_member(current, "suites")) {
      for (auto it = nested->rbegin(); it != nested->rend(); ++it) pending.push_back(&*it);
    }
  }
}

TestRunResult parse_playwright_report(const Json& report, uint64_t duration_ms) {
  std::vector<TestCase> tests;
  if (const Json* suites = array_member(report, "suites")) {
    for (const Json& suite : *suites) collect_playwright_specs(suite, tests);
  }
  return summarise_tests(std::move(tests), duration_ms);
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

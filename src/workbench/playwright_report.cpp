/*
 * Reads a Playwright JSON report into a flat list of test entries and hands it to summarise_tests
 * together with the duration of the whole run. Suites are walked with an explicit stack, each spec
 * yields its entries, and each test is read from its attempts when it has some, else from its own
 * fields. Other functions build a single "Test suite" entry when there is no report or it cannot
 * be parsed. The helpers treat a missing key and a value of the wrong type alike, so odd reports
 * give defaults instead of errors.
 */
#include "workbench/playwright_report.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/json.h"
#include "workbench/text_lines.h"

namespace tarvo {
namespace {

std::optional<std::string> string_member(JsonView object, std::string_view key) {
  const auto value = object.member(key);
  const auto text = value ? value->string() : std::nullopt;
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::vector<JsonView>> array_member(JsonView object, std::string_view key) {
  const auto value = object.member(key);
  return value ? value->elements() : std::nullopt;
}

// A non-negative integer without fraction or exponent, else 0.
uint64_t duration_member(JsonView object) {
  const auto value = object.member("duration");
  return value ? value->non_negative_integer().value_or(0) : 0;
}

std::optional<std::string> error_message(JsonView holder) {
  const auto error = holder.member("error");
  return error && error->is_object() ? string_member(*error, "message") : std::nullopt;
}

// Playwright colours its messages for a terminal; the escapes mean nothing
// to whoever reads the text elsewhere.
std::string strip_terminal_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Matches an escape sequence: ESC, "[", any bytes from 0x20 to 0x3F, then one final byte from
    // 0x40 to 0x7E. For ESC "[31m", j passes over "31" and stops at "m"; i is set there and the
    // loop's own step moves beyond it. A sequence with no valid final byte is not skipped, and its
    // characters are copied as ordinary text.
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

// A test that did not get to its end failed, whatever else it would have done.
bool ended_early(const std::optional<std::string>& status) {
  // An empty optional equals neither word, so a missing status does not count as ended early.
  return status == "timedOut" || status == "interrupted";
}

// A test as Playwright writes it: one result per attempt, the last one final.
void read_attempts(JsonView test, const std::vector<JsonView>& results, TestCase& entry) {
  // results must not be empty, since back() has no element to return then; read_spec checks this
  // before calling. A last attempt that is not an object is treated as absent, while the test's
  // own outcome still counts.
  std::optional<JsonView> last = results.back();
  if (!last->is_object()) last.reset();
  const auto outcome = string_member(test, "status");
  const auto last_status = last ? string_member(*last, "status") : std::nullopt;

  if (outcome == "expected" || outcome == "flaky") {
    // Flaky passed on a retry; expected covers a test marked to fail that did.
    entry.status = "passed";
  } else if (outcome == "unexpected" || ended_early(last_status)) {
    // Unexpected covers a test marked to fail that passed. An interrupted
    // attempt makes Playwright call the test skipped, though it never finished.
    entry.status = "failed";
  } else if (outcome == "skipped") {
    entry.status = "skipped";
  } else if (last_status) {
    // Reached when the test's outcome is missing or unknown. Without a last status either, the
    // entry keeps the status that read_spec took from the spec's "ok".
    entry.status = *last_status;
  }

  entry.duration_ms = 0;
  // Retries count towards the time: attempts of 1200 ms and 800 ms give 2000 ms.
  for (JsonView attempt : results) entry.duration_ms += duration_member(attempt);

  // The message comes from the last attempt alone, so a flaky test, which ends as passed, shows no
  // error from its earlier attempts.
  if (last && entry.status != "passed" && entry.status != "skipped") {
    auto message = error_message(*last);
    if (!message) {
      // The "errors" list is consulted when the single "error" gives no message; its first element
      // is used.
      if (const auto errors = array_member(*last, "errors"); errors && !errors->empty()) {
        message = string_member(errors->front(), "message");
      }
    }
    if (message) entry.error = strip_terminal_escapes(*message);
  }
}

// A test without attempts: its own status, which may be an outcome word.
void read_own_status(JsonView test, TestCase& entry) {
  if (auto status = string_member(test, "status")) {
    if (*status == "expected" || *status == "flaky") {
      entry.status = "passed";
    } else if (*status == "unexpected" || ended_early(status)) {
      entry.status = "failed";
    } else {
      // Words other than the outcomes above, such as "skipped" or "passed", are kept as they are.
      // With no status at all the spec's own result stands.
      entry.status = std::move(*status);
    }
  }
  entry.duration_ms = duration_member(test);
  entry.error = error_message(test);
}

// One entry per test; a spec without tests is one entry of its own.
void read_spec(JsonView spec, std::vector<TestCase>& tests) {
  TestCase entry;
  entry.name = string_member(spec, "title").value_or("");
  entry.file = string_member(spec, "file").value_or("");
  const auto ok = spec.member("ok");
  // A missing or non-boolean "ok" counts as failed, so an incomplete spec is not reported as a
  // success.
  entry.status = ok && ok->boolean() == true ? "passed" : "failed";

  const auto spec_tests = array_member(spec, "tests");
  if (!spec_tests || spec_tests->empty()) {
    tests.push_back(std::move(entry));
    return;
  }
  for (JsonView test : *spec_tests) {
    // Each test starts from a copy of the spec's entry, which gives it the name, the file and a
    // fallback status.
    TestCase from_test = entry;
    const auto results = array_member(test, "results");
    if (results && !results->empty()) {
      read_attempts(test, *results, from_test);
    } else {
      read_own_status(test, from_test);
    }
    tests.push_back(std::move(from_test));
  }
}

}  // namespace

void collect_playwright_specs(JsonView suite, std::vector<TestCase>& tests) {
  // Depth-first with a stack of our own rather than recursion.
  std::vector<JsonView> pending{suite};
  while (!pending.empty()) {
    // Copied out before pop_back, because the pop and the later insert would invalidate a
    // reference into the vector.
    const JsonView current = pending.back();
    pending.pop_back();
    if (const auto specs = array_member(current, "specs")) {
      for (JsonView spec : *specs) read_spec(spec, tests);
    }
    // Pushed in reverse so that the first nested suite is on top: for A and B the stack receives
    // B, then A, and A with all it contains is read before B.
    if (auto nested = array_member(current, "suites")) pending.insert(pending.end(), nested->rbegin(), nested->rend());
  }
}

TestRunResult parse_playwright_report(JsonView report, uint64_t duration_ms) {
  std::vector<TestCase> tests;
  if (const auto suites = array_member(report, "suites")) {
    for (JsonView suite : *suites) collect_playwright_specs(suite, tests);
  }
  return summarise_tests(std::move(tests), duration_ms);
}

std::optional<TestRunResult> parse_playwright_report_text(std::string_view text, uint64_t duration_ms) {
  const auto report = JsonDocument::parse(text);
  if (!report) return std::nullopt;
  return parse_playwright_report(report->root(), duration_ms);
}

TestRunResult fallback_test_report(std::string_view output, uint64_t duration_ms, bool succeeded) {
  TestCase entry;
  entry.name = "Test suite";
  entry.status = succeeded ? "passed" : "failed";
  entry.duration_ms = duration_ms;
  // The output's tail is attached to a failed run only, as there is nothing to explain after a
  // success.
  if (!succeeded) entry.error = last_lines(output, 5);
  std::vector<TestCase> tests;
  tests.push_back(std::move(entry));
  return summarise_tests(std::move(tests), duration_ms);
}

bool begins_as_json_report(std::string_view output) {
  // Blank output finds no character and gives false, as does output with a banner line ahead of
  // the report.
  const size_t first = output.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && output[first] == '{';
}

TestRunResult unreadable_report(std::string_view output, uint64_t duration_ms) {
  // Parses the output again just to obtain the error text. Should this parser accept it after all,
  // a fixed phrase serves as the cause.
  auto parsed = parse_json(output);
  const std::string cause = parsed ? "no es un único documento JSON" : parsed.error();
  TestCase entry;
  entry.name = "Test suite";
  entry.status = "failed";
  entry.duration_ms = duration_ms;
  entry.error = "El informe JSON de los tests no se puede leer (" + cause + "; la salida tiene " +
                std::to_string(output.size()) + " bytes)";
  std::vector<TestCase> tests;
  tests.push_back(std::move(entry));
  return summarise_tests(std::move(tests), duration_ms);
}

std::string report_errors(JsonView report) {
  std::string out;
  const auto errors = array_member(report, "errors");
  if (!errors) return out;
  for (JsonView error : *errors) {
    const auto message = string_member(error, "message");
    // Errors without a text message are skipped before the separator is added, so they leave no
    // blank lines.
    if (!message) continue;
    if (!out.empty()) out += '\n';
    out += strip_terminal_escapes(*message);
  }
  return out;
}

std::string plain_text(const std::string& text) { return strip_terminal_escapes(text); }

std::string last_lines(std::string_view output, size_t count) {
  std::deque<std::string_view> tail;
  // A sliding window: with count 2 and lines a, b, c, the arrival of c drops a. A count of 0 drops
  // each line at once and gives an empty string.
  for_each_line(output, [&](std::string_view line) {
    tail.push_back(line);
    if (tail.size() > count) tail.pop_front();
  });
  std::string joined;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += tail[i];
  }
  return joined;
}

}  // namespace tarvo

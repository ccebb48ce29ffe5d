// What a command sees of a call: its name and arguments, read by key with the
// dispatch rules, and the answer it gives (a JSON value or an error text).
// Command handlers never see transport or threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/json_source_map.h"
#include "platform/result.h"

namespace tarvo {

// A command's answer: a value (JSON null for "no value") or an error text.
using Answer = Result<Json>;

// The arguments of one call: normally a JSON object keyed by argument name;
// a call may instead carry a raw byte payload.
struct CallArgs {
  // Null when the call gives none, read as an empty object: an object
  // would be allocated for every call without arguments.
  Json value;
  bool bytes_payload = false;
  // Where the call's JSON text put things, keys given twice in one object
  // among them (`value` holds the later of each); none without a text.
  std::shared_ptr<const JsonSourceMap> source;
};

// The arguments of a call whose JSON text is `text`; fails with the JSON
// reader's text.
Result<CallArgs> parse_call_args(std::string_view text);

// Reads a call's arguments by key, in the order the handler asks for them.
// The first failure is kept, worded
//   "invalid args `<key>` for command `<command>`: <cause>",
// and every later read answers a default without looking, so a handler reads
// all its arguments, then checks `failed()` once.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CallArgs& args);

  std::string text(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);
  bool boolean(std::string_view key);

  // A record read by `reader` (which answers the record or its error text).
  // One of its `fields` given twice is refused, as the stores refuse it.
  template <class T, class Read>
  T record(std::string_view key, Read reader, std::span<const std::string_view> fields) {
    const Json* value = present(key);
    if (!value) return T{};
    if (refuse_repeated_field(key, "", fields)) return T{};
    Result<T> result = reader(*value);
    if (!result) {
      set_cause(key, result.error());
      return T{};
    }
    return std::move(result).value();
  }

  // A record read through its field table.
  template <class T>
  T record(std::string_view key, const JsonFields<T>& table) {
    return record<T>(key, [&table](const Json& value) { return table.read(value); }, table.names());
  }

  // A JSON array whose every element `reader` accepts, in array order.
  template <class T, class Read>
  std::vector<T> record_list(std::string_view key, Read reader, std::span<const std::string_view> fields) {
    const Json* value = present(key);
    if (!value) return {};
    if (!value->is_array()) {
      set_cause(key, json_type_error(*value, "a sequence"));
      return {};
    }
    if (refuse_repeated_field(key, "/*", fields)) return {};
    std::vector<T> out;
    for (const Json& element : *value) {
      Result<T> result = reader(element);
      if (!result) {
        set_cause(key, result.error());
        return {};
      }
      out.push_back(std::move(result).value());
    }
    return out;
  }

  bool failed() const { return error_.has_value(); }
  Error error() const { return Error{*error_}; }

 private:
  // The value under `key`, or nullptr after recording the payload or missing-key cause.
  const Json* present(std::string_view key);
  // `value` read through its codec; a default when it is null or fails to read.
  template <class V>
  V value_of(std::string_view key, const Json* value);
  void set_cause(std::string_view key, const std::string& cause);
  // Records the cause when a record below the argument (`below` the argument's
  // pointer: "" or "/*") repeats one of `fields`.
  bool refuse_repeated_field(std::string_view key, std::string_view below, std::span<const std::string_view> fields);

  std::string command_;
  const CallArgs& args_;
  std::optional<std::string> error_;
};

// Wraps a body's result as an answer.
inline Answer answer_null(const Status& status) {
  if (!status.ok()) return fail(status.error());
  return Json(nullptr);
}

// An answer handed over already written as compact JSON text, for an answer
// too large to hold as a value and as its text at once; the bridge sends the
// bytes as they are, without copying them.
Json written_answer(std::string text);
// The text of such an answer; none for any other value.
std::optional<std::string_view> written_answer_text(const Json& value);
// The same text moved out of the answer, which is left without it.
std::optional<std::string> take_written_answer_text(Json& value);

// A body's value (a record, a list of them, a text…) written through its
// JSON codec, or its error.
template <class T>
Answer answer_json(Result<T> result) {
  if (!result) return result.take_error();
  return json_write(*result);
}

}  // namespace tarvo

#include "platform/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/text.h"

namespace tarvo {
namespace {

// Line (from 1) and column (bytes before `offset` on its line).
std::pair<size_t, size_t> line_and_column(std::string_view text, size_t offset) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// nlohmann's messages carry an id prefix and their own position wording.
std::string reword_parse_error(const nlohmann::json::parse_error& e, std::string_view text) {
  std::string message = e.what();
  const auto colon = message.find(": ");
  if (message.rfind("[json.exception", 0) == 0 && colon != std::string::npos) {
    message = message.substr(colon + 2);
  }
  // Input that stops early is reported the way readers of our files quote it
  // ("EOF while parsing a value at line 1 column 0" for an empty file): the
  // position is the last character read, not the end that was not there.
  const bool hit_end = e.byte > text.size();
  if (hit_end) {
    if (message.find("invalid string") != std::string::npos) {
      message = "EOF while parsing a string";
    } else if (message.find("while parsing object") != std::string::npos) {
      message = "EOF while parsing an object";
    } else if (message.find("while parsing array") != std::string::npos) {
      message = "EOF while parsing a list";
    } else {
      message = "EOF while parsing a value";
    }
  }
  if (!hit_end && message.find("expected end of input") != std::string::npos) message = "trailing characters";
  const size_t offset = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
  const auto [line, column] = line_and_column(text, offset);
  return message + " at line " + std::to_string(line) + " column " + std::to_string(hit_end ? column : column + 1);
}

// Nesting deeper than this is refused: the copy below and the writers recurse
// once per level, and an answer from outside must not exhaust the stack.
constexpr size_t kMaxNesting = 128;

// The offset of the first bracket that opens a level beyond kMaxNesting.
std::optional<size_t> too_deep_at(std::string_view text) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Where the parser stops in `text`. Its exception for a number too large for a
// double carries no position; its event interface is told the position.
size_t stop_offset(std::string_view text) {
  struct Events : nlohmann::json_sax<nlohmann::json> {
    size_t at = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
      at = position;
      return false;
    }
  } events;
  nlohmann::json::sax_parse(text.begin(), text.end(), &events);
  return std::min(events.at, text.size());
}

Json sorted_copy(const nlohmann::json& value) {
  // nlohmann::json stores object members in a std::map: already sorted by key bytes.
  if (value.is_object()) {
    // Keys arrive sorted and unique: appending skips the ordered map's search
    // for an existing key, which would make large objects quadratic.
    Json out = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    members.reserve(value.size());
    for (const auto& [key, member] : value.items()) members.emplace_back(key, sorted_copy(member));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sorted_copy(element));
    return out;
  }
  return Json(value);
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  try {
    if (auto deep = too_deep_at(text)) {
      // A fault before that bracket is met first by a reader going from the start.
      const std::string_view head = text.substr(0, *deep);
      try {
        [[maybe_unused]] const auto partial = nlohmann::json::parse(head.begin(), head.end());
      } catch (const nlohmann::json::parse_error& e) {
        if (e.byte <= head.size()) return fail(reword_parse_error(e, text));
      }
      const auto [line, column] = line_and_column(text, *deep);
      return fail("recursion limit exceeded at line " + std::to_string(line) + " column " +
                  std::to_string(column + 1));
    }
    return sorted_copy(nlohmann::json::parse(text.begin(), text.end()));
  } catch (const nlohmann::json::parse_error& e) {
    return fail(reword_parse_error(e, text));
  } catch (const nlohmann::json::out_of_range&) {
    // The only one the parser raises: a number beyond the range of a double.
    const auto [line, column] = line_and_column(text, stop_offset(text));
    return fail("number out of range at line " + std::to_string(line) + " column " + std::to_string(column));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// True when one of the eight bytes of `word` is below 0x20, '"' or '\\'.
bool needs_escape(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto has_zero = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const size_t out_start = out.size();
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const char* const data = text.data();
  const size_t size = text.size();
  size_t copied = 0, i = 0;
  // One pass: ASCII that needs no escape is skipped eight bytes at a time,
  // other bytes are checked for UTF-8 and escaped here.
  while (i < size) {
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (!(word & kHighBits) && !needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte >= 0x80) {
      const size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        // The writer's own handling of invalid bytes decides there.
        out.resize(out_start);
        out += to_compact_json(Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(data + copied, i - copied);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
    copied = ++i;
  }
  out.append(data + copied, size - copied);
  out += '"';
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string json_type_error(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

const Json* json_get(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(std::string(key));
  return it == value.end() ? nullptr : &*it;
}

RecordReader::RecordReader(const Json& value, std::string_view record_name) : value_(value) {
  if (!value.is_object()) set_error(json_type_error(value, "struct " + std::string(record_name)));
}

void RecordReader::set_error(std::string text) {
  if (!error_) error_ = std::move(text);
}

const Json* RecordReader::field(std::string_view key, bool required) {
  if (error_) return nullptr;
  const Json* member = json_get(value_, key);
  if (!member && required) set_error("missing field `" + std::string(key) + "`");
  return member;
}

const Json* RecordReader::raw(std::string_view key) const { return json_get(value_, key); }

std::string RecordReader::text(std::string_view key) {
  const Json* member = field(key, true);
  if (!member) return {};
  if (!member->is_string()) {
    set_error(json_type_error(*member, "a string"));
    return {};
  }
  return member->get<std::string>();
}

std::optional<std::string> RecordReader::optional_text(std::string_view key) {
  const Json* member = field(key, false);
  if (!member || member->is_null()) return std::nullopt;
  if (!member->is_string()) {
    set_error(json_type_error(*member, "a string"));
    return std::nullopt;
  }
  return member->get<std::string>();
}

bool RecordReader::boolean(std::string_view key) {
  const Json* member = field(key, true);
  if (!member) return false;
  if (!member->is_boolean()) {
    set_error(json_type_error(*member, "a boolean"));
    return false;
  }
  return member->get<bool>();
}

bool RecordReader::boolean_or(std::string_view key, bool fallback) {
  const Json* member = field(key, false);
  if (!member || member->is_null()) return fallback;
  if (!member->is_boolean()) {
    set_error(json_type_error(*member, "a boolean"));
    return fallback;
  }
  return member->get<bool>();
}

std::optional<uint16_t> RecordReader::optional_u16(std::string_view key) {
  const Json* member = field(key, false);
  if (!member || member->is_null()) return std::nullopt;
  if (member->is_number_unsigned() || member->is_number_integer()) {
    const auto n = member->get<int64_t>();
    if (member->is_number_integer() && n < 0) {
      set_error("invalid value: integer `" + member->dump() + "`, expected u16");
      return std::nullopt;
    }
    if (member->is_number_unsigned() ? member->get<uint64_t>() > 65535 : n > 65535) {
      set_error("invalid value: integer `" + member->dump() + "`, expected u16");
      return std::nullopt;
    }
    return static_cast<uint16_t>(n);
  }
  set_error(json_type_error(*member, "u16"));
  return std::nullopt;
}

}  // namespace tarvo

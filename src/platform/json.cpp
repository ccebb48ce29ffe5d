#include "platform/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <vector>
#include <optional>
#include <string>
#include <utility>

#include "platform/hex.h"
#include "platform/json_fast_reader.h"
#include "platform/json_source_map.h"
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
std::string reword_parse_error(std::string message, size_t byte, std::string_view text) {
  const auto colon = message.find(": ");
  if (message.rfind("[json.exception", 0) == 0 && colon != std::string::npos) {
    message = message.substr(colon + 2);
  }
  // Input that stops early is reported the way readers of our files quote it
  // ("EOF while parsing a value at line 1 column 0" for an empty file): the
  // position is the last character read, not the end that was not there.
  const bool hit_end = byte > text.size();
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
  const size_t offset = std::min<size_t>(byte == 0 ? 0 : byte - 1, text.size());
  const auto [line, column] = line_and_column(text, offset);
  return message + " at line " + std::to_string(line) + " column " + std::to_string(hit_end ? column : column + 1);
}

// Nesting deeper than this is refused: the writers recurse once per level,
// and an answer from outside must not exhaust the stack.
constexpr size_t kMaxNesting = 128;

// A source map keeps offsets in 32 bits; larger texts are refused before reading.
constexpr size_t kMaxText = UINT32_MAX - 1;

// An input position for the parser that tells how far it has read.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  const char* base;
  size_t* read;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    *read = static_cast<size_t>(at - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

bool continues_number(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace

// Builds the value from the parser's events in one pass: objects get their
// members in ascending key order (the later of two equal keys kept), and with
// a source map every value's end and every repeated key are noted on the way.
class JsonTreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  JsonTreeBuilder(std::string_view text, JsonSourceMap* map, size_t max_nesting = kMaxNesting)
      : text_(text), map_(map), max_nesting_(max_nesting) {}

  // The elements of the array under the top-level object's member `name` go
  // to `element` as each is read instead of into the value; `restart` marks
  // a later member of that name, which replaces the earlier one.
  struct Elements {
    std::string_view name;
    const std::function<void()>& restart;
    const std::function<void(Json&&)>& element;
  };
  JsonTreeBuilder(std::string_view text, const Elements& elements)
      : text_(text), map_(nullptr), max_nesting_(kMaxNesting), elements_(&elements) {}

  Result<Json> run() {
    if (map_ && text_.size() > kMaxText) return fail("JSON text too large");
    const CountingIterator first{text_.data(), text_.data(), &read_};
    const CountingIterator last{text_.data() + text_.size(), text_.data(), &read_};
    if (!Json::sax_parse(first, last, this)) return fail(error_.empty() ? std::string("invalid JSON") : error_);
    if (map_) {
      std::sort(map_->duplicates_.begin(), map_->duplicates_.end(),
                [](const auto& a, const auto& b) { return a.key_end < b.key_end; });
    }
    return std::move(root_);
  }

  // The value as the fast reader reads it, or nullopt where it gave up
  // (events may have been sent by then: a rerun needs a new builder).
  std::optional<Json> run_fast() {
    fast_ = true;
    if (!read_json_fast(text_, *this)) return std::nullopt;
    return std::move(root_);
  }

  bool null() { return scalar(Json(nullptr), read_); }
  bool boolean(bool value) { return scalar(Json(value), read_); }
  bool number_integer(number_integer_t value) { return scalar(Json(value), number_end()); }
  bool number_unsigned(number_unsigned_t value) { return scalar(Json(value), number_end()); }
  bool number_float(number_float_t value, const string_t&) { return scalar(Json(value), number_end()); }
  bool string(string_t& value) { return scalar(Json(std::move(value)), read_); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool key(string_t& key) {
    Frame& top = stack_.back();
    if (elements_ && stack_.size() == 1 && key == elements_->name) elements_->restart();
    top.key = std::move(key);
    top.key_end = static_cast<uint32_t>(read_);
    return true;
  }
  bool end_object() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Json out = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    auto& given = frame.members;
    // Members usually come in order and once each: no sort then.
    const bool ascending =
        std::adjacent_find(given.begin(), given.end(), [](const auto& a, const auto& b) { return !(a.first < b.first); }) ==
        given.end();
    if (ascending) {
      members.reserve(given.size());
      for (auto& [key, value] : given) members.emplace_back(std::move(key), std::move(value));
    } else {
      std::vector<uint32_t> order(given.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return given[a].first < given[b].first; });
      members.reserve(given.size());
      for (size_t i = 0; i < order.size();) {
        size_t last = i;
        while (last + 1 < order.size() && given[order[last + 1]].first == given[order[i]].first) {
          ++last;
          if (map_) map_->duplicates_.push_back({frame.node, frame.key_ends[order[last]]});
        }
        members.emplace_back(std::move(given[order[last]].first), std::move(given[order[last]].second));
        i = last + 1;
      }
    }
    if (map_) map_->nodes_[frame.node].end = static_cast<uint32_t>(read_);
    given.clear();
    spare_members_.push_back(std::move(given));
    return add(std::move(out));
  }

  bool start_array(std::size_t) {
    const bool handed_out =
        elements_ && stack_.size() == 1 && stack_.back().object && stack_.back().key == elements_->name;
    if (!open(false)) return false;
    stack_.back().handed_out = handed_out;
    return true;
  }
  bool end_array() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (map_) map_->nodes_[frame.node].end = static_cast<uint32_t>(read_);
    return add(std::move(frame.array));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (e.id == 406) {
      // A number beyond the range of a double.
      const auto [line, column] = line_and_column(text_, std::min(position, text_.size()));
      error_ = "number out of range at line " + std::to_string(line) + " column " + std::to_string(column);
    } else {
      error_ = reword_parse_error(e.what(), position, text_);
    }
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    bool handed_out = false;  // an array whose elements go to `elements_`
    uint32_t node = 0;
    Json array;  // made an array only for an array's frame
    std::vector<std::pair<std::string, Json>> members;
    std::vector<uint32_t> key_ends;
    std::string key;
    uint32_t key_end = 0;
  };

  // A number is known only once the character after it was read.
  size_t number_end() const {
    return read_ > 0 && continues_number(text_[read_ - 1]) ? read_ : read_ - 1;
  }

  uint32_t note_start() {
    if (!map_) return 0;
    JsonSourceMap::Node node;
    if (!stack_.empty()) {
      node.parent = stack_.back().node;
      if (stack_.back().object) node.key_end = stack_.back().key_end;
    }
    map_->nodes_.push_back(node);
    return static_cast<uint32_t>(map_->nodes_.size() - 1);
  }

  bool open(bool object) {
    if (stack_.size() >= max_nesting_) {
      // The fast reader keeps no position; nlohmann's rerun words the error.
      if (fast_) return false;
      const auto [line, column] = line_and_column(text_, read_ - 1);
      error_ = "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column + 1);
      return false;
    }
    Frame frame;
    frame.object = object;
    if (!object) {
      frame.array = Json::array();
    } else if (!spare_members_.empty()) {
      frame.members = std::move(spare_members_.back());
      spare_members_.pop_back();
    }
    frame.node = note_start();
    stack_.push_back(std::move(frame));
    return true;
  }

  bool scalar(Json value, size_t end) {
    if (map_) map_->nodes_[note_start()].end = static_cast<uint32_t>(end);
    return add(std::move(value));
  }

  bool add(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (top.object) {
      top.members.emplace_back(std::move(top.key), std::move(value));
      if (map_) top.key_ends.push_back(top.key_end);
    } else if (top.handed_out) {
      elements_->element(std::move(value));
    } else {
      top.array.push_back(std::move(value));
    }
    return true;
  }

  std::string_view text_;
  JsonSourceMap* map_;
  size_t max_nesting_;
  size_t read_ = 0;
  std::vector<Frame> stack_;
  // Member lists of finished objects, emptied and kept for the next objects: a long answer's
  // thousands of small objects then reuse a few allocations.
  std::vector<std::vector<std::pair<std::string, Json>>> spare_members_;
  Json root_;
  std::string error_;
  const Elements* elements_ = nullptr;
  bool fast_ = false;
};

Result<Json> parse_json(std::string_view text) { return parse_json(text, kMaxNesting); }

Result<Json> parse_json(std::string_view text, size_t max_nesting) {
  try {
    if (auto value = JsonTreeBuilder(text, nullptr, max_nesting).run_fast()) return std::move(*value);
    return JsonTreeBuilder(text, nullptr, max_nesting).run();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::optional<Json> parse_json_fast_only(std::string_view text, size_t max_nesting) {
  return JsonTreeBuilder(text, nullptr, max_nesting).run_fast();
}

Result<Json> parse_json_nlohmann_only(std::string_view text, size_t max_nesting) {
  try {
    return JsonTreeBuilder(text, nullptr, max_nesting).run();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Status parse_json_elements(std::string_view text, std::string_view name, const std::function<void()>& restart,
                           const std::function<void(Json&&)>& element) {
  try {
    const JsonTreeBuilder::Elements elements{name, restart, element};
    if (JsonTreeBuilder(text, elements).run_fast()) return {};
    auto value = JsonTreeBuilder(text, elements).run();
    if (!value) return value.take_error();
    return {};
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<MappedJson> parse_json_mapped(std::string_view text) {
  try {
    MappedJson out;
    out.source.text_ = std::string(text);
    auto value = JsonTreeBuilder(out.source.text_, &out.source).run();
    if (!value) return value.take_error();
    out.value = std::move(value).value();
    return out;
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
        out += "\\u00";
        append_hex(out, byte);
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

}  // namespace tarvo

#include "platform/json_source_map.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace tarvo {
namespace {

class Scanner {
 public:
  Scanner(std::string_view text, JsonSourceMap& out) : text_(text), out_(out) {}

  void value(const std::string& pointer) {
    skip_space();
    if (at_end()) return;
    const char c = text_[pos_];
    if (c == '{') {
      object(pointer);
    } else if (c == '[') {
      array(pointer);
    } else if (c == '"') {
      string();
    } else {
      while (!at_end() && !is_delimiter(text_[pos_])) advance();
    }
    out_.value_end[pointer] = here();
  }

 private:
  void object(const std::string& pointer) {
    advance();  // {
    std::set<std::string> keys;
    for (;;) {
      skip_space();
      if (at_end()) return;
      if (text_[pos_] == '}') break;
      if (text_[pos_] == ',') {
        advance();
        continue;
      }
      const std::string key = string();
      if (!keys.insert(key).second) out_.duplicates.push_back({pointer, key, here()});
      skip_space();
      if (!at_end() && text_[pos_] == ':') advance();
      value(json_pointer_child(pointer, key));
    }
    advance();  // }
  }

  void array(const std::string& pointer) {
    advance();  // [
    size_t index = 0;
    for (;;) {
      skip_space();
      if (at_end()) return;
      if (text_[pos_] == ']') break;
      if (text_[pos_] == ',') {
        advance();
        continue;
      }
      value(pointer + "/" + std::to_string(index++));
    }
    advance();  // ]
  }

  // Reads a string literal and answers its decoded text.
  std::string string() {
    const size_t start = pos_;
    advance();  // opening quote
    while (!at_end() && text_[pos_] != '"') {
      if (text_[pos_] == '\\') advance();
      advance();
    }
    advance();  // closing quote
    try {
      return nlohmann::json::parse(text_.substr(start, pos_ - start)).get<std::string>();
    } catch (const std::exception&) {
      return std::string(text_.substr(start, pos_ - start));
    }
  }

  static bool is_delimiter(char c) {
    return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }

  void skip_space() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
      advance();
    }
  }

  void advance() {
    if (at_end()) return;
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  JsonPosition here() const { return {line_, column_}; }

  std::string_view text_;
  JsonSourceMap& out_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t column_ = 0;
};

}  // namespace

JsonSourceMap map_json_source(std::string_view text) {
  JsonSourceMap out;
  Scanner(text, out).value("");
  return out;
}

std::string json_position_suffix(const JsonPosition& at) {
  return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

std::string json_pointer_child(const std::string& parent, std::string_view key) {
  std::string out = parent + "/";
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Matches a pointer against a pattern step by step; "*" takes any one step.
bool pointer_matches(std::string_view pointer, std::string_view pattern) {
  for (;;) {
    if (pattern.empty() || pointer.empty()) return pattern.empty() && pointer.empty();
    if (pattern.front() != '/' || pointer.front() != '/') return false;
    pattern.remove_prefix(1);
    pointer.remove_prefix(1);
    const size_t pattern_step = std::min(pattern.find('/'), pattern.size());
    const size_t pointer_step = std::min(pointer.find('/'), pointer.size());
    const std::string_view want = pattern.substr(0, pattern_step);
    if (want != "*" && want != pointer.substr(0, pointer_step)) return false;
    pattern.remove_prefix(pattern_step);
    pointer.remove_prefix(pointer_step);
  }
}

}  // namespace

std::optional<JsonSourceMap::Duplicate> first_duplicate_field(const std::vector<JsonSourceMap::Duplicate>& duplicates,
                                                              std::initializer_list<RecordPlace> places) {
  for (const auto& duplicate : duplicates) {
    for (const auto& place : places) {
      if (!pointer_matches(duplicate.object, place.at)) continue;
      for (std::string_view field : place.fields) {
        if (field == duplicate.key) return duplicate;
      }
    }
  }
  return std::nullopt;
}

std::string duplicate_field_text(const JsonSourceMap::Duplicate& duplicate) {
  return "duplicate field `" + duplicate.key + "`";
}

}  // namespace tarvo

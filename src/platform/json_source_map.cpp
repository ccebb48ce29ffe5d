/*
 * Answers where a value ends and which keys repeat from a flat table of nodes that holds offsets
 * into the kept text, not strings. Going up follows parent links; going down scans the run of
 * nodes after a container. Keys are decoded from the text on demand, and offsets become line and
 * column only for an answer. JSON pointers are split into steps for lookups and patterns, and
 * built up again when a duplicate is described.
 */
#include "platform/json_source_map.h"

#include <algorithm>

namespace tarvo {
namespace {

JsonPosition position_at(std::string_view text, size_t offset) {
  JsonPosition at;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 0;
    } else {
      ++at.column;
    }
  }
  return at;
}

// The steps of a JSON pointer, "~1" and "~0" decoded; none for a text that is
// not a pointer.
std::optional<std::vector<std::string>> pointer_steps(std::string_view pointer) {
  std::vector<std::string> steps;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return std::nullopt;
    pointer.remove_prefix(1);
    // For the last step find gives npos, and min cuts that to what is left.
    const size_t length = std::min(pointer.find('/'), pointer.size());
    std::string step;
    for (size_t i = 0; i < length; ++i) {
      // Decoding in a single pass keeps "~01" as "~1" instead of turning it into "/". A "~" before
      // anything else stays as it is.
      if (pointer[i] == '~' && i + 1 < length && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        step += pointer[++i] == '0' ? '~' : '/';
      } else {
        step += pointer[i];
      }
    }
    steps.push_back(std::move(step));
    pointer.remove_prefix(length);
  }
  return steps;
}

}  // namespace

// Walks all descendants and passes on the direct children, so the cost is the size of the subtree.
// In [[1,2],3] the root is node 0 and its children are nodes 1 and 4.
template <class Visit>
void JsonSourceMap::for_each_child(uint32_t node, Visit visit) const {
  // The values inside a container follow it and end before it does.
  for (uint32_t i = node + 1; i < nodes_.size() && nodes_[i].end <= nodes_[node].end; ++i) {
    if (nodes_[i].parent == node) visit(i);
  }
}

std::string JsonSourceMap::key_of(uint32_t key_end) const {
  // The key's opening quote is the first quote before its closing one that
  // no backslash escapes.
  size_t open = key_end - 1;
  for (;;) {
    open = text_.rfind('"', open - 1);
    size_t backslashes = 0;
    while (open > backslashes && text_[open - 1 - backslashes] == '\\') ++backslashes;
    // An even run of backslashes escapes only itself, so the quote is real; an odd run escapes the
    // quote and the search goes on to the left.
    if (backslashes % 2 == 0) break;
  }
  auto key = parse_json(std::string_view(text_).substr(open, key_end - open));
  return key && key->is_string() ? key->get<std::string>() : std::string();
}

// The node must not be the root, which has no parent to count in; path_to leaves the root out.
std::string JsonSourceMap::step_name(uint32_t node) const {
  if (nodes_[node].key_end != 0) return key_of(nodes_[node].key_end);
  size_t index = 0;
  for_each_child(nodes_[node].parent, [&](uint32_t sibling) {
    if (sibling < node) ++index;
  });
  return std::to_string(index);
}

std::optional<std::vector<uint32_t>> JsonSourceMap::path_to(uint32_t node, size_t limit) const {
  std::vector<uint32_t> path;
  for (uint32_t at = node; nodes_[at].parent != kNone; at = nodes_[at].parent) {
    // Stops the climb once the node is known to lie deeper than the caller cares about.
    if (path.size() == limit) return std::nullopt;
    path.push_back(at);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool JsonSourceMap::object_at(uint32_t object, std::string_view pattern) const {
  const auto steps = pointer_steps(pattern);
  if (!steps) return false;
  const auto path = path_to(object, steps->size());
  // Depths are compared before names, since step_name may decode a key or scan siblings.
  if (!path || path->size() != steps->size()) return false;
  for (size_t i = 0; i < path->size(); ++i) {
    if ((*steps)[i] != "*" && (*steps)[i] != step_name((*path)[i])) return false;
  }
  return true;
}

std::optional<JsonPosition> JsonSourceMap::value_end(std::string_view pointer) const {
  const auto steps = pointer_steps(pointer);
  if (!steps || nodes_.empty()) return std::nullopt;
  uint32_t at = 0;
  for (const std::string& step : *steps) {
    std::optional<uint32_t> found;
    size_t index = 0;
    for_each_child(at, [&](uint32_t child) {
      // Elements are compared as text, so "01" does not find element 1.
      const bool match = nodes_[child].key_end != 0 ? key_of(nodes_[child].key_end) == step
                                                     : std::to_string(index++) == step;
      if (match) found = child;  // of two equal keys, the later one
    });
    if (!found) return std::nullopt;
    at = *found;
  }
  return position_at(text_, nodes_[at].end);
}

JsonSourceMap::Duplicate JsonSourceMap::duplicate(size_t index) const {
  const RawDuplicate& raw = duplicates_[index];
  Duplicate out;
  // A path leaves out the root and so stays shorter than the node count; this limit never cuts it
  // off.
  if (const auto path = path_to(raw.object, nodes_.size())) {
    for (uint32_t step : *path) out.object = json_pointer_child(out.object, step_name(step));
  }
  out.key = key_of(raw.key_end);
  out.at = position_at(text_, raw.key_end);
  return out;
}

std::optional<JsonSourceMap::Duplicate> JsonSourceMap::first_duplicate_field(
    std::initializer_list<RecordPlace> places) const {
  // Duplicates form the outer loop, so text order decides which is reported, not the order of the
  // places.
  for (size_t i = 0; i < duplicates_.size(); ++i) {
    const std::string key = key_of(duplicates_[i].key_end);
    for (const auto& place : places) {
      if (std::find(place.fields.begin(), place.fields.end(), key) == place.fields.end()) continue;
      if (object_at(duplicates_[i].object, place.at)) return duplicate(i);
    }
  }
  return std::nullopt;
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

std::string duplicate_field_text(const JsonSourceMap::Duplicate& duplicate) {
  return "duplicate field `" + duplicate.key + "`";
}

}  // namespace tarvo

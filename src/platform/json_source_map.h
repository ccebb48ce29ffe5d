// Where things stand in a JSON text: the position at which each value ends and
// the object keys that occur more than once. The parsed value (parse_json)
// keeps neither, but a store reader needs both: to refuse a record field given
// twice, and to say where in the file a record is wrong.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Line from 1; column = bytes read on that line (0 before the first one).
struct JsonPosition {
  size_t line = 1;
  size_t column = 0;
};

struct JsonSourceMap {
  // Keyed by JSON pointer ("" for the root, "/orgs/0/role"): the position just
  // after the value's last character.
  std::map<std::string, JsonPosition> value_end;

  struct Duplicate {
    std::string object;  // the pointer of the object holding the key
    std::string key;
    JsonPosition at;     // just after the repeated key
  };
  std::vector<Duplicate> duplicates;
};

// Maps a text that parse_json accepted; for other texts the map is incomplete.
JsonSourceMap map_json_source(std::string_view text);

// Where a document's records sit and which members are theirs. `at` is a JSON
// pointer in which "*" stands for any one step ("" the root, "/orgs/*" each
// element or member of `orgs`).
struct RecordPlace {
  std::string_view at;
  std::vector<std::string_view> fields;
};

// The first record field that the text gives twice, in text order. Keys that
// name no field, and the keys of maps, may repeat: the parsed value keeps the
// later one, as it does for any key.
std::optional<JsonSourceMap::Duplicate> first_duplicate_field(const std::vector<JsonSourceMap::Duplicate>& duplicates,
                                                              std::initializer_list<RecordPlace> places);

// "duplicate field `<key>`", the reader's text for a record field given twice.
std::string duplicate_field_text(const JsonSourceMap::Duplicate& duplicate);

// " at line L column C".
std::string json_position_suffix(const JsonPosition& at);

// A pointer one level down ("~" and "/" escaped as in RFC 6901).
std::string json_pointer_child(const std::string& parent, std::string_view key);

}  // namespace tarvo

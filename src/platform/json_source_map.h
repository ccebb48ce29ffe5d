// Where things stand in a JSON text: the position at which each value ends and
// the object keys that occur more than once. The parsed value keeps neither,
// but a store reader needs both: to refuse a record field given twice, and to
// say where in the file a record is wrong.
//
// Both come from the same pass that builds the value (parse_json_mapped). The
// map keeps a copy of the text and twelve bytes per value: keys and pointers
// are read back from the text only when asked for, so a body of long keys
// nested deep costs no more than a flat one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

// Line from 1; column = bytes read on that line (0 before the first one).
struct JsonPosition {
  size_t line = 1;
  size_t column = 0;
};

// Where a document's records sit and which members are theirs. `at` is a JSON
// pointer in which "*" stands for any one step ("" the root, "/orgs/*" each
// element or member of `orgs`).
struct RecordPlace {
  std::string_view at;
  std::vector<std::string_view> fields;
};

struct MappedJson;

class JsonSourceMap {
 public:
  struct Duplicate {
    std::string object;  // the pointer of the object holding the key
    std::string key;
    JsonPosition at;     // just after the repeated key
  };

  // The position just after the value at `pointer` ("" for the root,
  // "/orgs/0/role"); of two equal keys, the later one's. None when no value is there.
  std::optional<JsonPosition> value_end(std::string_view pointer) const;

  // The keys given again in an object, in text order.
  size_t duplicate_count() const { return duplicates_.size(); }
  Duplicate duplicate(size_t index) const;

  // The first record field that the text gives twice, in text order. Keys that
  // name no field, and the keys of maps, may repeat: the parsed value keeps the
  // later one, as it does for any key.
  std::optional<Duplicate> first_duplicate_field(std::initializer_list<RecordPlace> places) const;

 private:
  friend class JsonTreeBuilder;
  friend Result<MappedJson> parse_json_mapped(std::string_view text);
  static constexpr uint32_t kNone = UINT32_MAX;

  // One per value, in the order values begin in the text.
  struct Node {
    uint32_t end = 0;         // offset just after the value
    uint32_t parent = kNone;  // the enclosing array or object
    uint32_t key_end = 0;     // offset just after its key; 0 for no key
  };
  struct RawDuplicate {
    uint32_t object;
    uint32_t key_end;
  };

  // Values directly inside `node`, in text order.
  template <class Visit>
  void for_each_child(uint32_t node, Visit visit) const;
  std::string key_of(uint32_t key_end) const;
  // The steps from the root down to `node`; none when there are more than `limit`.
  std::optional<std::vector<uint32_t>> path_to(uint32_t node, size_t limit) const;
  std::string step_name(uint32_t node) const;
  bool object_at(uint32_t object, std::string_view pattern) const;

  std::string text_;
  std::vector<Node> nodes_;
  std::vector<RawDuplicate> duplicates_;
};

struct MappedJson {
  Json value;
  JsonSourceMap source;
};

// parse_json, also telling where each value ends and which keys repeat.
Result<MappedJson> parse_json_mapped(std::string_view text);

// "duplicate field `<key>`", the reader's text for a record field given twice.
std::string duplicate_field_text(const JsonSourceMap::Duplicate& duplicate);

// " at line L column C".
std::string json_position_suffix(const JsonPosition& at);

// A pointer one level down ("~" and "/" escaped as in RFC 6901).
std::string json_pointer_child(const std::string& parent, std::string_view key);

}  // namespace tarvo

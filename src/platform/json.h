// JSON values, the reader, the two writers and the wording of type errors as
// callers quote them ("invalid type: integer `5`, expected a string"). Records
// are read and written through their field tables (json_fields.h).
//
// `Json` keeps object members in insertion order, so records are written in
// their declared field order. `parse_json` answers objects with their members
// in ascending byte order of their keys, as a re-written file shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tarvo {

using Json = nlohmann::ordered_json;

// The whole text as one JSON value. Errors read "<message> at line L column C".
// Values nested more than 128 levels deep are refused ("recursion limit exceeded").
Result<Json> parse_json(std::string_view text);
// The same with another nesting limit, for a value that is only walked: the
// writers recurse once per level, the reader and the value's end do not.
Result<Json> parse_json(std::string_view text, size_t max_nesting);

// Reads `text` as parse_json does, with its errors and limits, but hands each
// element of the array under the top-level object's member `name` to
// `element` as soon as it is read and keeps none of them, so that a long list
// is never held whole. Of two members `name` the later counts, as parse_json
// keeps it: `restart` is called where each begins, whatever its value.
// A rerun after the fast reader gives up calls `restart` again and hands the elements out anew.
Status parse_json_elements(std::string_view text, std::string_view name, const std::function<void()>& restart,
                           const std::function<void(Json&&)>& element);

// Compact: no blanks, no line breaks.
std::string to_compact_json(const Json& value);
// Appends `text` as a JSON string, quotes included, byte for byte as
// to_compact_json writes it; valid UTF-8 is escaped without building a value.
void append_json_string(std::string& out, std::string_view text);
// Two spaces per level, ": " between key and value, no line end after the last brace.
std::string to_pretty_json(const Json& value);

// "integer `5`", "string \"abc\"", "null", "boolean `true`", "map", "sequence".
std::string describe_json_value(const Json& value);
// "invalid type: <found>, expected <wanted>".
std::string json_type_error(const Json& found, std::string_view wanted);

// The member under `key` when `value` is an object, else nullptr.
const Json* json_get(const Json& value, std::string_view key);

}  // namespace tarvo

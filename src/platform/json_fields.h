// A record's JSON form declared once, as a table of its fields, and used both
// to write the record and to read it back:
//
//   const JsonFields<Port>& json_fields_for(const Port*) {
//     static const JsonFields<Port> fields("Port", {
//         json_field("name", &Port::name),
//         json_optional_field("number", &Port::number),
//     });
//     return fields;
//   }
//
// Members are written in table order, either as a value (`write`) or straight
// into compact text (`append`, the bytes to_compact_json gives the value,
// without building it: for answers of thousands of records). Reading checks the fields in the same
// order and answers the first failure, worded as the argument readers word
// theirs ("missing field `name`", "invalid type: integer `5`, expected a
// string"); members the table does not name are ignored.
//
// A record type used inside another (as a member or a list element) is found
// through its `json_fields_for(const T*)`, declared beside the record.
//
// Thread-safety: a table is read-only once built; share it freely.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_source_map.h"
#include "platform/result.h"

namespace tarvo {

// How one value type becomes JSON and back. Defined below for text, booleans,
// u16, u64, lists and records that declare `json_fields_for`. A failed read
// sets `at` to the JSON pointer of the value at fault, relative to `json`
// ("" for `json` itself, "/2/role" inside a list of records).
template <class V, class = void>
struct JsonCodec;

// Appends a value's compact text: by its codec's own text writer, or else
// through its JSON value.
template <class V>
void append_json_value(std::string& out, const V& value) {
  if constexpr (requires { JsonCodec<V>::append(out, value); }) {
    JsonCodec<V>::append(out, value);
  } else {
    out += to_compact_json(JsonCodec<V>::write(value));
  }
}

template <>
struct JsonCodec<std::string> {
  static Json write(const std::string& value) { return value; }
  static void append(std::string& out, const std::string& value) { append_json_string(out, value); }
  static Status read(const Json& json, std::string& out, std::string& /*at*/) {
    if (!json.is_string()) return fail(json_type_error(json, "a string"));
    out = json.get<std::string>();
    return {};
  }
};

template <>
struct JsonCodec<bool> {
  static Json write(bool value) { return value; }
  static void append(std::string& out, bool value) { out += value ? "true" : "false"; }
  static Status read(const Json& json, bool& out, std::string& /*at*/) {
    if (!json.is_boolean()) return fail(json_type_error(json, "a boolean"));
    out = json.get<bool>();
    return {};
  }
};

// An integer in decimal, as the value writer puts it.
template <class I>
void append_json_integer(std::string& out, I value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

// Unsigned integers up to `max`, named `type_name` in errors ("u16").
Status read_json_unsigned(const Json& json, uint64_t max, std::string_view type_name, uint64_t& out);

template <>
struct JsonCodec<uint16_t> {
  static Json write(uint16_t value) { return value; }
  static void append(std::string& out, uint16_t value) { append_json_integer(out, value); }
  static Status read(const Json& json, uint16_t& out, std::string& /*at*/) {
    uint64_t wide = 0;
    if (Status read = read_json_unsigned(json, UINT16_MAX, "u16", wide); !read) return read;
    out = static_cast<uint16_t>(wide);
    return {};
  }
};

template <>
struct JsonCodec<uint32_t> {
  static Json write(uint32_t value) { return value; }
  static void append(std::string& out, uint32_t value) { append_json_integer(out, value); }
  static Status read(const Json& json, uint32_t& out, std::string& /*at*/) {
    uint64_t wide = 0;
    if (Status read = read_json_unsigned(json, UINT32_MAX, "u32", wide); !read) return read;
    out = static_cast<uint32_t>(wide);
    return {};
  }
};

template <>
struct JsonCodec<uint64_t> {
  static Json write(uint64_t value) { return value; }
  static void append(std::string& out, uint64_t value) { append_json_integer(out, value); }
  static Status read(const Json& json, uint64_t& out, std::string& /*at*/) {
    return read_json_unsigned(json, UINT64_MAX, "u64", out); }
};

// Integers from `min` to `max`, named `type_name` in errors ("i32").
Status read_json_signed(const Json& json, int64_t min, int64_t max, std::string_view type_name, int64_t& out);

template <>
struct JsonCodec<int32_t> {
  static Json write(int32_t value) { return value; }
  static void append(std::string& out, int32_t value) { append_json_integer(out, value); }
  static Status read(const Json& json, int32_t& out, std::string& /*at*/) {
    int64_t wide = 0;
    if (Status read = read_json_signed(json, INT32_MIN, INT32_MAX, "i32", wide); !read) return read;
    out = static_cast<int32_t>(wide);
    return {};
  }
};

// A member whose shape the record leaves open: any value, kept as it is.
template <>
struct JsonCodec<Json> {
  static Json write(const Json& value) { return value; }
  static void append(std::string& out, const Json& value) { out += to_compact_json(value); }
  static Status read(const Json& json, Json& out, std::string& /*at*/) {
    out = json;
    return {};
  }
};

// A value or null (an answer that may have none; members use the field kinds below).
template <class V>
struct JsonCodec<std::optional<V>> {
  static Json write(const std::optional<V>& value) { return value ? JsonCodec<V>::write(*value) : Json(nullptr); }
  static void append(std::string& out, const std::optional<V>& value) {
    if (value) {
      append_json_value(out, *value);
    } else {
      out += "null";
    }
  }
  static Status read(const Json& json, std::optional<V>& out, std::string& at) {
    if (json.is_null()) {
      out = std::nullopt;
      return {};
    }
    V value{};
    if (Status read = JsonCodec<V>::read(json, value, at); !read) return read;
    out = std::move(value);
    return {};
  }
};

template <class V>
struct JsonCodec<std::vector<V>> {
  static Json write(const std::vector<V>& values) {
    Json out = Json::array();
    for (const V& value : values) out.push_back(JsonCodec<V>::write(value));
    return out;
  }
  static void append(std::string& out, const std::vector<V>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      append_json_value(out, values[i]);
    }
    out += ']';
  }
  static Status read(const Json& json, std::vector<V>& out, std::string& at) {
    if (!json.is_array()) return fail(json_type_error(json, "a sequence"));
    out.clear();
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
      V value{};
      if (Status read = JsonCodec<V>::read(json[i], value, at); !read) {
        at = "/" + std::to_string(i) + at;
        return read;
      }
      out.push_back(std::move(value));
    }
    return {};
  }
};

// Appends a member to an object that has none of that name yet (a table names
// each member once), without looking the name up.
inline void append_json_member(Json& object, std::string_view name, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::string(name), std::move(value));
}

// Appends `,"name":` to an object's text, without the comma before its first member.
inline void append_json_member_name(std::string& out, std::string_view name, bool& first) {
  if (!first) out += ',';
  first = false;
  append_json_string(out, name);
  out += ':';
}

// One row of a table: the member's name and how to write and read it.
template <class T>
struct JsonField {
  std::string_view name;
  // Adds the member to `object`, or leaves it out (an absent optional).
  std::function<void(const T&, Json& object)> write;
  // The same member (or none) appended to an object's text; `first` tells
  // whether the object has no member yet.
  std::function<void(const T&, std::string& out, bool& first)> append;
  // `member` is null when the object has no such key; for a flattened record
  // it is the whole object. A failure sets `at` relative to the object.
  std::function<Status(const Json* member, T&, std::string& at)> read;
  // A record whose members sit beside this table's own: its member names.
  std::optional<std::vector<std::string_view>> flattened;
};

// In which order a table checks an object's members, and so which of two
// faults it reports.
enum class JsonReadOrder {
  fields,   // table order; a missing field is reported where it falls
  members,  // the object's member order; missing fields after all of them
};

template <class T>
class JsonFields {
 public:
  // `record_name` names the record in "expected struct <name>".
  // A table with a flattened record reads in `fields` order only.
  JsonFields(std::string_view record_name, std::initializer_list<JsonField<T>> fields,
             JsonReadOrder order = JsonReadOrder::fields)
      : record_name_(record_name), fields_(fields), order_(order) {
    for (const auto& field : fields_) {
      if (field.flattened) {
        names_.insert(names_.end(), field.flattened->begin(), field.flattened->end());
      } else {
        names_.push_back(field.name);
      }
    }
  }

  Json write(const T& record) const {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(names_.size());
    for (const auto& field : fields_) field.write(record, out);
    return out;
  }

  // The record's compact text, as to_compact_json(write(record)) gives it.
  void append(std::string& out, const T& record) const {
    out += '{';
    bool first = true;
    append_members(out, record, first);
    out += '}';
  }

  // The members alone, for a record flattened into another's object.
  void append_members(std::string& out, const T& record, bool& first) const {
    for (const auto& field : fields_) field.append(record, out, first);
  }

  // `error_at`, when given, receives the JSON pointer of the value at fault
  // relative to `value`: "" for the record itself (also for a missing field),
  // "/role" for a field.
  Result<T> read(const Json& value, std::string* error_at = nullptr) const {
    std::string at;
    auto record = read_located(value, at);
    if (!record && error_at) *error_at = std::move(at);
    return record;
  }

  // Reads the record from a whole JSON text; a field of this record given
  // twice is refused ("duplicate field `stack`"). Other keys may repeat; the
  // later one counts.
  Result<T> parse(std::string_view text) const {
    auto parsed = parse_json_mapped(text);
    if (!parsed) return parsed.take_error();
    if (auto duplicate = parsed->source.first_duplicate_field({{"", names_}})) {
      return fail(duplicate_field_text(*duplicate));
    }
    return read(parsed->value);
  }

  // The member names in written order (a flattened record's in its place).
  const std::vector<std::string_view>& names() const { return names_; }
  std::string_view record_name() const { return record_name_; }

 private:
  Result<T> read_located(const Json& value, std::string& at) const {
    at.clear();
    if (!value.is_object()) return fail(json_type_error(value, "struct " + std::string(record_name_)));
    T record{};
    if (order_ == JsonReadOrder::members) {
      std::vector<bool> seen(fields_.size(), false);
      for (const auto& [key, member] : value.items()) {
        for (size_t i = 0; i < fields_.size(); ++i) {
          if (fields_[i].name != key) continue;
          seen[i] = true;
          if (Status read = fields_[i].read(&member, record, at); !read) return read.take_error();
        }
      }
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (seen[i]) continue;
        if (Status read = fields_[i].read(nullptr, record, at); !read) return read.take_error();
      }
      return record;
    }
    for (const auto& field : fields_) {
      const Json* member = field.flattened ? &value : json_get(value, field.name);
      if (Status read = field.read(member, record, at); !read) return read.take_error();
    }
    return record;
  }

  std::string_view record_name_;
  std::vector<JsonField<T>> fields_;
  JsonReadOrder order_;
  std::vector<std::string_view> names_;
};

// Records: any type with a `json_fields_for(const T*)` found by lookup.
template <class R>
struct JsonCodec<R, std::void_t<decltype(json_fields_for(static_cast<const R*>(nullptr)))>> {
  static const auto& fields() { return json_fields_for(static_cast<const R*>(nullptr)); }
  static Json write(const R& record) { return fields().write(record); }
  static void append(std::string& out, const R& record) { fields().append(out, record); }
  static Status read(const Json& json, R& out, std::string& at) {
    auto record = fields().read(json, &at);
    if (!record) return record.take_error();
    out = std::move(record).value();
    return {};
  }
};

// The table of a record type that declares one.
template <class R>
const JsonFields<R>& json_fields_of() {
  return json_fields_for(static_cast<const R*>(nullptr));
}

// A record or a list of them as its JSON value.
template <class V>
Json json_write(const V& value) {
  return JsonCodec<V>::write(value);
}

// A record or a list of them as compact text, the bytes to_compact_json gives
// its JSON value, written without building that value.
template <class V>
std::string json_text(const V& value) {
  std::string out;
  append_json_value(out, value);
  return out;
}

// Reads a member's value; a fault inside it is placed under the member's name.
template <class V>
Status read_json_member(std::string_view name, const Json& json, V& out, std::string& at) {
  Status read = JsonCodec<V>::read(json, out, at);
  if (!read) at = json_pointer_child("", name) + at;
  return read;
}

// Always written; reading fails when the key is missing.
template <class T, class V>
JsonField<T> json_field(std::string_view name, V T::*member) {
  return {name,
          [name, member](const T& record, Json& out) { append_json_member(out, name, JsonCodec<V>::write(record.*member)); },
          [name, member](const T& record, std::string& out, bool& first) {
            append_json_member_name(out, name, first);
            append_json_value(out, record.*member);
          },
          [name, member](const Json* json, T& record, std::string& at) -> Status {
            if (!json) return fail("missing field `" + std::string(name) + "`");
            return read_json_member(name, *json, record.*member, at);
          },
          std::nullopt};
}

// Always written; a missing key leaves the record's default, null is refused.
template <class T, class V>
JsonField<T> json_defaulted_field(std::string_view name, V T::*member) {
  return {name,
          [name, member](const T& record, Json& out) { append_json_member(out, name, JsonCodec<V>::write(record.*member)); },
          [name, member](const T& record, std::string& out, bool& first) {
            append_json_member_name(out, name, first);
            append_json_value(out, record.*member);
          },
          [name, member](const Json* json, T& record, std::string& at) -> Status {
            if (!json) return {};
            return read_json_member(name, *json, record.*member, at);
          },
          std::nullopt};
}

// Written only when present; a missing key or null reads as absent.
template <class T, class V>
JsonField<T> json_optional_field(std::string_view name, std::optional<V> T::*member) {
  return {name,
          [name, member](const T& record, Json& out) {
            if (record.*member) append_json_member(out, name, JsonCodec<V>::write(*(record.*member)));
          },
          [name, member](const T& record, std::string& out, bool& first) {
            if (!(record.*member)) return;
            append_json_member_name(out, name, first);
            append_json_value(out, *(record.*member));
          },
          [name, member](const Json* json, T& record, std::string& at) -> Status {
            if (!json || json->is_null()) {
              record.*member = std::nullopt;
              return {};
            }
            V value{};
            if (Status read = read_json_member(name, *json, value, at); !read) return read;
            record.*member = std::move(value);
            return {};
          },
          std::nullopt};
}

// Always written, an absent value as null; a missing key or null reads as absent.
template <class T, class V>
JsonField<T> json_nullable_field(std::string_view name, std::optional<V> T::*member) {
  JsonField<T> field = json_optional_field(name, member);
  field.write = [name, member](const T& record, Json& out) {
    append_json_member(out, name, record.*member ? JsonCodec<V>::write(*(record.*member)) : Json(nullptr));
  };
  field.append = [name, member](const T& record, std::string& out, bool& first) {
    append_json_member_name(out, name, first);
    append_json_value(out, record.*member);
  };
  return field;
}

// A flag written only when true; a missing key or null reads as false.
template <class T>
JsonField<T> json_flag_field(std::string_view name, bool T::*member) {
  return {name,
          [name, member](const T& record, Json& out) {
            if (record.*member) append_json_member(out, name, true);
          },
          [name, member](const T& record, std::string& out, bool& first) {
            if (!(record.*member)) return;
            append_json_member_name(out, name, first);
            out += "true";
          },
          [name, member](const Json* json, T& record, std::string& at) -> Status {
            record.*member = false;
            if (!json || json->is_null()) return {};
            return read_json_member(name, *json, record.*member, at);
          },
          std::nullopt};
}

// A record whose members are written into this one's object, at this place.
template <class T, class R>
JsonField<T> json_flattened_field(R T::*member) {
  return {"",
          [member](const T& record, Json& out) {
            Json inner = json_fields_of<R>().write(record.*member);  // a named value: items() of a temporary dangles
            for (auto& [key, value] : inner.items()) append_json_member(out, key, std::move(value));
          },
          [member](const T& record, std::string& out, bool& first) {
            json_fields_of<R>().append_members(out, record.*member, first);
          },
          [member](const Json* json, T& record, std::string& at) -> Status {
            return JsonCodec<R>::read(*json, record.*member, at);
          },
          json_fields_of<R>().names()};
}

}  // namespace tarvo

// A JSON document read once by parse_json, for walking it by views that copy
// nothing out of it (a test report runs to megabytes). Views point into their
// document and are valid only while it lives; they are cheap to copy.
//
// Thread-safety: a document and its views are read-only once parsed, so any
// number of threads may read them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo {

class JsonView {
 public:
  bool is_object() const;

  // The member under `key` of an object; none for a missing key or a value
  // that is not an object.
  std::optional<JsonView> member(std::string_view key) const;

  // The value when it has that JSON type, else none.
  std::optional<std::string_view> string() const;
  std::optional<bool> boolean() const;
  // A non-negative integer written without fraction or exponent that fits in
  // 64 unsigned bits; none for any other value.
  std::optional<uint64_t> non_negative_integer() const;
  // The elements of an array, in order; none for a value that is not an array.
  std::optional<std::vector<JsonView>> elements() const;

 private:
  friend class JsonDocument;
  JsonView() = default;
  // The reader's own handle on one value, kept opaque so its header stays here.
  static JsonView wrap(const void* handle, size_t size);
  alignas(8) unsigned char value_[16];
};

class JsonDocument {
 public:
  // The whole text as one JSON value (white space around it allowed), or none
  // when it is anything else; values may nest 1024 levels deep. Integers
  // beyond 64 bits are read as numbers all the same (they are not integers
  // for `non_negative_integer`).
  static std::optional<JsonDocument> parse(std::string_view text);

  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

  JsonView root() const;

 private:
  struct Parsed;
  explicit JsonDocument(std::unique_ptr<Parsed> parsed);
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace tarvo

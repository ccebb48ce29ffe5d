/*
 * Walks a parsed JSON tree through small views. The document owns the tree on the heap, and a
 * view's bytes hold just the address of one value in it. `root` wraps the first address, `member`
 * and `elements` wrap addresses further down, and the typed readers turn the bytes back into a
 * reference through `json_of`.
 */
#include "platform/json_document.h"

#include <cstring>
#include <string>

#include "platform/json.h"

namespace tarvo {
namespace {

constexpr size_t kMaxDocumentNesting = 1024;

const Json& json_of(const unsigned char* storage) {
  const Json* value = nullptr;
  std::memcpy(static_cast<void*>(&value), storage, sizeof value);
  return *value;
}

}  // namespace

struct JsonDocument::Parsed {
  Json root;
};

// `size` must not exceed the 16 bytes of `value_`; callers here pass the address of a pointer, so
// the pointer itself is copied, not the value.
JsonView JsonView::wrap(const void* handle, size_t size) {
  JsonView view;
  std::memcpy(view.value_, handle, size);
  return view;
}

bool JsonView::is_object() const { return json_of(value_).is_object(); }

std::optional<JsonView> JsonView::member(std::string_view key) const {
  const Json* found = json_get(json_of(value_), key);
  if (!found) return std::nullopt;
  return wrap(&found, sizeof found);
}

std::optional<std::string_view> JsonView::string() const {
  const Json& value = json_of(value_);
  if (!value.is_string()) return std::nullopt;
  // Refers to the characters inside the document, so the text must not outlive it.
  return std::string_view(value.get_ref<const std::string&>());
}

std::optional<bool> JsonView::boolean() const {
  const Json& value = json_of(value_);
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<uint64_t> JsonView::non_negative_integer() const {
  // The reader keeps integers beyond 64 bits, and any with a fraction or an
  // exponent, as floating point.
  const Json& value = json_of(value_);
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // Reached by values stored as signed: `-0` arrives as 0 and is answered, `-5` gives none.
  if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::vector<JsonView>> JsonView::elements() const {
  const Json& value = json_of(value_);
  if (!value.is_array()) return std::nullopt;
  std::vector<JsonView> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    const Json* pointer = &item;
    out.push_back(wrap(&pointer, sizeof pointer));
  }
  return out;
}

JsonDocument::JsonDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
// Moving hands over the heap pointer, so existing views stay valid under the new owner; the
// moved-from document has no tree, and `root` must not be called on it.
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonView JsonDocument::root() const {
  const Json* pointer = &parsed_->root;
  return JsonView::wrap(&pointer, sizeof pointer);
}

std::optional<JsonDocument> JsonDocument::parse(std::string_view text) {
  // Reports nest a level pair per describe block; far more than 128 are read.
  auto value = parse_json(text, kMaxDocumentNesting);
  if (!value) return std::nullopt;
  return JsonDocument(std::make_unique<Parsed>(Parsed{std::move(*value)}));
}

}  // namespace tarvo

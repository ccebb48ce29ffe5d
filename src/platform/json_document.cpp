#include "platform/json_document.h"

#include <cstring>
#include <string>
#include <type_traits>

#include <simdjson.h>

#include "platform/json.h"

namespace tarvo {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(sizeof(element) <= 16 && alignof(element) <= 8);
static_assert(std::is_trivially_copyable_v<element>);

}  // namespace

struct JsonDocument::Parsed {
  simdjson::dom::parser parser;
  element root;
};

JsonView JsonView::wrap(const void* handle, size_t size) {
  JsonView view;
  std::memcpy(view.value_, handle, size);
  return view;
}

namespace {

element element_of(const unsigned char* storage) {
  element value;
  std::memcpy(static_cast<void*>(&value), storage, sizeof value);
  return value;
}

}  // namespace

bool JsonView::is_object() const { return element_of(value_).type() == element_type::OBJECT; }

std::optional<JsonView> JsonView::member(std::string_view key) const {
  const element value = element_of(value_);
  if (value.type() != element_type::OBJECT) return std::nullopt;
  simdjson::dom::object object;
  element found;
  if (value.get_object().get(object) != simdjson::SUCCESS || object.at_key(key).get(found) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return JsonView::wrap(&found, sizeof(element));
}

std::optional<std::string_view> JsonView::string() const {
  const element value = element_of(value_);
  if (value.type() != element_type::STRING) return std::nullopt;
  return value.get_string().value_unsafe();
}

std::optional<bool> JsonView::boolean() const {
  const element value = element_of(value_);
  if (value.type() != element_type::BOOL) return std::nullopt;
  return value.get_bool().value_unsafe();
}

std::optional<uint64_t> JsonView::non_negative_integer() const {
  const element value = element_of(value_);
  if (value.type() == element_type::UINT64) return value.get_uint64().value_unsafe();
  if (value.type() == element_type::INT64) {
    const int64_t n = value.get_int64().value_unsafe();
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::vector<JsonView>> JsonView::elements() const {
  const element value = element_of(value_);
  if (value.type() != element_type::ARRAY) return std::nullopt;
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  std::vector<JsonView> out;
  out.reserve(array.size());
  for (element item : array) out.push_back(JsonView::wrap(&item, sizeof(element)));
  return out;
}

JsonDocument::JsonDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonView JsonDocument::root() const { return JsonView::wrap(&parsed_->root, sizeof(element)); }

std::optional<JsonDocument> JsonDocument::parse(std::string_view text) {
  auto parsed = std::make_unique<Parsed>();
  const auto error = parsed->parser.parse(text.data(), text.size()).get(parsed->root);
  if (error == simdjson::NUMBER_ERROR) {
    // An integer beyond 64 bits is still JSON (a double to the general
    // reader); written back by that reader it holds only numbers this one takes.
    auto value = parse_json(text);
    if (!value) return std::nullopt;
    const std::string rewritten = to_compact_json(*value);
    if (parsed->parser.parse(rewritten).get(parsed->root) != simdjson::SUCCESS) return std::nullopt;
    return JsonDocument(std::move(parsed));
  }
  if (error != simdjson::SUCCESS) return std::nullopt;
  return JsonDocument(std::move(parsed));
}

}  // namespace tarvo

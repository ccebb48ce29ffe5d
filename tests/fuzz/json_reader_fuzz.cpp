// libFuzzer target holding parse_json's fast reader against nlohmann's: where
// the fast reader takes a text, nlohmann's takes it too with the same value,
// number types and a double's bits included; parse_json answers as nlohmann's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/json.h"
#include "platform/json_fast_reader.h"

namespace {

using tarvo::Json;

bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::array:
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto i = a.items().begin();
      auto j = b.items().begin();
      for (; i != a.items().end(); ++i, ++j) {
        if (a.is_object() && i.key() != j.key()) return false;
        if (!same(i.value(), j.value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto full = tarvo::parse_json_nlohmann_only(text, 128);
  if (const auto fast = tarvo::parse_json_fast_only(text, 128)) {
    if (!full || !same(*fast, *full)) std::abort();
  }
  const auto whole = tarvo::parse_json(text);
  if (whole.ok() != full.ok()) std::abort();
  if (whole ? !same(*whole, *full) : whole.error() != full.error()) std::abort();
  return 0;
}

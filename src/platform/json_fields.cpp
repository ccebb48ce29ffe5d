/*
 * Range-checked integer reads shared by the codecs for fixed-width integers. Each tries the
 * unsigned form, then the signed one, and writes `out` only on success.
 */
#include "platform/json_fields.h"

namespace tarvo {

Status read_json_unsigned(const Json& json, uint64_t max, std::string_view type_name, uint64_t& out) {
  const auto out_of_range = [&] {
    return fail("invalid value: integer `" + json.dump() + "`, expected " + std::string(type_name));
  };
  if (json.is_number_unsigned()) {
    const auto value = json.get<uint64_t>();
    if (value > max) return out_of_range();
    out = value;
    return {};
  }
  // Also true for unsigned values, hence the earlier test: 2^63 fetched as int64_t would turn
  // negative.
  if (json.is_number_integer()) {
    const auto value = json.get<int64_t>();
    // The sign is tested before the cast, as -1 would become 2^64-1 and pass a u64 limit.
    if (value < 0 || static_cast<uint64_t>(value) > max) return out_of_range();
    out = static_cast<uint64_t>(value);
    return {};
  }
  return fail(json_type_error(json, type_name));
}

Status read_json_signed(const Json& json, int64_t min, int64_t max, std::string_view type_name, int64_t& out) {
  const auto out_of_range = [&] {
    return fail("invalid value: integer `" + json.dump() + "`, expected " + std::string(type_name));
  };
  if (json.is_number_unsigned()) {
    const auto value = json.get<uint64_t>();
    // Needs `max` to be non-negative, since the cast would make a negative limit huge.
    if (value > static_cast<uint64_t>(max)) return out_of_range();
    out = static_cast<int64_t>(value);
    return {};
  }
  if (json.is_number_integer()) {
    const auto value = json.get<int64_t>();
    if (value < min || value > max) return out_of_range();
    out = value;
    return {};
  }
  return fail(json_type_error(json, type_name));
}

}  // namespace tarvo

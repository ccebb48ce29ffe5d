// One organisation the user joined, as orgs.json and the `meta` argument of
// org_upsert carry it. The native side stores the texts unchanged and compares
// `org_slug` byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

struct OrgMeta {
  std::string org_slug;
  std::string org_name;
  std::string role;
  std::string full_name;
  std::string scope;
  std::string added_at;
  bool requires_reauth = false;
};

// The seven field names in their written order.
inline constexpr std::string_view kOrgMetaFields[] = {"org_slug", "org_name", "role",           "full_name",
                                                 "scope",    "added_at", "requires_reauth"};

// A record read from a JSON object: the six texts required (empty accepted),
// `requires_reauth` a boolean when present (false when absent), other keys
// skipped. Errors read "missing field `role`", "invalid type: integer `5`,
// expected a string", "invalid type: sequence, expected struct OrgMeta".
// `error_at`, when given, receives the JSON pointer (relative to `value`) of
// the value at fault: "" for the record itself, "/role" for a field.
Result<OrgMeta> org_meta_from_value(const Json& value, std::string* error_at = nullptr);

// The fields in declared order.
Json org_meta_json(const OrgMeta& meta);

}  // namespace tarvo

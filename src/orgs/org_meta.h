// One organisation the user joined, as orgs.json and the `meta` argument of
// org_upsert carry it. The native side stores the texts unchanged and compares
// `org_slug` byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_fields.h"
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

// The six texts required (empty accepted), `requires_reauth` a boolean when
// present (false when absent), other keys skipped; all seven written in this
// order. Errors read "missing field `role`", "invalid type: integer `5`,
// expected a string", "invalid type: sequence, expected struct OrgMeta".
const JsonFields<OrgMeta>& json_fields_for(const OrgMeta*);

}  // namespace tarvo

/*
 * Builds the table that maps OrgMeta to its JSON fields once, on the first call; the pointer
 * argument only selects the overload and is never read.
 */
#include "orgs/org_meta.h"

namespace tarvo {

const JsonFields<OrgMeta>& json_fields_for(const OrgMeta*) {
  static const JsonFields<OrgMeta> fields("OrgMeta", {
      json_field("org_slug", &OrgMeta::org_slug),
      json_field("org_name", &OrgMeta::org_name),
      json_field("role", &OrgMeta::role),
      json_field("full_name", &OrgMeta::full_name),
      json_field("scope", &OrgMeta::scope),
      json_field("added_at", &OrgMeta::added_at),
      json_defaulted_field("requires_reauth", &OrgMeta::requires_reauth),
  });
  return fields;
}

}  // namespace tarvo

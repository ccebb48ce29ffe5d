/*
 * Ties the account record to its JSON members in one table.
 */
#include "jira/account_config.h"

namespace tarvo {

const JsonFields<JiraAccountConfig>& json_fields_for(const JiraAccountConfig*) {
  // Built on the first call and shared afterwards; the language makes that first construction
  // thread-safe. The pointer parameter only selects the overload.
  static const JsonFields<JiraAccountConfig> fields(
      "JiraAccountConfig",
      {
          json_field("id", &JiraAccountConfig::id),
          json_field("jira_url", &JiraAccountConfig::jira_url),
          json_field("auth_type", &JiraAccountConfig::auth_type),
          json_optional_field("email", &JiraAccountConfig::email),
          json_optional_field("display_name", &JiraAccountConfig::display_name),
          json_defaulted_field("connected", &JiraAccountConfig::connected),
      },
      JsonReadOrder::members);
  return fields;
}

}  // namespace tarvo

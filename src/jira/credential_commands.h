// The generic secret commands with which the interface keeps each Jira
// account's token and e-mail in the credential store. Keys are taken as the
// caller gives them; nothing here derives one.
#pragma once

#include <string>

#include "platform/result.h"

namespace tarvo {

// The credential-store service of every Jira secret.
inline constexpr const char* kJiraCredentialService = "tarvo-dev-jira";

Result<std::string> secure_get_credential(const std::string& key);
Status secure_save_credential(const std::string& key, const std::string& value);
// A missing entry counts as deleted.
Status secure_delete_credential(const std::string& key);

}  // namespace tarvo

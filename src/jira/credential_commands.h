// The generic secret commands with which the interface keeps each Jira
// account's token and e-mail in the credential store. Keys are taken as the
// caller gives them; nothing here derives one.
#pragma once

#include <string>

#include "core/secret_commands.h"

namespace tarvo {

// The credential-store service of every Jira secret.
inline constexpr const char* kJiraCredentialService = "tarvo-dev-jira";

inline constexpr SecretFamily kJiraSecrets{
    kJiraCredentialService, "", "keyring init: ", "keyring read failed: ", "keyring write: ", "keyring delete: ",
};

inline Result<std::string> secure_get_credential(const std::string& key) { return get_secret(kJiraSecrets, key); }
inline Status secure_save_credential(const std::string& key, const std::string& value) {
  return save_secret(kJiraSecrets, key, value);
}
// A missing entry counts as deleted.
inline Status secure_delete_credential(const std::string& key) { return delete_secret(kJiraSecrets, key); }

}  // namespace tarvo

// Each organisation's bearer token, in the credential store under service
// "tarvo-dev" and user "token::<slug>". Tokens are independent of orgs.json:
// a token may exist for a slug the store does not list, and the other way round.
#pragma once

#include <string>

#include "platform/credential_store.h"
#include "platform/result.h"

namespace tarvo {

// Fails with "keyring init failed: <cause>" when the store refuses the names.
Result<CredentialEntry> org_token_entry(const std::string& slug);

// "keyring read failed: <cause>" (also for a missing entry).
Result<std::string> org_get_token(const std::string& slug);
// Creates the entry or replaces its secret; "keyring write failed: <cause>".
Status org_save_token(const std::string& slug, const std::string& token);
// A missing entry is success; "keyring delete failed: <cause>" otherwise.
Status org_delete_token(const std::string& slug);

}  // namespace tarvo

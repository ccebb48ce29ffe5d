// Each organisation's bearer token, in the credential store under service
// "tarvo-dev" and user "token::<slug>". Tokens are independent of orgs.json:
// a token may exist for a slug the store does not list, and the other way round.
#pragma once

#include <string>

#include "core/secret_commands.h"

namespace tarvo {

// Errors: "keyring init failed: <cause>" when the store refuses the names,
// "keyring read failed: <cause>" (also for a missing entry), "keyring write
// failed: <cause>", "keyring delete failed: <cause>".
inline constexpr SecretFamily kOrgTokens{
    "tarvo-dev", "token::", "keyring init failed: ", "keyring read failed: ", "keyring write failed: ",
    "keyring delete failed: ",
};

inline Result<std::string> org_get_token(const std::string& slug) { return get_secret(kOrgTokens, slug); }
inline Status org_save_token(const std::string& slug, const std::string& token) {
  return save_secret(kOrgTokens, slug, token);
}
// A missing entry is success.
inline Status org_delete_token(const std::string& slug) { return delete_secret(kOrgTokens, slug); }

}  // namespace tarvo

/*
 * Keeps one secret per organisation in the credential store, under a user name built from the
 * slug. Reading, saving and deleting each build the entry first, and a failure gets a prefix that
 * tells which step it came from.
 */
#include "orgs/org_tokens.h"

namespace tarvo {

Result<CredentialEntry> org_token_entry(const std::string& slug) {
  auto entry = CredentialEntry::make("tarvo-dev", "token::" + slug);
  if (!entry) return fail("keyring init failed: " + entry.error());
  return entry;
}

Result<std::string> org_get_token(const std::string& slug) {
  auto entry = org_token_entry(slug);
  if (!entry) return entry.take_error();
  auto token = entry->read();
  if (!token) return fail("keyring read failed: " + token.error());
  return token;
}

Status org_save_token(const std::string& slug, const std::string& token) {
  auto entry = org_token_entry(slug);
  if (!entry) return entry.take_error();
  if (auto written = entry->write(token); !written) return fail("keyring write failed: " + written.error());
  return {};
}

Status org_delete_token(const std::string& slug) {
  auto entry = org_token_entry(slug);
  if (!entry) return entry.take_error();
  auto removed = entry->remove();
  // A missing entry counts as deleted, so the call can be repeated.
  if (!removed && removed.error_kind() != ErrorKind::not_found) return fail("keyring delete failed: " + removed.error());
  return {};
}

}  // namespace tarvo

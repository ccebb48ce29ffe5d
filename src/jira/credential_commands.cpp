/*
 * Reads, writes and removes one secret per key in the credential store, under the service shared
 * by the Jira secrets. Each command opens its entry anew through open_entry, and the prefix of an
 * error text tells which step failed.
 */
#include "jira/credential_commands.h"

#include "platform/credential_store.h"

namespace tarvo {
namespace {

Result<CredentialEntry> open_entry(const std::string& key) {
  auto entry = CredentialEntry::make(kJiraCredentialService, key);
  if (!entry) return fail("keyring init: " + entry.error());
  return entry;
}

}  // namespace

Result<std::string> secure_get_credential(const std::string& key) {
  auto entry = open_entry(key);
  if (!entry) return entry.take_error();
  auto secret = entry->read();
  if (!secret) return fail("keyring read failed: " + secret.error());
  return secret;
}

Status secure_save_credential(const std::string& key, const std::string& value) {
  auto entry = open_entry(key);
  if (!entry) return entry.take_error();
  if (auto written = entry->write(value); !written) return fail("keyring write: " + written.error());
  return {};
}

Status secure_delete_credential(const std::string& key) {
  auto entry = open_entry(key);
  if (!entry) return entry.take_error();
  auto removed = entry->remove();
  // The error kind is looked at only after the removal is known to have failed; kinds other than
  // not_found are passed on.
  if (!removed && removed.error_kind() != ErrorKind::not_found) return fail("keyring delete: " + removed.error());
  return {};
}

}  // namespace tarvo

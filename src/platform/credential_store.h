// Secrets kept by the system's credential store (the Secret Service on Linux),
// one entry per (service, user) pair. Secrets never go anywhere else: when the
// store cannot be reached, operations fail; there is no fallback file.
//
// Thread-safe: entries hold no state beyond their names.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

// The display text of a missing entry (ErrorKind::not_found).
inline constexpr const char* kNoCredentialEntryText = "No matching entry found in secure storage";
// The display text when the entry, or the collection a new entry would go
// into, is locked: no operation asks for the keyring's password.
inline constexpr const char* kCredentialStoreLockedText = "The keyring is locked";

class CredentialEntry {
 public:
  // A handle for the entry named by `service` and `user`; no storage access
  // yet. Fails for names the store cannot hold.
  static Result<CredentialEntry> make(std::string service, std::string user);

  // The secret text. A missing entry fails with ErrorKind::not_found and
  // kNoCredentialEntryText; a locked one with kCredentialStoreLockedText.
  Result<std::string> read() const;
  // Creates the entry or replaces its secret; fails with
  // kCredentialStoreLockedText when the entry or the default collection is locked.
  Status write(std::string_view secret) const;
  // A missing entry fails with ErrorKind::not_found and kNoCredentialEntryText;
  // a locked one with kCredentialStoreLockedText, and then nothing is removed.
  Status remove() const;

  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }

 private:
  CredentialEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  // One attempt each; the public calls retry once after the keyring restarted.
  Result<std::string> read_once() const;
  Status write_once(std::string_view secret) const;
  Status remove_once() const;

  std::string service_;
  std::string user_;
};

}  // namespace tarvo

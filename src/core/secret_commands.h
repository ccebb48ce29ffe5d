// The get/save/delete trio over the credential store, written once: each
// family of secrets (Jira accounts, organisation tokens) gives its names and
// error texts as data.
#pragma once

#include <string>
#include <string_view>

#include "core/command_table.h"
#include "platform/result.h"

namespace tarvo {

// Where a family's secrets live and how its failures read. Each error text is
// its prefix followed by the credential store's own text.
struct SecretFamily {
  std::string_view service;      // the credential-store service
  std::string_view user_prefix;  // put before the caller's key to name the entry
  std::string_view init_failed;  // the store refuses the entry's names
  std::string_view read_failed;  // also for a missing entry
  std::string_view write_failed;
  std::string_view delete_failed;
};

Result<std::string> get_secret(const SecretFamily& family, const std::string& key);
// Creates the entry or replaces its secret.
Status save_secret(const SecretFamily& family, const std::string& key, const std::string& value);
// A missing entry counts as deleted.
Status delete_secret(const SecretFamily& family, const std::string& key);

// The command and argument names of one family's trio.
struct SecretCommandNames {
  std::string get;
  std::string save;
  std::string remove;
  std::string_view key_arg;
  std::string_view value_arg;
};

// Adds the three commands as sync rows: get answers the secret text, save and
// delete answer null.
void add_secret_commands(CommandTable& table, const SecretCommandNames& names, const SecretFamily& family);

}  // namespace tarvo

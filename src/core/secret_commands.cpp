/*
 * Turns reads, writes and removals in the credential store into commands, with the names and error
 * prefixes supplied as data. Each operation opens its entry anew through one helper and puts the
 * family's prefix for the failed step before the store's text. The command handlers read their
 * arguments first and touch the store only when none of them failed.
 */
#include "core/secret_commands.h"

#include "platform/credential_store.h"

namespace tarvo {
namespace {

Error failed(std::string_view prefix, const std::string& cause) { return fail(std::string(prefix) + cause); }

// With the user prefix "p-" and the key "7", the entry's user is "p-7".
Result<CredentialEntry> open_entry(const SecretFamily& family, const std::string& key) {
  auto entry = CredentialEntry::make(std::string(family.service), std::string(family.user_prefix) + key);
  if (!entry) return failed(family.init_failed, entry.error());
  return entry;
}

}  // namespace

Result<std::string> get_secret(const SecretFamily& family, const std::string& key) {
  auto entry = open_entry(family, key);
  if (!entry) return entry.take_error();
  auto secret = entry->read();
  if (!secret) return failed(family.read_failed, secret.error());
  return secret;
}

Status save_secret(const SecretFamily& family, const std::string& key, const std::string& value) {
  auto entry = open_entry(family, key);
  if (!entry) return entry.take_error();
  if (auto written = entry->write(value); !written) return failed(family.write_failed, written.error());
  return {};
}

Status delete_secret(const SecretFamily& family, const std::string& key) {
  auto entry = open_entry(family, key);
  if (!entry) return entry.take_error();
  auto removed = entry->remove();
  // Other kinds of failure are still reported, so success means that no entry is left under the
  // key.
  if (!removed && removed.error_kind() != ErrorKind::not_found) return failed(family.delete_failed, removed.error());
  return {};
}

void add_secret_commands(CommandTable& table, const SecretCommandNames& names, const SecretFamily& family) {
  // The handlers outlive this call, so they capture copies. The string_view members still point at
  // the caller's text, which must last as long as the table.
  table.add(names.get, Shape::sync, [names, family](ArgReader& args) -> Answer {
    const std::string key = args.text(names.key_arg);
    if (args.failed()) return args.error();
    return answer_json(get_secret(family, key));
  });
  table.add(names.save, Shape::sync, [names, family](ArgReader& args) -> Answer {
    const std::string key = args.text(names.key_arg);
    const std::string value = args.text(names.value_arg);
    if (args.failed()) return args.error();
    return answer_null(save_secret(family, key, value));
  });
  table.add(names.remove, Shape::sync, [names, family](ArgReader& args) -> Answer {
    const std::string key = args.text(names.key_arg);
    if (args.failed()) return args.error();
    return answer_null(delete_secret(family, key));
  });
}

}  // namespace tarvo

// The credential store on Linux: the freedesktop Secret Service through
// libsecret. An entry is an item of the default collection carrying the
// attributes `service` and `username`.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// Lookups ignore the schema name, so items created by other tools with the same
// two attributes (`secret-tool store service S username U`) are found too.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = {
      "com.morvel.tarvodev.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorHandle = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesHandle = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValueHandle = std::unique_ptr<SecretValue, SecretValueUnref>;

// The table borrows the strings; the entry outlives every call that uses it.
AttributesHandle entry_attributes(const CredentialEntry& entry) {
  AttributesHandle table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service().c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), const_cast<char*>(entry.user().c_str()));
  return table;
}

Error store_error(GError* raw) {
  ErrorHandle error(raw);
  return fail(error && error->message ? error->message : "Unknown secure storage failure");
}

bool is_plain_name(const std::string& text) {
  return is_valid_utf8(text) && text.find('\0') == std::string::npos;
}

}  // namespace

Result<CredentialEntry> CredentialEntry::make(std::string service, std::string user) {
  // Attribute values travel over D-Bus as strings: UTF-8 without NUL.
  if (!is_plain_name(service)) return fail("Credential service name is not valid text");
  if (!is_plain_name(user)) return fail("Credential user name is not valid text");
  return CredentialEntry(std::move(service), std::move(user));
}

Result<std::string> CredentialEntry::read() const {
  auto attributes = entry_attributes(*this);
  GError* error = nullptr;
  ValueHandle value(secret_password_lookupv_binary_sync(entry_schema(), attributes.get(), nullptr, &error));
  if (error) return store_error(error);
  // A missing item is no error for libsecret: just no value.
  if (!value) return fail(kNoCredentialEntryText, ErrorKind::not_found);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(secret)) return fail("The stored secret is not valid UTF-8 text");
  return secret;
}

Status CredentialEntry::write(std::string_view secret) const {
  auto attributes = entry_attributes(*this);
  ValueHandle value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

  // Items made by other tools carry other schema names, which a plain store
  // would not replace: it would add a second item for the same pair and leave
  // lookups to pick either. So an existing item gets the new secret and any
  // duplicates go.
  GError* error = nullptr;
  GList* found = secret_service_search_sync(nullptr, entry_schema(), attributes.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &error);
  if (error) return store_error(error);
  std::unique_ptr<GList, void (*)(GList*)> items(found, [](GList* list) { g_list_free_full(list, g_object_unref); });

  if (!items) {
    const std::string label = user_ + "." + service_;
    const gboolean stored = secret_password_storev_binary_sync(
        entry_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error);
    if (!stored) return store_error(error);
    return {};
  }
  auto* first = static_cast<SecretItem*>(items->data);
  if (!secret_item_set_secret_sync(first, value.get(), nullptr, &error)) return store_error(error);
  for (GList* rest = items->next; rest; rest = rest->next) {
    if (!secret_item_delete_sync(static_cast<SecretItem*>(rest->data), nullptr, &error)) return store_error(error);
  }
  return {};
}

Status CredentialEntry::remove() const {
  auto attributes = entry_attributes(*this);
  GError* error = nullptr;
  const gboolean removed = secret_password_clearv_sync(entry_schema(), attributes.get(), nullptr, &error);
  if (error) return store_error(error);
  if (!removed) return fail(kNoCredentialEntryText, ErrorKind::not_found);
  return {};
}

}  // namespace tarvo

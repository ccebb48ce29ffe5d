// The credential store on Linux: the freedesktop Secret Service through
// libsecret. An entry is an item of the default collection carrying the
// attributes `service` and `username`.
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// Set by store_error when the keyring's bus name has no owner: the daemon went
// away, and libsecret still holds its proxy for the old one.
thread_local bool t_service_gone = false;

Error store_error(GError* raw) {
  ErrorHandle error(raw);
  if (error && (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
    t_service_gone = true;
  }
  if (error && g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return fail(kCredentialStoreLockedText);
  return fail(error && error->message ? error->message : "Unknown secure storage failure");
}

// The items of an entry, locked ones included, in the order the store lists them.
struct FoundItems {
  std::vector<SecretItem*> items;  // owned
  FoundItems() = default;
  FoundItems(FoundItems&& other) noexcept : items(std::move(other.items)) { other.items.clear(); }
  FoundItems(const FoundItems&) = delete;
  FoundItems& operator=(const FoundItems&) = delete;
  ~FoundItems() {
    for (SecretItem* item : items) g_object_unref(item);
  }
  bool empty() const { return items.empty(); }
  bool any_locked() const {
    return std::any_of(items.begin(), items.end(), [](SecretItem* item) { return secret_item_get_locked(item); });
  }
  SecretItem* first_unlocked() const {
    for (SecretItem* item : items) {
      if (!secret_item_get_locked(item)) return item;
    }
    return nullptr;
  }
};

// Never unlocks: that would ask the user for a password in the middle of a
// command, which answers "locked" instead.
Result<FoundItems> find_items(const CredentialEntry& entry, int extra_flags = 0) {
  auto attributes = entry_attributes(entry);
  GError* error = nullptr;
  GList* list = secret_service_search_sync(nullptr, entry_schema(), attributes.get(),
                                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra_flags), nullptr,
                                           &error);
  FoundItems found;
  for (GList* at = list; at; at = at->next) found.items.push_back(static_cast<SecretItem*>(at->data));
  g_list_free(list);
  if (error) return store_error(error);
  return found;
}

// Asked of the service itself: libsecret's collection objects may still hold
// the state they had when they were first loaded.
Result<bool> default_collection_locked() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return store_error(error);
  std::unique_ptr<SecretService, void (*)(gpointer)> hold(service, g_object_unref);
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  const char* service_name = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
  const auto call = [&](const char* path, const char* interface, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, service_name, path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  };
  GVariant* alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", SECRET_COLLECTION_DEFAULT));
  if (!alias) return store_error(error);
  std::string path;
  {
    const char* read = nullptr;
    g_variant_get(alias, "(&o)", &read);
    path = read;
    g_variant_unref(alias);
  }
  // No default collection yet: storing makes one.
  if (path == "/") return false;
  GVariant* locked = call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
  if (!locked) return store_error(error);
  GVariant* value = nullptr;
  g_variant_get(locked, "(v)", &value);
  const bool is_locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(locked);
  return is_locked;
}

// Runs `operation`; when it failed because the keyring daemon was gone (it
// restarted since the connection was made), drops the cached connection and
// runs it once more against whoever holds the name now.
template <class Operation>
auto reconnecting(const Operation& operation) {
  t_service_gone = false;
  auto result = operation();
  if (result.ok() || !t_service_gone) return result;
  secret_service_disconnect();
  t_service_gone = false;
  return operation();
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
  return reconnecting([this] { return read_once(); });
}

Status CredentialEntry::write(std::string_view secret) const {
  return reconnecting([this, secret] { return write_once(secret); });
}

Status CredentialEntry::remove() const {
  return reconnecting([this] { return remove_once(); });
}

Result<std::string> CredentialEntry::read_once() const {
  // Locked items are listed too, so a locked keyring is told apart from a
  // missing entry; secrets come only with unlocked ones.
  auto found = find_items(*this, SECRET_SEARCH_LOAD_SECRETS);
  if (!found) return found.take_error();
  if (found->empty()) return fail(kNoCredentialEntryText, ErrorKind::not_found);
  SecretItem* item = found->first_unlocked();
  if (!item) return fail(kCredentialStoreLockedText);
  ValueHandle value(secret_item_get_secret(item));
  if (!value) return fail(kCredentialStoreLockedText);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(secret)) return fail("The stored secret is not valid UTF-8 text");
  return secret;
}

Status CredentialEntry::write_once(std::string_view secret) const {
  auto attributes = entry_attributes(*this);
  ValueHandle value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

  // Items made by other tools carry other schema names, which a plain store
  // would not replace: it would add a second item for the same pair and leave
  // lookups to pick either. So an existing item gets the new secret and any
  // duplicates go.
  auto found = find_items(*this);
  if (!found) return found.take_error();
  if (found->any_locked()) return fail(kCredentialStoreLockedText);

  GError* error = nullptr;
  if (found->empty()) {
    // Storing into a locked collection would ask for its password.
    if (auto locked = default_collection_locked(); !locked) return locked.take_error();
    else if (*locked) return fail(kCredentialStoreLockedText);
    const std::string label = user_ + "." + service_;
    const gboolean stored = secret_password_storev_binary_sync(
        entry_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error);
    if (!stored) return store_error(error);
    return {};
  }
  const auto& items = found->items;
  if (!secret_item_set_secret_sync(items.front(), value.get(), nullptr, &error)) return store_error(error);
  for (size_t i = 1; i < items.size(); ++i) {
    if (!secret_item_delete_sync(items[i], nullptr, &error)) return store_error(error);
  }
  return {};
}

Status CredentialEntry::remove_once() const {
  auto found = find_items(*this);
  if (!found) return found.take_error();
  if (found->empty()) return fail(kNoCredentialEntryText, ErrorKind::not_found);
  // Nothing goes unless everything can: a locked item would stay behind.
  if (found->any_locked()) return fail(kCredentialStoreLockedText);
  for (SecretItem* item : found->items) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error)) return store_error(error);
  }
  return {};
}

}  // namespace tarvo

/*
 * Keeps the joined organisations and the active slug in one JSON file and carries out the commands
 * on them. A command that changes something passes a lambda to change_orgs_store, which loads the
 * store, lets the lambda edit it and saves the result. Lists returned to the caller are copied
 * inside the lambda, after the edit, and handed out only if the save succeeded. The parser ties
 * its errors to a position in the text.
 */
#include "orgs/orgs_store.h"

#include <algorithm>

#include "orgs/org_tokens.h"
#include "platform/json_source_map.h"
#include "platform/json_store.h"
#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> orgs_store_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "orgs.json";
}

namespace {

const JsonStore<OrgsStoreFile>& orgs_store() {
  static const JsonStore<OrgsStoreFile> store(
      JsonStoreFile(orgs_store_path, {"read orgs.json: ", "parse orgs.json: ", "create config dir: ", "write orgs.json: "},
                    /*unqueryable_is_missing=*/true),
      parse_orgs_store, orgs_store_text, JsonStore<OrgsStoreFile>::Damaged::refuses_change);
  return store;
}

// Every command that writes the file changes what it loaded and saves it.
Status change_orgs_store(const std::function<Status(OrgsStoreFile&)>& change) {
  // An error from `change` is passed on instead of a request to save; true asks for the save, even
  // if nothing differs.
  return orgs_store().change([&](OrgsStoreFile& store) -> Result<bool> {
    if (Status changed = change(store); !changed) return changed.take_error();
    return true;
  });
}

// The pointer leads into `store.orgs`, so adding or erasing entries can invalidate it. If a slug
// occurs twice, the first entry is the one found.
OrgMeta* first_with_slug(OrgsStoreFile& store, std::string_view slug) {
  for (auto& meta : store.orgs) {
    if (meta.org_slug == slug) return &meta;
  }
  return nullptr;
}

}  // namespace

Result<OrgsStoreFile> parse_orgs_store(std::string_view text) {
  auto parsed = parse_json_mapped(text);
  if (!parsed) return parsed.take_error();
  const JsonSourceMap& source = parsed->source;
  // Appends the position where the value at `pointer` ends, or a default position if the source
  // map has none.
  const auto located = [&](const std::string& message, const std::string& pointer) {
    return fail(message + json_position_suffix(source.value_end(pointer).value_or(JsonPosition{})));
  };

  const std::vector<std::string_view> org_fields(std::begin(kOrgMetaFields), std::end(kOrgMetaFields));
  // Checked before the values are read, so a repeated key is reported even when some value also
  // has the wrong type.
  if (auto duplicate = source.first_duplicate_field({{"", {"orgs", "active_org_slug"}}, {"/orgs/*", org_fields}})) {
    return fail(duplicate_field_text(*duplicate) + json_position_suffix(duplicate->at));
  }

  const Json& root = parsed->value;
  if (!root.is_object()) return located(json_type_error(root, "struct OrgsStoreFile"), "");
  OrgsStoreFile store;
  // A missing "orgs" key leaves the list empty, but a null one is a type error; for
  // "active_org_slug" both mean that none is active.
  if (const Json* orgs = json_get(root, "orgs")) {
    if (!orgs->is_array()) return located(json_type_error(*orgs, "a sequence"), "/orgs");
    for (size_t i = 0; i < orgs->size(); ++i) {
      std::string at;
      auto meta = org_meta_from_value((*orgs)[i], &at);
      // `at` is the place within the entry: with "/role" in the second entry, the pointer becomes
      // "/orgs/1/role".
      if (!meta) return located(meta.error(), "/orgs/" + std::to_string(i) + at);
      store.orgs.push_back(std::move(*meta));
    }
  }
  if (const Json* active = json_get(root, "active_org_slug"); active && !active->is_null()) {
    if (!active->is_string()) return located(json_type_error(*active, "a string"), "/active_org_slug");
    store.active_org_slug = active->get<std::string>();
  }
  return store;
}

std::string orgs_store_text(const OrgsStoreFile& store) {
  Json root = Json::object();
  root["orgs"] = org_list_json(store.orgs);
  root["active_org_slug"] = store.active_org_slug ? Json(*store.active_org_slug) : Json(nullptr);
  return to_pretty_json(root);
}

Json org_list_json(const std::vector<OrgMeta>& orgs) {
  Json out = Json::array();
  for (const auto& meta : orgs) out.push_back(org_meta_json(meta));
  return out;
}

Result<OrgsStoreFile> load_orgs_store() { return orgs_store().load(); }

Status save_orgs_store(const OrgsStoreFile& store) { return orgs_store().save(store); }

// Removes every match, not just the first, so a slug listed twice is gone after one call.
std::vector<OrgMeta> remove_org_by_slug(std::vector<OrgMeta> orgs, std::string_view slug) {
  orgs.erase(std::remove_if(orgs.begin(), orgs.end(), [&](const OrgMeta& meta) { return meta.org_slug == slug; }),
             orgs.end());
  return orgs;
}

Result<std::vector<OrgMeta>> org_upsert(const OrgMeta& meta) {
  std::vector<OrgMeta> answer;
  auto saved = change_orgs_store([&](OrgsStoreFile& store) -> Status {
    // A known organisation is replaced in its place, which keeps the order; a new one goes to the
    // end.
    if (OrgMeta* existing = first_with_slug(store, meta.org_slug)) {
      *existing = meta;
    } else {
      store.orgs.push_back(meta);
    }
    // Joining a further organisation does not switch the active one: after "a" and then "b" are
    // added to an empty store, "a" is still active.
    if (!store.active_org_slug) store.active_org_slug = meta.org_slug;
    answer = store.orgs;
    return {};
  });
  if (!saved) return saved.take_error();
  return answer;
}

Result<std::vector<OrgMeta>> org_remove(const std::string& slug) {
  std::vector<OrgMeta> answer;
  auto saved = change_orgs_store([&](OrgsStoreFile& store) -> Status {
    store.orgs = remove_org_by_slug(std::move(store.orgs), slug);
    // The first remaining organisation takes over: removing the active "b" from a, b, c makes "a"
    // active. Removing one that is not active leaves the choice alone.
    if (store.active_org_slug == slug) {
      store.active_org_slug = store.orgs.empty() ? std::nullopt : std::optional<std::string>(store.orgs.front().org_slug);
    }
    answer = store.orgs;
    return {};
  });
  // The token is deleted only after a successful save, so an organisation that stays listed
  // because the save failed keeps its token.
  if (!saved) return saved.take_error();
  // The organisation is gone whatever becomes of its token.
  (void)org_delete_token(slug);
  return answer;
}

Result<std::optional<std::string>> org_get_active() {
  auto store = load_orgs_store();
  if (!store) return store.take_error();
  return store->active_org_slug;
}

Status org_set_active(const std::string& slug) {
  return change_orgs_store([&](OrgsStoreFile& store) -> Status {
    // Refusing here happens before the store is touched, so the previous active slug stays.
    if (!first_with_slug(store, slug)) return fail("org '" + slug + "' not in store");
    store.active_org_slug = slug;
    return {};
  });
}

Status org_mark_requires_reauth(const std::string& slug, bool value) {
  // Saved in every case, also when no entry matched.
  return change_orgs_store([&](OrgsStoreFile& store) -> Status {
    if (OrgMeta* meta = first_with_slug(store, slug)) meta->requires_reauth = value;
    return {};
  });
}

}  // namespace tarvo

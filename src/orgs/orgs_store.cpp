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
  return orgs_store().change([&](OrgsStoreFile& store) -> Result<bool> {
    if (Status changed = change(store); !changed) return changed.take_error();
    return true;
  });
}

OrgMeta* first_with_slug(OrgsStoreFile& store, std::string_view slug) {
  for (auto& meta : store.orgs) {
    if (meta.org_slug == slug) return &meta;
  }
  return nullptr;
}

}  // namespace

const JsonFields<OrgsStoreFile>& json_fields_for(const OrgsStoreFile*) {
  static const JsonFields<OrgsStoreFile> fields("OrgsStoreFile",
                                                {
                                                    json_defaulted_field("orgs", &OrgsStoreFile::orgs),
                                                    json_nullable_field("active_org_slug", &OrgsStoreFile::active_org_slug),
                                                });
  return fields;
}

Result<OrgsStoreFile> parse_orgs_store(std::string_view text) {
  auto parsed = parse_json_mapped(text);
  if (!parsed) return parsed.take_error();
  const JsonSourceMap& source = parsed->source;
  if (auto duplicate = source.first_duplicate_field(
          {{"", json_fields_of<OrgsStoreFile>().names()}, {"/orgs/*", json_fields_of<OrgMeta>().names()}})) {
    return fail(duplicate_field_text(*duplicate) + json_position_suffix(duplicate->at));
  }
  // A fault is placed at the end of the value it is about.
  std::string at;
  auto store = json_fields_of<OrgsStoreFile>().read(parsed->value, &at);
  if (!store) return fail(store.error() + json_position_suffix(source.value_end(at).value_or(JsonPosition{})));
  return store;
}

std::string orgs_store_text(const OrgsStoreFile& store) { return to_pretty_json(json_write(store)); }

Result<OrgsStoreFile> load_orgs_store() { return orgs_store().load(); }

Status save_orgs_store(const OrgsStoreFile& store) { return orgs_store().save(store); }

std::vector<OrgMeta> remove_org_by_slug(std::vector<OrgMeta> orgs, std::string_view slug) {
  orgs.erase(std::remove_if(orgs.begin(), orgs.end(), [&](const OrgMeta& meta) { return meta.org_slug == slug; }),
             orgs.end());
  return orgs;
}

Result<std::vector<OrgMeta>> org_upsert(const OrgMeta& meta) {
  std::vector<OrgMeta> answer;
  auto saved = change_orgs_store([&](OrgsStoreFile& store) -> Status {
    if (OrgMeta* existing = first_with_slug(store, meta.org_slug)) {
      *existing = meta;
    } else {
      store.orgs.push_back(meta);
    }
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
    if (store.active_org_slug == slug) {
      store.active_org_slug = store.orgs.empty() ? std::nullopt : std::optional<std::string>(store.orgs.front().org_slug);
    }
    answer = store.orgs;
    return {};
  });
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

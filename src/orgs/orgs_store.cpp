#include "orgs/orgs_store.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "orgs/org_tokens.h"
#include "platform/files.h"
#include "platform/json_source_map.h"
#include "shell/paths.h"

namespace tarvo {
namespace {

const std::set<std::string> kStoreFields = {"orgs", "active_org_slug"};

// "/orgs/<index>": the pointer of one OrgMeta in the file.
bool is_org_record(const std::string& pointer) {
  const std::string_view prefix = "/orgs/";
  if (pointer.size() <= prefix.size() || pointer.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(pointer.begin() + prefix.size(), pointer.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_org_field(const std::string& key) {
  return std::any_of(std::begin(kOrgMetaFields), std::end(kOrgMetaFields), [&](const char* f) { return key == f; });
}

// Loads, lets `change` edit the store, and saves unless `change` failed: the
// one road of every command that writes the file.
Status change_orgs_store(const std::function<Status(OrgsStoreFile&)>& change) {
  auto store = load_orgs_store();
  if (!store) return store.take_error();
  if (auto changed = change(*store); !changed) return changed;
  return save_orgs_store(*store);
}

OrgMeta* first_with_slug(OrgsStoreFile& store, std::string_view slug) {
  for (auto& meta : store.orgs) {
    if (meta.org_slug == slug) return &meta;
  }
  return nullptr;
}

}  // namespace

Result<OrgsStoreFile> parse_orgs_store(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.take_error();
  const JsonSourceMap source = map_json_source(text);
  const auto located = [&](const std::string& message, const std::string& pointer) {
    const auto found = source.value_end.find(pointer);
    return fail(message + json_position_suffix(found == source.value_end.end() ? JsonPosition{} : found->second));
  };

  for (const auto& duplicate : source.duplicates) {
    const bool store_field = duplicate.object.empty() && kStoreFields.count(duplicate.key);
    const bool org_field = is_org_record(duplicate.object) && is_org_field(duplicate.key);
    if (store_field || org_field) {
      return fail("duplicate field `" + duplicate.key + "`" + json_position_suffix(duplicate.at));
    }
  }

  const Json& root = *parsed;
  if (!root.is_object()) return located(json_type_error(root, "struct OrgsStoreFile"), "");
  OrgsStoreFile store;
  if (const Json* orgs = json_get(root, "orgs")) {
    if (!orgs->is_array()) return located(json_type_error(*orgs, "a sequence"), "/orgs");
    for (size_t i = 0; i < orgs->size(); ++i) {
      std::string at;
      auto meta = org_meta_from_value((*orgs)[i], &at);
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

Result<OrgsStoreFile> load_orgs_store() {
  auto path = orgs_store_path();
  if (!path) return path.take_error();
  if (!path_exists(*path)) return OrgsStoreFile{};
  auto text = read_file_text(*path);
  if (!text) return fail("read orgs.json: " + text.error());
  auto store = parse_orgs_store(*text);
  if (!store) return fail("parse orgs.json: " + store.error());
  return store;
}

Status save_orgs_store(const OrgsStoreFile& store) {
  auto path = orgs_store_path();
  if (!path) return path.take_error();
  if (auto made = create_dir_all(path->parent_path()); !made) return fail("create config dir: " + made.error());
  if (auto written = write_file_atomic(*path, orgs_store_text(store)); !written) {
    return fail("write orgs.json: " + written.error());
  }
  return {};
}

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

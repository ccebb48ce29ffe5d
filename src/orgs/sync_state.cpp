#include "orgs/sync_state.h"

#include "platform/json_source_map.h"
#include "platform/json_store.h"
#include "platform/known_folders.h"

namespace tarvo {
namespace {

Result<std::optional<std::string>> read_optional_text(const Json& record, std::string_view key) {
  const Json* member = json_get(record, key);
  if (!member || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return fail(json_type_error(*member, "a string"));
  return std::optional<std::string>(member->get<std::string>());
}

Result<OrgSyncState> read_org_state(const Json& record) {
  if (!record.is_object()) return fail(json_type_error(record, "struct OrgSyncState"));
  OrgSyncState state;
  auto tag = read_optional_text(record, "local_tag");
  if (!tag) return tag.take_error();
  state.local_tag = *tag;
  auto at = read_optional_text(record, "last_sync_at");
  if (!at) return at.take_error();
  state.last_sync_at = *at;
  if (const Json* hashes = json_get(record, "file_hashes")) {
    if (!hashes->is_object()) return fail(json_type_error(*hashes, "a map"));
    for (const auto& [path, hash] : hashes->items()) {
      if (!hash.is_string()) return fail(json_type_error(hash, "a string"));
      state.file_hashes[path] = hash.get<std::string>();
    }
  }
  return state;
}

Json file_hashes_json(const std::map<std::string, std::string>& hashes) {
  // Keys are unique: appending skips the ordered map's linear search per key.
  Json out = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(hashes.size());
  for (const auto& [path, hash] : hashes) members.emplace_back(path, hash);
  return out;
}

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Result<std::filesystem::path> sync_state_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "sync-state.json";
}

namespace {

std::string sync_state_text(const SyncStateFile& state) {
  Json orgs = Json::object();
  for (const auto& [slug, org] : state.orgs) orgs[slug] = org_sync_state_json(org);
  Json root = Json::object();
  root["orgs"] = std::move(orgs);
  return to_pretty_json(root);
}

// Nothing about this file is ever reported: a damaged one reads as empty and
// the next save replaces it.
const JsonStore<SyncStateFile>& sync_state_store() {
  static const JsonStore<SyncStateFile> store(
      JsonStoreFile(sync_state_path, {"", "", "create state dir: ", ""}, /*unqueryable_is_missing=*/true),
      parse_sync_state, sync_state_text, JsonStore<SyncStateFile>::Damaged::is_replaced);
  return store;
}

}  // namespace

Result<SyncStateFile> parse_sync_state(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.take_error();
  if (!parsed->is_object()) return fail(json_type_error(*parsed, "struct SyncStateFile"));
  // A record field given twice spoils the read; a map key given twice keeps
  // its later value (as the parsed value already does).
  if (auto duplicate = first_duplicate_field(
          map_json_source(text).duplicates, {{"", {"orgs"}}, {"/orgs/*", {"local_tag", "last_sync_at", "file_hashes"}}})) {
    return fail(duplicate_field_text(*duplicate));
  }
  SyncStateFile state;
  if (const Json* orgs = json_get(*parsed, "orgs")) {
    if (!orgs->is_object()) return fail(json_type_error(*orgs, "a map"));
    for (const auto& [slug, record] : orgs->items()) {
      auto org = read_org_state(record);
      if (!org) return org.take_error();
      state.orgs[slug] = std::move(*org);
    }
  }
  return state;
}

SyncStateFile load_sync_state() { return sync_state_store().load_or_empty(); }

Json org_sync_state_json(const OrgSyncState& state) {
  Json out = Json::object();
  out["local_tag"] = optional_text_json(state.local_tag);
  out["last_sync_at"] = optional_text_json(state.last_sync_at);
  out["file_hashes"] = file_hashes_json(state.file_hashes);
  return out;
}

Status save_sync_state(const SyncStateFile& state) { return sync_state_store().save(state); }

Status update_sync_state(const std::function<void(SyncStateFile&)>& change) {
  return sync_state_store().change([&](SyncStateFile& state) -> Result<bool> {
    change(state);
    return true;
  });
}

OrgSyncState get_sync_state(std::string_view slug) {
  SyncStateFile state = load_sync_state();
  const auto found = state.orgs.find(std::string(slug));
  if (found == state.orgs.end()) return {};
  return found->second;
}

}  // namespace tarvo

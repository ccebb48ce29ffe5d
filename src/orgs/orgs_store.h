// The organisations the user joined and the active one, kept in orgs.json in
// the application's config folder. Every command loads the file afresh and,
// when it changes something, writes the whole file back atomically. A missing
// file is the empty store; a damaged one is an error for every command and is
// never overwritten.
//
// The commands that use it run one at a time on the serial executor; each
// load-change-save also holds the store's lock against other processes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orgs/org_meta.h"
#include "platform/result.h"

namespace tarvo {

// <roaming>/tarvo-dev/orgs.json — "Cannot determine config directory"
Result<std::filesystem::path> orgs_store_path();

struct OrgsStoreFile {
  std::vector<OrgMeta> orgs;                   // in the user's order
  std::optional<std::string> active_org_slug;  // not tied to the list
};

// Fails with "Cannot determine config directory", "read orgs.json: <cause>" or
// "parse orgs.json: <cause>"; a missing file gives the empty store.
Result<OrgsStoreFile> load_orgs_store();
// Fails with "Cannot determine config directory", "create config dir: <cause>"
// or "write orgs.json: <cause>".
Status save_orgs_store(const OrgsStoreFile& store);

// The reader and writer of the file's text (reader errors carry no prefix but
// end with " at line L column C").
Result<OrgsStoreFile> parse_orgs_store(std::string_view text);
std::string orgs_store_text(const OrgsStoreFile& store);

// `orgs` without any entry whose slug is `slug`, the others in order.
std::vector<OrgMeta> remove_org_by_slug(std::vector<OrgMeta> orgs, std::string_view slug);

// The command bodies.
Result<std::vector<OrgMeta>> org_upsert(const OrgMeta& meta);
Result<std::vector<OrgMeta>> org_remove(const std::string& slug);
Result<std::optional<std::string>> org_get_active();
Status org_set_active(const std::string& slug);
Status org_mark_requires_reauth(const std::string& slug, bool value);

Json org_list_json(const std::vector<OrgMeta>& orgs);

}  // namespace tarvo

#include "orgs/catalogue.h"

#include <algorithm>
#include <filesystem>

#include "orgs/claude_root.h"
#include "orgs/fingerprints.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/walks.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The entries directly inside `dir`, sorted by the bytes of their names.
// Entries that cannot be read are skipped; only opening the folder can fail.
Result<std::vector<fs::path>> sorted_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error_text(ec));
  std::vector<fs::path> out;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  std::stable_sort(out.begin(), out.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

// The text after the last dot of the file name; none without a dot or when the
// only dot starts the name.
bool is_markdown_file(const fs::path& entry) {
  if (!path_is_file(entry)) return false;
  const std::string name = entry.filename().native();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "md") == 0;
}

void add_mcp_servers(const fs::path& root, std::vector<Artefact>& out) {
  const fs::path settings = root / "settings.json";
  if (!path_exists(settings)) return;
  auto text = read_file_text(settings);
  if (!text) return;
  auto value = parse_json(*text);
  if (!value) return;
  const Json* servers = json_get(*value, "mcpServers");
  if (!servers || !servers->is_object()) return;
  // parse_json keeps members in byte order of their keys.
  for (const auto& [name, entry] : servers->items()) {
    out.push_back({"mcp-server::" + name, "mcp-server", name, "settings", {}, entry});
  }
}

Status add_folder_artefacts(const fs::path& root, const char* folder, const char* category,
                            std::vector<Artefact>& out) {
  const fs::path base = root / folder;
  if (!path_exists(base)) return {};
  auto entries = sorted_entries(base);
  if (!entries) return entries.take_error();
  for (const auto& entry : *entries) {
    if (!path_is_dir(entry)) continue;
    auto files = dir_file_names(entry);
    if (!files) return files.take_error();
    if (files->empty()) continue;
    std::stable_sort(files->begin(), files->end());
    const std::string name = path_to_text_lossy(entry.filename());
    out.push_back({std::string(category) + "::" + name, category, name, "directory", std::move(*files), nullptr});
  }
  return {};
}

Status add_memory_notes(const fs::path& root, std::vector<Artefact>& out) {
  const fs::path base = root / "memory";
  if (!path_exists(base)) return {};
  auto entries = sorted_entries(base);
  if (!entries) return entries.take_error();
  for (const auto& entry : *entries) {
    if (!is_markdown_file(entry)) continue;
    const std::string name = path_to_text_lossy(entry.filename());
    out.push_back({"memory::" + name, "memory", name, "file", {name}, nullptr});
  }
  return {};
}

}  // namespace

Result<ArtefactScan> scan_local_claude() {
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  ArtefactScan scan;
  add_mcp_servers(*root, scan.artefacts);
  const std::pair<const char*, const char*> folders[] = {{"skills", "skill"}, {"agents", "agent"}, {"commands", "command"}};
  for (const auto& [folder, category] : folders) {
    if (auto added = add_folder_artefacts(*root, folder, category, scan.artefacts); !added) return added.take_error();
  }
  if (auto added = add_memory_notes(*root, scan.artefacts); !added) return added.take_error();
  scan.claude_root = path_to_text_lossy(*root);
  return scan;
}

Result<std::vector<InstalledSkill>> list_local_skills() {
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  const fs::path base = *root / "skills";
  if (!path_exists(base)) return std::vector<InstalledSkill>{};
  auto entries = sorted_entries(base);
  if (!entries) return entries.take_error();
  std::vector<InstalledSkill> skills;
  for (const auto& entry : *entries) {
    if (!path_is_dir(entry) || !path_exists(entry / "SKILL.md")) continue;
    const std::string name = path_to_text_lossy(entry.filename());
    auto hash = dir_content_hash(entry);
    skills.push_back({name, name, hash ? *hash : std::string()});
  }
  return skills;
}

Json artefact_scan_json(const ArtefactScan& scan) {
  Json artefacts = Json::array();
  for (const auto& a : scan.artefacts) {
    Json item = Json::object();
    item["id"] = a.id;
    item["category"] = a.category;
    item["name"] = a.name;
    item["source_type"] = a.source_type;
    item["files"] = a.files;
    item["config"] = a.config;
    artefacts.push_back(std::move(item));
  }
  Json out = Json::object();
  out["artefacts"] = std::move(artefacts);
  out["claude_root"] = scan.claude_root;
  return out;
}

Json installed_skills_json(const std::vector<InstalledSkill>& skills) {
  Json out = Json::array();
  for (const auto& skill : skills) {
    Json item = Json::object();
    item["name"] = skill.name;
    item["dir_name"] = skill.dir_name;
    item["content_hash"] = skill.content_hash;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tarvo

/*
 * Builds the list of artefacts in the Claude Code folder and, separately, a list of skill folders
 * with content hashes. A scan appends to one shared vector in a fixed order: the servers of
 * settings.json, then for each category its folders followed by its single files, then the memory
 * notes. The order matters, because the single-file step reads the names already in the vector and
 * drops a file whose name is taken. A lookup of one file by name repeats those steps, so it agrees
 * with the scan. A missing category folder counts as empty, while one that exists but cannot be
 * listed fails the scan.
 */
#include "orgs/catalogue.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "orgs/claude_root.h"
#include "orgs/fingerprints.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walks.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// One agent or command held in a single markdown file. The scan reports `listed`, while a lookup
// by name returns `path`, so both are kept.
struct SingleFileArtefact {
  std::string name;
  fs::path path;
  std::string listed;  // its `files` entry: the path below the category's folder
};

// The entries directly inside `dir`, sorted by the bytes of their names.
// Entries that cannot be read are skipped; only opening the folder can fail.
Result<std::vector<fs::path>> sorted_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error_text(ec));
  std::vector<fs::path> out;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  // A directory listing comes in no set order. Sorting makes the result repeatable, and with it
  // which of two files claiming the same name wins.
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
  // Only the exact bytes "md" count: `notes.md` passes, while `notes.MD` and `.md` do not.
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "md") == 0;
}

// Adds one artefact per server, with its JSON entry as `config` and no files. Settings that are
// missing, unreadable, malformed or without an "mcpServers" object add nothing, and as no status
// is returned the rest of the scan goes on.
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

// Must run before the single-file step of the same category, which looks for these names in `out`.
Status add_folder_artefacts(const fs::path& root, const char* folder, const char* category,
                            std::vector<Artefact>& out) {
  const fs::path base = root / folder;
  if (!path_exists(base)) return {};
  auto folders = subfolder_file_names(base);
  if (!folders) return folders.take_error();
  for (auto& [folder_name, files] : *folders) {
    // A folder without files gives no artefact, so its name stays free: with commands/foo empty,
    // commands/foo.md is still listed as `foo`.
    if (files.empty()) continue;
    std::sort(files.begin(), files.end());
    const std::string name = bytes_to_text_lossy(folder_name);
    out.push_back({std::string(category) + "::" + name, category, name, "directory", std::move(files), nullptr});
  }
  return {};
}

// The `name` of a front-matter block opening the file ("---" lines around
// "key: value" lines), quotes removed; none without one.
std::optional<std::string> front_matter_name(const std::string& text) {
  std::string_view rest = text;
  // A UTF-8 byte order mark would otherwise keep the first line from equalling "---".
  if (rest.starts_with("\xef\xbb\xbf")) rest.remove_prefix(3);
  bool first = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != "---") return std::nullopt;
      first = false;
      continue;
    }
    // The closing line ends the search, so a "name:" in the body below is not picked up.
    if (line == "---") return std::nullopt;
    // The key must start the line, so an indented `name:` belonging to some nested value is passed
    // over.
    if (!line.starts_with("name:")) continue;
    std::string_view value = line.substr(5);
    const size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    // Trims both ends: for `name:  "code review" ` the value starts at index 2 after the key, and
    // `"code review"` is left for the quote check, which returns `code review`.
    value = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
    // Only a matching pair is removed. The size check keeps a lone quote from counting as both
    // ends, where size() - 2 would wrap round.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string stem_text(const fs::path& file) { return path_to_text_lossy(file.stem()); }

// The agents and commands the CLI loads from single files, under the names it
// gives them: an agent by its front matter's name (else its file name), a
// command by its file name, "<folder>:<name>" one folder down. A name already
// taken in the category (by a folder artefact or an earlier file) is skipped,
// so every id stays unique.
Result<std::vector<SingleFileArtefact>> list_single_files(const fs::path& root, const std::string& category,
                                                          std::unordered_set<std::string> taken) {
  std::vector<SingleFileArtefact> out;
  const fs::path base = root / (category + "s");
  if (!path_exists(base)) return out;
  auto entries = sorted_entries(base);
  if (!entries) return entries.take_error();
  // The insert both tests and claims the name, so the first file in byte order keeps it: if agents
  // a.md and b.md both declare `name: x`, only a.md is listed.
  const auto add = [&](std::string name, const fs::path& file, std::string listed) {
    if (!taken.insert(name).second) return;
    out.push_back({std::move(name), file, std::move(listed)});
  };
  for (const auto& entry : *entries) {
    const std::string file_name = path_to_text_lossy(entry.filename());
    if (is_markdown_file(entry)) {
      std::string name = stem_text(entry);
      if (category == "agent") {
        // An agent file that cannot be read, or that gives no usable name, keeps its file stem.
        if (auto text = read_file_text_lossy(entry)) name = front_matter_name(*text).value_or(name);
      }
      add(std::move(name), entry, file_name);
    } else if (category == "command" && path_is_dir(entry)) {
      auto inner = sorted_entries(entry);
      // A command subfolder that cannot be listed is left out, while the same failure on the base
      // folder above ends the call.
      if (!inner) continue;
      for (const auto& file : *inner) {
        if (!is_markdown_file(file)) continue;
        // For commands/git/commit.md the name is `git:commit` and the listed path `git/commit.md`.
        // Folders further down are not entered.
        add(file_name + ":" + stem_text(file), file, file_name + "/" + path_to_text_lossy(file.filename()));
      }
    }
  }
  return out;
}

// Relies on the folder artefacts of `category` already being in `out`: their names seed `taken`,
// so a folder wins over a single file of the same name.
Status add_single_file_artefacts(const fs::path& root, const std::string& category, std::vector<Artefact>& out) {
  std::unordered_set<std::string> taken;
  for (const auto& artefact : out) {
    if (artefact.category == category) taken.insert(artefact.name);
  }
  auto files = list_single_files(root, category, std::move(taken));
  if (!files) return files.take_error();
  for (auto& file : *files) {
    out.push_back({category + "::" + file.name, category, file.name, "file", {std::move(file.listed)}, nullptr});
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
    // The name keeps its extension, unlike an agent's or command's, so it serves as the file entry
    // too: memory/notes.md becomes `memory::notes.md`.
    const std::string name = path_to_text_lossy(entry.filename());
    out.push_back({"memory::" + name, "memory", name, "file", {name}, nullptr});
  }
  return {};
}

}  // namespace

// The first step that returns an error ends the scan, and the artefacts gathered so far are
// dropped with it.
Result<ArtefactScan> scan_local_claude() {
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  ArtefactScan scan;
  add_mcp_servers(*root, scan.artefacts);
  const std::pair<const char*, const char*> folders[] = {{"skills", "skill"}, {"agents", "agent"}, {"commands", "command"}};
  for (const auto& [folder, category] : folders) {
    if (auto added = add_folder_artefacts(*root, folder, category, scan.artefacts); !added) return added.take_error();
    // Skills have no single-file form, so a markdown file directly in `skills` is not listed.
    if (std::string_view(category) == "skill") continue;
    if (auto added = add_single_file_artefacts(*root, category, scan.artefacts); !added) return added.take_error();
  }
  if (auto added = add_memory_notes(*root, scan.artefacts); !added) return added.take_error();
  scan.claude_root = path_to_text_lossy(*root);
  return scan;
}

// Rebuilds the set of names taken by folders before listing the files, as the scan does. Without
// it, commands/foo.md would be found even when a folder commands/foo holding files hides it from
// the scan. A listing error also gives none, so a caller cannot tell it from an unknown name.
std::optional<std::filesystem::path> find_single_file_artefact(const std::filesystem::path& root,
                                                               const std::string& category, const std::string& name) {
  std::vector<Artefact> folders;
  const std::string folder = category + "s";
  if (!add_folder_artefacts(root, folder.c_str(), category.c_str(), folders)) return std::nullopt;
  std::unordered_set<std::string> taken;
  for (const auto& artefact : folders) taken.insert(artefact.name);
  auto files = list_single_files(root, category, std::move(taken));
  if (!files) return std::nullopt;
  for (const auto& file : *files) {
    if (file.name == name) return file.path;
  }
  return std::nullopt;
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
    // Stricter than the scan, which takes a skill folder holding any file at all.
    if (!path_is_dir(entry) || !path_exists(entry / "SKILL.md")) continue;
    const std::string name = path_to_text_lossy(entry.filename());
    auto hash = dir_content_hash(entry);
    // A failed hash leaves the skill in the list with an empty hash rather than failing the whole
    // call.
    skills.push_back({name, name, hash ? *hash : std::string()});
  }
  return skills;
}

// The pointer argument is unnamed and never read: its type alone picks the overload. The table is
// a local static, built once on first use even with several threads calling, so the returned
// reference stays valid. The quoted keys are the names in the JSON, so renaming one changes what
// readers of it see.
const JsonFields<Artefact>& json_fields_for(const Artefact*) {
  static const JsonFields<Artefact> fields("Artefact", {
      json_field("id", &Artefact::id),
      json_field("category", &Artefact::category),
      json_field("name", &Artefact::name),
      json_field("source_type", &Artefact::source_type),
      json_field("files", &Artefact::files),
      json_field("config", &Artefact::config),
  });
  return fields;
}

const JsonFields<ArtefactScan>& json_fields_for(const ArtefactScan*) {
  static const JsonFields<ArtefactScan> fields("ArtefactScan", {
      json_field("artefacts", &ArtefactScan::artefacts),
      json_field("claude_root", &ArtefactScan::claude_root),
  });
  return fields;
}

const JsonFields<InstalledSkill>& json_fields_for(const InstalledSkill*) {
  static const JsonFields<InstalledSkill> fields("InstalledSkill", {
      json_field("name", &InstalledSkill::name),
      json_field("dir_name", &InstalledSkill::dir_name),
      json_field("content_hash", &InstalledSkill::content_hash),
  });
  return fields;
}

}  // namespace tarvo

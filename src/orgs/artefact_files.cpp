/*
 * Collects the files that make up one named item below the Claude root folder, as pairs of path
 * and text. The category chooses the source: a single file, a folder tree, a memory note, or one
 * server's entry cut out of settings.json. Paths are given relative to the root with "/" between
 * components. One file that cannot be read fails the whole call, so a caller never gets part of a
 * list.
 */
#include "orgs/artefact_files.h"

#include <algorithm>
#include <filesystem>

#include "orgs/catalogue.h"
#include "orgs/claude_root.h"
#include "orgs/plain_name.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walks.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Component by component, each by the bytes of its name, a prefix first:
// lib/b.txt before lib.md.
bool component_less(const fs::path& a, const fs::path& b) {
  // Comparing whole texts would put lib.md first, since "." sorts before "/". By components, "lib"
  // meets "lib.md" and wins as its prefix.
  auto ai = a.begin(), bi = b.begin();
  for (; ai != a.end() && bi != b.end(); ++ai, ++bi) {
    if (ai->native() != bi->native()) return ai->native() < bi->native();
  }
  // True only when `a` ran out first. Equal paths give false, as a sort's comparison must.
  return ai == a.end() && bi != b.end();
}

// The path below `root`, its components joined with "/".
std::string relative_text(const fs::path& root, const fs::path& file) {
  std::string out;
  for (const auto& part : file.lexically_relative(root)) {
    if (!out.empty()) out += '/';
    out += path_to_text_lossy(part);
  }
  return out;
}

Result<std::vector<ArtefactFile>> read_folder(const fs::path& root, const std::string& category,
                                              const std::string& name) {
  // The folder's name is the category with an "s" added: "skill" is looked for in "skills".
  const fs::path base = root / (category + "s") / name;
  std::vector<fs::path> files = walk_regular_files(base);
  std::vector<fs::path> relative;
  relative.reserve(files.size());
  for (const auto& file : files) relative.push_back(file.lexically_relative(base));
  // Indexes are sorted instead of paths, so each file stays paired with its relative path, which
  // is worked out once and not at every comparison.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return component_less(relative[a], relative[b]); });

  std::vector<ArtefactFile> out;
  for (const size_t i : order) {
    auto bytes = read_file_bytes(files[i]);
    if (!bytes) return bytes.take_error();
    out.push_back({relative_text(root, files[i]), bytes_to_text_lossy(*bytes)});
  }
  return out;
}

Result<std::vector<ArtefactFile>> read_memory_note(const fs::path& root, const std::string& name) {
  auto text = read_file_text(root / "memory" / name);
  if (!text) return fail("Cannot read memory file: " + text.error());
  return std::vector<ArtefactFile>{{"memory/" + name, std::move(*text)}};
}

Result<std::vector<ArtefactFile>> read_mcp_server(const fs::path& root, const std::string& name) {
  auto text = read_file_text(root / "settings.json");
  if (!text) return fail("Cannot read settings.json: " + text.error());
  auto settings = parse_json(*text);
  if (!settings) return settings.take_error();
  const Json* servers = json_get(*settings, "mcpServers");
  const Json* entry = servers ? json_get(*servers, name) : nullptr;
  if (!entry) return fail("MCP server '" + name + "' not found");
  // Built anew around the one entry, so no other server or setting gets into the answer:
  // {"mcpServers":{"<name>":{...}}}.
  Json only = Json::object();
  only[name] = *entry;
  Json wrapped = Json::object();
  wrapped["mcpServers"] = std::move(only);
  return std::vector<ArtefactFile>{{"settings.json", to_pretty_json(wrapped)}};
}

}  // namespace

Result<std::vector<ArtefactFile>> read_artefact_files(const std::string& category, const std::string& name) {
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  const bool folder = category == "skill" || category == "agent" || category == "command";
  // Refused before the category can become part of a path.
  if (!folder && category != "memory" && category != "mcp-server") return fail("Unknown category: " + category);
  // Here the name is only looked up as a JSON key and never joins a path, so it skips the
  // plain-name check below.
  if (category == "mcp-server") return read_mcp_server(*root, name);
  // A single-file agent or command goes by the name the CLI gives it, which
  // need not be its file name ("git:commit", a front-matter name).
  if (category == "agent" || category == "command") {
    // Without a single file of that name, control falls through to the folder form.
    if (const auto file = find_single_file_artefact(*root, category, name)) {
      auto bytes = read_file_bytes(*file);
      if (!bytes) return bytes.take_error();
      return std::vector<ArtefactFile>{{relative_text(*root, *file), bytes_to_text_lossy(*bytes)}};
    }
  }
  // From here on the name becomes part of a path, so this check has to stand before both reads.
  if (auto plain = check_plain_name(name); !plain) return plain.take_error();
  if (folder) return read_folder(*root, category, name);
  return read_memory_note(*root, name);
}

// Keeps the order of `files`; an empty list gives an empty array, not null.
Json artefact_files_json(const std::vector<ArtefactFile>& files) {
  Json out = Json::array();
  for (const auto& file : files) {
    Json item = Json::object();
    item["path"] = file.path;
    item["content"] = file.content;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tarvo

// The inventory of the local Claude Code folder: what a user can offer to an
// organisation (MCP servers of settings.json, skill, agent and command folders,
// the agents and commands the CLI loads from single files, memory notes) and the installed skills with their content fingerprints.
// Both only read; every call reads the disk anew.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct Artefact {
  std::string id;        // "<category>::<name>", unique within one scan
  std::string category;  // mcp-server, skill, agent, command, memory
  std::string name;
  std::string source_type;         // settings, directory, file (memory notes, single-file agents and commands)
  std::vector<std::string> files;  // byte order
  Json config;                     // the server's entry for mcp-server, else null
};

struct ArtefactScan {
  std::vector<Artefact> artefacts;  // MCP servers, skills, agents, commands, memory notes
  std::string claude_root;
};

struct InstalledSkill {
  std::string name;
  std::string dir_name;
  std::string content_hash;  // "" when the folder's files cannot all be read
};

// Fails with "Cannot determine home directory", or with the system's text when
// one of the artefact folders exists but cannot be listed (a file named
// `skills`, no access).
Result<ArtefactScan> scan_local_claude();
// The file of the single-file agent or command that the scan lists under
// `name` ("agent" or "command"); none when the scan lists no such file.
std::optional<std::filesystem::path> find_single_file_artefact(const std::filesystem::path& root,
                                                               const std::string& category, const std::string& name);

// Skill folders of `skills` that hold SKILL.md, in byte order of their names.
Result<std::vector<InstalledSkill>> list_local_skills();

// Every member written, in declared order.
const JsonFields<Artefact>& json_fields_for(const Artefact*);
const JsonFields<ArtefactScan>& json_fields_for(const ArtefactScan*);
const JsonFields<InstalledSkill>& json_fields_for(const InstalledSkill*);

}  // namespace tarvo

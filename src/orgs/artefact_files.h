// The content of every file of one local artefact, as the catalogue lists it,
// with paths relative to the Claude Code folder joined by "/".
#pragma once

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

struct ArtefactFile {
  std::string path;     // e.g. skills/review-pr/SKILL.md, memory/notes.md, settings.json
  std::string content;  // text; see read_artefact_files for how bytes become text
};

// `category`: skill, agent or command (every regular file below the folder,
// invalid UTF-8 replaced), memory (one note, which must be valid UTF-8) or
// mcp-server (the server's entry of settings.json, alone under "mcpServers",
// written pretty). An agent or command the catalogue lists from a single file
// answers that one file. Otherwise, for every category but mcp-server, `name`
// must be one plain file or folder name and is refused before anything is read.
Result<std::vector<ArtefactFile>> read_artefact_files(const std::string& category, const std::string& name);

Json artefact_files_json(const std::vector<ArtefactFile>& files);

}  // namespace tarvo

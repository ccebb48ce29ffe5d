// Requirement and ADR drafts: the records the interface hands back, written
// one Markdown file per draft into docs/requisitos or docs/adr of the
// project; and the two generation commands, which only point the user to the
// Claude Code tool.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct ReqDraftInput {
  std::string id;
  std::string title;
  std::string description;
  std::string type;
  std::string priority;
};

struct AdrDraftInput {
  std::string id;
  std::string title;
  std::string context;
  std::string decision;
  std::string consequences;
  std::string status;
};

// Every member a required text, in this order.
const JsonFields<ReqDraftInput>& json_fields_for(const ReqDraftInput*);
const JsonFields<AdrDraftInput>& json_fields_for(const AdrDraftInput*);

// An object (members by name) or an array (members by position).
Result<ReqDraftInput> read_req_draft(const Json& value);
Result<AdrDraftInput> read_adr_draft(const Json& value);

// Lower-cased title, blanks as hyphens, only hyphens, letters and digits kept.
std::string title_slug(std::string_view title);

// "<lower-cased id>-<slug>.md"; refuses an id that would leave the folder or
// cut the name short (a separator, a colon or a NUL).
Result<std::string> draft_file_name(std::string_view id, std::string_view title);

// `created` is the draft's creation date, "YYYY-MM-DD".
std::string req_draft_text(const ReqDraftInput& draft, std::string_view created);
std::string adr_draft_text(const AdrDraftInput& draft);

// The folder is created even for an empty list; drafts are written in order and
// the first failure ends the command, the drafts before it staying written.
Status persist_req_drafts(const std::vector<ReqDraftInput>& drafts, const std::string& project_path);
Status persist_adr_drafts(const std::vector<AdrDraftInput>& drafts, const std::string& project_path);

// The answer of both generation commands.
struct DraftsResult {
  std::vector<Json> drafts;  // always empty
  std::vector<std::string> output;
};
const JsonFields<DraftsResult>& json_fields_for(const DraftsResult*);

// The answers of the generation commands: no drafts, fixed lines.
DraftsResult generate_req_drafts(const std::string& project_path);
DraftsResult generate_adr_drafts();

}  // namespace tarvo

// Changes to the Claude Code folder outside the sync road: a whole archive
// unpacked as it stands, one skill installed from an organisation's archive,
// one skill removed. None of them reads or writes the sync state.
#pragma once

#include <string_view>

#include "orgs/full_sync.h"
#include "platform/result.h"

namespace tarvo {

// A skill name must be one plain folder name: not empty, not "." or "..",
// without "/", "\" or ":". Error: "Invalid skill name: <name>".
Status check_skill_name(std::string_view name);

// Unpacks every entry of the archive (2xx only) into the Claude Code folder;
// `written` counts the entries unpacked that are not folders.
Result<SyncResult> sync_org_archive(std::string_view server_url, std::string_view org_slug, std::string_view token);

// Replaces skills/<name> with the archive's members under "skills/<name>/".
// The new skill is unpacked into a staging folder beside the installed one and
// swapped in only once it is complete; any failure leaves the installed skill
// as it was. An archive without members for the skill is an error:
// "Skill <name> not found in the organisation archive".
Status install_skill_from_archive(std::string_view name, std::string_view server_url, std::string_view org_slug,
                                  std::string_view token);

// Removes skills/<name> with its content; a missing one is success.
Status uninstall_skill(std::string_view name);

}  // namespace tarvo

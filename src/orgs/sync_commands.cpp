// The command rows of the archive commands: argument reading and the call of
// each body, nothing more.
#include "orgs/commands.h"

#include "orgs/full_sync.h"
#include "orgs/pre_sync_analysis.h"
#include "orgs/skill_install.h"

namespace tarvo {

// Each row copies its arguments into local strings, asks `failed()` once after the last read, and
// only then calls its body. A call whose arguments cannot be read therefore ends before any
// download or file change. The locals outlive the call, which the bodies taking `std::string_view`
// rely on.
void register_sync_commands(CommandTable& table) {
  table.add("pre_sync_analysis", Shape::async, [](ArgReader& args) -> Answer {
    const std::string server_url = args.text("serverUrl");
    const std::string org_slug = args.text("orgSlug");
    const std::string token = args.text("token");
    if (args.failed()) return args.error();
    auto analysis = pre_sync_analysis(server_url, org_slug, token);
    // The error must leave here, since the next line dereferences the result.
    if (!analysis) return analysis.take_error();
    return pre_sync_analysis_json(*analysis);
  });
  table.add("sync_org_full", Shape::async, [](ArgReader& args) -> Answer {
    const std::string server_url = args.text("serverUrl");
    const std::string org_slug = args.text("orgSlug");
    const std::string token = args.text("token");
    const std::string new_tag = args.text("newTag");
    if (args.failed()) return args.error();
    return answer_json(sync_org_full(server_url, org_slug, token, new_tag));
  });
  table.add("sync_org_archive", Shape::async, [](ArgReader& args) -> Answer {
    const std::string server_url = args.text("serverUrl");
    const std::string org_slug = args.text("orgSlug");
    const std::string token = args.text("token");
    if (args.failed()) return args.error();
    // The body unpacks straight into the Claude Code folder, with no staging; an error midway
    // returns that error instead of the count.
    return answer_json(sync_org_archive(server_url, org_slug, token));
  });
  table.add("install_skill_from_archive", Shape::async, [](ArgReader& args) -> Answer {
    const std::string name = args.text("name");
    const std::string server_url = args.text("serverUrl");
    const std::string org_slug = args.text("orgSlug");
    const std::string token = args.text("token");
    if (args.failed()) return args.error();
    // All four parameters are string views, so the compiler would not notice a swapped order. The
    // body checks the name before downloading: "a/b" ends as "Invalid skill name: a/b".
    return answer_null(install_skill_from_archive(name, server_url, org_slug, token));
  });
  table.add("uninstall_skill", Shape::async, [](ArgReader& args) -> Answer {
    const std::string name = args.text("name");
    if (args.failed()) return args.error();
    // Removing a skill that is not there also answers as success, so repeating the command is
    // harmless.
    return answer_null(uninstall_skill(name));
  });
}

}  // namespace tarvo

// The organisations subsystem's rows of the command table: argument reading and
// the call of each body, nothing more. The bodies live beside this file.
#include "orgs/commands.h"

#include "orgs/artefact_files.h"
#include "orgs/catalogue.h"
#include "orgs/org_tokens.h"
#include "orgs/orgs_store.h"
#include "orgs/sync_state.h"

namespace tarvo {
namespace {

// Rows with arguments follow one pattern: read them all into locals, check `failed()` once, then
// call the body. The check must stay ahead of the call, or the body would run on an argument that
// could not be read.
void register_store_commands(CommandTable& table) {
  table.add("org_list", Shape::sync, [](ArgReader&) -> Answer {
    auto store = load_orgs_store();
    if (!store) return store.take_error();
    // Only the `orgs` member is answered, so the rest of the store does not reach the caller
    // through this command.
    return json_write(store->orgs);
  });
  table.add("org_upsert", Shape::sync, [](ArgReader& args) -> Answer {
    const OrgMeta meta = args.record("meta", json_fields_of<OrgMeta>());
    if (args.failed()) return args.error();
    return answer_json(org_upsert(meta));
  });
  table.add("org_remove", Shape::sync, [](ArgReader& args) -> Answer {
    const std::string slug = args.text("slug");
    if (args.failed()) return args.error();
    return answer_json(org_remove(slug));
  });
  table.add("org_get_active", Shape::sync, [](ArgReader&) -> Answer { return answer_json(org_get_active()); });
  table.add("org_set_active", Shape::sync, [](ArgReader& args) -> Answer {
    const std::string slug = args.text("slug");
    if (args.failed()) return args.error();
    // Setting the active organisation has no value to report, hence `answer_null` where the upsert
    // and remove rows use `answer_json`.
    return answer_null(org_set_active(slug));
  });
  table.add("org_mark_requires_reauth", Shape::sync, [](ArgReader& args) -> Answer {
    const std::string slug = args.text("slug");
    const bool value = args.boolean("value");
    if (args.failed()) return args.error();
    return answer_null(org_mark_requires_reauth(slug, value));
  });
}

void register_token_commands(CommandTable& table) {
  add_secret_commands(table, {"org_get_token", "org_save_token", "org_delete_token", "slug", "token"}, kOrgTokens);
}

// These three read the Claude Code folder from disk and are registered async, unlike the sync rows
// of the store.
void register_catalogue_commands(CommandTable& table) {
  table.add("list_local_skills", Shape::async, [](ArgReader&) -> Answer { return answer_json(list_local_skills()); });
  table.add("scan_local_claude", Shape::async, [](ArgReader&) -> Answer { return answer_json(scan_local_claude()); });
  table.add("read_artefact_files", Shape::async, [](ArgReader& args) -> Answer {
    const std::string category = args.text("category");
    const std::string name = args.text("name");
    // One check covers both reads above, so neither a bad category nor a bad name gets as far as
    // the disk.
    if (args.failed()) return args.error();
    return answer_json(read_artefact_files(category, name));
  });
}

}  // namespace

// Adds this file's rows to the caller's table; the sync state row sits here directly, as it
// belongs to none of the three groups.
void register_orgs_commands(CommandTable& table) {
  register_store_commands(table);
  register_token_commands(table);
  register_catalogue_commands(table);
  table.add("get_sync_state", Shape::sync, [](ArgReader& args) -> Answer {
    const std::string slug = args.text("slug");
    if (args.failed()) return args.error();
    return org_sync_state_json(get_sync_state(slug));
  });
}

}  // namespace tarvo

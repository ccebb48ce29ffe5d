// The organisation commands through the real binary and its loopback bridge.
#include <filesystem>

#include <gtest/gtest.h>

#include "orgs_test_support.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::AppProcess;
using testing::read_text;
using testing::TempDir;

TEST(OrgsOverTheBridge, UpsertListActiveAndSyncState) {
  REQUIRE_PRIVATE_KEYRING();
  TempDir home, config;
  // The child process gets temp folders for its home and its configuration, so orgs.json starts
  // out absent.
  AppProcess app({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}});

  const std::string meta =
      R"({"org_slug":"acme","org_name":"Acme","role":"member","full_name":"Ana","scope":"read","added_at":"2026-03-01T10:00:00Z"})";
  // The record as it comes back: the same fields in the same order, with requires_reauth added as
  // false because meta leaves it out.
  const std::string stored =
      R"([{"org_slug":"acme","org_name":"Acme","role":"member","full_name":"Ana","scope":"read","added_at":"2026-03-01T10:00:00Z","requires_reauth":false}])";

  // A success answers 200 with the command's JSON result, here the whole list. A failure answers
  // 400 with the message as a JSON string, without the "error: " prefix that call_orgs_command
  // puts before it.
  auto upserted = app.invoke("org_upsert", R"({"meta":)" + meta + "}");
  EXPECT_EQ(upserted.status, 200);
  EXPECT_EQ(upserted.body, stored);

  // A field given twice is refused as orgs.json refuses it, and nothing is stored.
  auto twice = app.invoke("org_upsert", R"({"meta":{"org_slug":"other","org_slug":"acme",)" + meta.substr(1) + "}");
  // meta without its opening brace was pasted behind two other slugs, so org_slug stands three
  // times in one object. The second is already an error.
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, R"("invalid args `meta` for command `org_upsert`: duplicate field `org_slug`")");

  auto listed = app.invoke("org_list");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, stored);
  // The first org stored became the active one without a call to org_set_active.
  EXPECT_EQ(app.invoke("org_get_active").body, R"("acme")");
  EXPECT_TRUE(std::filesystem::exists(config.path() / "tarvo-dev" / "orgs.json"));

  auto missing_org = app.invoke("org_set_active", R"({"slug":"beta"})");
  EXPECT_EQ(missing_org.status, 400);
  EXPECT_EQ(missing_org.body, R"("org 'beta' not in store")");

  // The text "true" is not turned into a boolean.
  auto bad_args = app.invoke("org_mark_requires_reauth", R"({"slug":"acme","value":"true"})");
  EXPECT_EQ(bad_args.status, 400);
  EXPECT_EQ(bad_args.body,
            R"("invalid args `value` for command `org_mark_requires_reauth`: invalid type: string \"true\", expected a boolean")");

  // An org with no sync behind it gets an empty state, not an error.
  auto state = app.invoke("get_sync_state", R"({"slug":"acme"})");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, R"({"local_tag":null,"last_sync_at":null,"file_hashes":{}})");

  EXPECT_EQ(app.invoke("org_save_token", R"({"slug":"bridge-acme","token":"vnt_1"})").body, "null");
  EXPECT_EQ(app.invoke("org_get_token", R"({"slug":"bridge-acme"})").body, R"("vnt_1")");
  // bridge-acme has a token but was never upserted, so the list comes back unchanged. The token
  // must go all the same, as the next read shows.
  EXPECT_EQ(app.invoke("org_remove", R"({"slug":"bridge-acme"})").body, stored);
  auto gone = app.invoke("org_get_token", R"({"slug":"bridge-acme"})");
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, R"("keyring read failed: No matching entry found in secure storage")");
}

TEST(OrgsOverTheBridge, CatalogueCommandsAnswerFromTheirTasks) {
  TempDir home, config;
  // The skill has to be on disk before the commands below scan for it.
  std::filesystem::create_directories(home.path() / ".claude" / "skills" / "review-pr");
  testing::write_text(home.path() / ".claude" / "skills" / "review-pr" / "SKILL.md", "# Review");
  AppProcess app({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}});

  const std::string root = (home.path() / ".claude").string();
  // scan_local_claude takes no arguments, and an unknown key is passed over.
  auto scan = app.invoke("scan_local_claude", R"({"ignored":true})");
  EXPECT_EQ(scan.status, 200);
  // Files are listed relative to the skill's own folder here, while read_artefact_files below
  // gives paths from the .claude folder.
  EXPECT_EQ(scan.body, R"({"artefacts":[{"id":"skill::review-pr","category":"skill","name":"review-pr",)"
                       R"("source_type":"directory","files":["SKILL.md"],"config":null}],"claude_root":")" +
                           root + R"("})");

  auto files = app.invoke("read_artefact_files", R"({"category":"skill","name":"review-pr"})");
  EXPECT_EQ(files.status, 200);
  EXPECT_EQ(files.body, R"([{"path":"skills/review-pr/SKILL.md","content":"# Review"}])");

  auto missing = app.invoke("read_artefact_files", R"({"name":"review-pr"})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            R"("invalid args `category` for command `read_artefact_files`: command read_artefact_files missing required key category")");

  auto skills = app.invoke("list_local_skills");
  EXPECT_EQ(skills.status, 200);
  // Only the text up to the content hash is compared, so the test does not depend on the hash
  // value.
  EXPECT_EQ(skills.body.rfind(R"([{"name":"review-pr","dir_name":"review-pr","content_hash":")", 0), 0u) << skills.body;
}

}  // namespace
}  // namespace tarvo

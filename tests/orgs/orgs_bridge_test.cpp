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
  AppProcess app({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}});

  const std::string meta =
      R"({"org_slug":"acme","org_name":"Acme","role":"member","full_name":"Ana","scope":"read","added_at":"2026-03-01T10:00:00Z"})";
  const std::string stored =
      R"([{"org_slug":"acme","org_name":"Acme","role":"member","full_name":"Ana","scope":"read","added_at":"2026-03-01T10:00:00Z","requires_reauth":false}])";

  auto upserted = app.invoke("org_upsert", R"({"meta":)" + meta + "}");
  EXPECT_EQ(upserted.status, 200);
  EXPECT_EQ(upserted.body, stored);

  auto listed = app.invoke("org_list");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, stored);
  EXPECT_EQ(app.invoke("org_get_active").body, R"("acme")");
  EXPECT_TRUE(std::filesystem::exists(config.path() / "tarvo-dev" / "orgs.json"));

  auto missing_org = app.invoke("org_set_active", R"({"slug":"beta"})");
  EXPECT_EQ(missing_org.status, 400);
  EXPECT_EQ(missing_org.body, R"("org 'beta' not in store")");

  auto bad_args = app.invoke("org_mark_requires_reauth", R"({"slug":"acme","value":"true"})");
  EXPECT_EQ(bad_args.status, 400);
  EXPECT_EQ(bad_args.body,
            R"("invalid args `value` for command `org_mark_requires_reauth`: invalid type: string \"true\", expected a boolean")");

  auto state = app.invoke("get_sync_state", R"({"slug":"acme"})");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, R"({"local_tag":null,"last_sync_at":null,"file_hashes":{}})");

  EXPECT_EQ(app.invoke("org_save_token", R"({"slug":"bridge-acme","token":"vnt_1"})").body, "null");
  EXPECT_EQ(app.invoke("org_get_token", R"({"slug":"bridge-acme"})").body, R"("vnt_1")");
  EXPECT_EQ(app.invoke("org_remove", R"({"slug":"bridge-acme"})").body, stored);
  auto gone = app.invoke("org_get_token", R"({"slug":"bridge-acme"})");
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, R"("keyring read failed: No matching entry found in secure storage")");
}

}  // namespace
}  // namespace tarvo

// The archive commands through the real binary: registered, asynchronous, with
// their argument texts and answers as the interface receives them.
#include "platform/json.h"
#include "support/app_process.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

using testing::AppProcess;
using testing::SyncTest;
using testing::TarBuilder;

TEST_F(SyncTest, SyncRoadThroughTheBridge) {
  // The last argument is the token this archive is published under; the call with "bad" at the end
  // gets a 401 for the same slug.
  platform_.publish("acme", TarBuilder().dir("skills/a/").file("skills/a/SKILL.md", "v1").tar_gz(), "tok");
  AppProcess app;  // inherits HOME and XDG_CONFIG_HOME of the temporary home
  // The server address ends in a slash here and has none in the later calls, and both forms must
  // reach the platform.
  const std::string args =
      "{\"serverUrl\":\"" + url() + "/\",\"orgSlug\":\"acme\",\"token\":\"tok\",\"newTag\":\"v1\"}";

  auto analysis = app.invoke("pre_sync_analysis", args);
  ASSERT_EQ(analysis.status, 200) << analysis.body;
  EXPECT_EQ(analysis.body, "{\"files\":[{\"path\":\"skills/a/SKILL.md\",\"kind\":\"added\"}],\"has_warnings\":false}");

  auto synced = app.invoke("sync_org_full", args);
  ASSERT_EQ(synced.status, 200) << synced.body;
  auto value = parse_json(synced.body);
  ASSERT_TRUE(value.ok());
  // The archive has two entries, but the folder is not counted.
  EXPECT_EQ((*value)["written"], 1);
  EXPECT_EQ((*value)["root"], claude().string());

  // The sync brought the folder level with the archive, so the same question now finds nothing to
  // add.
  analysis = app.invoke("pre_sync_analysis", args);
  EXPECT_EQ(analysis.body, "{\"files\":[],\"has_warnings\":false}");

  // The missing key is reported although "x" is no usable address, so arguments are checked before
  // any request. Error bodies are JSON strings, hence the escaped quotes.
  auto missing = app.invoke("sync_org_full", "{\"serverUrl\":\"x\",\"orgSlug\":\"acme\",\"token\":\"t\"}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "\"invalid args `newTag` for command `sync_org_full`: command sync_org_full missing required key newTag\"");

  auto bad_name = app.invoke("uninstall_skill", "{\"name\":\"..\"}");
  EXPECT_EQ(bad_name.status, 400);
  EXPECT_EQ(bad_name.body, "\"Invalid skill name: ..\"");

  auto installed = app.invoke("install_skill_from_archive",
                              "{\"name\":\"a\",\"serverUrl\":\"" + url() + "\",\"orgSlug\":\"acme\",\"token\":\"tok\"}");
  EXPECT_EQ(installed.status, 200) << installed.body;
  // A successful install has no value to give back, which arrives as JSON null.
  EXPECT_EQ(installed.body, "null");

  auto unpacked = app.invoke("sync_org_archive", "{\"serverUrl\":\"" + url() + "\",\"orgSlug\":\"acme\",\"token\":\"bad\"}");
  EXPECT_EQ(unpacked.status, 400);
  EXPECT_EQ(unpacked.body, "\"Server returned 401 Unauthorized\"");
}

}  // namespace
}  // namespace tarvo

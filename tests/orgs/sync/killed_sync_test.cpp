// A sync killed with SIGKILL half way, in a real process: no file under its
// final name is cut short, and what the killed writes left is never listed
// and goes with the next sync.
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "orgs/catalogue.h"
#include "orgs/full_sync.h"
#include "platform/file_replace.h"
#include "support/app_process.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::AppProcess;
using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;
using testing::read_text;
using testing::write_text;

std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Files below `root` by path relative to it, temporary names apart.
std::map<std::string, std::string> files_below(const fs::path& root, std::set<std::string>& temporaries) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(root).string();
    if (is_temporary_file_name(entry.path().filename().string())) {
      temporaries.insert(relative);
      continue;
    }
    out[relative] = read_text(entry.path());
  }
  return out;
}

TEST_F(SyncTest, ASyncKilledHalfWayLeavesNoFileCutShortAndNoStrayForLong) {
  // What is there before: files the sync replaces, one of them with a second
  // name (written in place).
  std::map<std::string, std::string> old{{"skills/big/SKILL.md", "old skill"},
                                         {"agents/linked.md", "old linked"},
                                         {"skills/s3/SKILL.md", "old s3"}};
  for (const auto& [path, text] : old) write_text(claude() / path, text);
  const fs::path twin = home_.home() / "linked-twin.md";
  fs::create_hard_link(claude() / "agents/linked.md", twin);

  // Small files, the linked one, then one large file that the first half of
  // the download ends inside, then more small files.
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 100; ++i) entries.emplace_back("skills/s" + std::to_string(i) + "/SKILL.md", noise(3000, i));
  entries.emplace_back("agents/linked.md", noise(200000, 1000));
  entries.emplace_back("skills/big/SKILL.md", "new skill");
  entries.emplace_back("skills/big/data.bin", noise(24u << 20, 1001));
  for (int i = 100; i < 200; ++i) entries.emplace_back("skills/s" + std::to_string(i) + "/SKILL.md", noise(3000, i));
  TarBuilder archive;
  std::map<std::string, std::string> fresh;
  for (const auto& [path, text] : entries) {
    archive.file(path, text);
    fresh[path] = text;
  }
  const std::string tar_gz = archive.tar_gz();

  std::optional<AppProcess> app;
  app.emplace();  // inherits HOME and XDG_CONFIG_HOME of the temporary home
  bool killed_mid_write = false;
  FakeResponse answer;
  answer.headers = {{"Content-Type", "application/gzip"}};
  answer.body = tar_gz;
  answer.mid_body = [&] {
    // Killed once the large file is being written under its temporary name.
    for (int i = 0; i < 2000 && !killed_mid_write; ++i) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(claude() / "skills/big", ec)) {
        if (is_temporary_file_name(entry.path().filename().string())) killed_mid_write = true;
      }
      if (!killed_mid_write) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app->terminate(SIGKILL);
  };
  platform_.answer("acme", answer);
  const std::string args = "{\"serverUrl\":\"" + url() + "\",\"orgSlug\":\"acme\",\"token\":\"t\",\"newTag\":\"v1\"}";
  const auto cut = app->invoke("sync_org_full", args);
  EXPECT_EQ(cut.status, 0) << cut.body;
  ASSERT_TRUE(killed_mid_write);

  std::set<std::string> temporaries;
  const auto after_kill = files_below(claude(), temporaries);
  EXPECT_FALSE(temporaries.empty());
  for (const auto& [path, text] : after_kill) {
    SCOPED_TRACE(path);
    const bool was_old = old.count(path) && old.at(path) == text;
    const bool is_new = fresh.count(path) && fresh.at(path) == text;
    EXPECT_TRUE(was_old || is_new) << text.size() << " bytes";
  }
  EXPECT_EQ(read_text(twin), read_text(claude() / "agents/linked.md"));
  EXPECT_FALSE(after_kill.count("skills/big/data.bin"));

  // The leftovers are no part of any skill.
  auto scan = scan_local_claude();
  ASSERT_TRUE(scan.ok()) << scan.error();
  for (const auto& artefact : scan->artefacts) {
    for (const auto& file : artefact.files) EXPECT_FALSE(is_temporary_file_name(fs::path(file).filename().string()));
  }

  // The next sync finishes the job and takes the leftovers away.
  platform_.publish("acme", tar_gz);
  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(synced.ok()) << synced.error();
  temporaries.clear();
  const auto after_sync = files_below(claude(), temporaries);
  EXPECT_TRUE(temporaries.empty()) << *temporaries.begin();
  for (const auto& [path, text] : fresh) EXPECT_TRUE(after_sync.count(path) && after_sync.at(path) == text) << path;
  EXPECT_EQ(read_text(twin), fresh.at("agents/linked.md"));
}

}  // namespace
}  // namespace tarvo

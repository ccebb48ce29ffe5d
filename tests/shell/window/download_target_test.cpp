#include "shell/window/download_target.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

TEST(DownloadTarget, TheFolderIsTheXdgOneUnlessUnsetOrTheHomeItself) {
  EXPECT_EQ(download_folder("/home/ana/Descargas", "/home/ana"), fs::path("/home/ana/Descargas"));
  EXPECT_EQ(download_folder("", "/home/ana"), fs::path("/home/ana/Downloads"));
  EXPECT_EQ(download_folder("/home/ana", "/home/ana"), fs::path("/home/ana/Downloads"));
  EXPECT_EQ(download_folder("/home/ana/", "/home/ana"), fs::path("/home/ana/Downloads"));
}

TEST(DownloadTarget, ASuggestedNameCannotLeaveTheFolderOrHideItself) {
  const struct {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"orgs-2026-12-15T01-17-05.csv", "orgs-2026-12-15T01-17-05.csv"},
      {"../../.bashrc", "bashrc"},
      {"C:\\Users\\x\\audit.jsonl", "audit.jsonl"},
      {"..", "descarga"},
      {"", "descarga"},
      {"a\nb\x7f.csv", "ab.csv"},
      {"report. ", "report"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_download_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadTarget, AnExistingFileGetsANumberedNeighbourInstead) {
  std::set<fs::path> taken = {"/d/users.csv", "/d/users (1).csv", "/d/archive"};
  const auto exists = [&](const fs::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(free_download_path("/d", "new.csv", exists), fs::path("/d/new.csv"));
  EXPECT_EQ(free_download_path("/d", "users.csv", exists), fs::path("/d/users (2).csv"));
  EXPECT_EQ(free_download_path("/d", "archive", exists), fs::path("/d/archive (1)"));
}

}  // namespace
}  // namespace tarvo

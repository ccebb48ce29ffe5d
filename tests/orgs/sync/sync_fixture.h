// A temporary home with a Claude Code folder and a fake skills platform on
// loopback, with the proxy variables cleared, for the archive command tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/skills_profile.h"
#include "fakes/tar_builder.h"
#include "support/temp_home.h"

namespace tarvo::testing {

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() : platform_(server_) {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy"}) {
      cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

  std::filesystem::path claude() const { return home_.home() / ".claude"; }
  std::string url() const { return server_.base_url(); }
  std::filesystem::path sync_state_file() const { return home_.config() / "tarvo-dev" / "sync-state.json"; }

  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
  TempHome home_;
  FakeHttpServer server_;
  FakeSkillsPlatform platform_;
};

inline std::string file_text(const std::filesystem::path& file) { return read_text(file); }

}  // namespace tarvo::testing

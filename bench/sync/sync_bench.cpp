// The full sync and the pre-sync analysis through the bridge, against the
// baseline `curl -s URL | tar -xz -C DIR` followed by `sha256sum` of every
// extracted file, on one generated archive served by the fake skills platform.
// Also the peak memory of the app process during each command.
// Usage: sync_bench [files] [megabytes] [rounds]   (prints its figures)
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/skills_profile.h"
#include "fakes/tar_builder.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvo::testing::AppProcess;

// Text-like content: words of random letters, so it compresses as skills do.
std::string text_content(std::mt19937_64& random, size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const size_t word = 2 + random() % 9;
    for (size_t i = 0; i < word && out.size() < size; ++i) out += static_cast<char>('a' + random() % 26);
    if (out.size() < size) out += (random() % 12 == 0) ? '\n' : ' ';
  }
  return out;
}

// `files` files of mixed sizes (many small, a few large) adding up to about
// `total` bytes, in nested folders.
std::string generate_archive(size_t files, size_t total, size_t& content_bytes) {
  std::mt19937_64 random(42);
  std::vector<double> weights(files);
  std::lognormal_distribution<double> spread(0.0, 1.4);
  double sum = 0;
  for (auto& w : weights) sum += (w = spread(random));
  tarvo::testing::TarBuilder archive;
  content_bytes = 0;
  for (size_t i = 0; i < files; ++i) {
    const size_t size = std::max<size_t>(16, static_cast<size_t>(weights[i] / sum * static_cast<double>(total)));
    const std::string path = "skills/skill-" + std::to_string(i % 200) + "/part-" + std::to_string(i % 7) +
                             "/deep-" + std::to_string(i % 3) + "/file-" + std::to_string(i) + ".md";
    archive.file(path, text_content(random, size));
    content_bytes += size;
  }
  return archive.tar_gz();
}

long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Resets the peak figure so the next command's own peak is read.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }

  size_t content_bytes = 0;
  const std::string archive = generate_archive(files, megabytes << 20, content_bytes);
  std::printf("archive: %zu files, %.1f MB of content, %.1f MB compressed\n", files, content_bytes / 1048576.0,
              archive.size() / 1048576.0);

  tarvo::testing::FakeHttpServer server;
  tarvo::testing::FakeSkillsPlatform platform(server);
  platform.publish("bench", archive, "tok");
  const std::string url = server.base_url() + "/api/v1/orgs/bench/archive?ref=main";

  tarvo::testing::TempHome home;
  AppProcess app;
  const std::string args =
      "{\"serverUrl\":\"" + server.base_url() + "\",\"orgSlug\":\"bench\",\"token\":\"tok\",\"newTag\":\"v1\"}";

  std::vector<double> baseline, full_sync, analysis;
  long full_peak = 0, analysis_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path out = home.root() / ("baseline-" + std::to_string(round));
    fs::create_directories(out);
    const std::string command = "curl -s -H 'Authorization: Bearer tok' '" + url + "' | tar -xz -C '" + out.string() +
                                "' && find '" + out.string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "baseline failed\n");
      return 1;
    }
    baseline.push_back(seconds_since(start));
    fs::remove_all(out);

    fs::remove_all(home.home() / ".claude");
    reset_peak(app.pid());
    start = Clock::now();
    auto synced = app.invoke("sync_org_full", args);
    full_sync.push_back(seconds_since(start));
    full_peak = std::max(full_peak, peak_rss_kb(app.pid()));
    if (synced.status != 200) {
      std::fprintf(stderr, "sync_org_full failed: %s\n", synced.body.c_str());
      return 1;
    }

    reset_peak(app.pid());
    start = Clock::now();
    auto analysed = app.invoke("pre_sync_analysis", args);
    analysis.push_back(seconds_since(start));
    analysis_peak = std::max(analysis_peak, peak_rss_kb(app.pid()));
    if (analysed.status != 200 || analysed.body != "{\"files\":[],\"has_warnings\":false}") {
      std::fprintf(stderr, "pre_sync_analysis unexpected: %.200s\n", analysed.body.c_str());
      return 1;
    }
  }

  const double b = median(baseline), f = median(full_sync), a = median(analysis);
  const double limit_mb = archive.size() / 1048576.0 + 64;
  std::printf("rounds: %d (medians)\n", rounds);
  std::printf("baseline curl | tar -xz + sha256sum: %.3f s\n", b);
  std::printf("sync_org_full via bridge:            %.3f s  (%.2fx baseline, target <= 1.25x)\n", f, f / b);
  std::printf("pre_sync_analysis, already synced:   %.3f s  (%.2fx baseline, target <= 1.00x)\n", a, a / b);
  std::printf("peak RSS during sync_org_full:       %.1f MB  (limit %.1f MB)\n", full_peak / 1024.0, limit_mb);
  std::printf("peak RSS during pre_sync_analysis:   %.1f MB  (limit %.1f MB)\n", analysis_peak / 1024.0, limit_mb);
  return 0;
}

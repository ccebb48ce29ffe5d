// The full sync and the pre-sync analysis through the bridge, round by round
// against two yardsticks on the same archive served by the fake skills platform:
//   `curl | tar -xz` then `sha256sum` of every extracted file, and
//   `curl | tar -xz` then `openssl dgst -sha256` of every extracted file,
// and against the floor of each step alone (download, inflate, hash, write,
// re-read and hash of the written files). Every round starts a fresh app
// process with an empty Claude Code folder and no sync state; ratios are taken
// per round and shown as min / median / max. Then the peak memory of both
// commands on an archive of a few MB holding one entry of several GiB of zeros.
//
// Usage: sync_bench [rounds] [megabytes] [big-entry GiB, 0 to skip] [file counts...]
//   defaults: 5 rounds, 100 MB, 3 GiB, 10000 and 50000 files.
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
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
// `total` bytes, in nested folders. Answers the tar and the tar.gz.
void generate_archive(size_t files, size_t total, std::string& tar, std::string& tar_gz, size_t& content_bytes) {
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
  tar = archive.tar();
  tar_gz = archive.tar_gz();
}

long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Resets the peak figure so the next command's own peak is read.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

double timed(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void inflate_all(const std::string& gz) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::vector<unsigned char> out(256 << 10);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    code = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
  if (code != Z_STREAM_END) std::exit(1);
}

void sha256_of(const char* data, size_t size, unsigned char* digest) {
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
}

// Reads and hashes every file below `dir`, one after the other.
void reread_and_hash(const fs::path& dir) {
  std::vector<char> buffer(1 << 20);
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
  }
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

void print_row(const char* label, const std::vector<double>& values, const char* unit, const char* note = "") {
  const Spread s = spread(values);
  std::printf("  %-44s min %7.3f  median %7.3f  max %7.3f %s%s\n", label, s.min, s.median, s.max, unit, note);
}


struct CommandRun {
  double seconds = 0;
  long peak_kb = 0;
  std::string body;
};

CommandRun invoke(AppProcess& app, const char* command, const std::string& args) {
  CommandRun run;
  reset_peak(app.pid());
  tarvo::testing::HttpResult answer;
  run.seconds = timed([&] {
    answer = tarvo::testing::http_request("POST", app.base_url() + "/ipc/" + command,
                                          {"Authorization: Bearer " + app.key(), "Content-Type: application/json"},
                                          args, 900000);
  });
  run.peak_kb = peak_rss_kb(app.pid());
  run.body = answer.body;
  if (answer.status != 200) {
    std::fprintf(stderr, "%s failed (status %ld): %.300s\n", command, answer.status, answer.body.c_str());
    app.terminate(SIGTERM);
    std::exit(1);
  }
  return run;
}

void bench_size(size_t files, size_t megabytes, int rounds, tarvo::testing::FakeHttpServer& server,
                tarvo::testing::FakeSkillsPlatform& platform, tarvo::testing::TempHome& home) {
  std::string tar, tar_gz;
  size_t content_bytes = 0;
  generate_archive(files, megabytes << 20, tar, tar_gz, content_bytes);
  std::printf("\narchive: %zu files, %.1f MB of content, %.1f MB compressed\n", files, content_bytes / 1048576.0,
              tar_gz.size() / 1048576.0);
  platform.publish("bench", tar_gz, "tok");
  const std::string url = server.base_url() + "/api/v1/orgs/bench/archive?ref=main";
  const std::string args =
      "{\"serverUrl\":\"" + server.base_url() + "\",\"orgSlug\":\"bench\",\"token\":\"tok\",\"newTag\":\"v1\"}";
  const fs::path tar_file = home.root() / "bench.tar";
  std::ofstream(tar_file, std::ios::binary) << tar;
  const std::string fetch = "curl -s -H 'Authorization: Bearer tok' '" + url + "'";

  std::vector<double> yard_sha, yard_ssl, download, inflate, hash, write, reread;
  std::vector<double> full, first_analysis, synced_analysis;
  std::vector<double> r_ssl, r_sha, r_slowest, r_first_floor, r_synced_floor;
  long full_peak = 0, analysis_peak = 0, after = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path out = home.root() / "extracted";
    const std::string extract = fetch + " | tar -xz -C '" + out.string() + "' && find '" + out.string() +
                                "' -type f -print0 | xargs -0 ";
    fs::remove_all(out);
    fs::create_directories(out);
    yard_sha.push_back(timed([&] { run(extract + "sha256sum > /dev/null"); }));
    fs::remove_all(out);
    fs::create_directories(out);
    yard_ssl.push_back(timed([&] { run(extract + "openssl dgst -sha256 > /dev/null"); }));
    fs::remove_all(out);
    fs::create_directories(out);

    download.push_back(timed([&] { run(fetch + " -o /dev/null"); }));
    inflate.push_back(timed([&] { inflate_all(tar_gz); }));
    unsigned char digest[EVP_MAX_MD_SIZE];
    hash.push_back(timed([&] { sha256_of(tar.data(), tar.size(), digest); }));
    write.push_back(timed([&] { run("tar -xf '" + tar_file.string() + "' -C '" + out.string() + "'"); }));
    reread.push_back(timed([&] { reread_and_hash(out); }));
    fs::remove_all(out);

    fs::remove_all(home.home() / ".claude");
    fs::remove(home.config() / "tarvo-dev" / "sync-state.json");
    AppProcess app;
    const CommandRun first = invoke(app, "pre_sync_analysis", args);
    const CommandRun synced = invoke(app, "sync_org_full", args);
    const CommandRun again = invoke(app, "pre_sync_analysis", args);
    if (again.body != "{\"files\":[],\"has_warnings\":false}") {
      std::fprintf(stderr, "pre_sync_analysis after the sync: %.200s\n", again.body.c_str());
      std::exit(1);
    }
    // Memory is given back just after an answer goes out: let that finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    after = std::max(after, rss_kb(app.pid()));
    full.push_back(synced.seconds);
    first_analysis.push_back(first.seconds);
    synced_analysis.push_back(again.seconds);
    full_peak = std::max(full_peak, synced.peak_kb);
    analysis_peak = std::max({analysis_peak, first.peak_kb, again.peak_kb});

    const double slowest = std::max({download.back(), inflate.back(), hash.back(), write.back()});
    r_ssl.push_back(synced.seconds / yard_ssl.back());
    r_sha.push_back(synced.seconds / yard_sha.back());
    r_slowest.push_back(synced.seconds / slowest);
    r_first_floor.push_back(first.seconds / (download.back() + inflate.back() + hash.back()));
    r_synced_floor.push_back(again.seconds / (download.back() + inflate.back() + hash.back() + reread.back()));
  }
  fs::remove(tar_file);
  fs::remove_all(home.home() / ".claude");

  std::printf("rounds: %d, each with a fresh app process and state\n", rounds);
  std::printf(" seconds\n");
  print_row("yardstick curl | tar -xz + sha256sum", yard_sha, "s");
  print_row("yardstick curl | tar -xz + openssl dgst", yard_ssl, "s");
  print_row("floor: download (curl -o /dev/null)", download, "s");
  print_row("floor: inflate (zlib)", inflate, "s");
  print_row("floor: hash (SHA-256 of the tar)", hash, "s");
  print_row("floor: write the files (tar -xf)", write, "s");
  print_row("floor: re-read and hash the files", reread, "s");
  print_row("sync_org_full", full, "s");
  print_row("pre_sync_analysis, empty folder", first_analysis, "s");
  print_row("pre_sync_analysis, synced folder", synced_analysis, "s");
  std::printf(" ratios, paired per round\n");
  print_row("sync_org_full / openssl yardstick", r_ssl, "x", "  (target <= 0.80)");
  print_row("sync_org_full / sha256sum yardstick", r_sha, "x");
  print_row("sync_org_full / slowest step", r_slowest, "x", "  (target <= 2.00)");
  print_row("analysis, empty folder / its floor", r_first_floor, "x", "  (target <= 1.25)");
  print_row("analysis, synced folder / its floor", r_synced_floor, "x", "  (target <= 1.25)");
  std::printf(" peak RSS: sync_org_full %.1f MB, pre_sync_analysis %.1f MB (limit 64 MB, whole process)\n",
              full_peak / 1024.0, analysis_peak / 1024.0);
  std::printf(" RSS once the three commands have answered: %.1f MB (most of any round)\n", after / 1024.0);
}

void bench_big_entry(unsigned gib, tarvo::testing::FakeHttpServer& server, tarvo::testing::FakeSkillsPlatform& platform,
                     tarvo::testing::TempHome& home) {
  const std::string archive = tarvo::testing::TarBuilder::zero_file_tar_gz("skills/big/zeros.bin", uint64_t{gib} << 30);
  std::printf("\narchive: one entry of %u GiB of zeros, %.1f MB compressed\n", gib, archive.size() / 1048576.0);
  platform.publish("big", archive, "tok");
  const std::string args =
      "{\"serverUrl\":\"" + server.base_url() + "\",\"orgSlug\":\"big\",\"token\":\"tok\",\"newTag\":\"v1\"}";
  fs::remove_all(home.home() / ".claude");
  fs::remove(home.config() / "tarvo-dev" / "sync-state.json");
  AppProcess app;
  const long idle = rss_kb(app.pid());
  const CommandRun analysis = invoke(app, "pre_sync_analysis", args);
  const CommandRun synced = invoke(app, "sync_org_full", args);
  const long after = rss_kb(app.pid());
  fs::remove_all(home.home() / ".claude");
  std::printf("  idle app RSS:                     %7.1f MB\n", idle / 1024.0);
  std::printf("  pre_sync_analysis: %6.2f s, peak %7.1f MB (limit 64 MB)\n", analysis.seconds, analysis.peak_kb / 1024.0);
  std::printf("  sync_org_full:     %6.2f s, peak %7.1f MB (limit 64 MB)\n", synced.seconds, synced.peak_kb / 1024.0);
  std::printf("  RSS after both commands:          %7.1f MB\n", after / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const unsigned big_gib = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 3;
  std::vector<size_t> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 50000};
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }

  tarvo::testing::FakeHttpServer server;
  tarvo::testing::FakeSkillsPlatform platform(server);
  tarvo::testing::TempHome home;
  for (size_t files : sizes) bench_size(files, megabytes, rounds, server, platform, home);
  if (big_gib > 0) bench_big_entry(big_gib, server, platform, home);
  return 0;
}

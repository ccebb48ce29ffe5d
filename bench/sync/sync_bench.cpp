// The full sync and the pre-sync analysis through the bridge, round by round
// against a plain one-process program doing the same work on the same archive
// from the same loopback server (sync_yardstick: libcurl, zlib, OpenSSL; files
// not flushed, its state file flushed once):
//   the sync against the yardstick's sync with 4 writer threads and with one
//   thread, the analysis against the yardstick's analysis mode (one thread),
//   on an empty folder and on a synced one;
// then the sync again with nothing changed against the analysis of the synced
// folder, in two pairs a round, each pair in turn with the other first; then `curl | tar -xz` with `openssl dgst -sha256` of every extracted file as
// a second line, and steps alone: the download, inflating with zlib, with
// ISA-L and through the program's gzip decoder, and SHA-256 of the tar.
// Every round starts a fresh app process with an empty Claude Code folder and
// no sync state, and the app and the yardstick go first in turn; ratios are
// taken per round and shown as min / median / max. Then the peak memory of
// both commands on an archive of a few MB holding one entry of several GiB of
// zeros.
//
// Usage: sync_bench [--quick] [--rounds N] [--megabytes M] [--big-gib G] [file counts...]
//   defaults: 5 rounds, 100 MB of content, a 3 GiB entry (0: skipped),
//   1000, 10000 and 50000 files; 200000 files only when asked for (several
//   minutes a round), e.g. `sync_bench 1000 10000 50000 200000`.
//   --quick: 3 rounds, 1000 and 10000 files, no big entry.
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/skills_profile.h"
#include "fakes/tar_builder.h"
#include "platform/gzip_decoder.h"
#include "support/app_process.h"
#include "support/temp_home.h"

extern char** environ;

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

// Inflates the whole archive in memory with zlib, 256 KiB of output at a time.
void inflate_zlib(const std::string& gz) {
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

// The same with ISA-L's streaming inflater (igzip), the same output steps.
void inflate_isal(const std::string& gz) {
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP;
  std::vector<unsigned char> out(256 << 10);
  state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(gz.data()));
  state->avail_in = static_cast<uint32_t>(gz.size());
  while (state->block_state != ISAL_BLOCK_FINISH) {
    state->next_out = out.data();
    state->avail_out = static_cast<uint32_t>(out.size());
    const int code = isal_inflate(state.get());
    if (code != ISAL_DECOMP_OK || (state->avail_out == out.size() && state->block_state != ISAL_BLOCK_FINISH)) {
      std::exit(1);
    }
  }
}

// Through the program's own gzip decoder, in the pieces the tar reader asks for.
void inflate_decoder(const std::string& gz) {
  tarvo::GzipDecoder decoder{std::string_view(gz)};
  std::vector<char> out(256 << 10);
  for (;;) {
    auto n = decoder.read(out.data(), out.size());
    if (!n) std::exit(1);
    if (*n == 0) break;
  }
}

void sha256_of(const char* data, size_t size, unsigned char* digest) {
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
}

// Runs a program with its output thrown away; answers its wall time.
double run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s %s\n", args[0].c_str(), args[1].c_str());
    std::exit(1);
  }
  return seconds;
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

struct SizeFigures {
  std::vector<double> app_sync, app_first, app_synced, app_resync;
  std::vector<double> yard_one, yard_four, yard_first, yard_synced, curl_tar;
  std::vector<double> download, inflate_zlib, inflate_isal, inflate_decoder, hash;
  long sync_peak = 0, analysis_peak = 0, resync_peak = 0, after = 0;
  long idle = 0;              // the app's RSS before its first command (most of any round)
  size_t analysis_answer = 0;  // bytes of the analysis's answer on an empty folder
};

void bench_size(size_t files, size_t megabytes, int rounds, tarvo::testing::FakeHttpServer& server,
                tarvo::testing::FakeSkillsPlatform& platform, tarvo::testing::TempHome& home) {
  std::string tar, tar_gz;
  size_t content_bytes = 0;
  generate_archive(files, megabytes << 20, tar, tar_gz, content_bytes);
  std::printf("\narchive: %zu files, %.1f MB of content, %.1f MB compressed\n", files, content_bytes / 1048576.0,
              tar_gz.size() / 1048576.0);
  std::fflush(stdout);
  platform.publish("bench", tar_gz, "tok");
  const std::string url = server.base_url() + "/api/v1/orgs/bench/archive?ref=main";
  const std::string args =
      "{\"serverUrl\":\"" + server.base_url() + "\",\"orgSlug\":\"bench\",\"token\":\"tok\",\"newTag\":\"v1\"}";
  const fs::path yard = home.root() / "yardstick";
  const std::string yard_state = (home.root() / "yardstick-state.json").string();
  const std::string fetch = "curl -s -H 'Authorization: Bearer tok' '" + url + "'";
  const auto fresh = [](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  };

  SizeFigures f;
  const auto yardsticks = [&] {
    fresh(yard);
    ::sync();
    f.yard_one.push_back(run_program({SYNC_YARDSTICK, "sync", url, "tok", yard.string(), yard_state, "0"}));
    fresh(yard);
    f.yard_first.push_back(run_program({SYNC_YARDSTICK, "analyse", url, "tok", yard.string()}));
    ::sync();
    f.yard_four.push_back(run_program({SYNC_YARDSTICK, "sync", url, "tok", yard.string(), yard_state, "4"}));
    f.yard_synced.push_back(run_program({SYNC_YARDSTICK, "analyse", url, "tok", yard.string()}));
    fs::remove_all(yard);
  };
  const auto app_commands = [&](int round) {
    fs::remove_all(home.home() / ".claude");
    fs::remove(home.config() / "tarvo-dev" / "sync-state.json");
    AppProcess app;
    f.idle = std::max(f.idle, rss_kb(app.pid()));
    const CommandRun first = invoke(app, "pre_sync_analysis", args);
    ::sync();
    const CommandRun synced = invoke(app, "sync_org_full", args);
    // Nothing changed since: every file already holds what the archive brings.
    // The analysis of the synced folder and the sync again go first in turn,
    // twice a round, each pair giving one ratio.
    CommandRun again, resync;
    for (int pair = 0; pair < 2; ++pair) {
      const bool analysis_first = (round + pair) % 2 == 0;
      if (!analysis_first) resync = invoke(app, "sync_org_full", args);
      again = invoke(app, "pre_sync_analysis", args);
      if (analysis_first) resync = invoke(app, "sync_org_full", args);
      if (again.body != "{\"files\":[],\"has_warnings\":false}") {
        std::fprintf(stderr, "pre_sync_analysis after the sync: %.200s\n", again.body.c_str());
        std::exit(1);
      }
      if (resync.body.find("\"written\":" + std::to_string(files) + ",") == std::string::npos) {
        std::fprintf(stderr, "sync_org_full again: %.200s\n", resync.body.c_str());
        std::exit(1);
      }
      f.app_synced.push_back(again.seconds);
      f.app_resync.push_back(resync.seconds);
      f.resync_peak = std::max(f.resync_peak, resync.peak_kb);
      f.analysis_peak = std::max(f.analysis_peak, again.peak_kb);
    }
    // Memory is given back just after an answer goes out: let that finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    f.after = std::max(f.after, rss_kb(app.pid()));
    f.app_first.push_back(first.seconds);
    f.app_sync.push_back(synced.seconds);
    f.analysis_answer = first.body.size();
    f.sync_peak = std::max(f.sync_peak, synced.peak_kb);
    f.analysis_peak = std::max(f.analysis_peak, first.peak_kb);
    fs::remove_all(home.home() / ".claude");
  };
  for (int round = 0; round < rounds; ++round) {
    // The order alternates, so that a load that grows or fades during a round
    // does not always fall on the same side.
    if (round % 2 == 0) {
      yardsticks();
      app_commands(round);
    } else {
      app_commands(round);
      yardsticks();
    }
    fresh(yard);
    ::sync();
    f.curl_tar.push_back(timed([&] {
      run(fetch + " | tar -xz -C '" + yard.string() + "' && find '" + yard.string() +
          "' -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null");
    }));
    fs::remove_all(yard);
    f.download.push_back(timed([&] { run(fetch + " -o /dev/null"); }));
    // zlib and ISA-L in turn as well.
    if (round % 2 == 0) {
      f.inflate_zlib.push_back(timed([&] { inflate_zlib(tar_gz); }));
      f.inflate_isal.push_back(timed([&] { inflate_isal(tar_gz); }));
    } else {
      f.inflate_isal.push_back(timed([&] { inflate_isal(tar_gz); }));
      f.inflate_zlib.push_back(timed([&] { inflate_zlib(tar_gz); }));
    }
    f.inflate_decoder.push_back(timed([&] { inflate_decoder(tar_gz); }));
    unsigned char digest[EVP_MAX_MD_SIZE];
    f.hash.push_back(timed([&] { sha256_of(tar.data(), tar.size(), digest); }));
  }
  fs::remove(yard_state);

  const auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size(); ++i) out.push_back(a[i] / b[i]);
    return out;
  };
  std::printf("rounds: %d, each with a fresh app process, state and folders; order alternating\n", rounds);
  std::printf(" seconds\n");
  print_row("sync_org_full", f.app_sync, "s");
  print_row("pre_sync_analysis, empty folder", f.app_first, "s");
  print_row("pre_sync_analysis, synced folder", f.app_synced, "s");
  print_row("sync_org_full again, nothing changed", f.app_resync, "s");
  print_row("yardstick sync, 4 writer threads", f.yard_four, "s");
  print_row("yardstick sync, one thread", f.yard_one, "s");
  print_row("yardstick analysis, empty folder", f.yard_first, "s");
  print_row("yardstick analysis, synced folder", f.yard_synced, "s");
  print_row("curl | tar -xz + openssl dgst", f.curl_tar, "s");
  print_row("download alone (curl -o /dev/null)", f.download, "s");
  print_row("inflate alone, zlib", f.inflate_zlib, "s");
  print_row("inflate alone, ISA-L igzip", f.inflate_isal, "s");
  print_row("inflate alone, through GzipDecoder", f.inflate_decoder, "s");
  print_row("SHA-256 of the tar alone", f.hash, "s");
  std::printf(" ratios, paired per round\n");
  print_row("sync / yardstick sync, 4 writers", ratio(f.app_sync, f.yard_four), "x", "  (target <= 0.80)");
  print_row("sync / yardstick sync, one thread", ratio(f.app_sync, f.yard_one), "x");
  print_row("analysis, empty / yardstick analysis", ratio(f.app_first, f.yard_first), "x", "  (target <= 1.00)");
  std::vector<double> synced_first;  // one a round, to pair with the yardstick's
  for (size_t i = 0; i < f.app_synced.size(); i += 2) synced_first.push_back(f.app_synced[i]);
  print_row("analysis, synced / yardstick analysis", ratio(synced_first, f.yard_synced), "x", "  (target <= 1.00)");
  print_row("sync, nothing changed / analysis, synced", ratio(f.app_resync, f.app_synced), "x",
            "  (target <= 1.00; two pairs a round, in turn)");
  print_row("sync / curl | tar -xz + openssl dgst", ratio(f.app_sync, f.curl_tar), "x");
  print_row("sync / inflate alone (zlib)", ratio(f.app_sync, f.inflate_zlib), "x");
  print_row("inflate: zlib / ISA-L", ratio(f.inflate_zlib, f.inflate_isal), "x");
  print_row("inflate: GzipDecoder / zlib", ratio(f.inflate_decoder, f.inflate_zlib), "x");
  std::printf(" peak RSS: sync_org_full %.1f MB, pre_sync_analysis %.1f MB (whole process)\n", f.sync_peak / 1024.0,
              f.analysis_peak / 1024.0);
  std::printf(" idle RSS before the first command: %.1f MB; above it: sync %.1f MB (limit 64), sync with nothing"
              " changed %.1f MB, analysis %.1f MB (limit 64 + its answer, %.1f MB)\n",
              f.idle / 1024.0, (f.sync_peak - f.idle) / 1024.0, (f.resync_peak - f.idle) / 1024.0,
              (f.analysis_peak - f.idle) / 1024.0, f.analysis_answer / 1048576.0);
  std::printf(" RSS once the commands of a round have answered: %.1f MB (most of any round)\n", f.after / 1024.0);
  std::fflush(stdout);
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
  int rounds = 5;
  size_t megabytes = 100;
  unsigned big_gib = 3;
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--quick") {
      rounds = 3;
      big_gib = 0;
      sizes = {1000, 10000};
    } else if (arg == "--rounds" && has_value) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--megabytes" && has_value) {
      megabytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--big-gib" && has_value) {
      big_gib = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
      sizes.push_back(std::strtoul(arg.c_str(), nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: sync_bench [--quick] [--rounds N] [--megabytes M] [--big-gib G (0: skip)] [files...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 10000, 50000};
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

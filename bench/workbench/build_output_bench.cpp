// A build check whose build prints gigabytes, through the real binary in serve
// mode: the program's peak memory (VmHWM) before and after, the time the
// check took and the size of its answer, next to the same output read by `wc -c`.
// Usage: bench_build_output [GIGABYTES] (default 2)
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/json.h"
#include "platform/process.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  }
  return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const double gigabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
  const long long bytes = static_cast<long long>(gigabytes * 1e9);
  tarvo::testing::TempHome home;
  tarvo::testing::TempDir project;
  // Lines of a typical build log, as many as make up the size.
  const std::string script = "yes 'compiling src/module/file.cpp -> build/module/file.o [warning: unused]' | head -c " +
                             std::to_string(bytes) + "\n";
  tarvo::testing::write_text(project.path() / "build.sh", "#!/bin/sh\n" + script);
  fs::permissions(project.path() / "build.sh", fs::perms::owner_all);

  {
    const auto start = Clock::now();
    auto child = tarvo::ChildProcess::start(tarvo::ProcessSpec{"sh", {"-c", "./build.sh | wc -c"}, project.path(), true});
    auto run = child->capture();
    std::printf("floor: ./build.sh | wc -c: %.2f s (%s bytes)\n", seconds_since(start),
                run ? run->stdout_bytes.substr(0, run->stdout_bytes.find('\n')).c_str() : "?");
  }

  tarvo::testing::AppProcess app({{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}});
  const long peak_before = status_kb(app.pid(), "VmHWM:");
  const auto start = Clock::now();
  const std::string body = tarvo::to_compact_json(
      tarvo::Json{{"projectPath", project.path().string()}, {"buildCommand", "./build.sh"}});
  const auto answer = tarvo::testing::http_request("POST", app.base_url() + "/ipc/verify_project_env",
                                                   {"Authorization: Bearer " + app.key(), "Content-Type: application/json"},
                                                   body, 600000);
  const double took = seconds_since(start);
  const long peak_after = status_kb(app.pid(), "VmHWM:");
  const bool ok = answer.status == 200 && answer.body.starts_with("{\"ok\":true");
  std::printf("build check printing %.1f GB: %s in %.2f s, answer %.1f MB\n", gigabytes,
              ok ? "ok" : ("FAILED (status " + std::to_string(answer.status) + ")").c_str(), took,
              answer.body.size() / 1e6);
  std::printf("program peak memory: %.1f MB before, %.1f MB after\n", peak_before / 1024.0, peak_after / 1024.0);
  return ok ? 0 : 1;
}

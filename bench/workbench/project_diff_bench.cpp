// The diff command on a repository with N changed files (default 2000), side
// by side with running the same git commands by hand. Prints best-of-runs
// milliseconds for each and their ratio.
// Usage: bench_project_diff [FILES] [RUNS]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "workbench/project_diff.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts `args[0]` with the remaining strings as its arguments, so `args` must hold at least the
// program. False covers a child that could not start, output that could not be captured and an
// unsuccessful exit; `out` is filled in the last case too, but left untouched in the first two.
static bool run(std::optional<fs::path> dir, std::vector<std::string> args, std::string* out = nullptr) {
  auto child = tarvo::ChildProcess::start(tarvo::ProcessSpec{args[0], {args.begin() + 1, args.end()}, dir, true});
  if (!child) return false;
  auto done = child->capture();
  if (!done) return false;
  if (out) *out = done->stdout_bytes;
  return done->status.success();
}

template <class F>
static double best_ms(int runs, F&& f) {
  // The minimum is kept, not the mean, because other load on the machine can only add time to a
  // run. With `runs` at zero or below, `f` is never called and this start value comes back.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::stoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 7;

  // `mkdtemp` replaces the six X's in place, so the string must be writable, and `repo` may be
  // built from it only after the call.
  std::string pattern = (fs::temp_directory_path() / "bench-diff-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path repo = pattern;
  run(repo, {"git", "init", "-q"});
  // Set in this repository's own config, since a commit needs an identity and the machine may have
  // none.
  run(repo, {"git", "config", "user.email", "bench@example.com"});
  run(repo, {"git", "config", "user.name", "Bench"});
  for (int i = 0; i < files; ++i) {
    // Spreads the files over at most 40 folders: file 85 lands in "dir 5". The second loop must
    // build the same path to find the file again.
    const fs::path file = repo / ("dir " + std::to_string(i % 40)) / ("file " + std::to_string(i) + ".txt");
    fs::create_directories(file.parent_path());
    std::string text;
    for (int line = 0; line < 30; ++line) text += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
    (void)tarvo::write_file(file, text);
  }
  run(repo, {"git", "add", "-A"});
  run(repo, {"git", "commit", "-q", "-m", "base"});
  for (int i = 0; i < files; ++i) {
    const fs::path file = repo / ("dir " + std::to_string(i % 40)) / ("file " + std::to_string(i) + ".txt");
    std::string text = *tarvo::read_file_bytes(file);
    text.replace(0, 6, "LINE 0");
    text += "an added line\n";
    (void)tarvo::write_file(file, text);
  }
  (void)tarvo::write_file(repo / "untracked.txt", "new\n");

  const std::string path = repo.string();
  // Holds the count of the last run, or 0 if that run failed, so the printed figures show whether
  // the command found the changes.
  size_t entries = 0;
  const double command = best_ms(runs, [&] {
    auto diff = tarvo::get_project_diff(path);
    entries = diff ? diff->files.size() : 0;
  });
  // The same three git commands, output captured, nothing parsed.
  const double direct = best_ms(runs, [&] {
    std::string ignored;
    run(std::nullopt, {"git", "-C", path, "rev-parse", "--show-toplevel"}, &ignored);
    run(std::nullopt, {"git", "-c", "core.quotepath=false", "-C", path, "diff", "HEAD", "--unified=3", "--patch-with-raw", "-z",
             "--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"},
        &ignored);
    run(std::nullopt, {"git", "-c", "core.quotepath=false", "-C", path, "status", "--porcelain", "-z"}, &ignored);
  });
  // And as someone would type them in a shell.
  const std::string script = "cd '" + path +
                             "' && git rev-parse --show-toplevel >/dev/null && git -c core.quotepath=false diff HEAD "
                             "--unified=3 --patch-with-raw -z --no-color --no-ext-diff >/dev/null && git -c "
                             "core.quotepath=false status --porcelain -z >/dev/null";
  // Here the time of starting `sh` counts too, and `&&` ends the chain at the first git command
  // that fails.
  const double shell = best_ms(runs, [&] { run(std::nullopt, {"sh", "-c", script}); });

  // A ratio above 1 means the command was slower than git alone: 60 ms against 50 ms prints 1.20.
  std::printf("{\"files\":%d,\"entries\":%zu,\"command_ms\":%.1f,\"git_direct_ms\":%.1f,\"git_shell_ms\":%.1f,"
              "\"ratio_direct\":%.2f,\"ratio_shell\":%.2f}\n",
              files, entries, command, direct, shell, command / direct, command / shell);
  fs::remove_all(repo);
  return 0;
}

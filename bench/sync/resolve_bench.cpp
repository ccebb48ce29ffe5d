// What finding the place of each write safely costs against the plain path:
// for every file of a tree shaped like the sync benchmark's (nested folders,
// many files), the folder opened by its path text (what a write by path does)
// against open_beneath from a descriptor of the root (what the sync does now),
// once with no link in the way (the kernel's walk answers) and once with the
// top folder a link of the user's that leads out (the walk by components).
// Best of 5 rounds, in microseconds per file.
//
// Usage: resolve_bench [files]   (default 50000)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/path_beneath.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double best_of(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  tarvo::testing::TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  const fs::path root = base / "claude";
  const fs::path elsewhere = base / "dotfiles";
  // skills/<group>/<skill>/<file>: about 10 files a folder.
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) {
    paths.push_back("skills/g" + std::to_string(i % 50) + "/s" + std::to_string(i / 10) + "/file" +
                    std::to_string(i) + ".md");
    fs::create_directories(elsewhere / fs::path(paths.back()).parent_path());
  }
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere / "skills", root / "skills-linked");
  fs::rename(elsewhere / "skills", root / "skills");
  fs::create_directories(elsewhere / "skills");
  for (const auto& path : paths) fs::create_directories(elsewhere / fs::path(path).parent_path());
  const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const tarvo::MadeLinkTest none_made = [](dev_t, ino_t) { return false; };

  size_t failures = 0;
  const double plain = best_of(5, [&] {
    for (const auto& path : paths) {
      const fs::path folder = (root / path).parent_path();
      const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) ++failures;
      ::close(fd);
    }
  });
  const auto safe_run = [&](const std::string& top) {
    return best_of(5, [&] {
      for (const auto& path : paths) {
        const std::string relative = top + path.substr(6);
        auto place = tarvo::open_beneath(root_fd, root, relative, tarvo::BeneathOptions{}, none_made);
        if (!place.ok() || !place->has_value()) ++failures;
      }
    });
  };
  const double safe = safe_run("skills");
  const double through_link = safe_run("skills-linked");
  const double per = 1e6 / static_cast<double>(files);
  std::printf("%zu files, microseconds per file (best of 5)\n", files);
  std::printf("  folder opened by path text            %7.2f\n", plain * per);
  std::printf("  open_beneath, no link in the way      %7.2f  (%.2fx)\n", safe * per, safe / plain);
  std::printf("  open_beneath, through a user's link   %7.2f  (%.2fx)\n", through_link * per, through_link / plain);
  if (failures) std::printf("  %zu look-ups failed\n", failures);
  ::close(root_fd);
  return failures ? 1 : 0;
}

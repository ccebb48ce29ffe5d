// A small file system of a test's own, for what only a full disk shows: a
// tmpfs of the given size mounted in a temporary folder, where the system
// allows mounts, and unmounted with the object.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace tarvo::testing {

class SmallDisk {
 public:
  // `size` as tmpfs takes it ("64k", "256k").
  explicit SmallDisk(const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Why none could be mounted, "" when it is there.
  const std::string& refused() const { return refused_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::string refused_;
};

}  // namespace tarvo::testing

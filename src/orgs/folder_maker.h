// Makes, on a thread of its own and in the order they are asked for, the
// folders a sync puts inside folders it has just made itself (nothing can be
// in their way there), and clears the temporaries a killed sync left in the
// folders it finds: the archive's reader need not wait for the file system.
// A writer waits for its file's folder before it looks at it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_handle.h"
#include "platform/result.h"

namespace tarvo {

class FolderMaker {
 public:
  FolderMaker();
  // Makes what was asked for before it stops.
  ~FolderMaker();
  FolderMaker(const FolderMaker&) = delete;
  FolderMaker& operator=(const FolderMaker&) = delete;

  // Asks for folder `name` in the folder at `parent` (a real path): one that
  // is there, or the one asked for as `parent_number`. Answers its number,
  // from 1. One thread asks.
  uint64_t add(std::string parent, uint64_t parent_number, std::string name);
  // Asks for the leftovers of a killed sync in `folder` to be removed;
  // answers the number to wait for before writing there.
  uint64_t clear_leftovers(DirHandle folder);
  // Requests not yet carried out.
  size_t waiting();
  // Waits until folder `number` (0: none) is made. Its failure names the
  // folder, or is that of the folder it was to go in.
  Status wait(uint64_t number);
  // Waits for every folder asked for; the first failure.
  Status finish();

 private:
  struct Folder {
    std::string parent;
    uint64_t parent_number = 0;
    std::string name;
    DirHandle leftovers_in;  // set: a folder to clear, nothing to make
  };
  void run();
  // The failure of folder `number`; called with the lock held.
  const Error* failure_of(uint64_t number) const;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Folder> queue_;
  uint64_t asked_ = 0;
  uint64_t done_ = 0;  // folders 1..done_ are made or failed
  std::vector<std::pair<uint64_t, Error>> failures_;  // by ascending number
  bool stopping_ = false;
  std::optional<Error> not_started_;
  std::thread thread_;
};

}  // namespace tarvo

// The record of the running assistant session: empty, or the process id of
// the program itself while a session is recorded. Thread-safe; every call
// holds the lock for one read or one write and never waits inside it.
//
// Each recorded session carries a ticket of its own, so that a start reserves
// the slot in the same step as it checks it (two overlapping starts cannot
// both pass), and the end of an old session (one that was cancelled) cannot
// empty the slot of a newer one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tarvo {

class SessionSlot {
 public:
  using Ticket = uint64_t;

  struct Claim {
    std::optional<Ticket> ticket;  // set when the slot was empty and is now ours
    uint32_t held_pid = 0;         // otherwise: the pid that holds it
  };

  // Records `pid` when the slot is empty, under a new ticket.
  Claim claim(uint32_t pid);
  // Empties the slot only while it still holds `ticket`.
  void release(Ticket ticket);
  // Empties the slot, whatever it holds.
  void clear();
  std::optional<uint32_t> pid() const;

 private:
  struct Entry {
    uint32_t pid;
    Ticket ticket;
  };

  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
  Ticket next_ticket_ = 1;
};

}  // namespace tarvo

/*
 * Keeps at most one entry under a mutex, where claiming tests and fills it in a single locked
 * step.
 */
#include "assistants/session_slot.h"

namespace tarvo {

SessionSlot::Claim SessionSlot::claim(uint32_t pid) {
  std::lock_guard lock(mutex_);
  if (entry_) return Claim{std::nullopt, entry_->pid};
  // Neither release nor clear resets the ticket counter, so two claims by the same pid still
  // differ.
  entry_ = Entry{pid, next_ticket_++};
  return Claim{entry_->ticket, pid};
}

void SessionSlot::release(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->ticket == ticket) entry_.reset();
}

void SessionSlot::clear() {
  std::lock_guard lock(mutex_);
  entry_.reset();
}

std::optional<uint32_t> SessionSlot::pid() const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  return entry_->pid;
}

}  // namespace tarvo

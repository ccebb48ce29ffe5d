/*
 * Checks the slot that lets one session run at a time. A claim on a free slot hands out a ticket,
 * a claim on a held one names the holder's pid, and the slot is emptied by clear or by releasing
 * the current ticket.
 */
#include "assistants/session_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

TEST(SessionSlot, ClaimRecordsThePidAndRefusesASecondClaimNamingIt) {
  SessionSlot slot;
  EXPECT_EQ(slot.pid(), std::nullopt);
  const auto first = slot.claim(41);
  ASSERT_TRUE(first.ticket);
  EXPECT_EQ(slot.pid(), 41u);
  const auto second = slot.claim(42);
  EXPECT_FALSE(second.ticket);
  EXPECT_EQ(second.held_pid, 41u);
  EXPECT_EQ(slot.pid(), 41u);
}

TEST(SessionSlot, TheEndOfACancelledSessionLeavesANewerSessionRecorded) {
  SessionSlot slot;
  const auto old_session = slot.claim(7);
  slot.clear();  // cancel
  // Both sessions use pid 7 on purpose: only the ticket can tell the late release of the old one
  // from the new one's.
  const auto new_session = slot.claim(7);
  ASSERT_TRUE(new_session.ticket);
  slot.release(*old_session.ticket);  // the cancelled tool ends
  EXPECT_EQ(slot.pid(), 7u);
  slot.release(*new_session.ticket);
  EXPECT_EQ(slot.pid(), std::nullopt);
}

TEST(SessionSlot, OfManyOverlappingClaimsExactlyOneWins) {
  SessionSlot slot;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      if (slot.claim(9).ticket) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace tarvo

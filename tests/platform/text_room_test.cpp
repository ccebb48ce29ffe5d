/*
 * Grows a string with reserve_text to two capacities, checking that its text survives and that a
 * smaller request keeps the buffer.
 */
#include "platform/text_room.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo {
namespace {

TEST(TextRoom, GrowingKeepsTheTextSmallOrLarge) {
  for (const size_t capacity : {size_t{100}, kLargeTextRoom + 12345}) {
    std::string text = "held before the room grew, long enough not to fit inside the string itself";
    const std::string before = text;
    reserve_text(text, capacity);
    EXPECT_EQ(text, before);
    EXPECT_GE(text.capacity(), capacity);
    // The text has 74 characters, so the subtraction can't wrap; for 100 it appends 26.
    text.append(capacity - text.size(), 'x');
    EXPECT_EQ(text.substr(0, before.size()), before);
    // Asking for less than there is changes nothing.
    const char* data = text.data();
    reserve_text(text, 10);
    EXPECT_EQ(text.data(), data);
  }
}

}  // namespace
}  // namespace tarvo

// The allocator's handling of large buffers: kept for reuse up to a few MiB,
// mapped on their own above that.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <memory>

#include "platform/free_memory.h"

namespace tarvo {
namespace {

// Bytes held in blocks mapped on their own.
size_t mapped_bytes() { return ::mallinfo2().hblkhd; }

std::unique_ptr<char[]> touched_buffer(size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memset(buffer.get(), 1, size);
  return buffer;
}

TEST(FreeMemory, BuffersOfAFewMegabytesComeFromTheHeapAndStayThere) {
  keep_large_buffers_for_reuse();
  constexpr size_t kAnswer = 2u << 20;  // an HTTP answer of 2 MiB
  const size_t mapped_before = mapped_bytes();
  auto first = touched_buffer(kAnswer);
  EXPECT_LT(mapped_bytes(), mapped_before + kAnswer) << "a 2 MiB buffer was mapped on its own";
  first.reset();
  // Freed, it stays with the allocator for the next buffer of its size.
  EXPECT_GE(::mallinfo2().fordblks, kAnswer);
  auto second = touched_buffer(kAnswer);
  EXPECT_LT(mapped_bytes(), mapped_before + kAnswer);

  // Far larger ones are still mapped apart and handed back when freed.
  constexpr size_t kLarge = 16u << 20;
  auto large = touched_buffer(kLarge);
  EXPECT_GE(mapped_bytes(), mapped_before + kLarge);
  large.reset();
  EXPECT_LT(mapped_bytes(), mapped_before + kLarge);
}

}  // namespace
}  // namespace tarvo

#include "platform/text_room.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvo {
namespace {

constexpr uintptr_t kHugePage = 2 * 1024 * 1024;

// Only whole huge pages inside the buffer; the advice is a hint, so a refusal
// changes nothing but speed.
void advise_huge_pages(char* data, size_t size) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void reserve_text(std::string& text, size_t capacity) {
  if (capacity <= text.capacity()) return;
  if (capacity < kLargeTextRoom) {
    text.reserve(capacity);
    return;
  }
  // The advice must come before the pages are first touched, so the content
  // is copied over afterwards rather than by reserve.
  std::string grown;
  grown.reserve(capacity);
  advise_huge_pages(grown.data(), grown.capacity());
  grown.append(text);
  text.swap(grown);
}

}  // namespace tarvo

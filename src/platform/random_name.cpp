/*
 * Draws random text in two ways: quick names from a per-thread pseudo-random engine, and
 * hexadecimal secrets straight from the kernel through getrandom.
 */
#include "platform/random_name.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "platform/hex.h"

namespace tarvo {

std::string random_name(size_t letters) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  out.reserve(letters);
  // A draw of 46 gives 46 % 36 = 10, the digit 'a'.
  for (size_t i = 0; i < letters; ++i) out += digits[engine() % 36];
  return out;
}

Result<std::string> random_secret_hex(size_t bytes) {
  std::vector<unsigned char> drawn(bytes);
  size_t filled = 0;
  // getrandom may give fewer bytes than asked or be interrupted, so the loop asks for the
  // remainder until `drawn` is full.
  while (filled < bytes) {
    const ssize_t n = ::getrandom(drawn.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("no random source: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return hex(std::string_view(reinterpret_cast<const char*>(drawn.data()), drawn.size()));
}

}  // namespace tarvo

// SHA-256 digests (FIPS 180-4) as lower-case hexadecimal text: of one byte
// string at once, or fed in pieces through Sha256.
//
// Sha256 objects share nothing, so separate objects may be used on separate
// threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarvo {

// 64 lower-case hex digits, two per byte, high nibble first. Cannot fail.
std::string sha256_hex(std::string_view bytes);

// One digest over several pieces, in the order they are fed.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far, as sha256_hex writes it; the object
  // is spent afterwards.
  std::string hex_digest();
  // The same digest as its 32 bytes.
  void digest(unsigned char (&out)[32]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvo

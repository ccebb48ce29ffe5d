/*
 * Computes SHA-256 with OpenSSL, in one call for a whole string or through a digest context that
 * update feeds. hex_digest and digest both finalise that same context, so an object gives its
 * digest once, through one of them, and takes no update after that.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "platform/hex.h"

namespace tarvo {
namespace {

std::string to_hex(const unsigned char* digest, size_t length) {
  return hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return to_hex(digest, SHA256_DIGEST_LENGTH);
}

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // Only allocation can fail here, and there is no digest without it.
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) std::abort();
}

// State has no destructor of its own, so the context is released here.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  // `length` comes back as 32 for SHA-256, so only that much of the larger buffer becomes text.
  return to_hex(digest, length);
}

void Sha256::digest(unsigned char (&out)[32]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, out, &length);
}

}  // namespace tarvo

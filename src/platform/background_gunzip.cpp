#include "platform/background_gunzip.h"

#include <cstring>
#include <string>

#include "platform/gzip_decoder.h"
#include "platform/threads.h"

namespace tarvo {

BackgroundGunzip::BackgroundGunzip(ByteSource& compressed) : decoded_(kQueued) {
  auto started = start_thread([this, &compressed] { decode(compressed); });
  if (started) {
    thread_ = std::move(*started);
  } else {
    error_ = started.take_error();
  }
}

BackgroundGunzip::~BackgroundGunzip() {
  decoded_.abandon();
  if (thread_.joinable()) thread_.join();
}

void BackgroundGunzip::decode(ByteSource& compressed) {
  GzipDecoder decoder(compressed);
  for (;;) {
    // Whole pieces, so that the two threads meet once per piece rather than
    // once per zlib output window.
    // A piece the reader is done with is filled again: no fresh memory to
    // zero and fault in for every piece.
    std::string piece = decoded_.take_spare();
    piece.resize(kPiece);
    size_t filled = 0;
    std::optional<Error> failure;
    while (filled < piece.size()) {
      auto n = decoder.read(piece.data() + filled, piece.size() - filled);
      if (!n) {
        failure = n.take_error();
        break;
      }
      if (*n == 0) break;
      filled += *n;
    }
    const bool last = failure || filled < piece.size();
    piece.resize(filled);
    if (!decoded_.push(std::move(piece))) return;  // the reader is gone
    if (last) {
      decoded_.close(std::move(failure));
      return;
    }
  }
}

Result<size_t> BackgroundGunzip::read(char* out, size_t size) {
  if (error_) return *error_;
  if (size == 0) return size_t{0};
  while (piece_.empty()) {
    if (ended_) return size_t{0};
    auto next = decoded_.next();
    if (!next) {
      error_ = next.take_error();
      return *error_;
    }
    if (next->empty()) ended_ = true;
    piece_ = *next;
  }
  const size_t n = std::min(size, piece_.size());
  std::memcpy(out, piece_.data(), n);
  piece_.remove_prefix(n);
  return n;
}

}  // namespace tarvo

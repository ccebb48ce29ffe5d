#include "platform/gzip_decoder.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

GzipDecoder::GzipDecoder(std::string_view compressed)
    : memory_(std::make_unique<MemorySource>(compressed)), source_(*memory_) {
  start();
}

GzipDecoder::GzipDecoder(ByteSource& source) : source_(source) { start(); }

void GzipDecoder::start() {
  buffer_.reset(new unsigned char[kBufferSize]);
  // 16 + 15: gzip wrapper only, the largest window.
  if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
    error_ = fail("invalid gzip data: cannot start the decoder");
    return;
  }
  initialised_ = true;
  inflateGetHeader(&stream_, &header_);
}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(&stream_);
}

Result<size_t> GzipDecoder::read(char* out, size_t size) {
  if (error_) return *error_;
  if (size == 0) return size_t{0};
  if (buffer_begin_ == buffer_end_) {
    if (finished_) return size_t{0};
    // Large reads skip the buffer; small ones (tar headers) are served from it.
    if (size >= kBufferSize) return inflate_into(reinterpret_cast<unsigned char*>(out), size);
    auto produced = inflate_into(buffer_.get(), kBufferSize);
    if (!produced) return produced;
    buffer_begin_ = 0;
    buffer_end_ = *produced;
    if (buffer_end_ == 0) return size_t{0};
  }
  const size_t n = std::min(size, buffer_end_ - buffer_begin_);
  std::memcpy(out, buffer_.get() + buffer_begin_, n);
  buffer_begin_ += n;
  return n;
}

Result<bool> GzipDecoder::refill() {
  if (rest_.empty()) {
    auto piece = source_.next();
    if (!piece) return piece.take_error();
    if (piece->empty()) return false;
    rest_ = *piece;
  }
  // zlib counts in uInt: a larger piece is fed in parts.
  const size_t part = std::min<size_t>(rest_.size(), 1u << 30);
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest_.data()));
  stream_.avail_in = static_cast<uInt>(part);
  rest_.remove_prefix(part);
  return true;
}

Result<bool> GzipDecoder::another_member() {
  // The two magic bytes may be split between pieces: gather them.
  while (stream_.avail_in < 2) {
    std::string kept(reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in);
    auto more = refill();
    if (!more) return more.take_error();
    if (!*more) {
      stream_.avail_in = 0;
      return false;
    }
    kept.append(reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in);
    kept.append(rest_);
    rest_ = {};
    carry_ = std::move(kept);
    stream_.next_in = reinterpret_cast<Bytef*>(carry_.data());
    stream_.avail_in = static_cast<uInt>(carry_.size());
  }
  return stream_.next_in[0] == 0x1f && stream_.next_in[1] == 0x8b;
}

// Inflates until at least one byte is produced or the data ends.
Result<size_t> GzipDecoder::inflate_into(unsigned char* out, size_t size) {
  // zlib counts in uInt.
  const size_t capped = std::min<size_t>(size, 1u << 30);
  while (!finished_) {
    if (stream_.avail_in == 0) {
      auto more = refill();
      if (!more) {
        error_ = more.take_error();
        return *error_;
      }
      // An input that ends inside a member is a truncation.
      if (!*more) {
        error_ = fail("unexpected end of gzip data");
        return *error_;
      }
    }
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(capped);
    const int code = inflate(&stream_, Z_NO_FLUSH);
    const size_t produced = capped - stream_.avail_out;
    if (code == Z_STREAM_END) {
      // Another member may follow; anything else after the data is ignored.
      auto another = another_member();
      if (!another) {
        error_ = another.take_error();
        return *error_;
      }
      if (*another) {
        inflateReset(&stream_);
        header_ = gz_header{};
        inflateGetHeader(&stream_, &header_);
      } else {
        finished_ = true;
      }
    } else if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_STREAM_ERROR || code == Z_MEM_ERROR) {
      if (header_.done != 1) {
        error_ = fail("invalid gzip header");
      } else {
        error_ = fail(std::string("invalid gzip data: ") + (stream_.msg ? stream_.msg : "damaged stream"));
      }
      return *error_;
    }
    if (produced > 0) return produced;
  }
  return size_t{0};
}

}  // namespace tarvo

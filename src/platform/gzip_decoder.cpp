#include "platform/gzip_decoder.h"

#include <cstring>

namespace tarvo {

GzipDecoder::GzipDecoder(std::string_view compressed)
    : input_(compressed), buffer_(new unsigned char[kBufferSize]) {
  // 16 + 15: gzip wrapper only, the largest window.
  if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
    error_ = "invalid gzip data: cannot start the decoder";
    return;
  }
  initialised_ = true;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
  stream_.avail_in = static_cast<uInt>(input_.size());
  inflateGetHeader(&stream_, &header_);
}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(&stream_);
}

Result<size_t> GzipDecoder::read(char* out, size_t size) {
  if (error_) return fail(*error_);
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

// Inflates until at least one byte is produced or the data ends.
Result<size_t> GzipDecoder::inflate_into(unsigned char* out, size_t size) {
  // zlib counts in uInt.
  const size_t capped = std::min<size_t>(size, 1u << 30);
  while (!finished_) {
    // The input is all in memory; an empty remainder is a truncation.
    if (stream_.avail_in == 0) {
      error_ = "unexpected end of gzip data";
      return fail(*error_);
    }
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(capped);
    const int code = inflate(&stream_, Z_NO_FLUSH);
    const size_t produced = capped - stream_.avail_out;
    if (code == Z_STREAM_END) {
      // Another member may follow; anything else after the data is ignored.
      const bool another = stream_.avail_in >= 2 && stream_.next_in[0] == 0x1f && stream_.next_in[1] == 0x8b;
      if (another) {
        inflateReset(&stream_);
        header_ = gz_header{};
        inflateGetHeader(&stream_, &header_);
      } else {
        finished_ = true;
      }
    } else if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_STREAM_ERROR || code == Z_MEM_ERROR) {
      if (header_.done != 1) {
        error_ = "invalid gzip header";
      } else {
        error_ = std::string("invalid gzip data: ") + (stream_.msg ? stream_.msg : "damaged stream");
      }
      return fail(*error_);
    } else if (code == Z_BUF_ERROR && produced == 0 && stream_.avail_in == 0) {
      error_ = "unexpected end of gzip data";
      return fail(*error_);
    }
    if (produced > 0) return produced;
  }
  return size_t{0};
}

}  // namespace tarvo

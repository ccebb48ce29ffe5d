// Streams the decompressed bytes of gzip data held in memory. Only gzip is
// accepted (no raw deflate, no zlib wrapper, no uncompressed pass-through);
// concatenated members are read one after the other, as gzip does, and each
// member's CRC and length are checked when it ends.
//
// Not thread-safe; one decoder per reader.
#pragma once

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

class GzipDecoder {
 public:
  explicit GzipDecoder(std::string_view compressed);
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Up to `size` decompressed bytes into `out`; 0 only at the end of the data,
  // once the last member's check values have been verified. Errors: "invalid
  // gzip header", "unexpected end of gzip data", "invalid gzip data: <cause>".
  // After an error every later call answers the same error.
  Result<size_t> read(char* out, size_t size);

 private:
  Result<size_t> inflate_into(unsigned char* out, size_t size);

  static constexpr size_t kBufferSize = 32 * 1024;

  std::string_view input_;
  z_stream stream_{};
  gz_header header_{};
  bool initialised_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
};

}  // namespace tarvo

// Streams the decompressed bytes of gzip data, held in memory or pulled piece
// by piece from a ByteSource as it arrives. Only gzip is accepted (no raw
// deflate, no zlib wrapper, no uncompressed pass-through); concatenated members
// are read one after the other, as gzip does, and each member's CRC and length
// are checked when it ends.
//
// Not thread-safe; one decoder per reader.
#pragma once

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/result.h"

namespace tarvo {

class GzipDecoder : public ByteReader {
 public:
  // `compressed` is read in place and must outlive the decoder.
  explicit GzipDecoder(std::string_view compressed);
  // `source` must outlive the decoder; its errors become the decoder's.
  explicit GzipDecoder(ByteSource& source);
  ~GzipDecoder() override;
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Up to `size` decompressed bytes into `out`; 0 only at the end of the data,
  // once the last member's check values have been verified. Errors: "invalid
  // gzip header", "unexpected end of gzip data", "invalid gzip data: <cause>",
  // or the source's own error. After an error every later call answers the
  // same error.
  Result<size_t> read(char* out, size_t size) override;

 private:
  void start();
  Result<size_t> inflate_into(unsigned char* out, size_t size);
  // Makes input available: false at the end of the source.
  Result<bool> refill();
  // True when another gzip member starts after the one that just ended.
  Result<bool> another_member();

  static constexpr size_t kBufferSize = 32 * 1024;

  std::unique_ptr<MemorySource> memory_;
  ByteSource& source_;
  std::string_view rest_;  // of the current piece, not yet handed to zlib
  std::string carry_;      // input kept across pieces while looking ahead
  z_stream stream_{};
  gz_header header_{};
  bool initialised_ = false;
  bool finished_ = false;
  std::optional<Error> error_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
};

}  // namespace tarvo

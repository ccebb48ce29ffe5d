// Decodes gzip data pulled from a ByteSource on a thread of its own, so that
// whoever reads the decoded bytes (the tar reader) works while zlib inflates
// the next piece instead of after it. At most `kQueued` decoded bytes wait
// between the two threads.
//
// The decoded bytes, their order and the errors are those of a GzipDecoder on
// the same source; an error comes after every byte decoded before it.
//
// One reader thread. The source is read only by the decoding thread; it must
// outlive this object.
#pragma once

#include <optional>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/result.h"
#include "platform/threads.h"

namespace tarvo {

class BackgroundGunzip : public ByteReader {
 public:
  // A thread that cannot be started is the first read's error.
  explicit BackgroundGunzip(ByteSource& compressed);
  // Stops the decoding. Waits while the thread is inside the source's next(),
  // which a download answers as soon as its next piece arrives or it ends.
  ~BackgroundGunzip() override;
  BackgroundGunzip(const BackgroundGunzip&) = delete;
  BackgroundGunzip& operator=(const BackgroundGunzip&) = delete;

  Result<size_t> read(char* out, size_t size) override;

  static constexpr size_t kPiece = 256 * 1024;
  static constexpr size_t kQueued = 1u << 20;

 private:
  void decode(ByteSource& compressed);

  ByteChannel decoded_;
  std::string_view piece_;  // what is left of the piece last taken
  std::optional<Error> error_;
  bool ended_ = false;
  Thread thread_;
};

}  // namespace tarvo

// Bytes that arrive in pieces: a source a reader pulls from, and a bounded
// channel that carries pieces from one thread (a download) to another (the
// decoder), so that neither the whole body nor an unbounded backlog is held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarvo {

// Pulled by one reader. Each piece stays valid until the next call.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next piece; an empty piece at the end. After an error, the same error.
  virtual Result<std::string_view> next() = 0;
};

// Bytes read as one stream, in whatever amounts the caller asks for.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to `size` bytes into `out`; 0 only at the end.
  virtual Result<size_t> read(char* out, size_t size) = 0;
};

// The whole input at once.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  Result<std::string_view> next() override {
    std::string_view piece = bytes_;
    bytes_ = {};
    return piece;
  }

 private:
  std::string_view bytes_;
};

// One writer thread pushes pieces, one reader pulls them. The writer waits
// while `capacity` bytes are queued; the reader waits for a piece or the end.
// Thread-safe between its one writer and its one reader.
class ByteChannel : public ByteSource {
 public:
  explicit ByteChannel(size_t capacity) : capacity_(capacity) {}

  // Writer side. Answers false once the reader has given up (nothing more is wanted).
  bool push(std::string_view piece);
  bool push(std::string&& piece);  // the same, without a copy
  // Ends the stream, with an error the reader answers after the queued pieces.
  void close(std::optional<Error> error = std::nullopt);
  // A piece the reader is done with, its room kept, to be filled again
  // instead of a fresh one; empty when there is none.
  std::string take_spare();

  // Reader side.
  Result<std::string_view> next() override;
  // Nothing more will be read: a waiting or later push answers false.
  void abandon();

 private:
  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  size_t queued_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
  bool reader_waiting_ = false;
  bool writer_waiting_ = false;
  std::optional<Error> error_;
  std::string current_;  // the piece the reader holds
  std::vector<std::string> spares_;  // pieces read, for the writer to reuse
};

}  // namespace tarvo

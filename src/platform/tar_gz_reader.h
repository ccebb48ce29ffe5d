// Reads the entries of a gzip-compressed tar archive, held in memory or pulled
// from a ByteSource as it arrives, in archive order. A pulled archive is
// inflated on a thread of its own (BackgroundGunzip), so that the entries are
// taken apart while the next bytes are inflated. Understands ustar, GNU (long names 'L', long links 'K', base-256
// numbers, old sparse headers) and pax: per-entry extended headers ('x') and
// long names are applied to the entry that follows them and never show up as
// entries; a pax global header ('g') is yielded as an entry of its own, its
// records as content, and is not applied to later entries. The archive ends at
// the first all-zero block or at the end of the data; the rest of the gzip data
// is then still decoded, so a damaged or truncated body is an error.
//
// Not thread-safe; one reader per archive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/result.h"

namespace tarvo {

struct TarEntry {
  char type_flag = '0';     // as stored; '\0' reads as '0'
  std::string path;         // stored bytes, long name or pax path applied
  std::string link_target;  // stored bytes, long link or pax linkpath applied
  uint32_t mode = 0;
  int64_t mtime = 0;        // seconds since 1970
  uint64_t size = 0;        // bytes of content stored for the entry

  bool is_directory() const { return type_flag == '5'; }
  bool is_symlink() const { return type_flag == '2'; }
  bool is_hard_link() const { return type_flag == '1'; }
  bool is_pax_global() const { return type_flag == 'g'; }
};

class TarGzReader {
 public:
  // `gzip_body` is read in place and must outlive the reader.
  explicit TarGzReader(std::string_view gzip_body);
  // `source` is pulled as the entries are read and must outlive the reader.
  explicit TarGzReader(ByteSource& source);

  // The next entry, or nothing at the end of the archive. Content of the
  // previous entry that was not read is skipped. After an error every later
  // call answers an error.
  Result<std::optional<TarEntry>> next();

  // Up to `size` bytes of the current entry's content; 0 at its end.
  Result<size_t> read(char* out, size_t size);
  // The rest of the current entry's content.
  Result<std::string> read_all();

 private:
  Result<bool> read_block(char* block);  // false: clean end of data before the block
  Status read_exact(char* out, size_t size);
  Status skip(uint64_t size);
  Result<std::string> read_meta_content(uint64_t size);
  Status finish_content();
  Status drain();

  std::unique_ptr<ByteReader> gzip_;  // the inflated tar
  uint64_t content_left_ = 0;
  uint64_t padding_left_ = 0;
  bool ended_ = false;
  std::optional<std::string> error_;
};

// The entry's path as UTF-8 text; a path that is not valid UTF-8, or that holds
// a NUL (which would end the name early and name another file), is an error.
Result<std::string> tar_entry_path_text(const TarEntry& entry);

}  // namespace tarvo

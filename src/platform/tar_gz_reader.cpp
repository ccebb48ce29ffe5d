/*
 * Walks an inflated tar stream, driven by next and read. next skips what is left of the previous
 * entry, gathers extended headers until another kind comes, and sets content_left_ and
 * padding_left_; read then hands out content and lowers content_left_. The stream runs forward
 * only, so each step must consume exactly the bytes its header announced, or the next header would
 * be taken from the wrong place. The first failure is kept in error_, and both next and read
 * answer it from then on.
 */
#include "platform/tar_gz_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/background_gunzip.h"
#include "platform/gzip_decoder.h"
#include "platform/text.h"

namespace tarvo {
namespace {

constexpr size_t kBlock = 512;
// Long names and pax records are held whole; anything larger is not a header
// a real archive carries.
constexpr uint64_t kMaxMetaSize = 1 << 20;

std::string field_text(const char* field, size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}

// Octal digits with optional leading blanks, ended by a blank or NUL; or GNU
// base-256 when the first byte has its high bit set.
std::optional<int64_t> parse_number(const char* field, size_t width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(field);
  if (bytes[0] & 0x80) {
    const bool negative = bytes[0] & 0x40;
    uint64_t value = negative ? ~uint64_t{0} : 0;
    // The first byte keeps six value bits beside the base-256 flag and the sign bit. A negative
    // number starts from all ones so that the sign extends: a field of 0xff bytes comes out as -1.
    value = (value << 6) | (bytes[0] & 0x3f);
    for (size_t i = 1; i < width; ++i) {
      // A value of 2^55 or more would reach the sign bit when shifted by eight.
      if (!negative && (value >> 55) != 0) return std::nullopt;
      value = (value << 8) | bytes[i];
    }
    return static_cast<int64_t>(value);
  }
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  uint64_t value = 0;
  bool digits = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Below 2^60 one more octal digit still fits in 63 bits. The digits 0000644 give 6 * 64 + 4 *
    // 8 + 4 = 420.
    if (value >> 60) return std::nullopt;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
    digits = true;
  }
  for (; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  // A field of blanks or NULs counts as 0, not as an error.
  if (!digits) return int64_t{0};
  return static_cast<int64_t>(value);
}

bool checksum_matches(const char* block) {
  const auto stored = parse_number(block + 148, 8);
  if (!stored) return false;
  uint64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  // The checksum field counts as eight blanks in its own sum. Bytes above 127 add differently as
  // signed and unsigned char, so both sums are kept and either may match.
  for (size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= 148 && i < 156;
    const unsigned char u = in_field ? ' ' : static_cast<unsigned char>(block[i]);
    unsigned_sum += u;
    signed_sum += in_field ? ' ' : static_cast<signed char>(block[i]);
  }
  return static_cast<int64_t>(unsigned_sum) == *stored || signed_sum == *stored;
}

// Values of one pax header ("<length> <key>=<value>\n" records) that matter here.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::string> linkpath;
  std::optional<uint64_t> size;
  std::optional<int64_t> mtime;
};

// With a fraction allowed, "-1.5" gives -1. At most 18 digits keep the value below 10^18, which
// int64_t holds, so the loop needs no overflow check.
std::optional<int64_t> parse_decimal(std::string_view text, bool allow_fraction) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (allow_fraction) text = text.substr(0, text.find('.'));
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

Status parse_pax(std::string_view records, PaxValues& values) {
  while (!records.empty()) {
    const size_t blank = records.find(' ');
    if (blank == std::string_view::npos) return fail("malformed pax extended header");
    const auto length = parse_decimal(records.substr(0, blank), false);
    // The length counts the whole record, its own digits and the newline included. "11 path=ab\n"
    // has its blank at 2, so the text is the 7 characters from position 3. These checks must come
    // first: they keep the subtraction below from wrapping and the record inside the data.
    if (!length || *length <= static_cast<int64_t>(blank) + 1 || static_cast<uint64_t>(*length) > records.size() ||
        records[static_cast<size_t>(*length) - 1] != '\n') {
      return fail("malformed pax extended header");
    }
    const std::string_view record = records.substr(blank + 1, static_cast<size_t>(*length) - blank - 2);
    records.remove_prefix(static_cast<size_t>(*length));
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) return fail("malformed pax extended header");
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      values.path = std::string(value);
    } else if (key == "linkpath") {
      values.linkpath = std::string(value);
    } else if (key == "size") {
      const auto size = parse_decimal(value, false);
      if (!size || *size < 0) return fail("malformed pax extended header: invalid size");
      values.size = static_cast<uint64_t>(*size);
    } else if (key == "mtime") {
      const auto mtime = parse_decimal(value, true);
      if (!mtime) return fail("malformed pax extended header: invalid mtime");
      values.mtime = *mtime;
    }
  }
  return {};
}

}  // namespace

TarGzReader::TarGzReader(std::string_view gzip_body) : gzip_(std::make_unique<GzipDecoder>(gzip_body)) {}

TarGzReader::TarGzReader(ByteSource& source) : gzip_(std::make_unique<BackgroundGunzip>(source)) {}

Status TarGzReader::read_exact(char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    auto n = gzip_->read(out + done, size - done);
    if (!n) return n.take_error();
    if (*n == 0) return fail("unexpected end of archive");
    done += *n;
  }
  return {};
}

// Only a stream that stops right on a block boundary is a clean end; once one byte of a block is
// there, the rest must follow or read_exact fails.
Result<bool> TarGzReader::read_block(char* block) {
  auto n = gzip_->read(block, kBlock);
  if (!n) return n.take_error();
  if (*n == 0) return false;
  if (*n < kBlock) {
    if (auto rest = read_exact(block + *n, kBlock - *n); !rest) return rest.take_error();
  }
  return true;
}

Status TarGzReader::skip(uint64_t size) {
  char scratch[8192];
  while (size > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch));
    if (auto read = read_exact(scratch, chunk); !read) return read;
    size -= chunk;
  }
  return {};
}

Result<std::string> TarGzReader::read_meta_content(uint64_t size) {
  if (size > kMaxMetaSize) return fail("extended header too large");
  std::string content(static_cast<size_t>(size), '\0');
  if (auto read = read_exact(content.data(), content.size()); !read) return read.take_error();
  // Content is padded to whole blocks: 700 bytes are followed by 512 - 188 = 324, and 1024 by
  // none, because the outer % turns 512 into 0.
  if (auto pad = skip((kBlock - size % kBlock) % kBlock); !pad) return pad.take_error();
  return content;
}

Status TarGzReader::finish_content() {
  if (auto rest = skip(content_left_ + padding_left_); !rest) return rest;
  content_left_ = 0;
  padding_left_ = 0;
  return {};
}

// Decodes the rest of the gzip data so its check values are verified.
Status TarGzReader::drain() {
  char scratch[32 * 1024];
  for (;;) {
    auto n = gzip_->read(scratch, sizeof scratch);
    if (!n) return n.take_error();
    if (*n == 0) return {};
  }
}

Result<std::optional<TarEntry>> TarGzReader::next() {
  if (error_) return fail(*error_);
  if (ended_) return std::optional<TarEntry>();
  // The lambda gives every failure below one way out, where it is stored in error_.
  auto result = [&]() -> Result<std::optional<TarEntry>> {
    if (auto done = finish_content(); !done) return done.take_error();
    // These last across the loop's turns: extended headers fill them and the next other header
    // uses them up, so they do not reach the entry after it.
    std::optional<std::string> long_name;
    std::optional<std::string> long_link;
    PaxValues pax;
    bool pending_meta = false;
    char block[kBlock];
    for (;;) {
      auto got = read_block(block);
      if (!got) return got.take_error();
      const bool zero = *got && std::all_of(block, block + kBlock, [](char c) { return c == '\0'; });
      if (!*got || zero) {
        if (pending_meta) return fail("unexpected end of archive");
        // next looks at error_ before ended_, so damage found while draining is still reported by
        // later calls.
        ended_ = true;
        if (auto drained = drain(); !drained) return drained.take_error();
        return std::optional<TarEntry>();
      }
      // Checked before a field is used, as a size from a damaged header would misplace everything
      // after it.
      if (!checksum_matches(block)) return fail("archive header checksum mismatch");

      const char type = block[156] == '\0' ? '0' : block[156];
      const auto size = parse_number(block + 124, 12);
      const auto mtime = parse_number(block + 136, 12);
      const auto mode = parse_number(block + 100, 8);
      if (!size || *size < 0 || !mtime || !mode) return fail("archive header holds an invalid number");

      if (type == 'L' || type == 'K' || type == 'x') {
        auto content = read_meta_content(static_cast<uint64_t>(*size));
        if (!content) return content.take_error();
        pending_meta = true;
        if (type == 'x') {
          if (auto parsed = parse_pax(*content, pax); !parsed) return parsed.take_error();
        } else {
          // GNU stores the name NUL-terminated.
          std::string name = content->substr(0, content->find('\0'));
          (type == 'L' ? long_name : long_link) = std::move(name);
        }
        continue;
      }

      TarEntry entry;
      entry.type_flag = type;
      entry.mode = static_cast<uint32_t>(*mode & 07777);
      entry.mtime = *mtime;
      entry.size = static_cast<uint64_t>(*size);
      const std::string magic(block + 257, 6);
      std::string name = field_text(block, 100);
      // The six bytes include the NUL, which sets ustar apart from GNU's "ustar ". Only with it
      // are the bytes at 345 read as a prefix: "a/b" and the name "c" give "a/b/c".
      if (magic == std::string("ustar\0", 6)) {
        const std::string prefix = field_text(block + 345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
      }
      // A pax value wins over a GNU long name, and that over the header's own field.
      entry.path = pax.path ? std::move(*pax.path) : long_name ? std::move(*long_name) : std::move(name);
      entry.link_target = pax.linkpath ? *pax.linkpath : long_link ? *long_link : field_text(block + 157, 100);
      // Must come before content_left_ is set, since this size, not the header's, tells how much
      // content follows.
      if (pax.size) entry.size = *pax.size;
      if (pax.mtime) entry.mtime = *pax.mtime;

      // Old GNU sparse entries may be followed by extension blocks of the map.
      if (type == 'S' && magic == std::string("ustar ", 6) && block[482] != '\0') {
        // Byte 482 announces the first extension block, and byte 504 of each block the next. They
        // sit before the content and are not part of its size, so they are consumed here.
        char extension[kBlock];
        do {
          if (auto read = read_exact(extension, kBlock); !read) return read.take_error();
        } while (extension[504] != '\0');
      }
      content_left_ = entry.size;
      padding_left_ = (kBlock - entry.size % kBlock) % kBlock;
      return std::optional<TarEntry>(std::move(entry));
    }
  }();
  if (!result) error_ = result.error();
  return result;
}

Result<size_t> TarGzReader::read(char* out, size_t size) {
  if (error_) return fail(*error_);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, content_left_));
  if (wanted == 0) return size_t{0};
  auto n = gzip_->read(out, wanted);
  if (!n) {
    error_ = n.error();
    return n;
  }
  // This is not the entry's end, which `wanted` has already caught: the stream stopped with
  // content still owed.
  if (*n == 0) {
    error_ = "unexpected end of archive";
    return fail(*error_);
  }
  content_left_ -= *n;
  return n;
}

Result<std::string> TarGzReader::read_all() {
  std::string content;
  // The stored size is not trusted for the allocation up front.
  content.reserve(static_cast<size_t>(std::min<uint64_t>(content_left_, 64u << 20)));
  char chunk[32 * 1024];
  for (;;) {
    auto n = read(chunk, sizeof chunk);
    if (!n) return n.take_error();
    if (*n == 0) return content;
    content.append(chunk, *n);
  }
}

Result<std::string> tar_entry_path_text(const TarEntry& entry) {
  if (!is_valid_utf8(entry.path)) return fail("archive entry path is not valid UTF-8");
  // A pax path is copied by its record length and so can hold a NUL; header fields and GNU long
  // names are cut at the first one.
  if (entry.path.find('\0') != std::string::npos) return fail("archive entry path holds a NUL character");
  return entry.path;
}

}  // namespace tarvo

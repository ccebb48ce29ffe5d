/*
 * Writes tar archives into a byte string, one 512-byte header at a time, each followed by its
 * content padded to whole blocks. File, folder, link, long-name and pax calls all go through
 * entry(), which appends to bytes_ in call order, so a long_name() or pax() has to come right
 * before the entry it describes. tar() and tar_gz() work on a copy of bytes_, so building may go
 * on afterwards. zero_file_tar_gz() compresses its archive in pieces instead, and gnu_tar_gz()
 * runs the tar command and aborts the test program on failure.
 */
#include "fakes/tar_builder.h"

#include <algorithm>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo::testing {
namespace {

// The value's octal digits, zero-padded to fill the field but its closing NUL;
// a value too large for the field keeps its leading digits.
void put_octal(char* field, size_t width, uint64_t value) {
  char digits[32];
  // A 64-bit value has at most 22 octal digits, so `digits` holds it whole. With width 8, mode
  // 0644 becomes "0000644" plus the NUL.
  std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  std::memcpy(field, digits, width - 1);
  field[width - 1] = '\0';
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// The block starts zeroed, so fields not written here stay NUL. Names and link targets over 100
// bytes are cut to 100, and one of exactly 100 bytes has no closing NUL, which the format allows.
void TarBuilder::header(char type_flag, const std::string& name, uint64_t size, const std::string& link_target,
                        uint32_t mode, int64_t mtime) {
  char block[512] = {0};
  std::memcpy(block, name.data(), std::min<size_t>(name.size(), 100));
  put_octal(block + 100, 8, mode);
  // Owner and group ids are fixed at 1000, so the bytes do not depend on who runs the test.
  put_octal(block + 108, 8, 1000);
  put_octal(block + 116, 8, 1000);
  put_octal(block + 124, 12, size);
  // A negative time becomes 0; cast as it is, it would turn into a huge unsigned number.
  put_octal(block + 136, 12, static_cast<uint64_t>(mtime < 0 ? 0 : mtime));
  block[156] = type_flag;
  std::memcpy(block + 157, link_target.data(), std::min<size_t>(link_target.size(), 100));
  // The literal is split because "\000" would be read as one octal escape, losing the two version
  // digits after the NUL.
  std::memcpy(block + 257, "ustar\0" "00", 8);
  std::memcpy(block + 265, "dev", 3);
  std::memcpy(block + 297, "dev", 3);
  // The checksum is defined over the header with its own field read as eight spaces, so the spaces
  // go in before the sum, after all the other fields.
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  // The sum is at most 512 * 255 = 130560, octal 377000, so six digits are enough. They are
  // followed by a NUL, and the eighth byte keeps its space.
  std::snprintf(block + 148, 8, "%06o", sum);
  bytes_.append(block, 512);
}

void TarBuilder::content(const std::string& bytes) {
  bytes_ += bytes;
  // The outer remainder keeps full blocks from gaining an empty one: 513 bytes get 511 of padding,
  // 512 and 0 get none.
  bytes_.append((512 - bytes.size() % 512) % 512, '\0');
}

TarBuilder& TarBuilder::entry(char type_flag, const std::string& path, const std::string& data,
                              const std::string& link_target, uint32_t mode, int64_t mtime) {
  header(type_flag, path, data.size(), link_target, mode, mtime);
  content(data);
  return *this;
}

TarBuilder& TarBuilder::file(const std::string& path, const std::string& data, uint32_t mode, int64_t mtime) {
  return entry('0', path, data, {}, mode, mtime);
}

TarBuilder& TarBuilder::dir(const std::string& path, uint32_t mode) { return entry('5', path, {}, {}, mode); }

TarBuilder& TarBuilder::symlink(const std::string& path, const std::string& target) {
  return entry('2', path, {}, target, 0777);
}

TarBuilder& TarBuilder::hard_link(const std::string& path, const std::string& target) {
  return entry('1', path, {}, target, 0644);
}

TarBuilder& TarBuilder::long_name(const std::string& path) {
  // The path travels as the content of an entry of its own, and its closing NUL counts in the
  // size: a 150-byte path is stored as 151 bytes.
  return entry('L', "././@LongLink", path + std::string(1, '\0'));
}

TarBuilder& TarBuilder::long_link(const std::string& target) {
  return entry('K', "././@LongLink", target + std::string(1, '\0'));
}

std::string TarBuilder::pax_records(const std::map<std::string, std::string>& records) {
  std::string out;
  for (const auto& [key, value] : records) {
    // For path=a the body is 8 bytes and the first guess of 9 holds, giving "9 path=a". For
    // path=ab the body is 9; 10 fails because its two digits make 11, and 11 holds.
    const std::string body = " " + key + "=" + value + "\n";
    // The length counts its own digits.
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    out += std::to_string(length) + body;
  }
  return out;
}

TarBuilder& TarBuilder::pax(const std::map<std::string, std::string>& records) {
  return entry('x', "PaxHeaders/entry", pax_records(records));
}

TarBuilder& TarBuilder::pax_global(const std::map<std::string, std::string>& records, const std::string& name) {
  return entry('g', name, pax_records(records));
}

std::string TarBuilder::tar(bool end_blocks) const {
  std::string out = bytes_;
  if (end_blocks) out.append(1024, '\0');
  return out;
}

std::string TarBuilder::tar_gz(bool end_blocks) const { return gzip_bytes(tar(end_blocks)); }

std::string TarBuilder::zero_file_tar_gz(const std::string& path, uint64_t size) {
  TarBuilder head;
  head.header('0', path, size, "", 0644, 1700000000);
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  std::string buffer(1 << 20, '\0');
  const auto feed = [&](const char* data, size_t length, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(length);
    int code = Z_OK;
    // A full output buffer may mean that more is waiting, so deflate is called again. When
    // finishing, the loop runs until zlib reports the end of the stream.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      code = deflate(&stream, flush);
      out.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
  };
  feed(head.bytes_.data(), head.bytes_.size(), Z_NO_FLUSH);
  const std::string zeros(4 << 20, '\0');
  for (uint64_t left = size; left > 0;) {
    // One block of zeros serves for every piece: a size of 5 MiB is fed as 4 MiB and then 1 MiB.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    feed(zeros.data(), piece, Z_NO_FLUSH);
    left -= piece;
  }
  // Padding and the two closing blocks go in one last piece of at most 511 + 1024 bytes, which
  // `zeros` easily covers. A size of 1000 gives 24 + 1024.
  feed(zeros.data(), static_cast<size_t>((512 - size % 512) % 512 + 1024), Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string gzip_bytes(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; the string is then cut to what was written.
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string gnu_tar_gz(const std::filesystem::path& folder, const std::vector<std::string>& members,
                       const std::vector<std::string>& extra_options) {
  std::string command = "tar -czf - -C " + shell_quote(folder.string());
  for (const auto& option : extra_options) command += " " + shell_quote(option);
  // What follows "--" is taken as a member name even if it starts with a dash, so options have to
  // be added before it.
  command += " --";
  for (const auto& member : members) command += " " + shell_quote(member);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) std::abort();
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The output has been read to its end by now, so tar is not left blocked on a full pipe. A
  // non-zero status covers tar's own errors and a shell that could not start it.
  if (::pclose(pipe) != 0) {
    std::fprintf(stderr, "fixture failed: %s\n", command.c_str());
    std::abort();
  }
  return out;
}

}  // namespace tarvo::testing

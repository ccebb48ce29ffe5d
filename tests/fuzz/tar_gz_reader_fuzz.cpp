// libFuzzer target for the archive reader. The first byte picks the input's
// form: 0 feeds the rest as a gzip body as the server would send it; any other
// value gzips the rest first, so the fuzzer reaches the tar parsing directly.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/tar_gz_reader.h"

namespace {

std::string gzip(const uint8_t* data, size_t size) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, size) + 64, '\0');
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string body = data[0] == 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                        : gzip(data + 1, size - 1);
  tarvo::TarGzReader reader(body);
  size_t chunk = 1 + data[0] % 97;
  for (int entries = 0; entries < 10000; ++entries) {
    auto next = reader.next();
    if (!next || !*next) return 0;
    const tarvo::TarEntry entry = **next;
    (void)tarvo::tar_entry_path_text(entry);
    // Read in odd chunk sizes; what arrives must never exceed the stored size.
    uint64_t total = 0;
    std::string buffer(chunk, '\0');
    for (;;) {
      auto n = reader.read(buffer.data(), buffer.size());
      if (!n) return 0;
      if (*n == 0) break;
      total += *n;
      if (total > entry.size) std::abort();
    }
    if (total != entry.size) std::abort();
    chunk = chunk * 7 % 4099 + 1;
  }
  return 0;
}

// Builds tar archives block by block, including forms real tools rarely write:
// pax per-entry and global headers, GNU long names and links, links that climb
// out, device entries, paths that are not UTF-8. Plus GNU tar over a folder and
// gzip of any bytes, for the fake skills platform and the archive tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvo::testing {

class TarBuilder {
 public:
  // A regular file ('0'). Paths up to 100 bytes go in the name field; longer
  // ones need long_name() or pax_path() first.
  TarBuilder& file(const std::string& path, const std::string& content, uint32_t mode = 0644, int64_t mtime = 1700000000);
  TarBuilder& dir(const std::string& path, uint32_t mode = 0755);
  TarBuilder& symlink(const std::string& path, const std::string& target);
  TarBuilder& hard_link(const std::string& path, const std::string& target);
  // Any type flag, with content stored as given.
  TarBuilder& entry(char type_flag, const std::string& path, const std::string& content = {},
                    const std::string& link_target = {}, uint32_t mode = 0644, int64_t mtime = 1700000000);

  // Headers applied by a reader to the entry that follows.
  TarBuilder& long_name(const std::string& path);  // GNU 'L'
  TarBuilder& long_link(const std::string& target);  // GNU 'K'
  TarBuilder& pax(const std::map<std::string, std::string>& records);  // 'x'
  // A global header ('g'), an entry of its own.
  TarBuilder& pax_global(const std::map<std::string, std::string>& records,
                         const std::string& name = "pax_global_header");

  // The tar bytes with the two closing zero blocks (or without them).
  std::string tar(bool end_blocks = true) const;
  std::string tar_gz(bool end_blocks = true) const;

  // A tar.gz holding one regular file of `size` zero bytes, compressed piece
  // by piece so that the entry is never held whole (a few MB for GiBs).
  static std::string zero_file_tar_gz(const std::string& path, uint64_t size);

  // The pax record text of `records` ("<len> key=value\n" each).
  static std::string pax_records(const std::map<std::string, std::string>& records);

 private:
  void header(char type_flag, const std::string& name, uint64_t size, const std::string& link_target, uint32_t mode,
              int64_t mtime);
  void content(const std::string& bytes);

  std::string bytes_;
};

// gzip (one member, default level) of `bytes`.
std::string gzip_bytes(const std::string& bytes);

// `tar -czf - -C folder <members...>` with GNU tar (members default ".").
// Aborts the test program if tar fails: a broken fixture is no test.
std::string gnu_tar_gz(const std::filesystem::path& folder, const std::vector<std::string>& members = {"."},
                       const std::vector<std::string>& extra_options = {});

}  // namespace tarvo::testing

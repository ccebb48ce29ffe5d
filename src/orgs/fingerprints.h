// Content fingerprints and time stamps shared by the sync, the catalogue and
// the workbench. A fingerprint is the SHA-256 digest as 64 lower-case hex
// digits.
//
// Thread-safe: nothing here keeps state between calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/sha256.h"  // sha256_hex

namespace tarvo {

// The fingerprint of a file's bytes; none when the file cannot be read (a
// missing file, a folder).
std::optional<std::string> file_sha256_hex(const std::filesystem::path& file);

// One fingerprint over every regular file below `dir` (links to files count,
// linked folders are not entered). Files are taken in the byte order of their
// file names alone, ties in walk order, and each feeds its name and then its
// content; nothing else is fed, so moving a file between sub-folders keeps the
// fingerprint. A missing or empty folder gives the digest of empty input. A
// file that cannot be read fails with its system error text.
Result<std::string> dir_content_hash(const std::filesystem::path& dir);

// "epoch:<whole seconds since 1970-01-01T00:00:00Z>"; 0 before that.
std::string epoch_timestamp();
std::string epoch_text(std::chrono::system_clock::time_point at);

}  // namespace tarvo

// Files and folders: whole-file reads, atomic whole-file writes, folder trees.
// Failures are the system's error text ("No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

namespace fs = std::filesystem;

// Creates a folder and its missing parents; an existing folder is success.
Status create_dir_all(const fs::path& dir);

Result<std::string> read_file_bytes(const fs::path& file);
// Invalid UTF-8 is an error ("stream did not contain valid UTF-8").
Result<std::string> read_file_text(const fs::path& file);
// Invalid UTF-8 replaced by U+FFFD.
Result<std::string> read_file_text_lossy(const fs::path& file);

// Creates or truncates `file` and writes `bytes`; missing folders are not created.
Status write_file(const fs::path& file, std::string_view bytes);

// Writes `bytes` to a temporary file in the same folder, flushes it and renames it
// over `file`, so readers see the old content or the new one, never a mix.
// Missing folders are not created.
Status write_file_atomic(const fs::path& file, std::string_view bytes);

// True when the path, links followed, exists and is a file / a folder.
bool path_is_file(const fs::path& path);
bool path_is_dir(const fs::path& path);
// True when the path's attributes can be read, links followed.
bool path_exists(const fs::path& path);

// The path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_to_text_lossy(const fs::path& path);

}  // namespace tarvo

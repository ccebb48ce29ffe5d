/*
 * Each operation asks the path callable anew, does its work on that one file and puts the store's
 * own prefix before the cause of a file failure. A path failure passes through without a prefix.
 * Reads treat a missing file as a success with nothing in it, while writes create the parent
 * folder first and then replace the file.
 */
#include "platform/json_store.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"

namespace tarvo {

JsonStoreFile::JsonStoreFile(std::function<Result<std::filesystem::path>()> path, JsonStoreTexts texts,
                             bool unqueryable_is_missing)
    : path_(std::move(path)), texts_(std::move(texts)), unqueryable_is_missing_(unqueryable_is_missing) {}

Result<std::optional<std::string>> JsonStoreFile::load_text() const {
  auto path = path_();
  if (!path) return path.take_error();
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    // No file (or no folder that could hold one): nothing stored.
    if (unqueryable_is_missing_ || errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(texts_.read + last_io_error_text());
  }
  // Past the stat, a failure is an error and no longer counts as no file, even if the file has
  // just gone.
  auto text = read_file_text(*path);
  if (!text) return fail(texts_.read + text.error());
  return std::optional<std::string>(std::move(text).value());
}

// No file is a success holding a null pointer, so callers must test the pointer as well as the
// result.
Result<std::unique_ptr<ByteReader>> JsonStoreFile::open_reader() const {
  auto path = path_();
  if (!path) return path.take_error();
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    if (unqueryable_is_missing_ || errno == ENOENT || errno == ENOTDIR) return std::unique_ptr<ByteReader>();
    return fail(texts_.read + last_io_error_text());
  }
  auto reader = open_file_reader(*path);
  if (!reader) return fail(texts_.read + reader.error());
  return reader;
}

Status JsonStoreFile::save_pieces(const std::function<Status(const PieceWriter&)>& produce) const {
  auto path = path_();
  if (!path) return path.take_error();
  if (auto made = create_dir_all(path->parent_path()); !made) return fail(texts_.create_dir + made.error());
  auto file = FileReplacement::open(*path, WriteDurability::synced);
  if (!file) return fail(texts_.write + file.error());
  Status written = produce([&](std::string_view piece) -> Status {
    if (Status wrote = (*file)->write(piece); !wrote) return fail(texts_.write + wrote.error());
    return {};
  });
  // Returning before commit is what keeps the old content. The error goes back as produce gave it,
  // since the writer has already prefixed its own.
  if (!written) return written;
  if (Status committed = (*file)->commit(); !committed) return fail(texts_.write + committed.error());
  return {};
}

std::optional<FileVersion> JsonStoreFile::version() const {
  auto path = path_();
  if (!path) return std::nullopt;
  return file_version(*path);
}

Result<FileLock> JsonStoreFile::lock_across_processes() const {
  auto path = path_();
  if (!path) return path.take_error();
  if (auto made = create_dir_all(path->parent_path()); !made) return fail(texts_.create_dir + made.error());
  // The folder must exist by now, as the lock file lies in it: "orgs.json" is guarded by
  // "orgs.json.lock". A lock on the data file itself would stay with the old file once a write
  // replaced it.
  auto held = FileLock::acquire(path->parent_path(), path->filename().string() + ".lock");
  if (!held) return fail(texts_.write + held.error());
  return held;
}

// Takes no lock itself. JsonStore calls it with the mutex held, and locking that again here would
// deadlock.
Status JsonStoreFile::save_text(std::string_view text) const {
  auto path = path_();
  if (!path) return path.take_error();
  if (auto made = create_dir_all(path->parent_path()); !made) return fail(texts_.create_dir + made.error());
  if (auto written = write_file_atomic(*path, text); !written) return fail(texts_.write + written.error());
  return {};
}

}  // namespace tarvo

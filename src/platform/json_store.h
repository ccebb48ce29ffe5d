// One JSON file of the application's own, read whole and written whole: where
// it lives, how its text becomes a value and back, what a missing or damaged
// file means, and how each failure is worded. Every store of the program
// (organisations, sync state, Jira accounts) is one of these.
//
// Thread-safe: `change` and `save` of one store run one at a time, in this
// process (one mutex per store) and across processes (an advisory lock on
// "<file name>.lock" beside the file); loads take no lock, since writes replace
// the file whole and a reader sees the old text or the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/result.h"

namespace tarvo {

// How each failure is worded: a prefix before the cause's own text ("" for
// the cause alone).
struct JsonStoreTexts {
  std::string read;        // "read orgs.json: "
  std::string parse;       // "parse orgs.json: "
  std::string create_dir;  // "create config dir: "
  std::string write;       // "write orgs.json: "
};

// The text half of a store, shared by every record type.
class JsonStoreFile {
 public:
  // `path` may fail (no config folder); its text is then every operation's.
  // With `unqueryable_is_missing`, a path whose attributes cannot be read
  // counts as no file; otherwise only a missing file or folder does.
  JsonStoreFile(std::function<Result<std::filesystem::path>()> path, JsonStoreTexts texts,
                bool unqueryable_is_missing);

  // The file's UTF-8 text, or none when there is no file.
  Result<std::optional<std::string>> load_text() const;
  // Creates the folder and replaces the file's content with `text`.
  Status save_text(std::string_view text) const;

  // The file's bytes as a stream, for a store too large to hold as one text;
  // none when there is no file. Errors as load_text's.
  Result<std::unique_ptr<ByteReader>> open_reader() const;
  // Creates the folder and replaces the file's content with what `produce`
  // hands to its writer, piece by piece; the file is flushed once, at the end.
  // A failure of `produce` keeps the old content and is the result.
  using PieceWriter = std::function<Status(std::string_view)>;
  Status save_pieces(const std::function<Status(const PieceWriter&)>& produce) const;

  // Which file is there now; none when there is none, or it cannot be looked at.
  std::optional<FileVersion> version() const;

  // Creates the folder and waits for the lock that other processes writing
  // this store also take; held until the answer goes.
  Result<FileLock> lock_across_processes() const;

  const JsonStoreTexts& texts() const { return texts_; }
  std::mutex& lock() const { return *lock_; }

 private:
  std::function<Result<std::filesystem::path>()> path_;
  JsonStoreTexts texts_;
  bool unqueryable_is_missing_;
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

template <class T>
class JsonStore {
 public:
  using Parse = std::function<Result<T>(std::string_view)>;  // errors without prefix
  using Render = std::function<std::string(const T&)>;
  // Edits the loaded value; answers whether to save it.
  using Edit = std::function<Result<bool>(T&)>;

  // What a change does with a file that cannot be read or parsed.
  enum class Damaged {
    refuses_change,  // the change fails with the load's text; the file stays
    is_replaced,     // the change starts from the empty value and replaces it
  };

  JsonStore(JsonStoreFile file, Parse parse, Render render, Damaged damaged)
      : file_(std::move(file)), parse_(std::move(parse)), render_(std::move(render)), damaged_(damaged) {}

  // The stored value; no file is T{}. A failed read or parse is worded with
  // the store's texts.
  Result<T> load() const {
    auto text = file_.load_text();
    if (!text) return text.take_error();
    if (!*text) return T{};
    auto value = parse_(**text);
    if (!value) return fail(file_.texts().parse + value.error());
    return value;
  }

  // Every failure reads as the empty value; the file is left as it is.
  T load_or_empty() const {
    auto value = load();
    return value ? std::move(value).value() : T{};
  }

  Status save(const T& value) const {
    std::lock_guard hold(file_.lock());
    auto across = file_.lock_across_processes();
    if (!across) return across.take_error();
    return file_.save_text(render_(value));
  }

  // Loads, lets `edit` change the value and saves it, as one step under the
  // store's lock. An error from `edit` ends the step and nothing is written.
  Status change(const Edit& edit) const {
    std::lock_guard hold(file_.lock());
    auto across = file_.lock_across_processes();
    if (!across) return across.take_error();
    auto value = load();
    if (!value) {
      if (damaged_ == Damaged::refuses_change) return value.take_error();
      value = T{};
    }
    auto edited = edit(*value);
    if (!edited) return edited.take_error();
    if (!*edited) return {};
    return file_.save_text(render_(*value));
  }

 private:
  JsonStoreFile file_;
  Parse parse_;
  Render render_;
  Damaged damaged_;
};

}  // namespace tarvo

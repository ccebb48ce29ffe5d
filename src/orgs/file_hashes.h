// Archive path -> fingerprint for every file of a sync, kept small enough for
// hundreds of thousands of files: the paths sit one after another in large
// blocks, and a fingerprint of 64 lower-case hex digits is held as its 32
// bytes. Any other text (a hand-edited state file may hold one) is kept as
// text, so what is read is written back unchanged.
//
// Two ways to fill one:
// - `set` keeps the paths in ascending byte order, one entry each (the later
//   value wins); appending after the last path is cheap, as when reading a
//   state file that was written in order.
// - `add` appends in archive order and finds a path given twice through a
//   hash index, for a walk whose workers set the fingerprints later; `sort`
//   then puts the entries in order and drops the index.
// `find` and iteration follow the order of the entries: sorted unless `add`
// has been used since the last `sort`.
//
// Not thread-safe, except that different entries may be written from
// different threads once added (an entry never moves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

// Text kept in large blocks; a stored text never moves.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;

  std::string_view store(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;      // bytes of the last block in use
  size_t capacity_ = 0;  // its size
};

class FileHashes {
 public:
  class Entry {
   public:
    std::string_view path() const { return {path_, path_size_}; }
    // The fingerprint's text; "" when none was set.
    std::string hash() const;
    bool hash_is(std::string_view text) const;
    // The 32 bytes when the fingerprint is a SHA-256 digest, else null.
    const unsigned char* digest() const { return form_ == Form::digest ? digest_ : nullptr; }
    // Sets a fingerprint of SHA-256 digest bytes.
    void set_digest(const unsigned char (&digest)[32]);
    // A byte the owner may use for its own bookkeeping; starts at 0.
    uint8_t mark = 0;

   private:
    friend class FileHashes;
    enum class Form : uint8_t { none, digest, text };
    const char* path_ = nullptr;
    uint32_t path_size_ = 0;
    Form form_ = Form::none;
    union {
      unsigned char digest_[32];
      struct {
        const char* data;
        size_t size;
      } text_;
    };
  };

  FileHashes() = default;
  FileHashes(const FileHashes& other);
  FileHashes& operator=(const FileHashes& other);
  FileHashes(FileHashes&&) noexcept = default;
  FileHashes& operator=(FileHashes&&) noexcept = default;

  // Keeps the order: cheap after the last path, a shift of the later
  // entries before it (`add` and `sort` suit unordered input).
  void set(std::string_view path, std::string_view hash);
  // Sets the fingerprint text of an entry of this table.
  void set_hash(Entry& entry, std::string_view hash);

  // Assigning a text to it sets the path's fingerprint.
  class Slot {
   public:
    Slot& operator=(std::string_view hash) {
      owner_.set(path_, hash);
      return *this;
    }

   private:
    friend class FileHashes;
    Slot(FileHashes& owner, std::string_view path) : owner_(owner), path_(path) {}
    FileHashes& owner_;
    std::string_view path_;
  };
  Slot operator[](std::string_view path) { return Slot(*this, path); }

  // The entry of `path` (the one entry of a path given to `add` twice), and
  // whether it is new.
  std::pair<Entry*, bool> add(std::string_view path);
  // Ascending byte order of the paths; the index of `add` is dropped.
  void sort();

  const Entry* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  // The fingerprint of `path`; throws std::out_of_range when there is none.
  std::string at(std::string_view path) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::deque<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::deque<Entry>::const_iterator end() const { return entries_.end(); }
  std::deque<Entry>::iterator begin() { return entries_.begin(); }
  std::deque<Entry>::iterator end() { return entries_.end(); }

  // Hands over the block of texts (the paths' views stay valid in it); the
  // table is left empty.
  TextArena take_text();

  // The same paths with the same fingerprint texts.
  bool operator==(const FileHashes& other) const;

 private:
  Entry& append(std::string_view path);
  void grow_index();
  void sort_keys(uint64_t* begin, uint64_t* end, size_t at, int depth);

  TextArena text_;
  std::deque<Entry> entries_;
  bool sorted_ = true;
  // Open addressing for `add`: entry number + 1 per slot, 0 for free. Two
  // slots share a word, so that `sort` can take the index's memory, already
  // in use, for its keys (fresh memory is slow to fault in).
  class Index {
   public:
    size_t size() const { return words_.size() * 2; }
    bool empty() const { return words_.empty(); }
    uint32_t operator[](size_t slot) const { return static_cast<uint32_t>(words_[slot / 2] >> (slot % 2 * 32)); }
    void set(size_t slot, uint32_t value) {
      const unsigned shift = slot % 2 * 32;
      words_[slot / 2] = (words_[slot / 2] & ~(uint64_t{0xffffffff} << shift)) | uint64_t{value} << shift;
    }
    void assign(size_t slots) { words_.assign(slots / 2, 0); }
    // The memory, for the caller to use as it likes; the index is left empty.
    std::vector<uint64_t> take() { return std::move(words_); }
    void release() { words_ = {}; }

   private:
    std::vector<uint64_t> words_;
  };
  Index index_;
};

}  // namespace tarvo

#include "orgs/file_hashes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "platform/hex.h"

namespace tarvo {
namespace {

constexpr size_t kArenaBlock = 256 * 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is kept as text: it would not be written back the same
}

// The 32 bytes of a text of 64 lower-case hex digits.
bool digest_of(std::string_view text, unsigned char (&out)[32]) {
  if (text.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace

std::string_view TextArena::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > capacity_ - used_) {
    const size_t size = std::max(kArenaBlock, text.size());
    // A text larger than a block gets one of its own, and the open block stays open.
    if (size > kArenaBlock && !blocks_.empty()) {
      blocks_.insert(blocks_.end() - 1, std::make_unique<char[]>(size));
      char* at = (blocks_.end() - 2)->get();
      std::memcpy(at, text.data(), text.size());
      return {at, text.size()};
    }
    blocks_.push_back(std::make_unique<char[]>(size));
    used_ = 0;
    capacity_ = size;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

std::string FileHashes::Entry::hash() const {
  switch (form_) {
    case Form::digest:
      return hex(std::string_view(reinterpret_cast<const char*>(digest_), sizeof digest_));
    case Form::text:
      return std::string(text_.data, text_.size);
    default:
      return {};
  }
}

bool FileHashes::Entry::hash_is(std::string_view text) const {
  switch (form_) {
    case Form::digest: {
      unsigned char digest[32];
      return digest_of(text, digest) && std::memcmp(digest, digest_, sizeof digest) == 0;
    }
    case Form::text:
      return text == std::string_view(text_.data, text_.size);
    default:
      return text.empty();
  }
}

void FileHashes::Entry::set_digest(const unsigned char (&digest)[32]) {
  std::memcpy(digest_, digest, sizeof digest_);
  form_ = Form::digest;
}

FileHashes::FileHashes(const FileHashes& other) { *this = other; }

FileHashes& FileHashes::operator=(const FileHashes& other) {
  if (this == &other) return *this;
  FileHashes copy;
  for (const Entry& entry : other) {
    Entry& added = copy.append(entry.path());
    if (entry.form_ != Entry::Form::none) copy.set_hash(added, entry.hash());
    added.mark = entry.mark;
  }
  copy.sorted_ = other.sorted_;
  if (!other.index_.empty()) copy.grow_index();
  *this = std::move(copy);
  return *this;
}

void FileHashes::set_hash(Entry& entry, std::string_view hash) {
  unsigned char digest[32];
  if (digest_of(hash, digest)) {
    entry.set_digest(digest);
    return;
  }
  const std::string_view kept = text_.store(hash);
  entry.text_.data = kept.data();
  entry.text_.size = kept.size();
  entry.form_ = Entry::Form::text;
}

FileHashes::Entry& FileHashes::append(std::string_view path) {
  const std::string_view kept = text_.store(path);
  Entry& entry = entries_.emplace_back();
  entry.path_ = kept.data();
  entry.path_size_ = static_cast<uint32_t>(kept.size());
  return entry;
}

void FileHashes::set(std::string_view path, std::string_view hash) {
  if (!sorted_) sort();
  index_.release();
  if (entries_.empty() || entries_.back().path() < path) {
    set_hash(append(path), hash);
    return;
  }
  auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Entry& entry, std::string_view key) { return entry.path() < key; });
  if (at == entries_.end() || at->path() != path) {
    const std::string_view kept = text_.store(path);
    at = entries_.emplace(at);
    at->path_ = kept.data();
    at->path_size_ = static_cast<uint32_t>(kept.size());
  }
  set_hash(*at, hash);
}

void FileHashes::grow_index() {
  size_t slots = 16;
  while (slots < entries_.size() * 2 + 2) slots *= 2;
  index_.assign(slots);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t at = std::hash<std::string_view>{}(entries_[i].path()) & mask;
    while (index_[at] != 0) at = (at + 1) & mask;
    index_.set(at, static_cast<uint32_t>(i + 1));
  }
}

std::pair<FileHashes::Entry*, bool> FileHashes::add(std::string_view path) {
  if (index_.empty() || (entries_.size() + 1) * 2 > index_.size()) grow_index();
  const size_t mask = index_.size() - 1;
  size_t at = std::hash<std::string_view>{}(path) & mask;
  for (; index_[at] != 0; at = (at + 1) & mask) {
    Entry& entry = entries_[index_[at] - 1];
    if (entry.path() == path) return {&entry, false};
  }
  if (!entries_.empty() && !(entries_.back().path() < path)) sorted_ = false;
  Entry& entry = append(path);
  index_.set(at, static_cast<uint32_t>(entries_.size()));
  return {&entry, true};
}

namespace {

// How many leading bytes every path shares (archives keep everything below a
// few folders, so this is rarely 0).
size_t shared_prefix_size(const std::deque<FileHashes::Entry>& entries) {
  std::string_view shared = entries.front().path();
  for (const auto& entry : entries) {
    const std::string_view path = entry.path();
    const size_t limit = std::min(shared.size(), path.size());
    size_t same = 0;
    while (same < limit && shared[same] == path[same]) ++same;
    shared = shared.substr(0, same);
    if (shared.empty()) break;
  }
  return shared.size();
}

// The 4 bytes from `at` as a big-endian number, zeros past the end: numbers
// order as the bytes do.
uint64_t head_at(std::string_view path, size_t at) {
  uint64_t head = 0;
  for (size_t i = 0; i < 4; ++i) {
    head <<= 8;
    if (at + i < path.size()) head |= static_cast<unsigned char>(path[at + i]);
  }
  return head;
}

// A sort key: 4 bytes of the path from where the keys being sorted differ,
// above the entry's number.
uint64_t key_of(uint64_t head, uint64_t entry) { return head << 32 | entry; }
uint32_t entry_of(uint64_t key) { return static_cast<uint32_t>(key); }
uint32_t head_of(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

}  // namespace

// Sorts keys whose paths share their first `at` bytes: by the next 4 bytes,
// then each run that shares those by the 4 after. Most comparisons are of
// two numbers, without reading either path.
void FileHashes::sort_keys(uint64_t* begin, uint64_t* end, size_t at, int depth) {
  const auto path_of = [this](uint64_t key) { return entries_[entry_of(key)].path(); };
  // Paths that share this much are rare: their own compare sorts them.
  if (depth == 16) {
    std::sort(begin, end, [&](uint64_t a, uint64_t b) { return path_of(a) < path_of(b); });
    return;
  }
  for (uint64_t* key = begin; key != end; ++key) *key = key_of(head_at(path_of(*key), at), entry_of(*key));
  std::sort(begin, end);
  for (uint64_t* run = begin; run != end;) {
    uint64_t* run_end = run + 1;
    while (run_end != end && head_of(*run_end) == head_of(*run)) ++run_end;
    if (run_end - run > 1) {
      // A path that ends within these bytes is a beginning of the others
      // (the padding is zeros), so it comes first; shorter ones before longer.
      uint64_t* ended = std::partition(run, run_end, [&](uint64_t k) { return path_of(k).size() <= at + 4; });
      std::sort(run, ended, [&](uint64_t a, uint64_t b) { return path_of(a).size() < path_of(b).size(); });
      if (run_end - ended > 1) sort_keys(ended, run_end, at + 4, depth + 1);
    }
    run = run_end;
  }
}

void FileHashes::sort() {
  std::vector<uint64_t> keys = index_.take();
  if (sorted_ || entries_.size() < 2) {
    sorted_ = true;
    return;
  }
  // Sorting numbers moves far less than sorting the entries.
  keys.resize(entries_.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = i;
  // Paths are unique here: the order is total.
  sort_keys(keys.data(), keys.data() + keys.size(), shared_prefix_size(entries_), 0);
  // Each entry to its place, one cycle of the permutation at a time; a key
  // whose entry has arrived names its own place.
  for (size_t start = 0; start < keys.size(); ++start) {
    if (entry_of(keys[start]) == start) continue;
    const Entry moving = entries_[start];
    size_t to = start;
    for (;;) {
      const size_t from = entry_of(keys[to]);
      keys[to] = to;
      if (from == start) {
        entries_[to] = moving;
        break;
      }
      entries_[to] = entries_[from];
      to = from;
    }
  }
  sorted_ = true;
}

const FileHashes::Entry* FileHashes::find(std::string_view path) const {
  if (!index_.empty()) {
    const size_t mask = index_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(path) & mask; index_[at] != 0; at = (at + 1) & mask) {
      const Entry& entry = entries_[index_[at] - 1];
      if (entry.path() == path) return &entry;
    }
    return nullptr;
  }
  if (!sorted_) {
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path() == path; });
    return at == entries_.end() ? nullptr : &*at;
  }
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const Entry& entry, std::string_view key) { return entry.path() < key; });
  return at != entries_.end() && at->path() == path ? &*at : nullptr;
}

std::string FileHashes::at(std::string_view path) const {
  const Entry* entry = find(path);
  if (!entry) throw std::out_of_range("no fingerprint for " + std::string(path));
  return entry->hash();
}

TextArena FileHashes::take_text() {
  TextArena out = std::move(text_);
  *this = FileHashes();
  return out;
}

bool FileHashes::operator==(const FileHashes& other) const {
  if (size() != other.size()) return false;
  for (const Entry& entry : *this) {
    const Entry* same = other.find(entry.path());
    if (!same || same->hash() != entry.hash()) return false;
  }
  return true;
}

}  // namespace tarvo

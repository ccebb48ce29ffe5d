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

namespace {

bool path_less(const FileHashes::Entry& a, const FileHashes::Entry& b) { return a.path() < b.path(); }

}  // namespace

void FileHashes::set(std::string_view path, std::string_view hash) {
  if (!sorted_) sort();
  index_.clear();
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
  index_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t at = std::hash<std::string_view>{}(entries_[i].path()) & mask;
    while (index_[at] != 0) at = (at + 1) & mask;
    index_[at] = static_cast<uint32_t>(i + 1);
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
  index_[at] = static_cast<uint32_t>(entries_.size());
  return {&entry, true};
}

void FileHashes::sort() {
  index_ = {};
  if (!sorted_) {
    // Paths are unique here: the order is total.
    std::sort(entries_.begin(), entries_.end(), path_less);
    sorted_ = true;
  }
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

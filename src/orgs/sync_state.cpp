#include "orgs/sync_state.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/hex.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/json_store.h"
#include "platform/known_folders.h"

namespace tarvo {
namespace {

constexpr std::string_view kFileHashes = "file_hashes";
// How many entries ahead of the writing a path's text is fetched.
constexpr int kFetchAhead = 8;

Json file_hashes_json(const FileHashes& hashes) {
  // Keys are unique: appending skips the ordered map's linear search per key.
  Json out = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(hashes.size());
  for (const auto& entry : hashes) members.emplace_back(std::string(entry.path()), entry.hash());
  return out;
}

}  // namespace

// Fingerprints by path, as a JSON map of texts.
template <>
struct JsonCodec<FileHashes> {
  static Json write(const FileHashes& hashes) { return file_hashes_json(hashes); }
  static Status read(const Json& json, FileHashes& out, std::string& at) {
    if (!json.is_object()) return fail(json_type_error(json, "a map"));
    out = {};
    for (const auto& [path, hash] : json.items()) {
      if (!hash.is_string()) {
        at = json_pointer_child("", path);
        return fail(json_type_error(hash, "a string"));
      }
      out.set_hash(*out.add(path).first, hash.get_ref<const std::string&>());
    }
    out.sort();
    return {};
  }
};

const JsonFields<OrgSyncState>& json_fields_for(const OrgSyncState*) {
  static const JsonFields<OrgSyncState> fields("OrgSyncState", {
      json_nullable_field("local_tag", &OrgSyncState::local_tag),
      json_nullable_field("last_sync_at", &OrgSyncState::last_sync_at),
      json_defaulted_field(kFileHashes, &OrgSyncState::file_hashes),
  });
  return fields;
}

Result<std::filesystem::path> sync_state_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "sync-state.json";
}

namespace {

// The organisations in the order the file lists them: ascending bytes of the slug.
using OrgList = std::vector<std::pair<std::string_view, const OrgSyncState*>>;

// Every record of one version of the file, its files left out.
using Heads = std::map<std::string, OrgSyncState, std::less<>>;

OrgSyncState head_of(const OrgSyncState& record) { return OrgSyncState{record.local_tag, record.last_sync_at, {}}; }

// The records as this process last read or wrote the file, for as long as the
// file is still that one: a sync asks whether it is its organisation's first
// and saves its record without reading every recorded path of the file again.
class KnownHeads {
 public:
  void remember(const std::optional<FileVersion>& version, Heads heads) {
    auto path = sync_state_path();
    std::lock_guard hold(lock_);
    path_ = path ? path->native() : std::string();
    version_ = path ? version : std::nullopt;
    heads_ = std::move(heads);
  }
  // The records, while the file is the one they were taken from.
  std::optional<Heads> current(const JsonStoreFile& file) {
    auto path = sync_state_path();
    const auto now = file.version();
    std::lock_guard hold(lock_);
    if (!path || path->native() != path_ || !now || now != version_) return std::nullopt;
    return heads_;
  }

 private:
  std::mutex lock_;
  std::string path_;
  std::optional<FileVersion> version_;
  Heads heads_;
};

KnownHeads& known_heads() {
  static KnownHeads known;
  return known;
}

// Collects the text in a buffer of modest size and hands it on whenever it fills.
class PieceBuffer {
 public:
  explicit PieceBuffer(const JsonStoreFile::PieceWriter& write) : write_(write) { text_.reserve(kSize + 4096); }
  std::string& text() { return text_; }
  // Passes the buffer on once it is full; the first failure stays.
  void spill(bool always = false) {
    if (!status_ || (!always && text_.size() < kSize)) return;
    status_ = write_(text_);
    text_.clear();
  }
  Status finish() {
    spill(true);
    return status_;
  }
  bool failed() const { return !status_; }

 private:
  static constexpr size_t kSize = 64 * 1024;
  const JsonStoreFile::PieceWriter& write_;
  std::string text_;
  Status status_;
};

void append_hash(std::string& out, const FileHashes::Entry& entry) {
  // A digest's digits need no escaping; other texts go through the writer.
  if (const unsigned char* digest = entry.digest()) {
    out += '"';
    append_hex(out, std::string_view(reinterpret_cast<const char*>(digest), 32));
    out += '"';
    return;
  }
  append_json_string(out, entry.hash());
}

// The pretty text of the state, written as it goes: a state of hundreds of
// thousands of files is never held as one text or JSON value.
Status write_sync_state(const OrgList& orgs, const JsonStoreFile::PieceWriter& write) {
  PieceBuffer buffer(write);
  std::string& out = buffer.text();
  if (orgs.empty()) {
    out += "{\n  \"orgs\": {}\n}";
    return buffer.finish();
  }
  out += "{\n  \"orgs\": {";
  bool first_org = true;
  for (const auto& [slug, org] : orgs) {
    out += first_org ? "\n    " : ",\n    ";
    first_org = false;
    append_json_string(out, slug);
    out += ": {";
    // The members as the table writes them, the files left for the stream.
    OrgSyncState head;
    head.local_tag = org->local_tag;
    head.last_sync_at = org->last_sync_at;
    const Json members = json_fields_of<OrgSyncState>().write(head);  // named: items() of a temporary dangles
    bool first_member = true;
    for (const auto& [name, value] : members.items()) {
      out += first_member ? "\n      " : ",\n      ";
      first_member = false;
      append_json_string(out, name);
      out += ": ";
      if (name != kFileHashes) {
        out += to_compact_json(value);
        continue;
      }
      bool first_file = true;
      out += '{';
      // Paths lie in the order the archive gave them: the texts a few entries
      // on are fetched while this one is written.
      auto ahead = org->file_hashes.begin();
      for (int i = 0; i < kFetchAhead && ahead != org->file_hashes.end(); ++i) ++ahead;
      for (const auto& entry : org->file_hashes) {
        if (ahead != org->file_hashes.end()) __builtin_prefetch((ahead++)->path().data());
        out += first_file ? "\n        " : ",\n        ";
        first_file = false;
        append_json_string(out, entry.path());
        out += ": ";
        append_hash(out, entry);
        buffer.spill();
        if (buffer.failed()) return buffer.finish();
      }
      out += first_file ? "}" : "\n      }";
    }
    out += "\n    }";
  }
  out += "\n  }\n}";
  return buffer.finish();
}

OrgList org_list(const SyncStateFile& state) {
  OrgList orgs;
  orgs.reserve(state.orgs.size());
  for (const auto& [slug, org] : state.orgs) orgs.emplace_back(slug, &org);
  return orgs;
}

// Which records a read keeps; the others are checked and passed over.
struct Keep {
  enum class Which { all, only, all_but } which = Which::all;
  std::string_view slug;
  RecordFiles files = RecordFiles::read;
  bool operator()(std::string_view candidate) const {
    switch (which) {
      case Which::only:
        return candidate == slug;
      case Which::all_but:
        return candidate != slug;
      default:
        return true;
    }
  }
};

// Reads the file's events straight into the state: a large state is never
// held as a JSON value. A record's fields are judged by its table, read from
// a value of its members but the files, which go straight into the record.
// What the reader refuses: text that is not JSON, nesting deeper than any
// JSON value of the program, a record field given twice, and what the table
// refuses. Map keys may repeat: the later wins.
class SyncStateEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  SyncStateEvents(SyncStateFile& state, Keep keep) : state_(state), keep_(keep) {}
  const std::string& error() const { return error_; }
  // Every record read, kept or passed over.
  Heads& heads() { return heads_; }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool binary(binary_t&) override { return refuse("invalid sync state"); }
  bool string(string_t& text) override {
    if (want_ != Want::hash || ignoring()) return scalar(Json(std::move(text)));
    // In any order, a path given twice keeping its later value.
    if (record_ != &passed_over_ && keep_.files == RecordFiles::read) {
      record_->file_hashes.set_hash(*record_->file_hashes.add(path_).first, text);
    }
    return true;
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    switch (stack_.back()) {
      case Level::root:
        if (key != "orgs") return next(Want::ignored);
        if (seen_orgs_) return refuse("duplicate field `orgs`");
        seen_orgs_ = true;
        return next(Want::orgs);
      case Level::orgs:
        slug_ = std::move(key);
        return next(Want::record);
      case Level::record: {
        const auto& names = json_fields_of<OrgSyncState>().names();
        for (size_t i = 0; i < names.size(); ++i) {
          if (key != names[i]) continue;
          if (seen_fields_ & (1u << i)) return refuse("duplicate field `" + key + "`");
          seen_fields_ |= 1u << i;
          field_ = names[i];
          return next(field_ == kFileHashes ? Want::hashes : Want::field);
        }
        return next(Want::ignored);
      }
      case Level::hashes:
        path_ = std::move(key);
        return next(Want::hash);
      case Level::skipped:
        return true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return refuse(e.what());
  }

 private:
  enum class Level { root, orgs, record, hashes, skipped };
  enum class Want { root, orgs, record, field, hashes, hash, ignored };

  // The same bound as every other JSON the program reads.
  static constexpr size_t kMaxNesting = 128;

  bool next(Want want) {
    want_ = want;
    return true;
  }
  bool refuse(std::string error) {
    if (error_.empty()) error_ = std::move(error);
    return false;
  }
  bool ignoring() const { return !stack_.empty() && stack_.back() == Level::skipped; }

  bool scalar(Json value) {
    if (ignoring() || want_ == Want::ignored) return true;
    switch (want_) {
      case Want::field:
      case Want::hashes:  // not a map: the table says so
        head_[std::string(field_)] = std::move(value);
        return true;
      case Want::hash:
        return refuse("invalid type: expected a string");
      default:
        return refuse("invalid type: expected a map");
    }
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxNesting) return refuse("recursion limit exceeded");
    if (ignoring() || (want_ == Want::ignored && !stack_.empty())) {
      stack_.push_back(Level::skipped);
      return true;
    }
    if (want_ == Want::field || (want_ == Want::hashes && !object)) {
      // The table judges the field by its type; what it holds is passed over.
      head_[std::string(field_)] = object ? Json::object() : Json::array();
      stack_.push_back(Level::skipped);
      return true;
    }
    if (!object) return refuse("invalid type: expected a map");
    switch (want_) {
      case Want::root:
        stack_.push_back(Level::root);
        return true;
      case Want::orgs:
        stack_.push_back(Level::orgs);
        return true;
      case Want::record:
        // A slug given twice keeps its later record alone.
        record_ = keep_(slug_) ? &(state_.orgs[slug_] = OrgSyncState{}) : &passed_over_;
        head_ = Json::object();
        seen_fields_ = 0;
        stack_.push_back(Level::record);
        return true;
      case Want::hashes:
        stack_.push_back(Level::hashes);
        return true;
      default:
        return refuse("invalid type: expected a string");
    }
  }

  bool close() {
    const Level closing = stack_.back();
    stack_.pop_back();
    want_ = Want::ignored;
    if (closing == Level::hashes) record_->file_hashes.sort();
    if (closing != Level::record) return true;
    auto read = json_fields_of<OrgSyncState>().read(head_);
    if (!read) return refuse(read.error());
    FileHashes files = std::move(record_->file_hashes);
    *record_ = std::move(read).value();
    record_->file_hashes = std::move(files);
    heads_[slug_] = head_of(*record_);
    return true;
  }

  SyncStateFile& state_;
  const Keep keep_;
  OrgSyncState passed_over_;  // the record being read when it is not kept; no files are added to it
  std::vector<Level> stack_;
  Want want_ = Want::root;
  bool seen_orgs_ = false;
  unsigned seen_fields_ = 0;
  std::string_view field_;  // the record's field whose value comes next
  Json head_;               // the record's members but its files
  std::string slug_;
  std::string path_;
  OrgSyncState* record_ = nullptr;
  std::string error_;
  Heads heads_;
};

// The file's bytes in pieces, as an input the JSON reader pulls one byte at a
// time. A failed read ends the input early; the caller reports it.
class PieceInput {
 public:
  explicit PieceInput(ByteReader& reader) : reader_(reader) { fill(); }

  struct Iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PieceInput* input;  // null: the end
    reference operator*() const { return input->buffer_[input->at_]; }
    Iterator& operator++() {
      if (++input->at_ == input->size_) input->fill();
      return *this;
    }
    bool at_end() const { return !input || input->ended_; }
    bool operator==(const Iterator& other) const { return at_end() == other.at_end(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }
  };

  Iterator begin() { return {this}; }
  static Iterator end() { return {nullptr}; }
  const std::optional<Error>& error() const { return error_; }

 private:
  void fill() {
    at_ = size_ = 0;
    auto read = reader_.read(buffer_, sizeof buffer_);
    if (!read) error_ = read.take_error();
    if (!read || *read == 0) {
      ended_ = true;
      return;
    }
    size_ = *read;
  }

  ByteReader& reader_;
  char buffer_[64 * 1024];
  size_t at_ = 0, size_ = 0;
  bool ended_ = false;
  std::optional<Error> error_;
};

template <class Input>
Result<SyncStateFile> read_sync_state(Input first, Input last, Keep keep, Heads* heads = nullptr) {
  SyncStateFile state;
  SyncStateEvents events(state, keep);
  bool read = false;
  try {
    read = nlohmann::json::sax_parse(first, last, &events);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!read) return fail(events.error().empty() ? std::string("invalid sync state") : events.error());
  if (heads) *heads = std::move(events.heads());
  return state;
}

// Nothing about this file is ever reported: a damaged one reads as empty and
// the next save replaces it.
const JsonStoreFile& sync_state_file() {
  static const JsonStoreFile file(sync_state_path, {"", "", "create state dir: ", ""}, /*unqueryable_is_missing=*/true);
  return file;
}

// The stored records `keep` wants; a file that is missing, unreadable or not a
// valid state reads as empty.
SyncStateFile load_records(Keep keep) {
  const JsonStoreFile& file = sync_state_file();
  const auto before = file.version();
  auto reader = file.open_reader();
  if (!reader || !*reader) return {};
  auto input = std::make_unique<PieceInput>(**reader);
  Heads heads;
  auto state = read_sync_state(input->begin(), PieceInput::end(), keep, &heads);
  if (!state || input->error()) return {};
  // Only what was read from one file throughout is remembered.
  if (before && before == file.version()) known_heads().remember(before, std::move(heads));
  return std::move(state).value();
}

// Saves `orgs` as the whole file and remembers their records.
Status save_records(const JsonStoreFile& file, const OrgList& orgs) {
  Status saved =
      file.save_pieces([&](const JsonStoreFile::PieceWriter& write) { return write_sync_state(orgs, write); });
  Heads heads;
  if (saved) {
    for (const auto& [slug, org] : orgs) heads.emplace(slug, head_of(*org));
  }
  // A failed save may have left either file in place: none is remembered.
  known_heads().remember(saved ? file.version() : std::nullopt, std::move(heads));
  return saved;
}

}  // namespace

Result<SyncStateFile> parse_sync_state(std::string_view text) {
  return read_sync_state(text.begin(), text.end(), Keep{});
}

SyncStateFile load_sync_state() { return load_records(Keep{}); }

Json org_sync_state_json(const OrgSyncState& state) { return json_write(state); }

Status save_sync_state(const SyncStateFile& state) {
  const JsonStoreFile& file = sync_state_file();
  std::lock_guard hold(file.lock());
  auto across = file.lock_across_processes();
  if (!across) return across.take_error();
  return save_records(file, org_list(state));
}

Status update_sync_state(const std::function<void(SyncStateFile&)>& change) {
  const JsonStoreFile& file = sync_state_file();
  std::lock_guard hold(file.lock());
  auto across = file.lock_across_processes();
  if (!across) return across.take_error();
  SyncStateFile state = load_records(Keep{});
  change(state);
  return save_records(file, org_list(state));
}

Status replace_org_sync_state(std::string_view slug, const OrgSyncState& record) {
  const JsonStoreFile& file = sync_state_file();
  std::lock_guard hold(file.lock());
  auto across = file.lock_across_processes();
  if (!across) return across.take_error();
  // A file known to hold no other record need not be read for them.
  const auto known = known_heads().current(file);
  const bool only_this = known && std::all_of(known->begin(), known->end(),
                                              [slug](const auto& head) { return head.first == slug; });
  const SyncStateFile others = only_this ? SyncStateFile{} : load_records(Keep{Keep::Which::all_but, slug});
  OrgList orgs = org_list(others);
  const auto at = std::lower_bound(orgs.begin(), orgs.end(), slug,
                                   [](const auto& org, std::string_view key) { return org.first < key; });
  orgs.emplace(at, slug, &record);
  return save_records(file, orgs);
}

OrgSyncState get_sync_state(std::string_view slug, RecordFiles files) {
  if (files == RecordFiles::passed_over) {
    if (auto known = known_heads().current(sync_state_file())) {
      const auto found = known->find(slug);
      return found == known->end() ? OrgSyncState{} : std::move(found->second);
    }
  }
  SyncStateFile state = load_records(Keep{Keep::Which::only, slug, files});
  const auto found = state.orgs.find(std::string(slug));
  if (found == state.orgs.end()) return {};
  return std::move(found->second);
}

}  // namespace tarvo

#include "orgs/sync_state.h"

#include <vector>

#include "platform/json.h"
#include "platform/json_store.h"
#include "platform/known_folders.h"

namespace tarvo {
namespace {

Json file_hashes_json(const std::map<std::string, std::string>& hashes) {
  // Keys are unique: appending skips the ordered map's linear search per key.
  Json out = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(hashes.size());
  for (const auto& [path, hash] : hashes) members.emplace_back(path, hash);
  return out;
}

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Result<std::filesystem::path> sync_state_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "sync-state.json";
}

namespace {

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// The pretty text of the state, written directly: a state of tens of
// thousands of files is never held as a JSON value as well.
std::string sync_state_text(const SyncStateFile& state) {
  size_t size = 32;
  for (const auto& [slug, org] : state.orgs) {
    size += slug.size() + 128;
    for (const auto& [path, hash] : org.file_hashes) size += path.size() + hash.size() + 16;
  }
  std::string out;
  out.reserve(size);
  if (state.orgs.empty()) return "{\n  \"orgs\": {}\n}";
  out += "{\n  \"orgs\": {";
  bool first_org = true;
  for (const auto& [slug, org] : state.orgs) {
    out += first_org ? "\n    " : ",\n    ";
    first_org = false;
    append_json_string(out, slug);
    out += ": {\n      \"local_tag\": ";
    append_optional_text(out, org.local_tag);
    out += ",\n      \"last_sync_at\": ";
    append_optional_text(out, org.last_sync_at);
    out += ",\n      \"file_hashes\": {";
    bool first_file = true;
    for (const auto& [path, hash] : org.file_hashes) {
      out += first_file ? "\n        " : ",\n        ";
      first_file = false;
      append_json_string(out, path);
      out += ": ";
      append_json_string(out, hash);
    }
    out += first_file ? "}" : "\n      }";
    out += "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

// Reads the file's events straight into the state: a large state is never
// held as a JSON value. What the reader refuses: text that is not JSON,
// nesting deeper than any JSON value of the program, a record field given
// twice, and a field of the wrong type. Map keys may repeat: the later wins.
class SyncStateEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit SyncStateEvents(SyncStateFile& state) : state_(state) {}
  const std::string& error() const { return error_; }

  bool null() override { return scalar(Value::null, nullptr); }
  bool boolean(bool) override { return scalar(Value::other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Value::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Value::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::other, nullptr); }
  bool binary(binary_t&) override { return scalar(Value::other, nullptr); }
  bool string(string_t& text) override { return scalar(Value::text, &text); }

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
        static const char* const fields[] = {"local_tag", "last_sync_at", "file_hashes"};
        for (int i = 0; i < 3; ++i) {
          if (key != fields[i]) continue;
          if (seen_fields_ & (1u << i)) return refuse("duplicate field `" + key + "`");
          seen_fields_ |= 1u << i;
          return next(i == 0 ? Want::tag : i == 1 ? Want::at : Want::hashes);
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
  enum class Want { root, orgs, record, tag, at, hashes, hash, ignored };
  enum class Value { null, text, other };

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

  bool scalar(Value value, string_t* text) {
    if (ignoring() || want_ == Want::ignored) return true;
    switch (want_) {
      case Want::tag:
      case Want::at: {
        if (value == Value::other) return refuse("invalid type: expected a string");
        auto& field = want_ == Want::tag ? record_->local_tag : record_->last_sync_at;
        if (value == Value::text) {
          field = std::move(*text);
        } else {
          field.reset();
        }
        return true;
      }
      case Want::hash: {
        if (value != Value::text) return refuse("invalid type: expected a string");
        auto at = record_->file_hashes.emplace_hint(record_->file_hashes.end(), std::move(path_), std::string());
        at->second = std::move(*text);
        return true;
      }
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
        record_ = &(state_.orgs[slug_] = OrgSyncState{});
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
    stack_.pop_back();
    want_ = Want::ignored;
    return true;
  }

  SyncStateFile& state_;
  std::vector<Level> stack_;
  Want want_ = Want::root;
  bool seen_orgs_ = false;
  unsigned seen_fields_ = 0;
  std::string slug_;
  std::string path_;
  OrgSyncState* record_ = nullptr;
  std::string error_;
};

// Nothing about this file is ever reported: a damaged one reads as empty and
// the next save replaces it.
const JsonStore<SyncStateFile>& sync_state_store() {
  static const JsonStore<SyncStateFile> store(
      JsonStoreFile(sync_state_path, {"", "", "create state dir: ", ""}, /*unqueryable_is_missing=*/true),
      parse_sync_state, sync_state_text, JsonStore<SyncStateFile>::Damaged::is_replaced);
  return store;
}

}  // namespace

Result<SyncStateFile> parse_sync_state(std::string_view text) {
  SyncStateFile state;
  SyncStateEvents events(state);
  bool read = false;
  try {
    read = nlohmann::json::sax_parse(text.begin(), text.end(), &events);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!read) return fail(events.error().empty() ? std::string("invalid sync state") : events.error());
  return state;
}

SyncStateFile load_sync_state() { return sync_state_store().load_or_empty(); }

Json org_sync_state_json(const OrgSyncState& state) {
  Json out = Json::object();
  out["local_tag"] = optional_text_json(state.local_tag);
  out["last_sync_at"] = optional_text_json(state.last_sync_at);
  out["file_hashes"] = file_hashes_json(state.file_hashes);
  return out;
}

Status save_sync_state(const SyncStateFile& state) { return sync_state_store().save(state); }

Status update_sync_state(const std::function<void(SyncStateFile&)>& change) {
  return sync_state_store().change([&](SyncStateFile& state) -> Result<bool> {
    change(state);
    return true;
  });
}

OrgSyncState get_sync_state(std::string_view slug) {
  SyncStateFile state = load_sync_state();
  const auto found = state.orgs.find(std::string(slug));
  if (found == state.orgs.end()) return {};
  return found->second;
}

}  // namespace tarvo

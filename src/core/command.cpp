/*
 * Reads a call's arguments and marks answers that are already JSON text. Arguments are parsed
 * together with a map of their source, which lets ArgReader notice repeated fields that the parsed
 * value no longer shows. Its readers funnel failures into set_cause, so a handler can read
 * everything and check once.
 */
#include "core/command.h"

namespace tarvo {

Result<CallArgs> parse_call_args(std::string_view text) {
  auto parsed = parse_json_mapped(text);
  if (!parsed) return parsed.take_error();
  CallArgs args;
  args.value = std::move(parsed->value);
  args.source = std::make_shared<const JsonSourceMap>(std::move(parsed->source));
  return args;
}

ArgReader::ArgReader(std::string_view command, const CallArgs& args) : command_(command), args_(args) {}

// Only the first cause is kept. For command "open" without "id" it reads: invalid args `id` for
// command `open`: command open missing required key id.
void ArgReader::set_cause(std::string_view key, const std::string& cause) {
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + cause;
}

const Json* ArgReader::present(std::string_view key) {
  if (error_) return nullptr;
  if (args_.bytes_payload) {
    set_cause(key, "command " + command_ + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
    return nullptr;
  }
  const Json* value = json_get(args_.value, key);
  if (!value) set_cause(key, "command " + command_ + " missing required key " + std::string(key));
  return value;
}

bool ArgReader::refuse_repeated_field(std::string_view key, std::string_view below,
                                      std::span<const std::string_view> fields) {
  if (!args_.source) return false;
  const std::string at = json_pointer_child("", key) + std::string(below);
  const auto repeated = args_.source->first_duplicate_field({{at, {fields.begin(), fields.end()}}});
  if (!repeated) return false;
  set_cause(key, duplicate_field_text(*repeated));
  return true;
}

template <class V>
V ArgReader::value_of(std::string_view key, const Json* value) {
  V out{};
  if (!value) return out;
  std::string at;
  if (Status read = JsonCodec<V>::read(*value, out, at); !read) {
    set_cause(key, read.error());
    // A fresh default is returned because a failed read may have left `out` partly filled.
    return V{};
  }
  return out;
}

std::string ArgReader::text(std::string_view key) { return value_of<std::string>(key, present(key)); }

std::optional<std::string> ArgReader::optional_text(std::string_view key) {
  if (error_) return std::nullopt;
  if (args_.bytes_payload) {
    // Called only to record the bytes-payload cause; its result is always null here.
    present(key);
    return std::nullopt;
  }
  // A missing key reads as absent, like null.
  return value_of<std::optional<std::string>>(key, json_get(args_.value, key));
}

bool ArgReader::boolean(std::string_view key) { return value_of<bool>(key, present(key)); }

namespace {

// A written answer is a pair of a marker and the text: a binary value of a
// subtype of its own ("JS"; no command answers binary data otherwise) and
// the text as a string, which moves in and out without a copy.
constexpr std::uint8_t kWrittenAnswerSubtype = 0x4A;

// JSON text has no binary type, so an ordinary two-element array from a parsed document cannot
// match this marker.
const Json* written_text_of(const Json& value) {
  if (!value.is_array() || value.size() != 2) return nullptr;
  const Json& marker = value[0];
  if (!marker.is_binary() || !marker.get_binary().has_subtype() ||
      marker.get_binary().subtype() != kWrittenAnswerSubtype || !value[1].is_string()) {
    return nullptr;
  }
  return &value[1];
}

}  // namespace

Json written_answer(std::string text) {
  Json answer = Json::array();
  answer.push_back(Json::binary({}, kWrittenAnswerSubtype));
  answer.push_back(std::move(text));
  return answer;
}

// The view points into `value`, so it is valid only while that answer lives unchanged.
std::optional<std::string_view> written_answer_text(const Json& value) {
  const Json* text = written_text_of(value);
  if (!text) return std::nullopt;
  return std::string_view(text->get_ref<const std::string&>());
}

std::optional<std::string> take_written_answer_text(Json& value) {
  const Json* text = written_text_of(value);
  if (!text) return std::nullopt;
  std::string out = std::move(value[1].get_ref<std::string&>());
  // Without this the emptied pair would still pass as a written answer, with its text gone.
  value = nullptr;
  return out;
}

}  // namespace tarvo

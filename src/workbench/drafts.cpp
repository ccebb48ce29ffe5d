/*
 * Turns requirement and ADR drafts from JSON into records and writes those as Markdown files under
 * the project's docs folder. The JSON side accepts an object or a positional array and sends both
 * through the record's field table. The two persist functions share one template, which makes the
 * folder, derives a file name from id and title, renders the text and writes it. Requirement
 * drafts open with YAML front matter, so their values pass through quoting helpers; ADR drafts are
 * plain Markdown. The generation functions return fixed guidance and write nothing.
 */
#include "workbench/drafts.h"

#include <time.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/hex.h"
#include "platform/unicode.h"

namespace tarvo {
namespace {

// Reads a draft by name from an object, or by position from an array of
// exactly as many texts as the record has members.
template <class Draft>
Result<Draft> read_draft(const Json& value) {
  const JsonFields<Draft>& table = json_fields_of<Draft>();
  if (!value.is_array()) return table.read(value);
  const auto& names = table.names();
  const size_t wanted = names.size();
  // The array is rebuilt as an object so that both input forms end in the same table read.
  Json by_name = Json::object();
  // Element types are checked before the length, so a one-element array holding a number reports
  // the wrong type and not the missing elements. Elements past the last member are not inspected;
  // the length check below rejects them.
  for (size_t i = 0; i < value.size() && i < wanted; ++i) {
    if (!value[i].is_string()) return fail(json_type_error(value[i], "a string"));
    by_name[std::string(names[i])] = value[i];
  }
  if (value.size() < wanted) {
    return fail("invalid length " + std::to_string(value.size()) + ", expected struct " +
                std::string(table.record_name()) + " with " + std::to_string(wanted) + " elements");
  }
  if (value.size() > wanted) {
    return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  return table.read(by_name);
}

// A YAML double-quoted scalar that reads back as exactly `text`.
std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    // next_code_point moves pos past the character, which is what advances this loop; start keeps
    // the place where its bytes began, so an ordinary character is copied byte for byte.
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // YAML 1.1 counts U+2028 and U+2029 as line breaks, and a raw break inside a quoted scalar
      // would be folded on reading.
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        // YAML allows none of the C0 and C1 controls, nor U+FFFE and U+FFFF,
        // in a document, quoted or not.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          // The "\x" escape takes exactly two hex digits, and the test above keeps c at 0x9F or
          // below, so the cast to one byte loses nothing: U+0007 is written as \x07 and U+0085 as
          // \x85.
          out += "\\x";
          append_hex(out, static_cast<unsigned char>(c), HexCase::upper);
        } else if (c == 0xFFFE || c == 0xFFFF) {
          out += c == 0xFFFE ? "\\uFFFE" : "\\uFFFF";
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  return out + "\"";
}

// Words such as "functional" or "high" stay plain; anything else is quoted so
// the front matter stays valid and reads back as text.
std::string yaml_scalar(std::string_view text) {
  // A lone "-" would open a sequence entry, which a mapping value cannot hold.
  bool plain = !text.empty() && text != "-";
  // One character outside this set, such as a space, a colon or "#", is enough to have the whole
  // text quoted. Empty text is already not plain, because a bare empty value would read back as
  // null.
  for (unsigned char c : text) plain = plain && (std::isalnum(c) || c == '-' || c == '_');
  // What a YAML reader would take for a number, a date, a boolean or null.
  static const std::string_view not_texts[] = {"null", "true", "false", "yes", "no", "on", "off", "y", "n"};
  // Looks at no more than the first two characters, so "2024-01-01", "-5" and also "3d" are
  // quoted. Quoting more than needed does no harm, since the text reads back the same.
  const bool number_like = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                             (text.size() > 1 && text[0] == '-' &&
                                              std::isdigit(static_cast<unsigned char>(text[1]))));
  // Lower-casing lets one list catch "No", "TRUE" and "Null" as well; the text itself is written
  // with its case unchanged.
  const std::string lowered = to_lower_full(text);
  for (auto word : not_texts) plain = plain && lowered != word;
  return plain && !number_like ? std::string(text) : yaml_quoted(text);
}

std::string today() {
  const time_t now = ::time(nullptr);
  // The date is in local time, so it matches the user's calendar day and not the UTC one.
  // "YYYY-MM-DD" takes ten characters and a terminator, which fits the buffer.
  struct tm local {};
  ::localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

template <class Draft, class Render>
Status persist_drafts(const std::vector<Draft>& drafts, const std::string& project_path, const char* folder_name,
                      Render render) {
  const auto folder = std::filesystem::path(project_path) / "docs" / folder_name;
  if (Status made = create_dir_all(folder); !made) return made;
  for (const Draft& draft : drafts) {
    // The name depends on id and title alone, so two drafts in one list that agree on both, even
    // with different case, go to the same path and the later one takes the place of the earlier.
    auto name = draft_file_name(draft.id, draft.title);
    if (!name) return name.take_error();
    if (Status written = write_file_atomic(folder / *name, render(draft)); !written) return written;
  }
  return {};
}

}  // namespace

const JsonFields<ReqDraftInput>& json_fields_for(const ReqDraftInput*) {
  static const JsonFields<ReqDraftInput> fields("ReqDraftInput", {
      json_field("id", &ReqDraftInput::id),
      json_field("title", &ReqDraftInput::title),
      json_field("description", &ReqDraftInput::description),
      json_field("type", &ReqDraftInput::type),
      json_field("priority", &ReqDraftInput::priority),
  });
  return fields;
}

const JsonFields<AdrDraftInput>& json_fields_for(const AdrDraftInput*) {
  static const JsonFields<AdrDraftInput> fields("AdrDraftInput", {
      json_field("id", &AdrDraftInput::id),
      json_field("title", &AdrDraftInput::title),
      json_field("context", &AdrDraftInput::context),
      json_field("decision", &AdrDraftInput::decision),
      json_field("consequences", &AdrDraftInput::consequences),
      json_field("status", &AdrDraftInput::status),
  });
  return fields;
}

Result<ReqDraftInput> read_req_draft(const Json& value) { return read_draft<ReqDraftInput>(value); }

Result<AdrDraftInput> read_adr_draft(const Json& value) { return read_draft<AdrDraftInput>(value); }

// "Alta de Usuario (v2)" becomes "alta-de-usuario-v2". Hyphens are not merged, so "a - b" gives
// "a---b", and a title with nothing usable gives an empty slug. Slashes and dots are dropped, so a
// title cannot add a folder to the file name.
std::string title_slug(std::string_view title) {
  const std::string lowered = to_lower_full(title);
  std::string slug;
  for (size_t pos = 0; pos < lowered.size();) {
    const size_t start = pos;
    const char32_t c = next_code_point(lowered, pos);
    if (c == ' ' || c == '-') {
      slug += '-';
    } else if (c < 0x80 ? std::isalnum(static_cast<unsigned char>(c)) != 0 : is_alphanumeric(c)) {
      // Copies the character's original bytes, so accented letters stay in the slug as UTF-8. The
      // test above splits at 0x80 because std::isalnum is defined just for values that fit an
      // unsigned char.
      slug.append(lowered, start, pos - start);
    }
  }
  return slug;
}

Result<std::string> draft_file_name(std::string_view id, std::string_view title) {
  const std::string lowered = to_lower_full(id);
  // The explicit length of 4 keeps the NUL in the search set; built from the bare literal, the
  // view would end before it.
  if (lowered.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
    return fail("Identificador de borrador no válido para un nombre de archivo: '" + std::string(id) + "'");
  }
  // Id "REQ-001" with title "Alta de usuario" gives "req-001-alta-de-usuario.md"; an empty slug
  // leaves "req-001-.md".
  return lowered + "-" + title_slug(title) + ".md";
}

std::string req_draft_text(const ReqDraftInput& draft, std::string_view created) {
  std::string text;
  text += "---\n";
  text += "id: " + yaml_quoted(draft.id) + "\n";
  text += "title: " + yaml_quoted(draft.title) + "\n";
  // Type and priority are expected to be single words and stay unquoted when they can, while id
  // and title are quoted whatever they hold. The heading and description below lie outside the
  // front matter and are inserted as they are.
  text += "type: " + yaml_scalar(draft.type) + "\n";
  text += "priority: " + yaml_scalar(draft.priority) + "\n";
  text += "status: accepted\n";
  text += "created: " + yaml_quoted(created) + "\n";
  text += "---\n";
  text += "\n";
  text += "# " + draft.id + " \u00b7 " + draft.title + "\n";
  text += "\n";
  text += "## Descripción\n";
  text += "\n";
  text += draft.description + "\n";
  return text;
}

std::string adr_draft_text(const AdrDraftInput& draft) {
  std::string text;
  text += "# " + draft.id + " \u2014 " + draft.title + "\n";
  text += "\n";
  text += "Estado: " + draft.status + "\n";
  text += "\n";
  text += "## Contexto\n\n" + draft.context + "\n";
  text += "\n";
  text += "## Decisión\n\n" + draft.decision + "\n";
  text += "\n";
  text += "## Consecuencias\n\n" + draft.consequences + "\n";
  return text;
}

Status persist_req_drafts(const std::vector<ReqDraftInput>& drafts, const std::string& project_path) {
  // The date is taken as each draft is rendered, so a list written across midnight can carry two
  // dates.
  return persist_drafts(drafts, project_path, "requisitos",
                        [](const ReqDraftInput& draft) { return req_draft_text(draft, today()); });
}

Status persist_adr_drafts(const std::vector<AdrDraftInput>& drafts, const std::string& project_path) {
  return persist_drafts(drafts, project_path, "adr", adr_draft_text);
}

const JsonFields<DraftsResult>& json_fields_for(const DraftsResult*) {
  static const JsonFields<DraftsResult> fields("DraftsResult", {
      json_field("drafts", &DraftsResult::drafts),
      json_field("output", &DraftsResult::output),
  });
  return fields;
}

// The path is just echoed in the second line; it is neither opened nor checked.
DraftsResult generate_req_drafts(const std::string& project_path) {
  return {{}, {"MVP: usa el botón 'Copiar prompt' y ejecuta /req desde Claude Code CLI.", "Proyecto: " + project_path}};
}

DraftsResult generate_adr_drafts() {
  return {{}, {"MVP: usa el botón 'Copiar prompt' y ejecuta /adr desde Claude Code CLI."}};
}

}  // namespace tarvo

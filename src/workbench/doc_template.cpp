/*
 * Loads and saves a project's document template, and exports Markdown text either as it is or as a
 * small HTML page. Loading and saving share one path helper, so what is saved for a project path
 * is what the next load looks for; built-in text stands in while no file exists. Export prepares
 * the whole output in memory, through the line-by-line HTML conversion when asked, before it
 * writes. Failures travel back as a Result or Status, and no state is kept between calls.
 */
#include "workbench/doc_template.h"

#include <filesystem>

#include "platform/files.h"
#include "workbench/text_lines.h"

namespace tarvo {
namespace {

std::filesystem::path template_path(const std::string& project_path) {
  return std::filesystem::path(project_path) / "docs" / "tarvo-dev-template.md";
}

constexpr std::string_view kHtmlHead =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head><meta charset='utf-8'><style>body{font-family:sans-serif;max-width:900px;margin:2rem auto;"
    "padding:0 1rem}pre{background:#f4f4f4;padding:1rem;overflow-x:auto}code{background:#f4f4f4;"
    "padding:2px 4px}</style></head>\n"
    "<body>\n";

// Works one character at a time, so an ampersand it has just written is not escaped again; "a<b"
// grows from three characters to six. Quotes pass unchanged because the caller puts the text
// between tags and not inside an attribute.
std::string escape_html(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const std::string_view kBuiltInDocTemplate =
    "# Tarvo de desarrollo \u2014 {{issue_key}}: {{issue_title}}\n"
    "\n"
    "**Fecha:** {{date}}\n"
    "\n"
    "## Resumen ejecutivo\n"
    "\n"
    "{{summary}}\n"
    "\n"
    "## Issue\n"
    "\n"
    "- **Clave:** {{issue_key}}\n"
    "- **Título:** {{issue_title}}\n"
    "- **Descripción:** {{issue_description}}\n"
    "\n"
    "## Requisitos implementados\n"
    "\n"
    "{{requirements_list}}\n"
    "\n"
    "## Decisiones arquitectónicas (ADRs)\n"
    "\n"
    "{{adrs_list}}\n"
    "\n"
    "## Cambios introducidos\n"
    "\n"
    "```diff\n"
    "{{diff_summary}}\n"
    "```\n"
    "\n"
    "## Resultados de tests\n"
    "\n"
    "{{test_results}}\n"
    "\n"
    "## Pendientes\n"
    "\n"
    "{{pending}}\n";

const JsonFields<DocTemplate>& json_fields_for(const DocTemplate*) {
  static const JsonFields<DocTemplate> fields("DocTemplate", {
      json_field("content", &DocTemplate::content),
      json_field("found", &DocTemplate::found),
  });
  return fields;
}

Result<DocTemplate> get_doc_template(const std::string& project_path) {
  const auto path = template_path(project_path);
  // A missing file is a normal case, not an error; found is false so that the caller can tell the
  // built-in text from the project's own.
  if (!path_exists(path)) return DocTemplate{std::string(kBuiltInDocTemplate), false};
  auto text = read_file_text(path);
  if (!text) return text.take_error();
  return DocTemplate{std::move(text).value(), true};
}

Status save_doc_template(const std::string& project_path, const std::string& content) {
  const auto path = template_path(project_path);
  if (Status made = create_dir_all(path.parent_path()); !made) return made;
  return write_file_atomic(path, content);
}

Status export_document(const std::string& content, const std::string& file_path, const std::string& format) {
  const std::filesystem::path path(file_path);
  // A bare name such as "out.md" has an empty parent, and then there is no folder to create.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    if (Status made = create_dir_all(parent); !made) return made;
  }
  std::string bytes;
  // The format is compared with exact case, so "HTML" is refused and the target file is not
  // written.
  if (format == "md" || format == "markdown") {
    bytes = content;
  } else if (format == "html") {
    bytes = markdown_to_html(content);
  } else {
    return fail("Formato '" + format + "' no soportado");
  }
  return write_file_atomic(path, bytes);
}

std::string markdown_to_html(std::string_view content) {
  std::string page(kHtmlHead);
  for_each_line(content, [&](std::string_view raw) {
    // Escaping ahead of the prefix tests does not disturb them, since "#", "-" and the space come
    // through unchanged.
    const std::string line = escape_html(raw);
    const std::string_view view(line);
    // The space belongs to each prefix, so the order of the heading tests does not matter: "##
    // Plan" fails "# " at its second character. "#Plan" and "#### Plan" match none of them and
    // become paragraphs.
    if (line.empty()) {
      page += "<br>";
    } else if (starts_with(view, "# ")) {
      page.append("<h1>").append(view.substr(2)).append("</h1>");
    } else if (starts_with(view, "## ")) {
      page.append("<h2>").append(view.substr(3)).append("</h2>");
    } else if (starts_with(view, "### ")) {
      page.append("<h3>").append(view.substr(4)).append("</h3>");
    } else if (starts_with(view, "- ")) {
      page.append("<li>").append(view.substr(2)).append("</li>");
    } else {
      page.append("<p>").append(view).append("</p>");
    }
    page += '\n';
  });
  page += "</body></html>";
  return page;
}

}  // namespace tarvo

// The cycle document: the project's template (docs/tarvo-dev-template.md, or
// a built-in one) and the export of a Markdown text as Markdown or as a small
// HTML page.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

// The template used when a project has none of its own.
extern const std::string_view kBuiltInDocTemplate;

struct DocTemplate {
  std::string content;
  bool found = false;  // read from the project's file
};

const JsonFields<DocTemplate>& json_fields_for(const DocTemplate*);

// Fails with the system's error text when the file exists but cannot be read
// as UTF-8 text.
Result<DocTemplate> get_doc_template(const std::string& project_path);
// Creates `docs` when missing; replaces the template whole.
Status save_doc_template(const std::string& project_path, const std::string& content);

// Formats "md", "markdown" (the text as is) and "html". The parent folders of
// `file_path` are created first; any other format then fails with
// "Formato '<format>' no soportado".
Status export_document(const std::string& content, const std::string& file_path, const std::string& format);

// Line by line: "# ", "## ", "### " headings, "- " items, "<br>" for an empty
// line, a paragraph for anything else; the text is HTML-escaped first.
std::string markdown_to_html(std::string_view content);

}  // namespace tarvo

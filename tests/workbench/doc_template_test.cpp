/*
 * Runs the document template and export commands against temporary folders and compares the bytes
 * that end up on disk. A template is saved under the project's docs folder and read back from
 * there, with a built-in text standing in until that file exists. Exports go through
 * markdown_to_html for HTML and are written unchanged for Markdown. The failure cases pin both the
 * error text and what must remain untouched afterwards.
 */
#include "workbench/doc_template.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "call_command.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Bytes of a page before its converted content, up to and including "<body>\n". A change to the
// page's head or style must change this number too.
constexpr size_t kHeadBytes = 249;

// The size and line count catch an accidental edit of the built-in text. Both are in bytes, so the
// dash in the heading counts as three.
TEST(DocTemplate, BuiltInUntilTheProjectHasItsOwn) {
  TempDir project;
  const std::string path = project.path().string();
  EXPECT_EQ(kBuiltInDocTemplate.size(), 455u);
  EXPECT_EQ(std::count(kBuiltInDocTemplate.begin(), kBuiltInDocTemplate.end(), '\n'), 35);
  EXPECT_TRUE(kBuiltInDocTemplate.starts_with("# Tarvo de desarrollo \xE2\x80\x94 {{issue_key}}: {{issue_title}}\n"));

  auto builtin = call_command("get_doc_template", Json{{"projectPath", path}});
  ASSERT_TRUE(builtin.ok());
  EXPECT_EQ((*builtin)["content"], std::string(kBuiltInDocTemplate));
  EXPECT_EQ((*builtin)["found"], false);
  // Reading must not create the folder; only saving does.
  EXPECT_FALSE(fs::exists(project.path() / "docs"));

  // Line endings, and a byte order mark in the middle of the text, must survive the round trip
  // untouched.
  const std::string mine = "# Mine\r\n{{issue_key}}\n\xEF\xBB\xBFwith BOM";
  ASSERT_TRUE(call_command("save_doc_template", Json{{"projectPath", path}, {"content", mine}}).ok());
  EXPECT_EQ(read_text(project.path() / "docs" / "tarvo-dev-template.md"), mine);
  auto saved = call_command("get_doc_template", Json{{"projectPath", path}});
  EXPECT_EQ(to_compact_json(*saved), to_compact_json(Json{{"content", mine}, {"found", true}}));

  // An empty template is still the project's own: found depends on the file being there, not on
  // its content.
  ASSERT_TRUE(call_command("save_doc_template", Json{{"projectPath", path}, {"content", ""}}).ok());
  EXPECT_EQ(to_compact_json(*call_command("get_doc_template", Json{{"projectPath", path}})),
            R"({"content":"","found":true})");
}

TEST(DocTemplate, ReadAndWriteFailuresAnswerTheSystemText) {
  TempDir project;
  const std::string path = project.path().string();
  fs::create_directories(project.path() / "docs");
  // The byte 0xff cannot occur in UTF-8, so the read is refused rather than answered with replaced
  // characters.
  write_text(project.path() / "docs" / "tarvo-dev-template.md", "bad \xff bytes");
  EXPECT_EQ(call_command("get_doc_template", Json{{"projectPath", path}}).error(),
            "stream did not contain valid UTF-8");

  fs::remove(project.path() / "docs" / "tarvo-dev-template.md");
  // A folder under the template's name is an error, not a missing file, so the built-in text must
  // not hide it.
  fs::create_directories(project.path() / "docs" / "tarvo-dev-template.md");
  EXPECT_EQ(call_command("get_doc_template", Json{{"projectPath", path}}).error(), "Is a directory (os error 21)");

  TempDir other;
  write_text(other.path() / "docs", "a file where the folder goes");
  EXPECT_EQ(call_command("save_doc_template", Json{{"projectPath", other.path().string()}, {"content", "x"}}).error(),
            "Not a directory (os error 20)");
}

// Each line becomes one element, and a marker counts only at the start of the line and with its
// space: "# " is a heading, "#x" a paragraph. "\r\n" ends a line but a lone "\r" is ordinary text.
// A blank line gives <br>, yet the end of the last line opens no further one, so empty content has
// an empty body.
TEST(DocExport, MarkdownLineByLine) {
  const struct {
    std::string content;
    std::string body;
  } rows[] = {
      {"# A & B", "<h1>A &amp; B</h1>\n"},
      {"<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>\n"},
      {"<script>alert('x')</script>\n", "<p>&lt;script&gt;alert('x')&lt;/script&gt;</p>\n"},
      {"> quote", "<p>&gt; quote</p>\n"},
      {"## Two\n### Three\n#### Deep", "<h2>Two</h2>\n<h3>Three</h3>\n<p>#### Deep</p>\n"},
      {"#x\n-\n- \n# \n- item ", "<p>#x</p>\n<p>-</p>\n<li></li>\n<h1></h1>\n<li>item </li>\n"},
      {"a\r\n\r\nb\n", "<p>a</p>\n<br>\n<p>b</p>\n"},
      {"mid\rline", "<p>mid\rline</p>\n"},
      {" # not a heading", "<p> # not a heading</p>\n"},
      {"", ""},
  };
  for (const auto& row : rows) {
    const std::string page = markdown_to_html(row.content);
    // 14 is the length of "</body></html>". The check also keeps the substr calls below within the
    // page.
    ASSERT_GE(page.size(), kHeadBytes + 14);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html>\n<head><meta charset='utf-8'><style>body{"));
    // "<body>\n" is 7 bytes long, so this proves that kHeadBytes ends exactly where the content
    // begins.
    EXPECT_EQ(page.substr(kHeadBytes - 7, 7), "<body>\n");
    EXPECT_EQ(page.substr(kHeadBytes), row.body + "</body></html>") << row.content;
  }
  // 249 bytes of head and 14 of closing tags.
  EXPECT_EQ(markdown_to_html("").size(), 263u);
}

TEST(DocExport, WritesTheFormatsAndCreatesFolders) {
  TempDir dir;
  // Neither "out" nor "nested" exists yet, so the first export has to create both.
  const auto target = [&](const char* name) { return (dir.path() / "out" / "nested" / name).string(); };
  const std::string content = "# Title\n- item\n";

  for (const char* format : {"md", "markdown"}) {
    ASSERT_TRUE(call_command("export_document",
                             Json{{"content", content}, {"filePath", target(format)}, {"format", format}})
                    .ok());
    EXPECT_EQ(read_text(target(format)), content);
  }
  ASSERT_TRUE(
      call_command("export_document", Json{{"content", content}, {"filePath", target("doc.html")}, {"format", "html"}})
          .ok());
  EXPECT_EQ(read_text(target("doc.html")), markdown_to_html(content));

  // Format names are matched exactly: upper case, a near miss and an empty name are all refused.
  for (const char* format : {"MD", "htm", ""}) {
    // An empty format adds just a separator, which gives "other/x.txt"; "MD" gives
    // "other/MDx.txt".
    const std::string file = (dir.path() / "other" / format).string() + "x.txt";
    auto refused = call_command("export_document", Json{{"content", "x"}, {"filePath", file}, {"format", format}});
    EXPECT_EQ(refused.error(), std::string("Formato '") + format + "' no soportado");
    EXPECT_TRUE(fs::is_directory(dir.path() / "other")) << "folders come first";
    EXPECT_FALSE(fs::exists(file));
  }

  // The empty path gets past the folder step and fails with the system's own text.
  auto no_path = call_command("export_document", Json{{"content", "x"}, {"filePath", ""}, {"format", "md"}});
  EXPECT_EQ(no_path.error(), "No such file or directory (os error 2)");

  // A refused export leaves an existing file as it was; exporting into a folder fails.
  write_text(dir.path() / "keep.md", "old");
  auto refused = call_command("export_document",
                              Json{{"content", "new"}, {"filePath", (dir.path() / "keep.md").string()}, {"format", "pdf"}});
  EXPECT_EQ(refused.error(), "Formato 'pdf' no soportado");
  EXPECT_EQ(read_text(dir.path() / "keep.md"), "old");
  fs::create_directories(dir.path() / "folder");
  auto into_folder = call_command(
      "export_document", Json{{"content", "x"}, {"filePath", (dir.path() / "folder").string()}, {"format", "md"}});
  EXPECT_EQ(into_folder.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  // A failed export must not leave a temporary file beside its target.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }

  // This one fails while the arguments are read, before the export itself starts.
  auto missing = call_command("export_document", Json{{"content", "x"}, {"filePath", "f"}});
  EXPECT_EQ(missing.error(),
            "invalid args `format` for command `export_document`: command export_document missing required key format");
}

// Cut at its NUL, each path would name the existing project folder or file.
TEST(WorkbenchPaths, NulInAPathTouchesNothing) {
  TempDir dir;
  const std::string project = dir.path().string();
  // The explicit length keeps the NUL and what follows it; built from the literal alone, the
  // string would end at the NUL and be empty.
  const std::string cut_project = project + std::string("\0x", 2);
  write_text(dir.path() / "notes.md", "old");
  const std::string refused = "Invalid argument (os error 22)";
  const struct {
    const char* command;
    Json args;
    std::string error;
  } rows[] = {
      {"export_document",
       Json{{"content", "new"}, {"filePath", (dir.path() / "notes.md").string() + std::string("\0.html", 6)},
            {"format", "md"}},
       refused},
      {"save_doc_template", Json{{"projectPath", cut_project}, {"content", "t"}}, refused},
      {"persist_req_drafts", Json{{"drafts", Json::array()}, {"projectPath", cut_project}}, refused},
      {"get_project_diff", Json{{"projectPath", cut_project}}, "El directorio '" + cut_project + "' no existe"},
  };
  // The first three commands answer the system's text for an invalid argument. The diff has its
  // own text, which repeats the path whole, NUL included.
  for (const auto& row : rows) {
    EXPECT_EQ(call_command(row.command, row.args).error(), row.error) << row.command;
  }
  EXPECT_EQ(read_text(dir.path() / "notes.md"), "old");
  // Saving a template creates docs, and so does persisting an empty list of drafts, so its absence
  // shows that neither reached the real project.
  EXPECT_FALSE(fs::exists(dir.path() / "docs"));
}

}  // namespace
}  // namespace tarvo

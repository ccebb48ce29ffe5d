/*
 * Checks how requirement and ADR drafts become Markdown files in a project. Most tests call the
 * commands through call_command and then read the folder, while the slug, file name and front
 * matter rules are also tested directly. The front matter is read back with yaml-cpp rather than
 * compared as text, so what counts is what a YAML reader would see. Drafts are written in order,
 * which decides what remains after a refusal and which of two files with the same name survives.
 */
#include "workbench/drafts.h"

#include <time.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <regex>

#include "call_command.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_text;
using testing::TempDir;

// Today's date in the local time zone, in the form the front matter's created field uses. The text
// takes 10 characters and a null, which fits the buffer.
std::string local_date() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// A complete draft in the named-member form; tests change or add members where they need to.
Json req(const std::string& id, const std::string& title, const std::string& description = "Texto") {
  return Json{{"id", id}, {"title", title}, {"description", description}, {"type", "functional"},
              {"priority", "high"}};
}

// Pins the whole file and its name: the id and the title's slug in lower case, joined by a hyphen.
// A successful call answers null.
TEST(Drafts, RequirementFile) {
  TempDir project;
  // The date is taken before and after the call because midnight may pass in between; either one
  // is accepted.
  const std::string before = local_date();
  auto answer = call_command("persist_req_drafts",
                             Json{{"drafts", {req("RF-001", "Login de Usuario")}}, {"projectPath", project.path().string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  const std::string text = read_text(project.path() / "docs" / "requisitos" / "rf-001-login-de-usuario.md");
  const std::string after = local_date();
  const auto expected = [](const std::string& date) {
    return "---\n"
           "id: \"RF-001\"\n"
           "title: \"Login de Usuario\"\n"
           "type: functional\n"
           "priority: high\n"
           "status: accepted\n"
           "created: \"" +
           date +
           "\"\n"
           "---\n"
           "\n"
           "# RF-001 \u00b7 Login de Usuario\n"
           "\n"
           "## Descripción\n"
           "\n"
           "Texto\n";
  };
  EXPECT_TRUE(text == expected(before) || text == expected(after)) << text;
}

// An ADR has no front matter: its status is a line of the body. The line break inside the context
// is kept as it is.
TEST(Drafts, AdrFile) {
  TempDir project;
  const Json adr = {{"id", "ADR-7"},           {"title", "Usar SQLite"},        {"context", "Ctx\nmás"},
                    {"decision", "Decidimos"}, {"consequences", "Ninguna"}, {"status", "proposed"}};
  ASSERT_TRUE(
      call_command("persist_adr_drafts", Json{{"drafts", {adr}}, {"projectPath", project.path().string()}}).ok());
  EXPECT_EQ(read_text(project.path() / "docs" / "adr" / "adr-7-usar-sqlite.md"),
            "# ADR-7 \u2014 Usar SQLite\n\nEstado: proposed\n\n## Contexto\n\nCtx\nmás\n\n## Decisión\n\nDecidimos\n\n"
            "## Consecuencias\n\nNinguna\n");
}

// The text a YAML reader takes from one scalar of the front matter; none when
// it reads no string (a plain scalar that resolves to null, a boolean or a
// number, or no scalar at all).
std::optional<std::string> yaml_text(const YAML::Node& node) {
  // A list, a map or a missing value is no text, so the comparison with the expected string fails.
  if (!node.IsScalar()) return std::nullopt;
  const std::string text = node.Scalar();
  // yaml-cpp tags a plain scalar "?" and a quoted one "!". Only plain ones can turn into something
  // other than a string, so a quoted "yes" is returned while a bare yes is not.
  if (node.Tag() == "?") {
    // The leading empty alternative stands for a plain scalar with no text. The words and number
    // forms are those that YAML readers may take for null, booleans, dates or numbers.
    static const std::regex not_a_string(
        "|~|null|Null|NULL|true|True|TRUE|false|False|FALSE|y|Y|yes|Yes|YES|n|N|no|No|NO|on|On|ON|off|Off|OFF|"
        "[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*|"
        "[-+]?[0-9][0-9_]*(\\.[0-9_]*)?([eE][-+]?[0-9]+)?|0x[0-9a-fA-F_]+|0o[0-7_]+|[-+]?\\.(inf|Inf|INF)|"
        "\\.(nan|NaN|NAN)");
    // regex_match needs the whole text to fit, so "123" is rejected but "123 abc" stays a string.
    if (std::regex_match(text, not_a_string)) return std::nullopt;
  }
  return text;
}

// The front matter between the first two "---" lines, read by a YAML reader.
YAML::Node front_matter(const std::string& text) {
  EXPECT_TRUE(text.starts_with("---\n")) << text;
  // The search starts at 3, the line feed that ends the first "---", so an empty block would be
  // found as well.
  const size_t end = text.find("\n---\n", 3);
  EXPECT_NE(end, std::string::npos) << text;
  // The block starts at 4 and runs up to and including the line feed at end, which makes end - 3
  // characters. For "---\nid: a\n---\n" end is 9 and the 6 characters "id: a\n" are read.
  return YAML::Load(text.substr(4, end - 3));
}

// Every value goes into all five free fields, and the reader must give back exactly the same text
// from each.
TEST(Drafts, FrontMatterReadsBackAsTheTextsWhateverTheyHold) {
  // The values cover quotes, control and line-breaking characters, YAML's own markers, and words
  // that would read as null, booleans, numbers or dates. One holds a "---" line, which would end
  // the front matter early if written raw. The last literal is split because "b" is a hex digit
  // and would otherwise join the escape before it.
  const std::string values[] = {
      "RF-001", "functional", "non-functional", "high", "Say \"hi\" \\ then\nnew line\ttab \x01 end",
      "body: \"free\"\n---\nstill body", "non functional: x", "a\u2028b\u0085c\u2029d\r",
      "a\u0080b\u009fc\u00a0d\uffffe\ufffef\x7f\x1b[31m", "-", "--", "- x", "a b", " lead", "trail ", "#x",
      "x #y", "x: y", ":", "?", "? x", "[a]", "{a}", "*ref", "&anchor", "!tag", "%dir", "@x", "`x", "|", ">", "'",
      "\"", "", "~", "null", "true", "FALSE", "yes", "off", "y", "123", "-7", "1_000", "1e3", "0x1F", "0o17", ".inf",
      ".NaN", "2026-12-17", "ñandú ✓", "\xef\xbb\xbf" "bom",
  };
  for (const std::string& value : values) {
    const std::string text = req_draft_text({value, value, "body", value, value}, value);
    YAML::Node node;
    // YAML::Load throws on malformed text. Catching it here reports the value and lets the
    // remaining ones still be tried.
    try {
      node = front_matter(text);
    } catch (const YAML::Exception& e) {
      ADD_FAILURE() << "not YAML: " << e.what() << "\n" << text;
      continue;
    }
    ASSERT_TRUE(node.IsMap()) << text;
    for (const char* key : {"id", "title", "type", "priority", "created"}) {
      EXPECT_EQ(yaml_text(node[key]), value) << key << " in\n" << text;
    }
    EXPECT_EQ(yaml_text(node["status"]), "accepted") << text;
    // Five fields and the status. A value that broke out of its scalar, such as one with a line
    // feed and a colon, could add a member and raise this count.
    EXPECT_EQ(node.size(), 6u) << text;
  }
  // Plain words stay plain, as a person would write them.
  const std::string plain = req_draft_text({"RF-1", "t", "", "non-functional", "high"}, "2026-12-17");
  EXPECT_NE(plain.find("\ntype: non-functional\npriority: high\nstatus: accepted\n"), std::string::npos) << plain;
  // The body stays as written, after the front matter.
  const std::string body = req_draft_text({"RF-\"9\"", "Say \"hi\"", "body: \"free\"\n---\nstill body", "x", "y"}, "d");
  // The heading and body are Markdown, so the quotes that are escaped in the front matter stand
  // here as they are.
  EXPECT_TRUE(body.ends_with("---\n\n# RF-\"9\" \u00b7 Say \"hi\"\n\n## Descripción\n\nbody: \"free\"\n---\nstill body\n"))
      << body;
}

// Letters, digits and other number characters such as "½" are kept in lower case, beyond ASCII
// too; a space becomes a hyphen and the rest is dropped, tabs and line feeds included. Hyphens are
// not merged: in "Decisión:  BD" the colon goes and the two spaces give "decisión--bd".
TEST(Drafts, TitleSlugs) {
  const struct {
    std::string title, slug;
  } rows[] = {
      {"Login de Usuario (Web)", "login-de-usuario-web"},
      {"Decisión:  BD", "decisión--bd"},
      {"¿Qué BD? (1.2)", "qué-bd-12"},
      {"ÑANDÚ Über ΣΟΦΙΑ", "ñandú-über-σοφια"},
      {"a_b.c/d\\e", "abcde"},
      {"tab\there\nline", "tabhereline"},
      {"emoji 🚀 ok", "emoji--ok"},
      {"٣ arabic-indic ½", "٣-arabic-indic-½"},
      {"pre-existing - hyphen", "pre-existing---hyphen"},
      {"!!!", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(title_slug(row.title), row.slug) << row.title;
  // A title without usable characters leaves its slug empty, but the hyphen after the id stays.
  EXPECT_EQ(*draft_file_name("RF-ÁB", "!!!"), "rf-áb-.md");
}

// Drafts are checked and written one at a time, so a refusal stops the call without undoing
// earlier files. A caller must expect a partly written list after an error.
TEST(Drafts, UnsafeIdsAreRefusedAfterTheDraftsBeforeThem) {
  // A separator, a colon or a NUL in the id is enough to refuse it. The NUL needs an explicit
  // length to get into the string.
  for (const std::string& bad : std::vector<std::string>{"../x", "a\\b", "C:evil", std::string("x\0y", 3), "/abs"}) {
    TempDir project;
    const auto folder = project.path() / "docs" / "requisitos";
    auto answer = call_command(
        "persist_req_drafts",
        Json{{"drafts", {req("ok-1", "first"), req(bad, "bad"), req("ok-2", "later")}},
             {"projectPath", project.path().string()}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Identificador de borrador no válido para un nombre de archivo: '" + bad + "'");
    EXPECT_TRUE(fs::exists(folder / "ok-1-first.md"));
    EXPECT_FALSE(fs::exists(folder / "ok-2-later.md"));
    size_t files = 0;
    // Counts files in the whole project, not just the drafts folder: "../x" would otherwise have
    // put its file one level up, in docs.
    for (const auto& entry : fs::recursive_directory_iterator(project.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u) << bad;
  }
}

TEST(Drafts, ReadingTheDraftsArgument) {
  TempDir project;
  const std::string path = project.path().string();
  const std::string prefix = "invalid args `drafts` for command `persist_req_drafts`: ";
  // Each row breaks one rule: the argument must be a list, each draft an object or an array, each
  // member present and a string, and an array exactly five long. Arrays that are too short and too
  // long have different texts.
  const struct {
    Json drafts;
    std::string error;
  } refused[] = {
      {Json::object(), prefix + "invalid type: map, expected a sequence"},
      {"text", prefix + "invalid type: string \"text\", expected a sequence"},
      {{{{"id", "a"}, {"title", "t"}, {"description", "d"}, {"type", "x"}}}, prefix + "missing field `priority`"},
      {{{{"id", "a"}, {"title", 5}, {"description", "d"}, {"type", "x"}, {"priority", "p"}}},
       prefix + "invalid type: integer `5`, expected a string"},
      {{7}, prefix + "invalid type: integer `7`, expected struct ReqDraftInput"},
      {{{"a", "t", "d", "x"}}, prefix + "invalid length 4, expected struct ReqDraftInput with 5 elements"},
      {{{"a", "t", "d", "x", "p", "extra"}}, prefix + "invalid length 6, expected fewer elements in array"},
      {{{"a", "t", "d", "x", true}}, prefix + "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& row : refused) {
    auto answer = call_command("persist_req_drafts", Json{{"drafts", row.drafts}, {"projectPath", path}});
    EXPECT_EQ(answer.error(), row.error) << row.drafts.dump();
  }
  // All drafts are read before the first is written, so a malformed list leaves no folder behind,
  // unlike an id refused during writing.
  EXPECT_FALSE(fs::exists(project.path() / "docs")) << "a refused call creates nothing";

  // An ADR has six members, so the five that suffice for a requirement are too few here.
  auto adr = call_command("persist_adr_drafts", Json{{"drafts", {{"a", "t", "c", "d", "q"}}}, {"projectPath", path}});
  EXPECT_EQ(adr.error(),
            "invalid args `drafts` for command `persist_adr_drafts`: invalid length 5, expected struct AdrDraftInput "
            "with 6 elements");

  // Arrays by position and unknown members are fine; an empty list makes the folder.
  Json extra = req("RF-2", "Dos");
  extra["deleted"] = true;
  ASSERT_TRUE(call_command("persist_req_drafts",
                           Json{{"drafts", {{"RF-1", "Uno", "d", "functional", "low"}, extra}}, {"projectPath", path}})
                  .ok());
  EXPECT_TRUE(fs::exists(project.path() / "docs" / "requisitos" / "rf-1-uno.md"));
  EXPECT_TRUE(fs::exists(project.path() / "docs" / "requisitos" / "rf-2-dos.md"));
  ASSERT_TRUE(call_command("persist_adr_drafts", Json{{"drafts", Json::array()}, {"projectPath", path}}).ok());
  EXPECT_TRUE(fs::is_directory(project.path() / "docs" / "adr"));

  // The later of two drafts with one file name wins.
  ASSERT_TRUE(call_command("persist_req_drafts",
                           Json{{"drafts", {req("X", "Same", "first"), req("x", "same", "second")}}, {"projectPath", path}})
                  .ok());
  // The ids "X" and "x" and the titles "Same" and "same" differ only in case, and lower-casing
  // makes both files "x-same.md".
  const std::string text = read_text(project.path() / "docs" / "requisitos" / "x-same.md");
  EXPECT_TRUE(text.ends_with("\nsecond\n")) << text;
}

// Even an empty list needs the folder, so the call fails on that step alone, before any draft is
// involved.
TEST(Drafts, FolderThatCannotBeMade) {
  TempDir project;
  testing::write_text(project.path() / "docs", "file");
  auto answer =
      call_command("persist_adr_drafts", Json{{"drafts", Json::array()}, {"projectPath", project.path().string()}});
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
}

// No draft is generated: the answer is a fixed hint, whatever the prompt. For requirements a
// second line repeats the project path; for ADRs there is none.
TEST(Drafts, GenerationAnswersFixedLines) {
  auto req_answer = call_command("generate_req_drafts", Json{{"prompt", "anything"}, {"projectPath", "C:\\p"}});
  EXPECT_EQ(to_compact_json(*req_answer),
            R"({"drafts":[],"output":["MVP: usa el botón 'Copiar prompt' y ejecuta /req desde Claude Code CLI.","Proyecto: C:\\p"]})");
  // The project line is there even when the path is empty, so the output keeps its two entries.
  auto empty_path = call_command("generate_req_drafts", Json{{"prompt", ""}, {"projectPath", ""}});
  EXPECT_EQ((*empty_path)["output"][1], "Proyecto: ");
  auto adr_answer = call_command("generate_adr_drafts", Json{{"prompt", "p"}, {"projectPath", "/x"}});
  EXPECT_EQ(to_compact_json(*adr_answer),
            R"({"drafts":[],"output":["MVP: usa el botón 'Copiar prompt' y ejecuta /adr desde Claude Code CLI."]})");
  // Both arguments are missing, and the error names the prompt.
  auto missing = call_command("generate_adr_drafts", Json::object());
  EXPECT_EQ(missing.error(),
            "invalid args `prompt` for command `generate_adr_drafts`: command generate_adr_drafts missing required key "
            "prompt");
}

}  // namespace
}  // namespace tarvo

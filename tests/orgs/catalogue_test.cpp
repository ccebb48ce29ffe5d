// The local Claude Code catalogue and the artefact files, against one fixture
// Claude Code folder built in a temporary home.
#include "orgs/catalogue.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "orgs/artefact_files.h"
#include "orgs/fingerprints.h"
#include "orgs_test_support.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_orgs_command;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_text;

// Creates the parent folders first, so a test can name a deep path without preparing the tree.
void make_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  write_text(file, text);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary home. The second directory lies apart from the Claude folder and holds the targets of
// symbolic links.
class Catalogue : public ::testing::Test {
 protected:
  TempHome home;
  TempDir outside;
  fs::path root() const { return home.home() / ".claude"; }

  // The fixture: every case the catalogue tells apart, in one tree.
  void build_fixture() {
    // The servers are written as zeta, then Alpha, and zeta's keys as command, args, env, so that
    // sorted output can be told from file order. Alpha is a bare string to show that a config need
    // not be an object.
    make_file(root() / "settings.json",
              R"({"other": 1, "mcpServers": {"zeta": {"command": "node", "args": ["z.js"], "env": {}},)"
              R"( "Alpha": "text-server"}})");
    // skills
    make_file(root() / "skills" / "review-pr" / "SKILL.md", "# Review");
    make_file(root() / "skills" / "review-pr" / "a.txt", "a");
    // Together with the folder lib this file tells two sort orders apart. Comparing whole path
    // strings puts lib.md before lib/b.txt, because a dot is 0x2E and a slash 0x2F; comparing
    // components puts lib first, as a prefix of lib.md.
    make_file(root() / "skills" / "review-pr" / "lib.md", "lib");
    make_file(root() / "skills" / "review-pr" / "lib" / "b.txt", "b");
    make_file(root() / "skills" / "notes-skill" / "b.md", "b");  // no SKILL.md
    make_file(root() / "skills" / "notes-skill" / "A.md", "A");
    make_file(root() / "skills" / "notes-skill" / "lib" / "x.txt", "x");
    make_file(root() / "skills" / "beta" / "SKILL.md", "beta");
    make_file(root() / "skills" / "Alpha" / "SKILL.md", "alpha");
    make_file(root() / "skills" / ".local" / "note.txt", "dot");
    make_file(root() / "skills" / "only-sub" / "lib" / "inner.md", "not listed");
    fs::create_directories(root() / "skills" / "empty");
    make_file(root() / "skills" / "loose-file.md", "a file directly in skills");
    // Neither name is valid UTF-8, so the JSON answer shows U+FFFD in place of the bytes 0xFF and
    // 0xFE.
    make_file(root() / "skills" / "bad\xff" / "f\xfe.md", "odd names");
    make_file(outside.path() / "linked" / "SKILL.md", "through a link");
    // A skill folder that is itself a link counts as a skill, unlike a folder link found further
    // down inside one.
    fs::create_directory_symlink(outside.path() / "linked", root() / "skills" / "linked");
    make_file(root() / "skills" / "locked" / "SKILL.md", "locked");
    // The link target looks like a regular file, but reading it from offset 0 fails with an
    // input/output error, even for root. Listing the folder therefore works while reading or
    // hashing it fails.
    fs::create_symlink("/proc/self/mem", root() / "skills" / "locked" / "unreadable.bin");
    // agents and commands
    make_file(root() / "agents" / "aaa-agent" / "agent.md", "agent");
    make_file(root() / "commands" / "deploy" / "run.md", "run");
    // memory
    make_file(root() / "memory" / "notes.md", "# Notes\n");
    // The extension match is case-sensitive, so this file stays out of the scan although notes.md
    // is listed.
    make_file(root() / "memory" / "Notes.MD", "upper");
    make_file(root() / "memory" / "tasks.txt", "txt");
    make_file(root() / "memory" / ".md", "only an extension");
    make_file(root() / "memory" / "notes.md.bak", "backup");
    make_file(root() / "memory" / "a..md", "two dots");
    make_file(root() / "memory" / "sub" / "deep.md", "not listed");
  }
};

// The files argument is JSON array text that is pasted in as it stands, and the names are not
// escaped either. Pass only text that is already valid inside JSON.
std::string folder_artefact(const std::string& category, const std::string& name, const std::string& files) {
  return R"({"id":")" + category + "::" + name + R"(","category":")" + category + R"(","name":")" + name +
         R"(","source_type":"directory","files":)" + files + R"(,"config":null})";
}

// Categories come in a fixed order: servers, skills, agents, commands, memory. Within the servers,
// the skill folders and the notes, names follow byte order, so Alpha precedes beta. A folder needs
// at least one file directly inside it: empty and only-sub are absent, and the lib sub-folder of
// review-pr is not named among its files. A markdown file in a command folder is listed twice,
// once with the folder and once as deploy:run.
TEST_F(Catalogue, ScanListsEveryKindInItsOrder) {
  build_fixture();
  const std::string expected =
      R"({"artefacts":[)"
      R"({"id":"mcp-server::Alpha","category":"mcp-server","name":"Alpha","source_type":"settings","files":[],"config":"text-server"},)"
      R"({"id":"mcp-server::zeta","category":"mcp-server","name":"zeta","source_type":"settings","files":[],)"
      R"("config":{"args":["z.js"],"command":"node","env":{}}},)" +
      folder_artefact("skill", ".local", R"(["note.txt"])") + "," +
      folder_artefact("skill", "Alpha", R"(["SKILL.md"])") + "," +
      folder_artefact("skill", "bad\xef\xbf\xbd", "[\"f\xef\xbf\xbd.md\"]") + "," +
      folder_artefact("skill", "beta", R"(["SKILL.md"])") + "," +
      folder_artefact("skill", "linked", R"(["SKILL.md"])") + "," +
      folder_artefact("skill", "locked", R"(["SKILL.md","unreadable.bin"])") + "," +
      folder_artefact("skill", "notes-skill", R"(["A.md","b.md"])") + "," +
      folder_artefact("skill", "review-pr", R"(["SKILL.md","a.txt","lib.md"])") + "," +
      folder_artefact("agent", "aaa-agent", R"(["agent.md"])") + "," +
      folder_artefact("command", "deploy", R"(["run.md"])") + "," +
      R"({"id":"command::deploy:run","category":"command","name":"deploy:run","source_type":"file","files":["deploy/run.md"],"config":null},)"
      R"({"id":"memory::a..md","category":"memory","name":"a..md","source_type":"file","files":["a..md"],"config":null},)"
      R"({"id":"memory::notes.md","category":"memory","name":"notes.md","source_type":"file","files":["notes.md"],"config":null})"
      R"(],"claude_root":")" + root().string() + R"("})";
  EXPECT_EQ(call_orgs_command("scan_local_claude"), expected);
}

TEST_F(Catalogue, InstalledSkillsNeedSkillMdAndCarryTheirFingerprint) {
  build_fixture();
  // The dereference needs a successful hash, so this helper must not be called for locked, whose
  // hash fails. Its expected entry is written out below with an empty content_hash, showing that
  // one unreadable skill does not fail the whole list.
  const auto hash = [&](const char* name) { return *dir_content_hash(root() / "skills" / name); };
  const std::string expected = R"([{"name":"Alpha","dir_name":"Alpha","content_hash":")" + hash("Alpha") + R"("},)" +
                               R"({"name":"beta","dir_name":"beta","content_hash":")" + hash("beta") + R"("},)" +
                               R"({"name":"linked","dir_name":"linked","content_hash":")" + hash("linked") + R"("},)" +
                               R"({"name":"locked","dir_name":"locked","content_hash":""},)" +
                               R"({"name":"review-pr","dir_name":"review-pr","content_hash":")" + hash("review-pr") + R"("}])";
  EXPECT_EQ(call_orgs_command("list_local_skills"), expected);
  // Names and contents are joined in file name order, and b.txt enters without its lib folder:
  // SKILL.md, "# Review", a.txt, "a", b.txt, "b", lib.md, "lib".
  EXPECT_EQ(hash("review-pr"), sha256_hex("SKILL.md# Reviewa.txtab.txtblib.mdlib"));
}

TEST_F(Catalogue, WithoutAClaudeFolderBothAnswerNothing) {
  // The root path is reported even though the folder does not exist, and the missing folder is not
  // an error.
  EXPECT_EQ(call_orgs_command("scan_local_claude"), R"({"artefacts":[],"claude_root":")" + root().string() + R"("})");
  EXPECT_EQ(call_orgs_command("list_local_skills"), "[]");
}

// The skill is there to prove that the rest of the scan still runs: each bad settings text must
// leave exactly this one artefact. Reading a single server is stricter and reports a syntax error
// instead.
TEST_F(Catalogue, SettingsThatCannotBeUsedAddNoServersAndNoError) {
  make_file(root() / "skills" / "s" / "SKILL.md", "s");
  const std::string skill_only =
      R"({"artefacts":[)" + folder_artefact("skill", "s", R"(["SKILL.md"])") + R"(],"claude_root":")" + root().string() + R"("})";
  const char* unusable[] = {
      "{ not json",
      "",
      "{\"mcpServers\": {\"a\": \"\xff\"}}",  // not UTF-8
      "{\"mcpServers\": [1]}",
      "{\"mcpServers\": \"x\"}",
      "[{\"mcpServers\": {}}]",
      "{\"servers\": {\"a\": {}}}",
  };
  for (const char* text : unusable) {
    write_text(root() / "settings.json", text);
    EXPECT_EQ(call_orgs_command("scan_local_claude"), skill_only) << text;
  }
}

// A missing folder counts as empty, but a file in its place is an error. The skill list does not
// look at memory, so once the false skills entry is gone it answers an empty list while the scan
// still fails.
TEST_F(Catalogue, AnArtefactFolderThatCannotBeListedFailsTheCommand) {
  make_file(root() / "skills", "a file where the folder belongs");
  EXPECT_EQ(call_orgs_command("scan_local_claude"), "error: Not a directory (os error 20)");
  EXPECT_EQ(call_orgs_command("list_local_skills"), "error: Not a directory (os error 20)");

  fs::remove(root() / "skills");
  make_file(root() / "memory", "a file");
  EXPECT_EQ(call_orgs_command("scan_local_claude"), "error: Not a directory (os error 20)");
  EXPECT_EQ(call_orgs_command("list_local_skills"), "[]");
}

TEST_F(Catalogue, WithoutAProfileNothingIsRead) {
  // HOME is absent while this object lives, so all three commands must stop with the same message
  // and not fall back to another folder.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(call_orgs_command("scan_local_claude"), "error: Cannot determine home directory");
  EXPECT_EQ(call_orgs_command("list_local_skills"), "error: Cannot determine home directory");
  EXPECT_EQ(call_orgs_command("read_artefact_files", R"({"category":"skill","name":"x"})"),
            "error: Cannot determine home directory");
}

// Builds the expected answer with the same JSON serialiser as the requests, so escapes for quotes,
// line breaks and control characters need no hand-written text. The order of the pairs matters,
// since the result is compared as one string.
std::string files_answer(std::initializer_list<std::pair<std::string, std::string>> files) {
  Json out = Json::array();
  for (const auto& [path, content] : files) out.push_back(Json{{"path", path}, {"content", content}});
  return to_compact_json(out);
}

std::string read_files(const std::string& category, const std::string& name) {
  return call_orgs_command("read_artefact_files", to_compact_json(Json{{"category", category}, {"name", name}}));
}

// Unlike the folder helper, this one takes a single plain file name and adds the quotes and
// brackets itself. The file is relative to its category folder, as in git/commit.md.
std::string file_artefact(const std::string& category, const std::string& name, const std::string& file) {
  return R"({"id":")" + category + "::" + name + R"(","category":")" + category + R"(","name":")" + name +
         R"(","source_type":"file","files":[")" + file + R"("],"config":null})";
}

TEST_F(Catalogue, SingleFileAgentsAndCommandsGoByTheNamesTheCliGivesThem) {
  make_file(root() / "agents" / "reviewer.md", "---\nname: code-reviewer\ndescription: Reviews\n---\nBody\n");
  make_file(root() / "agents" / "plain.md", "No front matter.\nname: not-this\n");
  make_file(root() / "agents" / "quoted.md", "---\r\ndescription: q\r\nname: \"quoted name\"\r\n---\r\n");
  make_file(root() / "agents" / "late.md", "---\ndescription: d\n---\nname: body-text\n");
  make_file(root() / "agents" / "twin.md", "---\nname: code-reviewer\n---\n");  // name already taken
  make_file(root() / "agents" / "team" / "lead.md", "folder agent");
  make_file(root() / "agents" / "team.md", "same name as the folder");
  make_file(root() / "agents" / "notes.txt", "not markdown");
  make_file(root() / "commands" / "build.md", "Build it");
  make_file(root() / "commands" / "git" / "commit.md", "Commit");
  make_file(root() / "commands" / "git" / "readme.txt", "not a command");
  make_file(root() / "commands" / "git" / "deep" / "push.md", "two folders down");
  make_file(root() / "skills" / "loose.md", "skills come only as folders");

  // Folders precede single files within a category. Single files are ordered by file name and not
  // by the name they are given, which is why code-reviewer, from reviewer.md, follows quoted name.
  const std::string expected =
      R"({"artefacts":[)" + folder_artefact("agent", "team", R"(["lead.md"])") + "," +
      file_artefact("agent", "late", "late.md") + "," + file_artefact("agent", "plain", "plain.md") + "," +
      file_artefact("agent", "quoted name", "quoted.md") + "," + file_artefact("agent", "code-reviewer", "reviewer.md") +
      "," + folder_artefact("command", "git", R"(["commit.md","readme.txt"])") + "," +
      file_artefact("command", "build", "build.md") + "," + file_artefact("command", "git:commit", "git/commit.md") +
      R"(],"claude_root":")" + root().string() + R"("})";
  EXPECT_EQ(call_orgs_command("scan_local_claude"), expected);

  // Sharing reads each one back by the name the scan gave it.
  EXPECT_EQ(read_files("agent", "code-reviewer"),
            files_answer({{"agents/reviewer.md", "---\nname: code-reviewer\ndescription: Reviews\n---\nBody\n"}}));
  EXPECT_EQ(read_files("agent", "quoted name"),
            files_answer({{"agents/quoted.md", "---\r\ndescription: q\r\nname: \"quoted name\"\r\n---\r\n"}}));
  // The colon stands for one folder level: git:commit is read from commands/git/commit.md. A file
  // two folders down has no such name, so git:deep:push is refused below.
  EXPECT_EQ(read_files("command", "git:commit"), files_answer({{"commands/git/commit.md", "Commit"}}));
  EXPECT_EQ(read_files("command", "build"), files_answer({{"commands/build.md", "Build it"}}));
  EXPECT_EQ(read_files("agent", "team"), files_answer({{"agents/team/lead.md", "folder agent"}}));
  // Names the scan does not give stay refused or empty, as before.
  EXPECT_EQ(read_files("agent", "reviewer"), "[]");
  EXPECT_TRUE(read_files("command", "git:deep:push").starts_with("error: ")) << read_files("command", "git:deep:push");
}

TEST_F(Catalogue, FolderFilesComeSortedComponentByComponent) {
  // Reading a folder goes into its sub-folders, while the scan lists only the files at its top.
  // Component order puts lib/b.txt ahead of lib.md.
  build_fixture();
  EXPECT_EQ(read_files("skill", "review-pr"), files_answer({{"skills/review-pr/SKILL.md", "# Review"},
                                                            {"skills/review-pr/a.txt", "a"},
                                                            {"skills/review-pr/lib/b.txt", "b"},
                                                            {"skills/review-pr/lib.md", "lib"}}));
  EXPECT_EQ(read_files("agent", "aaa-agent"), files_answer({{"agents/aaa-agent/agent.md", "agent"}}));
  EXPECT_EQ(read_files("command", "deploy"), files_answer({{"commands/deploy/run.md", "run"}}));
  EXPECT_EQ(read_files("skill", "linked"), files_answer({{"skills/linked/SKILL.md", "through a link"}}));
  // The scan leaves this file out, yet asking for it by name returns it as a single file. A name
  // that matches nothing gives an empty list and no error.
  EXPECT_EQ(read_files("skill", "loose-file.md"), files_answer({{"skills/loose-file.md", "a file directly in skills"}}));
  EXPECT_EQ(read_files("skill", "missing"), "[]");
  // One unreadable file fails the whole read; the SKILL.md beside it is not returned as a partial
  // answer.
  EXPECT_EQ(read_files("skill", "locked"), "error: Input/output error (os error 5)");
}

// A linked file is returned under the path of the link, not of its target. A linked folder is
// skipped, which keeps text from outside the skill out of the answer and means a link back to a
// parent cannot cause an endless walk.
TEST_F(Catalogue, LinksInsideAFolderAreReadAsFilesButNeverEntered) {
  make_file(outside.path() / "shared.md", "shared text");
  make_file(outside.path() / "elsewhere" / "secret.txt", "outside the folder");
  make_file(root() / "skills" / "linky" / "SKILL.md", "s");
  fs::create_symlink(outside.path() / "shared.md", root() / "skills" / "linky" / "shared.md");
  fs::create_directory_symlink(outside.path() / "elsewhere", root() / "skills" / "linky" / "elsewhere");
  EXPECT_EQ(read_files("skill", "linky"),
            files_answer({{"skills/linky/SKILL.md", "s"}, {"skills/linky/shared.md", "shared text"}}));
}

// Each bad byte in a skill file becomes its own U+FFFD, so two bytes give two marks. A memory note
// with the same bytes is an error, and a leading byte order mark is kept as part of the text.
TEST_F(Catalogue, FolderFilesAreTextWithInvalidBytesReplacedButNotesMustBeUtf8) {
  make_file(root() / "skills" / "bin" / "data.md", "ok \xff\xfe end");
  make_file(root() / "memory" / "bin.md", "ok \xff\xfe end");
  make_file(root() / "memory" / "notes.md", "\xef\xbb\xbf# Notes\n");
  EXPECT_EQ(read_files("skill", "bin"), files_answer({{"skills/bin/data.md", "ok \xef\xbf\xbd\xef\xbf\xbd end"}}));
  EXPECT_EQ(read_files("memory", "bin.md"), "error: Cannot read memory file: stream did not contain valid UTF-8");
  EXPECT_EQ(read_files("memory", "notes.md"), files_answer({{"memory/notes.md", "\xef\xbb\xbf# Notes\n"}}));
  EXPECT_EQ(read_files("memory", "none.md"), "error: Cannot read memory file: No such file or directory (os error 2)");
}

TEST_F(Catalogue, NamesAreOnePlainComponentExceptForServers) {
  build_fixture();
  make_file(home.home() / "outside.md", "must never be read");
  // Some of these would reach a real file if joined to the folder: ../outside.md leads to a file
  // of the category's parent level, review-pr/../beta to an existing skill, and /etc would replace
  // the whole path, because joining an absolute path discards the left side.
  for (const char* name : {"..", ".", "", "../outside.md", "review-pr/../beta", "a\\b", "c:x", "/etc"}) {
    for (const char* category : {"skill", "agent", "command", "memory"}) {
      const std::string answer = read_files(category, name);
      EXPECT_EQ(answer.rfind("error: Invalid name '" + std::string(name) + "'", 0), 0u) << category << " " << answer;
    }
    // A server name is looked up as a key in settings.json and not used as a path, so the same
    // texts are merely not found.
    EXPECT_EQ(read_files("mcp-server", name), "error: MCP server '" + std::string(name) + "' not found");
  }
  // A NUL would cut the name at the system call and name the whole skills folder.
  EXPECT_EQ(call_orgs_command("read_artefact_files", R"({"category":"skill","name":"\u0000"})").rfind("error: Invalid name", 0),
            0u);
}

// Matching is exact: plurals, other letter case and the short form mcp are refused, and the
// message repeats the text unchanged, even when it is empty.
TEST_F(Catalogue, UnknownCategoriesAreRefusedAsSent) {
  for (const char* category : {"skills", "Skill", "memories", "", "mcp"}) {
    EXPECT_EQ(read_files(category, "x"), std::string("error: Unknown category: ") + category);
  }
}

// The answer is a small settings document with just the requested server; the other server and the
// unrelated top-level key are left out. Keys come out sorted, args before command, with two spaces
// of indentation. The lookup is case-sensitive, so ZETA does not find zeta.
TEST_F(Catalogue, AServerEntryComesAloneAndPretty) {
  build_fixture();
  EXPECT_EQ(read_files("mcp-server", "zeta"), files_answer({{"settings.json",
                                                              "{\n"
                                                              "  \"mcpServers\": {\n"
                                                              "    \"zeta\": {\n"
                                                              "      \"args\": [\n"
                                                              "        \"z.js\"\n"
                                                              "      ],\n"
                                                              "      \"command\": \"node\",\n"
                                                              "      \"env\": {}\n"
                                                              "    }\n"
                                                              "  }\n"
                                                              "}"}}));
  EXPECT_EQ(read_files("mcp-server", "Alpha"),
            files_answer({{"settings.json", "{\n  \"mcpServers\": {\n    \"Alpha\": \"text-server\"\n  }\n}"}}));
  EXPECT_EQ(read_files("mcp-server", "other"), "error: MCP server 'other' not found");
  EXPECT_EQ(read_files("mcp-server", "ZETA"), "error: MCP server 'ZETA' not found");
}

// A missing file and broken JSON are reported here, though the scan passes over both. Valid JSON
// of the wrong shape counts as a server not found: in the array, "a" is an element and not a key.
TEST_F(Catalogue, ServerReadsReportTheirSettingsProblems) {
  EXPECT_EQ(read_files("mcp-server", "a"), "error: Cannot read settings.json: No such file or directory (os error 2)");
  make_file(root() / "settings.json", "{\"mcpServers\": {\"a\": 1,}}");
  EXPECT_EQ(read_files("mcp-server", "a").rfind("error: syntax error", 0), 0u);
  write_text(root() / "settings.json", "{\"mcpServers\": [\"a\"]}");
  EXPECT_EQ(read_files("mcp-server", "a"), "error: MCP server 'a' not found");
  write_text(root() / "settings.json", "\"a\"");
  EXPECT_EQ(read_files("mcp-server", "a"), "error: MCP server 'a' not found");
}

// With both arguments absent only category is named, so it is checked first. A null value is told
// apart from a missing key by its own message.
TEST_F(Catalogue, ArgumentsAreReadInOrder) {
  EXPECT_EQ(call_orgs_command("read_artefact_files", "{}"),
            "error: invalid args `category` for command `read_artefact_files`: command read_artefact_files missing "
            "required key category");
  EXPECT_EQ(call_orgs_command("read_artefact_files", R"({"category":"skill","name":null})"),
            "error: invalid args `name` for command `read_artefact_files`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace tarvo

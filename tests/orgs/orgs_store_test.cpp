/*
 * Checks the organisation commands against orgs.json, both by their answers and by the text left
 * on disk. The tests prepare the file through the commands or write it raw, run a command, and
 * compare whole strings, so key order and spacing count. Commands check their arguments first,
 * then read the store, and those that change it write it back whole. Tests where org_remove gets
 * as far as the token use a second fixture with the private keyring.
 */
#include "orgs/orgs_store.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "orgs/org_tokens.h"
#include "orgs_test_support.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_orgs_command;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_text;

// Builds the meta argument of org_upsert. Without reauth the key is left out altogether, which is
// how the default is tested. A given reauth is pasted in as raw JSON, so "true" becomes a boolean
// and not a string. Slug and name are not escaped and must not hold quotes or backslashes.
std::string meta_json(const std::string& slug, const std::string& name = "Org", const char* reauth = nullptr) {
  std::string out = R"({"org_slug":")" + slug + R"(","org_name":")" + name +
                    R"(","role":"admin","full_name":"Ana Ruiz","scope":"read","added_at":"2026-01-02T03:04:05Z")";
  if (reauth) out += std::string(R"(,"requires_reauth":)") + reauth;
  return out + "}";
}

// The compact form in which a record comes back. requires_reauth is written even when the argument
// left it out, and the keys must keep this order because answers are compared as text. It also
// serves to write records into a prepared file.
std::string stored_meta(const std::string& slug, const std::string& name = "Org", bool reauth = false) {
  return R"({"org_slug":")" + slug + R"(","org_name":")" + name +
         R"(","role":"admin","full_name":"Ana Ruiz","scope":"read","added_at":"2026-01-02T03:04:05Z","requires_reauth":)" +
         (reauth ? "true" : "false") + "}";
}

class OrgsStore : public ::testing::Test {
 protected:
  TempHome home;
  fs::path file() const { return home.config() / "tarvo-dev" / "orgs.json"; }
  // Writes the text as it is, past the commands, so a test can plant damaged files, duplicate
  // slugs or unknown keys that org_upsert would not produce.
  void store(const std::string& text) {
    fs::create_directories(file().parent_path());
    write_text(file(), text);
  }
  // Goes through org_upsert, so alpha, the first one stored, is also the active org afterwards. An
  // answer starting with "[" is a list and means success, since failures start with "error: ".
  void store_three() {
    for (const char* slug : {"alpha", "beta", "gamma"}) {
      ASSERT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json(slug) + "}").rfind("[", 0), 0u);
    }
  }
};

TEST_F(OrgsStore, WithoutAFileTheStoreIsEmptyAndNothingIsCreated) {
  EXPECT_EQ(call_orgs_command("org_list"), "[]");
  EXPECT_EQ(call_orgs_command("org_get_active"), "null");
  // Reading must not even create the folder that would hold the file.
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(OrgsStore, FirstUpsertCreatesThePrettyFileAndActivatesTheOrg) {
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme", "Acme") + "}"),
            "[" + stored_meta("acme", "Acme") + "]");
  // On disk the store is indented by two spaces and ends without a newline, while the command's
  // answer stays compact.
  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"orgs\": [\n"
            "    {\n"
            "      \"org_slug\": \"acme\",\n"
            "      \"org_name\": \"Acme\",\n"
            "      \"role\": \"admin\",\n"
            "      \"full_name\": \"Ana Ruiz\",\n"
            "      \"scope\": \"read\",\n"
            "      \"added_at\": \"2026-01-02T03:04:05Z\",\n"
            "      \"requires_reauth\": false\n"
            "    }\n"
            "  ],\n"
            "  \"active_org_slug\": \"acme\"\n"
            "}");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("acme")");
  EXPECT_EQ(call_orgs_command("org_list"), "[" + stored_meta("acme", "Acme") + "]");
}

TEST_F(OrgsStore, UpsertReplacesInPlaceAndKeepsTheActiveSlug) {
  store_three();
  // beta is marked first so that the reset to false by the next upsert can be seen.
  ASSERT_EQ(call_orgs_command("org_mark_requires_reauth", R"({"slug":"beta","value":true})"), "null");
  // The new record replaces the old one whole: requires_reauth falls back to false.
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("beta", "Beta 2") + "}"),
            "[" + stored_meta("alpha") + "," + stored_meta("beta", "Beta 2") + "," + stored_meta("gamma") + "]");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("alpha")");

  // A flag given in the argument is kept, and the record stays in its place in the list.
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("gamma", "G", "true") + "}"),
            "[" + stored_meta("alpha") + "," + stored_meta("beta", "Beta 2") + "," + stored_meta("gamma", "G", true) + "]");
}

TEST_F(OrgsStore, AnActiveSlugThatNamesNoOrgStaysThroughUpserts) {
  // An upsert fills in the active slug only when there is none. Here one is set, so acme does not
  // take over although ghost names no listed org.
  store(R"({"orgs":[],"active_org_slug":"ghost"})");
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme") + "}"), "[" + stored_meta("acme") + "]");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("ghost")");
}

TEST_F(OrgsStore, SetActiveNeedsAListedOrgAndLeavesTheFileAloneOtherwise) {
  store_three();
  EXPECT_EQ(call_orgs_command("org_set_active", R"({"slug":"gamma"})"), "null");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("gamma")");

  // Slugs are compared with case, so Gamma is not gamma. The refused command must leave the file
  // byte for byte as it was.
  const std::string before = read_text(file());
  EXPECT_EQ(call_orgs_command("org_set_active", R"({"slug":"Gamma"})"), "error: org 'Gamma' not in store");
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(OrgsStore, MarkRequiresReauthTouchesTheFirstMatchAndAlwaysSaves) {
  // Two records share a slug, which the store reads without complaint, and the unknown key extra
  // shows later whether the file was rewritten.
  store("{\"orgs\":[" + stored_meta("acme", "First") + "," + stored_meta("acme", "Second") +
        "],\"active_org_slug\":null,\"extra\":1}");
  EXPECT_EQ(call_orgs_command("org_list"), "[" + stored_meta("acme", "First") + "," + stored_meta("acme", "Second") + "]");
  EXPECT_EQ(call_orgs_command("org_mark_requires_reauth", R"({"slug":"acme","value":true})"), "null");
  EXPECT_EQ(call_orgs_command("org_list"),
            "[" + stored_meta("acme", "First", true) + "," + stored_meta("acme", "Second") + "]");

  // No match: the file is written back with the same content (the unknown key goes).
  EXPECT_EQ(call_orgs_command("org_mark_requires_reauth", R"({"slug":"nobody","value":true})"), "null");
  EXPECT_EQ(read_text(file()).find("extra"), std::string::npos);
  EXPECT_EQ(call_orgs_command("org_list"),
            "[" + stored_meta("acme", "First", true) + "," + stored_meta("acme", "Second") + "]");
}

TEST_F(OrgsStore, MarkRequiresReauthWithoutAFileCreatesTheEmptyStore) {
  EXPECT_EQ(call_orgs_command("org_mark_requires_reauth", R"({"slug":"acme","value":false})"), "null");
  // Even with no matching org and a value of false the command saves, so an absent file becomes an
  // empty store.
  EXPECT_EQ(read_text(file()), "{\n  \"orgs\": [],\n  \"active_org_slug\": null\n}");
}

TEST_F(OrgsStore, ARecordWithoutRequiresReauthReadsFalseAndUnknownKeysGoOnTheNextSave) {
  // Empty strings are valid in every text field. Unknown keys are planted at both levels: color in
  // the record and theme beside the list.
  store(R"({"orgs":[{"org_slug":"acme","org_name":"","role":"","full_name":"","scope":"","added_at":"","color":"red"}],)"
        R"("active_org_slug":"acme","theme":"dark"})");
  EXPECT_EQ(call_orgs_command("org_list"),
            R"([{"org_slug":"acme","org_name":"","role":"","full_name":"","scope":"","added_at":"","requires_reauth":false}])");
  // acme is already active, so this changes no value. It still saves, and that save drops the
  // unknown keys and writes out the default flag.
  ASSERT_EQ(call_orgs_command("org_set_active", R"({"slug":"acme"})"), "null");
  const std::string text = read_text(file());
  EXPECT_NE(text.find("\"requires_reauth\": false"), std::string::npos);
  EXPECT_EQ(text.find("color"), std::string::npos);
  EXPECT_EQ(text.find("theme"), std::string::npos);
}

TEST_F(OrgsStore, DamagedFilesAreErrorsForEveryStoreCommandAndAreNeverRewritten) {
  // Columns count from 1, and an error points at the last character read: the x in the third text
  // is character 14. Bytes that are not UTF-8 fail as a read error, before any parsing. Values
  // under unknown keys are still checked, as 1e400 shows, being too large for a double. In the
  // last text the brackets start at column 19, so column 146 is the 128th of them, and parsing
  // stops there instead of following all 200000.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "parse orgs.json: EOF while parsing a value at line 1 column 0"},
      {"{\"orgs\": [", "parse orgs.json: EOF while parsing a value at line 1 column 10"},
      {"{\"orgs\": []} x", "parse orgs.json: trailing characters at line 1 column 14"},
      {"[]", "parse orgs.json: invalid type: sequence, expected struct OrgsStoreFile at line 1 column 2"},
      {"{\"orgs\": {}}", "parse orgs.json: invalid type: map, expected a sequence at line 1 column 11"},
      {"{\"orgs\": null}", "parse orgs.json: invalid type: null, expected a sequence at line 1 column 13"},
      {"{\"active_org_slug\": 5}", "parse orgs.json: invalid type: integer `5`, expected a string at line 1 column 21"},
      {"{\"orgs\": [5]}", "parse orgs.json: invalid type: integer `5`, expected struct OrgMeta at line 1 column 11"},
      {"{\"orgs\": [{\"org_slug\": \"a\", \"org_name\": \"\", \"full_name\": \"\",\n"
       "  \"scope\": \"\", \"added_at\": \"\"}]}",
       "parse orgs.json: missing field `role` at line 2 column 30"},
      {"{\"orgs\": [{\"org_slug\": \"a\", \"org_name\": \"\", \"role\": 7, \"full_name\": \"\", \"scope\": \"\", "
       "\"added_at\": \"\"}]}",
       "parse orgs.json: invalid type: integer `7`, expected a string at line 1 column 53"},
      {"{\"orgs\": [{\"org_slug\": \"a\", \"org_name\": \"\", \"role\": \"\", \"full_name\": \"\", \"scope\": \"\", "
       "\"added_at\": \"\", \"requires_reauth\": null}]}",
       "parse orgs.json: invalid type: null, expected a boolean at line 1 column 125"},
      {"{\"orgs\": [{\"org_slug\": \"a\", \"org_slug\": \"b\"}]}",
       "parse orgs.json: duplicate field `org_slug` at line 1 column 38"},
      {"{\"orgs\": [], \"orgs\": []}", "parse orgs.json: duplicate field `orgs` at line 1 column 19"},
      {"{\"orgs\": [], \"active_org_slug\": \"\xff\"}", "read orgs.json: stream did not contain valid UTF-8"},
      {"{\"orgs\": [], \"x\": 1e400}", "parse orgs.json: number out of range at line 1 column 23"},
      {"{\"orgs\": [], \"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
       "parse orgs.json: recursion limit exceeded at line 1 column 146"},
  };
  // Every damaged text is tried with all six store commands, since the ones that write must fail
  // on reading just like the ones that only list.
  for (const auto& c : cases) {
    store(c.text);
    for (const auto& [name, args] : std::initializer_list<std::pair<const char*, std::string>>{
             {"org_list", "{}"},
             {"org_get_active", "{}"},
             {"org_upsert", "{\"meta\":" + meta_json("acme") + "}"},
             {"org_remove", R"({"slug":"acme"})"},
             {"org_set_active", R"({"slug":"acme"})"},
             {"org_mark_requires_reauth", R"({"slug":"acme","value":true})"},
         }) {
      // The label is cut to 60 characters because the nested text is about 400000 long.
      EXPECT_EQ(call_orgs_command(name, args), "error: " + c.error) << name << " on " << c.text.substr(0, 60);
    }
    // Compared after all six commands have run, so a rewrite by one of them would show.
    EXPECT_EQ(read_text(file()), c.text);
  }
}

TEST_F(OrgsStore, DuplicateKeysOutsideRecordFieldsAreNoError) {
  // x is repeated inside a record and y beside the list. Known fields such as org_slug and orgs
  // may not be repeated, but unknown ones are skipped without keeping count.
  store(R"({"orgs":[{"org_slug":"a","org_name":"","role":"","full_name":"","scope":"","added_at":"",)"
        R"("x":1,"x":2}],"y":1,"y":2})");
  EXPECT_EQ(call_orgs_command("org_list"),
            R"([{"org_slug":"a","org_name":"","role":"","full_name":"","scope":"","added_at":"","requires_reauth":false}])");
}

TEST_F(OrgsStore, SaveFailuresAreReportedWithTheirStep) {
  // A plain file under the folder's name makes creating the folder fail, so the message must name
  // that step and not the write.
  write_text(home.config() / "tarvo-dev", "a file where the folder belongs");
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme") + "}").rfind("error: create config dir: ", 0),
            0u);
  fs::remove(home.config() / "tarvo-dev");

  fs::create_directories(file());  // a folder where the file belongs
  // Error 21 is EISDIR on Linux. A folder in place of the file is a read error and must not pass
  // for a missing file, which would read as an empty store.
  EXPECT_EQ(call_orgs_command("org_list"), "error: read orgs.json: Is a directory (os error 21)");
  fs::remove(file());

  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  // Both variables have to go: without XDG_CONFIG_HOME the usual place is .config under HOME.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(call_orgs_command("org_list"), "error: Cannot determine config directory");
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme") + "}"),
            "error: Cannot determine config directory");
}

// The file's path may come close to the system's limit: the write's own
// temporary name must not push it over.
TEST_F(OrgsStore, AFileCloseToThePathLimitCanBeCreatedAndReplaced) {
  fs::path config = home.config();
  // The suffix is 20 characters long, so the config folder must come to 4070. Each lap adds a
  // slash and 200 letters, and the last name, at most 199 letters, fills the rest, which keeps
  // every name under the usual limit of 255. Linux allows 4096 bytes for a path with its closing
  // null, so 4090 leaves room for only 5 more characters: a temporary file named by a longer
  // suffix on the full path would not fit.
  const size_t wanted = 4090 - std::string("/tarvo-dev/orgs.json").size();
  while (config.string().size() + 201 <= wanted) config /= std::string(200, 'c');
  config /= std::string(wanted - config.string().size() - 1, 'c');
  fs::create_directories(config);
  ScopedEnv long_config("XDG_CONFIG_HOME", config.string());
  // Guards the arithmetic above: with a shorter path the test would pass without coming near the
  // limit.
  ASSERT_EQ((config / "tarvo-dev" / "orgs.json").string().size(), 4090u);
  // The first upsert creates the file and the second replaces it, so both ways of writing meet the
  // long path.
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme") + "}"), "[" + stored_meta("acme") + "]");
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("beta") + "}").rfind("[", 0), 0u);
  EXPECT_EQ(call_orgs_command("org_get_active"), "\"acme\"");
}

TEST_F(OrgsStore, ArgumentsAreCheckedBeforeTheStoreIsRead) {
  store("");  // damaged: any body that ran would answer the parse error
  // Each row breaks one argument. Errors inside meta use the same wording as those for orgs.json
  // but carry no line and column, and a null requires_reauth is refused although leaving the key
  // out is fine.
  const struct {
    const char* command;
    std::string args;
    const char* error;
  } cases[] = {
      {"org_set_active", R"({"slug":5})", "invalid args `slug` for command `org_set_active`: invalid type: integer `5`, expected a string"},
      {"org_remove", "{}", "invalid args `slug` for command `org_remove`: command org_remove missing required key slug"},
      {"org_mark_requires_reauth", R"({"slug":"a","value":"true"})",
       "invalid args `value` for command `org_mark_requires_reauth`: invalid type: string \"true\", expected a boolean"},
      {"org_mark_requires_reauth", R"({"value":true})",
       "invalid args `slug` for command `org_mark_requires_reauth`: command org_mark_requires_reauth missing required key slug"},
      {"org_upsert", R"({"meta":{"org_slug":"a","org_name":"","full_name":"","scope":"","added_at":""}})",
       "invalid args `meta` for command `org_upsert`: missing field `role`"},
      {"org_upsert", R"({"meta":{"org_slug":"a","org_name":"","role":"","full_name":"","scope":"","added_at":"","requires_reauth":null}})",
       "invalid args `meta` for command `org_upsert`: invalid type: null, expected a boolean"},
      {"org_upsert", R"({"meta":"acme"})", "invalid args `meta` for command `org_upsert`: invalid type: string \"acme\", expected struct OrgMeta"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_orgs_command(c.command, c.args), std::string("error: ") + c.error) << c.command;
  // org_upsert and the others must not have repaired or replaced the empty file on their way to
  // the error.
  EXPECT_EQ(read_text(file()), "");
}

TEST_F(OrgsStore, ExtraArgumentKeysAreIgnored) {
  EXPECT_EQ(call_orgs_command("org_list", R"({"slug":"x","anything":[1]})"), "[]");
  // The slug beside meta has no say: the record is stored under the org_slug inside meta.
  EXPECT_EQ(call_orgs_command("org_upsert", R"({"meta":)" + meta_json("acme") + R"(,"slug":"other"})"),
            "[" + stored_meta("acme") + "]");
}

// org_remove also deletes the token, so these run in the private keyring.
class OrgsStoreWithTokens : public OrgsStore {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_KEYRING(); }
};

TEST_F(OrgsStoreWithTokens, RemovingTheActiveOrgActivatesTheFirstRemainingOne) {
  store_three();
  // store_three leaves alpha active, so beta is made active first. Removing it then has to pick a
  // successor, the first record left.
  ASSERT_EQ(call_orgs_command("org_set_active", R"({"slug":"beta"})"), "null");
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"beta"})"), "[" + stored_meta("alpha") + "," + stored_meta("gamma") + "]");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("alpha")");

  // Removing an org that is not active leaves the active slug alone.
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"gamma"})"), "[" + stored_meta("alpha") + "]");
  EXPECT_EQ(call_orgs_command("org_get_active"), R"("alpha")");

  // With the last org gone there is no successor, and the active slug goes back to null.
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"alpha"})"), "[]");
  EXPECT_EQ(call_orgs_command("org_get_active"), "null");
  // The file stays in place with an empty list; it is not deleted.
  EXPECT_EQ(read_text(file()), "{\n  \"orgs\": [],\n  \"active_org_slug\": null\n}");
}

TEST_F(OrgsStoreWithTokens, RemoveDropsEveryEntryOfTheSlugAndItsToken) {
  // The two acme records stand on either side of beta, so a removal that stopped at the first
  // match would leave one behind. beta is active and must stay listed.
  store("{\"orgs\":[" + stored_meta("acme", "1") + "," + stored_meta("beta") + "," + stored_meta("acme", "2") +
        "],\"active_org_slug\":\"beta\",\"extra\":true}");
  ASSERT_EQ(call_orgs_command("org_save_token", R"({"slug":"acme","token":"t-acme"})"), "null");
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"acme"})"), "[" + stored_meta("beta") + "]");
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"acme"})"),
            "error: keyring read failed: No matching entry found in secure storage");
}

TEST_F(OrgsStoreWithTokens, RemovingAnUnlistedSlugRewritesTheFileAndStillDeletesItsToken) {
  // stray is not in the list but gets a token, as after a record was lost. The key extra tells
  // whether the file is written again although no record changes.
  store("{\"orgs\":[" + stored_meta("acme") + "],\"active_org_slug\":\"acme\",\"extra\":true}");
  ASSERT_EQ(call_orgs_command("org_save_token", R"({"slug":"stray","token":"t"})"), "null");
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"stray"})"), "[" + stored_meta("acme") + "]");
  EXPECT_EQ(read_text(file()).find("extra"), std::string::npos);
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"stray"})"),
            "error: keyring read failed: No matching entry found in secure storage");
  // No token to delete changes nothing in the answer.
  EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"stray"})"), "[" + stored_meta("acme") + "]");
}

// CTest runs these tests side by side in one keyring session: each test keeps
// its tokens under slugs of its own.
TEST_F(OrgsStoreWithTokens, AFailedSaveLeavesTheTokenAlone) {
  ASSERT_EQ(call_orgs_command("org_save_token", R"({"slug":"kept","token":"keep-me"})"), "null");
  {
    // No orgs.json there (the empty store), and no folder can be made there, even by root.
    ScopedEnv unwritable("XDG_CONFIG_HOME", "/proc/self");
    // org_remove saves the store first and deletes the token only after that succeeded. The other
    // order would lose the token while the org could still be listed.
    EXPECT_EQ(call_orgs_command("org_remove", R"({"slug":"kept"})").rfind("error: create config dir: ", 0), 0u);
  }
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"kept"})"), R"("keep-me")");
  // The keyring entry is not part of the temp home, so the test has to remove it itself.
  ASSERT_EQ(call_orgs_command("org_delete_token", R"({"slug":"kept"})"), "null");
}

}  // namespace
}  // namespace tarvo

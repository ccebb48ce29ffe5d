/*
 * Checks how the sync records of organisations are read from and written to one JSON file in a
 * temporary config folder. Tests either plant raw text with store() and read it through answer()
 * or get_sync_state(), or save through the API and compare the bytes on disk. Reading does not
 * report damage: a file that is missing or broken anywhere yields empty records, while saving
 * returns a status. The updating calls read the current file, change it and write it back, so
 * records of other organisations and overlapping writers must come through unharmed.
 */
#include "orgs/sync_state.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sha256.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_text;

class SyncState : public ::testing::Test {
 protected:
  TempHome home;
  // The path is spelled out here and not asked of the code under test, so a changed location shows
  // up as failing tests.
  fs::path file() const { return home.config() / "tarvo-dev" / "sync-state.json"; }
  // Writes the text directly, past the saving code, which makes it possible to plant damage or to
  // act as another program changing the file.
  void store(const std::string& text) {
    fs::create_directories(file().parent_path());
    write_text(file(), text);
  }
  // Turns the record into one compact line, so a single comparison covers the three fields, their
  // nulls and the order of the hashes.
  static std::string answer(std::string_view slug) { return to_compact_json(org_sync_state_json(get_sync_state(slug))); }
};

// The answer for an unknown slug, a missing file and a damaged one alike; callers cannot tell
// these cases apart from the record.
const char* kEmptyRecord = R"({"local_tag":null,"last_sync_at":null,"file_hashes":{}})";

TEST_F(SyncState, WithoutAFileEverySlugHasTheEmptyRecordAndNothingIsCreated) {
  EXPECT_EQ(answer("acme"), kEmptyRecord);
  EXPECT_EQ(answer(""), kEmptyRecord);
  // Looking at the parent folder also rules out a lock file created by mere reading.
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(SyncState, DamagedFilesReadAsEmptyAndStayUntouched) {
  // The brackets balance, so only the depth is wrong; a parser that recursed without a limit could
  // run out of stack. The value sits under a key that names no field, so skipped values need the
  // limit too.
  const std::string too_deep = "{\"orgs\": {}, \"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // The list mixes broken JSON with valid JSON of the wrong shape. A null is damage for "orgs" and
  // "file_hashes", though it is an ordinary value for "local_tag".
  const std::string damaged[] = {
      "",
      "{\"orgs\": {\"acme\": {\"local_tag\": \"v1\"",            // cut short
      "{\"orgs\": 5}",
      "{\"orgs\": null}",
      "[]",
      "{\"orgs\": {\"acme\": {\"local_tag\": 5}}}",
      "{\"orgs\": {\"acme\": {\"file_hashes\": {\"a.md\": 1}}}}",
      "{\"orgs\": {\"acme\": {\"file_hashes\": null}}}",
      "{\"orgs\": {\"acme\": []}}",
      "{\"orgs\": {\"acme\": {\"local_tag\": \"v1\", \"local_tag\": \"v2\"}}}",  // field twice
      "{\"orgs\": {}, \"orgs\": {}}",
      "{\"orgs\": {}} trailing",
      "{\"orgs\": {\"acme\": {\"local_tag\": \"v\xff\"}}}",  // not UTF-8
      too_deep,
  };
  for (const auto& text : damaged) {
    store(text);
    EXPECT_EQ(answer("acme"), kEmptyRecord) << text.substr(0, 60);
    EXPECT_TRUE(load_sync_state().orgs.empty()) << text.substr(0, 60);
    // Reading does not repair or rewrite the file, so the user's damaged text is still there to be
    // looked at.
    EXPECT_EQ(read_text(file()), text);
  }
}

TEST_F(SyncState, ReadsWhatAFileHoldsWithDefaultsForMissingFields) {
  // Missing and null fields give the same answer, and hashes come back in path order: "b.md"
  // before "a.md" in the file is answered as "a.md" before "b.md".
  const struct {
    const char* text;
    const char* slug;
    const char* answer;
  } cases[] = {
      {"{}", "acme", kEmptyRecord},
      {R"({"orgs":{"acme":{}}})", "acme", kEmptyRecord},
      {R"({"orgs":{"acme":{"local_tag":"v2","last_sync_at":"epoch:5"}}})", "acme",
       R"({"local_tag":"v2","last_sync_at":"epoch:5","file_hashes":{}})"},
      {R"({"orgs":{"acme":{"file_hashes":{"b.md":"2","a.md":"1"},"local_tag":null}}})", "acme",
       R"({"local_tag":null,"last_sync_at":null,"file_hashes":{"a.md":"1","b.md":"2"}})"},
      // keys that name no field are skipped
      {R"({"version":3,"orgs":{"acme":{"local_tag":"v1","extra":[1,2]}}})", "acme",
       R"({"local_tag":"v1","last_sync_at":null,"file_hashes":{}})"},
      // a map key given twice keeps its later value
      {R"({"orgs":{"acme":{"local_tag":"old"},"acme":{"local_tag":"new"}}})", "acme",
       R"({"local_tag":"new","last_sync_at":null,"file_hashes":{}})"},
      {R"({"orgs":{"acme":{"file_hashes":{"a.md":"1","a.md":"2"}}}})", "acme",
       R"({"local_tag":null,"last_sync_at":null,"file_hashes":{"a.md":"2"}})"},
      // slugs match byte for byte
      {R"({"orgs":{"acme":{"local_tag":"v1"}}})", "ACME", kEmptyRecord},
      {R"({"orgs":{"acme":{"local_tag":"v1"}}})", "acme ", kEmptyRecord},
  };
  for (const auto& c : cases) {
    store(c.text);
    EXPECT_EQ(answer(c.slug), c.answer) << c.text;
  }
}

TEST_F(SyncState, SavesPrettyWithFieldsInOrder) {
  SyncStateFile state;
  state.orgs["acme"].local_tag = "v3";
  state.orgs["acme"].last_sync_at = "epoch:1700000000";
  state.orgs["acme"].file_hashes["skills/a/SKILL.md"] = "aa";
  // A record without content is still written, with explicit nulls and an empty object, and is not
  // dropped.
  state.orgs["beta"] = {};
  ASSERT_TRUE(save_sync_state(state).ok());
  // The comparison is byte for byte: two spaces per level, fixed field order and no line break at
  // the end.
  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"orgs\": {\n"
            "    \"acme\": {\n"
            "      \"local_tag\": \"v3\",\n"
            "      \"last_sync_at\": \"epoch:1700000000\",\n"
            "      \"file_hashes\": {\n"
            "        \"skills/a/SKILL.md\": \"aa\"\n"
            "      }\n"
            "    },\n"
            "    \"beta\": {\n"
            "      \"local_tag\": null,\n"
            "      \"last_sync_at\": null,\n"
            "      \"file_hashes\": {}\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(answer("acme"), R"({"local_tag":"v3","last_sync_at":"epoch:1700000000","file_hashes":{"skills/a/SKILL.md":"aa"}})");

  // Saving replaces the whole file and does not merge, so acme and beta are gone afterwards.
  ASSERT_TRUE(save_sync_state({}).ok());
  EXPECT_EQ(read_text(file()), "{\n  \"orgs\": {}\n}");
}

TEST_F(SyncState, SaveReportsWhereItFails) {
  write_text(home.config() / "tarvo-dev", "a file where the folder belongs");
  auto blocked = save_sync_state({});
  ASSERT_FALSE(blocked.ok());
  // Position 0 makes this a prefix test; the rest of the message is left open.
  EXPECT_EQ(blocked.error().rfind("create state dir: ", 0), 0u) << blocked.error();

  // The blocking file has to go first, or the folders on the next line could not be created.
  fs::remove(home.config() / "tarvo-dev");
  fs::create_directories(file());  // a folder where the file belongs
  auto unwritable = save_sync_state({});
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Is a directory (os error 21)");

  // Both variables are cleared because the config folder can be derived from either one. Saving
  // then fails, but reading still answers with the empty record.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto nowhere = save_sync_state({});
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "Cannot determine config directory");
  EXPECT_EQ(answer("acme"), kEmptyRecord);
}

TEST_F(SyncState, SaveReplacesADamagedFileAndLeavesNoTemporaryFiles) {
  store("{ damaged");
  // The damaged text reads as an empty state, so the callback starts from nothing and its result
  // becomes the whole new file.
  ASSERT_TRUE(update_sync_state([](SyncStateFile& state) { state.orgs["acme"].local_tag = "v1"; }).ok());
  EXPECT_EQ(answer("acme"), R"({"local_tag":"v1","last_sync_at":null,"file_hashes":{}})");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(file().parent_path())) {
    // The lock file that other processes writing the store also take stays.
    if (entry.path().filename() != file().filename().string() + ".lock") ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// Each thread updates its own slug 15 times in the shared file. If reading, changing and saving
// were not one locked step, two threads could start from the same state and the later save would
// drop the other's record.
TEST_F(SyncState, OverlappingUpdatesKeepEveryRecord) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads are already running.
    writers.emplace_back([w] {
      for (int round = 0; round < kRounds; ++round) {
        auto saved = update_sync_state([&](SyncStateFile& state) {
          auto& org = state.orgs["org-" + std::to_string(w)];
          org.local_tag = "v" + std::to_string(round);
          org.file_hashes["file-" + std::to_string(round)] = "h";
        });
        // A failed ASSERT returns only from this lambda, so it ends the rounds of one thread and
        // the others go on.
        ASSERT_TRUE(saved.ok()) << saved.error();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const SyncStateFile state = load_sync_state();
  ASSERT_EQ(state.orgs.size(), static_cast<size_t>(kWriters));
  for (const auto& [slug, org] : state.orgs) {
    // The tag is overwritten in each round and ends as v14, while the hashes add up to 15. A lost
    // round would show in the second number even if the tag were right.
    EXPECT_EQ(org.local_tag, "v" + std::to_string(kRounds - 1)) << slug;
    EXPECT_EQ(org.file_hashes.size(), static_cast<size_t>(kRounds)) << slug;
  }
}

TEST_F(SyncState, ReplacingOneRecordKeepsTheOthersAsTheyWere) {
  // zeta stands first, has its paths out of order and holds "AB" and an empty hash. Such values
  // are no SHA-256 digests, yet they must survive when another record is replaced.
  store(R"({"orgs":{"zeta":{"local_tag":"z","file_hashes":{"b.md":"AB","a.md":""}},)"
        R"("acme":{"local_tag":"old","file_hashes":{"gone.md":"1"}},"beta":{"last_sync_at":"epoch:2"}}})");
  OrgSyncState record;
  record.local_tag = "v2";
  record.file_hashes.set("new.md", sha256_hex("new"));
  // The record is replaced and not merged, so gone.md disappears with the old one.
  ASSERT_TRUE(replace_org_sync_state("acme", record).ok());
  EXPECT_EQ(answer("acme"), R"({"local_tag":"v2","last_sync_at":null,"file_hashes":{"new.md":")" + sha256_hex("new") +
                                "\"}}");
  EXPECT_EQ(answer("zeta"), R"({"local_tag":"z","last_sync_at":null,"file_hashes":{"a.md":"","b.md":"AB"}})");
  EXPECT_EQ(answer("beta"), R"({"local_tag":null,"last_sync_at":"epoch:2","file_hashes":{}})");
  const std::string text = read_text(file());
  EXPECT_LT(text.find("\"acme\""), text.find("\"beta\"")) << text;
  EXPECT_LT(text.find("\"beta\""), text.find("\"zeta\"")) << text;

  // A new slug goes where its bytes put it; a damaged file leaves this record alone.
  ASSERT_TRUE(replace_org_sync_state("b", record).ok());
  // The four are acme, b, beta and zeta.
  EXPECT_EQ(load_sync_state().orgs.size(), 4u);
  store("{\"orgs\": {\"zeta\": {\"file_hashes\": {\"a.md\": 1}}}}");
  ASSERT_TRUE(replace_org_sync_state("acme", record).ok());
  const SyncStateFile state = load_sync_state();
  // The damaged file counted as empty, so zeta is not carried over and acme is the only record.
  ASSERT_EQ(state.orgs.size(), 1u);
  EXPECT_TRUE(state.orgs.at("acme").file_hashes == record.file_hashes);
}

TEST_F(SyncState, ARecordReadWithoutItsFilesStillChecksThem) {
  store(R"({"orgs":{"acme":{"local_tag":"v1","last_sync_at":"epoch:3","file_hashes":{"a.md":"1"}}}})");
  // The file list is left out of the result, which spares callers that need only the tag and the
  // time from holding it.
  const OrgSyncState head = get_sync_state("acme", RecordFiles::passed_over);
  EXPECT_EQ(head.local_tag, "v1");
  EXPECT_EQ(head.last_sync_at, "epoch:3");
  EXPECT_TRUE(head.file_hashes.empty());
  store(R"({"orgs":{"acme":{"local_tag":"v1","file_hashes":{"a.md":1}}}})");
  // The number in place of a hash makes the file damaged, and passing over the files must not hide
  // that: the tag is withheld too.
  EXPECT_FALSE(get_sync_state("acme", RecordFiles::passed_over).local_tag.has_value());
}

// This process remembers the records it last read or wrote, but only while
// the file is still that one.
TEST_F(SyncState, WhatThisProcessSavedIsReadAgainOnceTheFileChanges) {
  OrgSyncState record;
  record.local_tag = "v1";
  record.file_hashes.set("a.md", sha256_hex("a"));
  ASSERT_TRUE(replace_org_sync_state("acme", record).ok());
  EXPECT_EQ(get_sync_state("acme", RecordFiles::passed_over).local_tag, "v1");

  // Replaced by another hand, with another organisation in it.
  store(R"({"orgs":{"acme":{"local_tag":"v2"},"beta":{"local_tag":"b","file_hashes":{"b.md":"1"}}}})");
  EXPECT_EQ(get_sync_state("acme", RecordFiles::passed_over).local_tag, "v2");
  // Updating from the remembered records would write acme alone and lose beta, so the changed file
  // has to be read again first.
  ASSERT_TRUE(replace_org_sync_state("acme", record).ok());
  EXPECT_EQ(answer("beta"), R"({"local_tag":"b","last_sync_at":null,"file_hashes":{"b.md":"1"}})");

  // Rewritten in place to the same size: the same file, other content.
  std::string text = read_text(file());
  const size_t tag = text.find("\"v1\"");
  ASSERT_NE(tag, std::string::npos) << text;
  // Four characters replace four, quotes included, so the length of the file does not change.
  text.replace(tag, 4, "\"v3\"");
  {
    // Opening for both reading and writing neither truncates nor replaces the file, so its
    // identity and size stay the same. A check of those two alone would miss the new tag.
    std::fstream same(file(), std::ios::in | std::ios::out | std::ios::binary);
    same.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  EXPECT_EQ(get_sync_state("acme", RecordFiles::passed_over).local_tag, "v3");

  fs::remove(file());
  EXPECT_FALSE(get_sync_state("acme", RecordFiles::passed_over).local_tag.has_value());
}

TEST_F(SyncState, ADamagedRecordOfAnotherOrganisationEmptiesTheWholeFile) {
  // acme comes first and is sound, but the reader must not answer before it has checked the rest
  // of the file.
  store(R"({"orgs":{"acme":{"local_tag":"v1"},"zeta":{"file_hashes":{"a.md":["1"]}}}})");
  EXPECT_EQ(answer("acme"), kEmptyRecord);
  store(R"({"orgs":{"acme":{"local_tag":"v1"},"zeta":{"local_tag":"a","local_tag":"b"}}})");
  EXPECT_EQ(answer("acme"), kEmptyRecord);
}

// Far more text than one piece of the reader or the writer holds.
TEST_F(SyncState, ALargeStateGoesThroughInPieces) {
  SyncStateFile state;
  OrgSyncState& acme = state.orgs["acme"];
  acme.local_tag = "v1";
  // The numbers all have five digits, so byte order of the paths equals the order of the numbers.
  for (int i = 10000; i < 30000; ++i) {
    acme.file_hashes.set("skills/s-" + std::to_string(i) + "/SKILL.md", sha256_hex(std::to_string(i)));
  }
  // The quotes in the path have to be escaped and read back, and a hash that is no digest must be
  // kept as it stands.
  acme.file_hashes.set("odd \"name\".md", "not a digest");
  state.orgs["beta"].file_hashes.set("x.md", "1");
  ASSERT_TRUE(save_sync_state(state).ok());
  const std::string text = read_text(file());
  // The digests alone take 20000 times 64 characters, or 1280000, which is already above the
  // 1048576 tested here.
  EXPECT_GT(text.size(), 1u << 20);
  auto parsed = parse_sync_state(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_TRUE(parsed->orgs.at("acme").file_hashes == acme.file_hashes);

  const OrgSyncState read = get_sync_state("acme");
  EXPECT_EQ(read.local_tag, "v1");
  EXPECT_TRUE(read.file_hashes == acme.file_hashes);
  EXPECT_EQ(read.file_hashes.at("skills/s-12345/SKILL.md"), sha256_hex("12345"));
  // The 20000 numbered paths plus the odd one.
  EXPECT_EQ(read.file_hashes.size(), 20001u);
  EXPECT_EQ(read.file_hashes.at("odd \"name\".md"), "not a digest");

  // Written in any order, with a path given twice: in byte order, the later value kept.
  std::string shuffled = "{\"orgs\": {\"acme\": {\"file_hashes\": {";
  // Counting down puts each path before the ones already read, the opposite of the stored order.
  // The loop also includes 10000, so the line after it repeats that path and the total stays at
  // 20000.
  for (int i = 29999; i >= 10000; --i) {
    shuffled += "\"skills/s-" + std::to_string(i) + "/SKILL.md\": \"" + std::to_string(i) + "\",";
  }
  shuffled += "\"skills/s-10000/SKILL.md\": \"later\"}}}}";
  store(shuffled);
  const FileHashes unordered = get_sync_state("acme").file_hashes;
  ASSERT_EQ(unordered.size(), 20000u);
  EXPECT_EQ(unordered.begin()->path(), "skills/s-10000/SKILL.md");
  EXPECT_EQ(unordered.begin()->hash(), "later");
  EXPECT_EQ((unordered.end() - 1)->path(), "skills/s-29999/SKILL.md");

  // Cut short, the same text is damaged as a whole.
  store(text.substr(0, text.size() - 100));
  EXPECT_EQ(answer("beta"), kEmptyRecord);
}

}  // namespace
}  // namespace tarvo

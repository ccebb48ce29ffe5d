/*
 * Checks the commands that save, read and delete an organisation's token in the system keyring.
 * Most tests go through call_orgs_command, which takes JSON arguments and gives back the JSON
 * result or a text starting with "error: ". Tokens outlive a single call, so each test deletes
 * what it saved.
 */
#include "orgs/org_tokens.h"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "orgs_test_support.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::call_orgs_command;
using testing::TempHome;
using testing::write_text;

// Reads an entry with the separate secret-tool program, so the names and bytes in the keyring are
// checked without going through the code under test. A missing entry gives an empty string, as
// error output is dropped. Both values are put between single quotes in a shell command and must
// not contain one.
std::string secret_tool_lookup(const std::string& service, const std::string& user) {
  const std::string command = "secret-tool lookup service '" + service + "' username '" + user + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class OrgTokens : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_KEYRING(); }
  TempHome home;
};

const char* kMissing = "error: keyring read failed: No matching entry found in secure storage";

TEST_F(OrgTokens, SaveReadReplaceAndDelete) {
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-acme"})"), kMissing);
  EXPECT_EQ(call_orgs_command("org_save_token", R"({"slug":"tok-acme","token":"vnt_first"})"), "null");
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-acme"})"), R"("vnt_first")");
  EXPECT_EQ(call_orgs_command("org_save_token", R"({"slug":"tok-acme","token":"vnt_second"})"), "null");
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-acme"})"), R"("vnt_second")");

  EXPECT_EQ(call_orgs_command("org_delete_token", R"({"slug":"tok-acme"})"), "null");
  // Deleting a token that is already gone counts as success.
  EXPECT_EQ(call_orgs_command("org_delete_token", R"({"slug":"tok-acme"})"), "null");
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-acme"})"), kMissing);
}

TEST_F(OrgTokens, EntriesAreNamedByServiceAndTokenUser) {
  ASSERT_EQ(call_orgs_command("org_save_token", R"({"slug":"tok-Named","token":"abc \u00e9"})"), "null");
  EXPECT_EQ(secret_tool_lookup("tarvo-dev", "token::tok-Named"), "abc \xc3\xa9");
  // Slugs are matched byte for byte.
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-named"})"), kMissing);
  ASSERT_EQ(call_orgs_command("org_delete_token", R"({"slug":"tok-Named"})"), "null");
  EXPECT_EQ(secret_tool_lookup("tarvo-dev", "token::tok-Named"), "");
}

TEST_F(OrgTokens, TokensLiveApartFromTheOrgsStore) {
  // No orgs.json entry for the slug, and a damaged orgs.json besides.
  std::filesystem::create_directories(home.config() / "tarvo-dev");
  write_text(home.config() / "tarvo-dev" / "orgs.json", "{ damaged");
  EXPECT_EQ(call_orgs_command("org_save_token", R"({"slug":"tok-lonely","token":"t"})"), "null");
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-lonely"})"), R"("t")");
  EXPECT_EQ(call_orgs_command("org_delete_token", R"({"slug":"tok-lonely"})"), "null");
  // The same file does stop a store command, which shows that the token commands above got by
  // without parsing it.
  EXPECT_EQ(call_orgs_command("org_list").rfind("error: parse orgs.json: ", 0), 0u);
}

TEST_F(OrgTokens, NamesTheStoreCannotHoldAreRefusedWhenOpening) {
  // The byte FF never occurs in UTF-8. The functions are called directly because valid JSON
  // arguments could not carry it.
  const std::string bad_slug = "tok-\xff";
  EXPECT_EQ(org_get_token(bad_slug).error().rfind("keyring init failed: ", 0), 0u);
  EXPECT_EQ(org_save_token(bad_slug, "t").error().rfind("keyring init failed: ", 0), 0u);
  EXPECT_EQ(org_delete_token(bad_slug).error().rfind("keyring init failed: ", 0), 0u);
}

TEST_F(OrgTokens, ArgumentsComeFirst) {
  EXPECT_EQ(call_orgs_command("org_save_token", R"({"token":"t"})"),
            "error: invalid args `slug` for command `org_save_token`: command org_save_token missing required key slug");
  EXPECT_EQ(call_orgs_command("org_save_token", R"({"slug":"tok-x","token":null})"),
            "error: invalid args `token` for command `org_save_token`: invalid type: null, expected a string");
  // The save with a null token was refused before anything was stored under tok-x.
  EXPECT_EQ(call_orgs_command("org_get_token", R"({"slug":"tok-x"})"), kMissing);
}

}  // namespace
}  // namespace tarvo

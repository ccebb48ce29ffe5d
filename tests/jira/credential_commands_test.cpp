// The secret commands against the test keyring (scripts/with-keyring).
#include <gtest/gtest.h>

#include "jira/credential_commands.h"
#include "jira_site.h"
#include "platform/credential_store.h"

namespace tarvo {
namespace {

// Saves, reads, replaces and deletes secrets through the command functions and compares exact
// values and error texts, so a working keyring must stand behind the tests. Entries that are
// really stored get a key from unique_id, and a direct CredentialEntry read confirms under which
// service they lie.
class JiraCredentialCommands : public testing::JiraSiteTest {};

TEST_F(JiraCredentialCommands, StoresReadsReplacesAndDeletesSecrets) {
  const std::string token_key = "jira-token-" + unique_id("acc");
  const std::string email_key = "jira-email-" + unique_id("acc");
  store_secret(token_key, "first");
  store_secret(email_key, "ana@example.com");
  EXPECT_EQ(*secure_get_credential(token_key), "first");

  // The value ends in a space and a line break and holds a non-ASCII letter, so trimming or a
  // change of encoding would show on reading.
  ASSERT_TRUE(secure_save_credential(token_key, "second ñ \n"));
  EXPECT_EQ(*secure_get_credential(token_key), "second ñ \n");
  EXPECT_EQ(*secure_get_credential(email_key), "ana@example.com");

  ASSERT_TRUE(secure_delete_credential(token_key));
  EXPECT_EQ(secure_get_credential(token_key).error(),
            "keyring read failed: No matching entry found in secure storage");
  EXPECT_EQ(*secure_get_credential(email_key), "ana@example.com");
  // Deleting what is not there is no failure.
  EXPECT_TRUE(secure_delete_credential(token_key));
}

TEST_F(JiraCredentialCommands, SecretsLiveUnderTheJiraService) {
  const std::string key = "jira-token-" + unique_id("svc");
  store_secret(key, "s3cret");
  auto entry = CredentialEntry::make("tarvo-dev-jira", key);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry->read(), "s3cret");
  auto other_service = CredentialEntry::make("tarvo-dev", key);
  ASSERT_TRUE(other_service);
  EXPECT_EQ(other_service->read().error_kind(), ErrorKind::not_found);
}

TEST_F(JiraCredentialCommands, KeysTheStoreCannotNameFailAtInit) {
  // The length is given because a plain literal would end at the NUL and leave just "a".
  const std::string key("a\0b", 3);
  EXPECT_EQ(secure_get_credential(key).error(), "keyring init: Credential user name is not valid text");
  EXPECT_EQ(secure_save_credential(key, "v").error(), "keyring init: Credential user name is not valid text");
  EXPECT_EQ(secure_delete_credential(key).error(), "keyring init: Credential user name is not valid text");
}

}  // namespace
}  // namespace tarvo

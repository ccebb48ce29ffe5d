// How a Jira request is signed in, seen from the requests the site receives.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "jira/issue_actions.h"
#include "jira/issue_queries.h"
#include "jira/request_steps.h"
#include "jira_site.h"

namespace tarvo {
namespace {

using testing::FakeResponse;

// Builds the expected header with OpenSSL's encoder, apart from the code under test.
std::string basic(const std::string& user, const std::string& password) {
  const std::string plain = user + ":" + password;
  // Base64 gives 4 characters for every 3 bytes begun, and EVP_EncodeBlock also writes a closing
  // NUL. For "a@x" and "t\nk" the plain text has 7 bytes, so 3 groups need 12 characters and the
  // buffer has 13.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // The returned length does not count the NUL, so this cuts it off.
  out.resize(static_cast<size_t>(n));
  return "Basic " + out;
}

class JiraRequestSteps : public testing::JiraSiteTest {
 public:
  void SetUp() override {
    // The prefix "/" matches the path of every GET, and the one body carries both lists, so a
    // single route serves the search, the detail and the transitions.
    server.route_prefix("GET", "/", [](const testing::RecordedRequest&) {
      return FakeResponse{200, R"({"issues":[],"transitions":[]})", {}};
    });
  }

  // The Authorization header each command family sends for this account.
  std::vector<std::string> headers_sent(const JiraAccountConfig& account) {
    store_accounts({account});
    // Forgets the requests of earlier rows, so the headers returned belong to this account alone.
    server.clear_requests();
    EXPECT_TRUE(fetch_jira_issues(std::nullopt));
    EXPECT_TRUE(fetch_jira_issue_detail("P-1"));
    EXPECT_TRUE(get_jira_transitions("P-1"));
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.header("authorization"));
    return out;
  }
};

TEST_F(JiraRequestSteps, SignsInWithBasicForApiTokenAndBearerOtherwise) {
  struct Case {
    const char* name;
    const char* auth_type;
    std::optional<std::string> email;
    std::optional<std::string> stored_email;
    std::string token;
    std::string header;
  };
  // Only the exact kind "api-token" gives Basic; an empty kind or "API-Token" gives Bearer. An
  // e-mail in the record counts even when it is empty, and the stored one is used only when the
  // record has none. The token goes out unchanged, so " to k" leaves two spaces after "Bearer".
  const Case cases[] = {
      {"e-mail in the record", "api-token", "ana@example.com", "stored@example.com", "tok",
       basic("ana@example.com", "tok")},
      {"empty e-mail in the record wins over the stored one", "api-token", "", "stored@example.com", "tok",
       basic("", "tok")},
      {"stored e-mail", "api-token", std::nullopt, "stored@example.com", "tok", basic("stored@example.com", "tok")},
      {"no e-mail at all", "api-token", std::nullopt, std::nullopt, "tok", basic("", "tok")},
      {"a token with a line break is encoded like any text", "api-token", "a@x", std::nullopt, "t\nk",
       basic("a@x", "t\nk")},
      {"token kept untrimmed", "pat", std::nullopt, std::nullopt, " to k", "Bearer  to k"},
      {"pat", "pat", "ignored@example.com", "stored@example.com", "tok", "Bearer tok"},
      {"empty kind", "", std::nullopt, std::nullopt, "tok", "Bearer tok"},
      {"kind in other letter case", "API-Token", "a@x", std::nullopt, "tok", "Bearer tok"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each row its own id (case0, case1 and so on). With a shared id, an e-mail
    // stored for one row would be found by a later row that expects none.
    JiraAccountConfig account{unique_id("case" + std::to_string(n++)), server.base_url(), c.auth_type, c.email,
                              std::nullopt, true};
    store_secret("jira-token-" + account.id, c.token);
    if (c.stored_email) store_secret("jira-email-" + account.id, *c.stored_email);
    const auto headers = headers_sent(account);
    // Three commands send one GET each. Without this check an empty list would pass the loop below
    // unnoticed.
    ASSERT_EQ(headers.size(), 3u) << c.name;
    for (const auto& header : headers) EXPECT_EQ(header, c.header) << c.name;
  }
}

TEST_F(JiraRequestSteps, BaseAddressLosesOnlyItsTrailingSlashes) {
  struct Case {
    std::string url;
    std::string base;
  };
  // A space after the last slash means that slash is no longer trailing, so it stays. An address
  // made only of slashes becomes empty.
  const Case cases[] = {
      {"https://jira.example.org", "https://jira.example.org"},
      {"https://jira.example.org///", "https://jira.example.org"},
      {"https://jira.example.org/jira/", "https://jira.example.org/jira"},
      {"https://jira.example.org/ ", "https://jira.example.org/ "},
      {"///", ""},
  };
  for (const auto& c : cases) {
    // The account is neither stored nor used for a request; the function works from the record
    // alone.
    JiraAccountConfig account{"a", c.url, "pat", std::nullopt, std::nullopt, true};
    EXPECT_EQ(jira_base_url(account), c.base) << c.url;
  }
}

}  // namespace
}  // namespace tarvo

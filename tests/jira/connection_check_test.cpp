// The connection check against the fake Jira, and what it leaves in the accounts file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "jira/account_commands.h"
#include "jira/connection_check.h"
#include "jira_site.h"

namespace tarvo {
namespace {

using testing::FakeResponse;
using testing::JiraFlavour;
using testing::RecordedRequest;

// Puts an answer and a failed command into one string, so a test can compare either with a single
// text; the "error: " prefix tells them apart.
std::string text(const Result<JiraConnectionCheck>& check) {
  return check ? to_compact_json(json_write(*check)) : "error: " + check.error();
}

// Adds access to the accounts file to the shared Jira site fixture. The members are public because
// the lambdas in the table of unsuccessful requests reach the fixture from outside.
class JiraConnectionCheckTest : public testing::JiraSiteTest {
 public:
  std::filesystem::path file() const { return home.config() / "tarvo-dev" / "jira-accounts.json"; }
  // Reads the file afresh on each call and returns the first account with the id. If there is
  // none, the test is marked as failed but goes on with an empty account.
  JiraAccountConfig stored(const std::string& id) const {
    for (const auto& account : load_jira_accounts()) {
      if (account.id == id) return account;
    }
    ADD_FAILURE() << "no stored account " << id;
    return {};
  }
};

TEST_F(JiraConnectionCheckTest, CloudAndServerAccountsAskWhoTheUserIs) {
  struct Case {
    JiraFlavour flavour;
    std::string path;
  };
  // Cloud accounts are expected at version 3 of the API, server accounts at version 2.
  for (const auto& c : {Case{JiraFlavour::cloud, "/rest/api/3/myself"}, Case{JiraFlavour::server, "/rest/api/2/myself"}}) {
    site(c.flavour);
    auto account = c.flavour == JiraFlavour::cloud ? cloud_account() : server_account();
    account.connected = false;
    // The trailing slashes must not reach the request path, which is compared exactly below.
    account.jira_url += "//";
    // A second account stands before the checked one, so an update applied to the first record
    // instead of the matching one would be noticed.
    auto other = server_account("other");
    other.connected = false;
    store_accounts({other, account});

    EXPECT_EQ(text(verify_jira_connection(account.id)), R"({"ok":true,"display_name":"Ana García","error":null})");
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[0].body, "");

    const auto after = stored(account.id);
    // Success is stored: the account becomes connected and takes the name from the answer, while
    // its e-mail stays and the other account is not touched.
    EXPECT_TRUE(after.connected);
    EXPECT_EQ(after.display_name, "Ana García");
    EXPECT_EQ(after.email, account.email);
    EXPECT_FALSE(stored(other.id).connected);
    // The next round expects exactly one request, so this one's must be forgotten.
    server.clear_requests();
  }
}

TEST_F(JiraConnectionCheckTest, UnsuccessfulRequestsAreAnsweredAndChangeNothing) {
  struct Case {
    const char* name;
    // Sets up the server, the secret or the account for the case. The account is passed by
    // reference and stored afterwards, so changes to it reach the file.
    std::function<void(JiraConnectionCheckTest&, JiraAccountConfig&)> arrange;
    std::string error;  // whole text, or its start when it ends in "..."
  };
  // Builds an `arrange` step that answers every GET with one response. The response is captured by
  // value at both levels, because the route is called after the step has returned.
  auto answer = [](FakeResponse response) {
    return [response](JiraConnectionCheckTest& t, JiraAccountConfig&) {
      t.server.route_prefix("GET", "/", [response](const RecordedRequest&) { return response; });
    };
  };
  // A refusal by the site, a failed connection and a request that cannot even be built all end as
  // an answer with ok false, not as a failed command.
  const Case cases[] = {
      {"status 401", answer({401, "", {}}), "Credenciales inválidas (401 Unauthorized)"},
      {"status 403", answer({403, R"({"errorMessages":["no"]})", {}}), "Error HTTP 403"},
      {"status 500", answer({500, "", {}}), "Error HTTP 500"},
      {"status 302", answer({302, "", {{"Location", "https://id.example.org/login"}}}), "Error HTTP 302"},
      {"an answer cut off", answer({200, "", {}, 0, false, true}), "Sin conexión: error sending request for url (..."},
      {"a closed port", [](JiraConnectionCheckTest&, JiraAccountConfig& a) { a.jira_url = testing::closed_port_url(); },
       "Sin conexión: error sending request for url (..."},
      {"an address without a scheme", [](JiraConnectionCheckTest&, JiraAccountConfig& a) { a.jira_url = "jira.example.org"; },
       "Sin conexión: builder error for url (jira.example.org/rest/api/2/myself): ..."},
      {"a token that cannot stand in a header",
       [](JiraConnectionCheckTest& t, JiraAccountConfig& a) { t.store_secret("jira-token-" + a.id, "line\nbreak"); },
       "Sin conexión: builder error for url (..."},
      {"an address ending in a NUL",
       [](JiraConnectionCheckTest& t, JiraAccountConfig& a) {
         // The server would answer 200 here, so an address silently cut at the NUL would make the
         // check succeed and the case fail.
         t.server.route_prefix("GET", "/", [](const RecordedRequest&) { return FakeResponse{200, "{}", {}}; });
         a.jira_url += '\0';
       },
       "Sin conexión: builder error for url (..."},
  };
  for (const auto& c : cases) {
    // Routes from the case before would otherwise answer this one.
    server.clear_routes();
    auto account = server_account();
    // A stored name to lose: if a failed check cleared or replaced it, the file comparison at the
    // end would show it.
    account.display_name = "Before";
    c.arrange(*this, account);
    store_accounts({account});
    const std::string before = testing::read_text(file());

    auto check = verify_jira_connection(account.id);
    // The command itself must succeed; the failure is inside its answer.
    ASSERT_TRUE(check) << c.name << ": " << check.error();
    EXPECT_FALSE(check->ok) << c.name;
    EXPECT_FALSE(check->display_name) << c.name;
    const std::string error = check->error.value_or("");
    // The three dots are a mark of the table and not part of the text, so they are cut off before
    // the start is compared.
    if (c.error.ends_with("...")) {
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    // "break" is the second half of the token with the newline in it, so this makes sure that the
    // error text does not repeat the secret.
    EXPECT_EQ(error.find("break"), std::string::npos) << c.name;
    EXPECT_EQ(testing::read_text(file()), before) << c.name;
  }
}

// What goes wrong before a request can be sent is an error of the command, unlike the unsuccessful
// requests above. The last line checks that nothing reached the server.
TEST_F(JiraConnectionCheckTest, ProblemsBeforeSendingFailTheCommand) {
  auto account = server_account();
  store_accounts({account});
  EXPECT_EQ(text(verify_jira_connection("nobody")), "error: Account 'nobody' not found");
  // The first account with that id is checked whatever its `connected`.
  forget_secret("jira-token-" + account.id);
  EXPECT_EQ(text(verify_jira_connection(account.id)), "error: No token found in keystore");

  JiraAccountConfig bad = account;
  // The length is given because a plain C string would stop at the NUL and leave just "bad".
  bad.id = std::string("bad\0id", 6);
  store_accounts({bad});
  EXPECT_EQ(text(verify_jira_connection(bad.id)), "error: Credential user name is not valid text");

  // A missing file and a damaged one both load as an empty list, so the account is simply not
  // found.
  std::filesystem::remove(file());
  EXPECT_EQ(text(verify_jira_connection(account.id)), "error: Account '" + account.id + "' not found");
  testing::write_text(file(), "{not json");
  EXPECT_EQ(text(verify_jira_connection(account.id)), "error: Account '" + account.id + "' not found");
  EXPECT_TRUE(requests().empty());
}

// The missing e-mail does not stop the request: it is sent with Basic sign-in and the refusal
// comes from the site.
TEST_F(JiraConnectionCheckTest, ApiTokenAccountWithoutAnyEmailIsRefusedBySite) {
  site(JiraFlavour::cloud);
  auto account = cloud_account();
  account.email.reset();
  account.auth_type = "api-token";
  store_accounts({account});
  // The raw string needs the delimiter j because the text itself contains a parenthesis followed
  // by a quote, which would end a plain one.
  EXPECT_EQ(text(verify_jira_connection(account.id)),
            R"j({"ok":false,"display_name":null,"error":"Credenciales inválidas (401 Unauthorized)"})j");
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/rest/api/3/myself");
  EXPECT_EQ(seen[0].header("authorization").rfind("Basic ", 0), 0u);

  // A kind that only looks like api-token signs in with Bearer at the v2 path.
  account.auth_type = "API-TOKEN";
  store_accounts({account});
  server.clear_requests();
  (void)verify_jira_connection(account.id);
  // The auth type is compared with its case, so the capital letters select the other sign-in and
  // path.
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].path, "/rest/api/2/myself");
  EXPECT_EQ(requests()[0].header("authorization").rfind("Bearer ", 0), 0u);
}

TEST_F(JiraConnectionCheckTest, SuccessWithoutATextNameRemovesTheStoredName) {
  // 200000 characters of valid but very deeply nested JSON: the check must cope with it as with
  // any other body that gives no name.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A name that is not text, a body that is not JSON, a list instead of an object, and the deep
  // nesting. Each comes with status 200, which alone decides that the connection works.
  for (const std::string& body : {std::string(R"({"displayName":42})"), std::string("not json"),
                                  std::string(R"(["Ana"])"), deep}) {
    server.route("GET", "/rest/api/2/myself", FakeResponse{200, body, {}});
    auto account = server_account();
    account.connected = false;
    account.display_name = "Old name";
    store_accounts({account});
    // The body is cut to 20 characters in the failure message, since the deep one would flood the
    // output.
    EXPECT_EQ(text(verify_jira_connection(account.id)), R"({"ok":true,"display_name":null,"error":null})") << body.substr(0, 20);
    const auto after = stored(account.id);
    EXPECT_TRUE(after.connected) << body.substr(0, 20);
    // The old name is removed and not kept, so the file agrees with the null in the answer.
    EXPECT_FALSE(after.display_name) << body.substr(0, 20);
  }
}

// The handlers below change the accounts file while the check waits for its answer. A check that
// wrote back the list it had read before the request would undo those changes.
TEST_F(JiraConnectionCheckTest, TheListIsReadAgainAfterTheRequest) {
  site(JiraFlavour::server);
  auto checked = server_account("checked");
  checked.connected = false;
  auto removed = server_account("removed");
  removed.connected = false;
  store_accounts({checked, removed});

  // While the request is under way another command adds, and one deletes.
  const auto added = server_account("added");
  // These commands run inside the request and have to finish before it is answered, so the check
  // must not hold the store's lock while it waits.
  server.route("GET", "/rest/api/2/myself", [&](const RecordedRequest&) {
    EXPECT_TRUE(jira_save_account_config(added));
    EXPECT_TRUE(jira_delete_account(removed.id));
    return FakeResponse{200, R"({"displayName":"Ana"})", {}};
  });
  ASSERT_TRUE(verify_jira_connection(checked.id)->ok);
  auto accounts = load_jira_accounts();
  // Of "checked" and "removed" the first remains, now connected, and "added" follows it.
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].id, checked.id);
  EXPECT_TRUE(accounts[0].connected);
  EXPECT_EQ(accounts[1].id, added.id);

  // A check whose account was deleted meanwhile does not bring it back.
  server.route("GET", "/rest/api/2/myself", [&](const RecordedRequest&) {
    EXPECT_TRUE(jira_delete_account(checked.id));
    return FakeResponse{200, R"({"displayName":"Ana"})", {}};
  });
  // The answer is still ok, as the site did accept the account; there is just no record left to
  // update.
  ASSERT_TRUE(verify_jira_connection(checked.id)->ok);
  ASSERT_EQ(load_jira_accounts().size(), 1u);

  // Nor does a file that cannot be read at that moment get replaced.
  server.route("GET", "/rest/api/2/myself", [&](const RecordedRequest&) {
    testing::write_text(file(), "{\"accounts\": [ damaged");
    return FakeResponse{200, R"({"displayName":"Ana"})", {}};
  });
  // The result of the check is reported even though it could not be stored, and the damaged text
  // stays as it was.
  EXPECT_EQ(text(verify_jira_connection(added.id)), R"({"ok":true,"display_name":"Ana","error":null})");
  EXPECT_EQ(testing::read_text(file()), "{\"accounts\": [ damaged");
}

TEST_F(JiraConnectionCheckTest, ASilentSiteIsReportedAfterTheTimeLimit) {
  // The default limit is checked on a request that is built but not sent, so the test need not
  // wait ten seconds.
  EXPECT_EQ(jira_http_request("GET", "https://x").timeout, std::chrono::milliseconds(10000));
  auto account = server_account();
  store_accounts({account});
  server.route("GET", "/rest/api/2/myself", FakeResponse{200, "", {}, 0, true});
  const auto start = std::chrono::steady_clock::now();
  // The message names 10s although the limit here is 300 ms: its text is fixed and does not follow
  // the argument.
  EXPECT_EQ(text(verify_jira_connection(account.id, std::chrono::milliseconds(300))),
            R"j({"ok":false,"display_name":null,"error":"Timeout de conexión (10s)"})j");
  // Only the lower bound is checked, to show that the answer came from waiting; an upper one would
  // depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tarvo

// Transitions, comments and the closing of a cycle against the fake Jira.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "jira/issue_actions.h"
#include "jira_site.h"

namespace tarvo {
namespace {

using testing::FakeResponse;
using testing::JiraFlavour;
using testing::RecordedRequest;

// Sends transitions and comments to a fake Jira and checks three things: the outcome, the requests
// that went out and the state the site is left in. text() flattens an outcome for comparison: a
// value becomes compact JSON even when its ok is false, while an error gets the prefix "error: ".
// That keeps a refusal by the site, which is a value, apart from a call that got no answer. Tests
// set up the site or a route and store the accounts before the call, then read requests().
std::string text(const Result<OkResult>& result) {
  return result ? to_compact_json(json_write(*result)) : "error: " + result.error();
}

// The two readers look into the fake site's own issue and not at the client's answer, so they show
// whether a write took effect. Tests that use them call site() first.
class JiraIssueActions : public testing::JiraSiteTest {
 public:
  std::string status_of(const std::string& key) const { return jira->issue(key)["fields"]["status"]["name"]; }
  size_t comment_count(const std::string& key) const {
    return jira->issue(key)["fields"]["comment"]["comments"].size();
  }
};

TEST_F(JiraIssueActions, ReadsTheTransitionsAnIssueOffers) {
  for (auto flavour : {JiraFlavour::cloud, JiraFlavour::server}) {
    site(flavour);
    // Emptied in each round, because the checks below expect a single GET for the flavour at hand.
    server.clear_requests();
    store_accounts({flavour == JiraFlavour::cloud ? cloud_account() : server_account()});
    const std::string key = flavour == JiraFlavour::cloud ? "TAR-101" : "OPS-7";
    auto transitions = get_jira_transitions(key);
    ASSERT_TRUE(transitions) << transitions.error();
    EXPECT_EQ(to_compact_json(json_write(*transitions)),
              R"([{"id":"11","name":"Por hacer","to_status":"To Do"},{"id":"21","name":"En curso","to_status":"In Progress"},{"id":"31","name":"Hecho","to_status":"Done"}])");
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/rest/api/2/issue/" + key + "/transitions");
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[0].body, "");
  }
}

TEST_F(JiraIssueActions, TransitionAnswersOfEveryShape) {
  struct Case {
    FakeResponse answer;
    std::string result;
  };
  // Members of the wrong type turn into empty text and the entry stays: the numeric id 21 and the
  // numeric name 5 both give "". A missing list, an object in its place or an array at the top
  // gives no transitions at all. Only a failing status and a body that is not JSON are errors.
  const Case cases[] = {
      {{200, R"({"transitions":[{"id":21,"name":"En curso","to":{"name":5}}]})", {}},
       R"([{"id":"","name":"En curso","to_status":""}])"},
      {{200, R"({"expand":"transitions"})", {}}, "[]"},
      {{200, R"({"transitions":{"id":"1"}})", {}}, "[]"},
      {{200, R"([])", {}}, "[]"},
      {{404, R"({"errorMessages":["Issue does not exist"]})", {}}, "error: HTTP 404 Not Found"},
      {{200, "<html/>", {}}, "error: error decoding response body: ..."},
  };
  store_accounts({server_account()});
  for (const auto& c : cases) {
    server.route("GET", "/rest/api/2/issue/P-1/transitions", c.answer);
    auto transitions = get_jira_transitions("P-1");
    const std::string got = transitions ? to_compact_json(json_write(*transitions))
                                        : "error: " + transitions.error();
    // A wanted text ending in "..." is compared by its start, since the parser's detail follows.
    // rfind(prefix, 0) can match at position 0 only, so the 37 characters before the dots must
    // open the text.
    if (c.result.ends_with("...")) {
      EXPECT_EQ(got.rfind(c.result.substr(0, c.result.size() - 3), 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.result) << c.answer.body;
    }
  }
}

TEST_F(JiraIssueActions, TransitionAndCommentPostCompactJsonAndJudgeTheStatus) {
  site(JiraFlavour::server);
  store_accounts({server_account()});

  EXPECT_EQ(text(post_jira_transition("OPS-7", "31")), R"({"ok":true})");
  EXPECT_EQ(status_of("OPS-7"), "Done");
  // A transition the site does not offer still counts as an answered call: ok is false and the
  // status text is the error.
  EXPECT_EQ(text(post_jira_transition("OPS-7", "99")), R"({"ok":false,"error":"HTTP 400 Bad Request"})");
  EXPECT_EQ(text(post_jira_comment("OPS-7", "Listo: \"ñ\" \\ → \n fin")), R"({"ok":true})");
  EXPECT_EQ(comment_count("OPS-7"), 3u);
  EXPECT_EQ(text(post_jira_comment("OPS-404", "x")), R"({"ok":false,"error":"HTTP 404 Not Found"})");

  const auto seen = requests();
  // Two transitions and two comments, with no lookup request between them, so seen[2] is the
  // comment that was accepted.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/rest/api/2/issue/OPS-7/transitions");
  EXPECT_EQ(seen[0].body, R"({"transition":{"id":"31"}})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[2].path, "/rest/api/2/issue/OPS-7/comment");
  // Quotes, the backslash and the line break are escaped, while ñ and → travel as plain UTF-8.
  EXPECT_EQ(seen[2].body, "{\"body\":\"Listo: \\\"ñ\\\" \\\\ → \\n fin\"}");
  EXPECT_EQ(seen[2].header("content-type"), "application/json");
}

TEST_F(JiraIssueActions, CloseCycleTransitionsFirstAndStopsAtARefusal) {
  struct Case {
    const char* name;
    std::optional<std::string> transition_id;
    std::string comment;
    std::optional<FakeResponse> comment_answer;  // none: the site's own
    std::string result;
    std::vector<std::string> paths;  // the requests sent, in order
    std::string status_after;
  };
  const std::string transitions = "/rest/api/2/issue/TAR-102/transitions";
  const std::string comment = "/rest/api/2/issue/TAR-102/comment";
  // A refused transition ends the call, so "99" leaves one path and no comment. An empty id is not
  // the same as no id: it is sent and refused. Nothing is rolled back: with "21" and a 403 on the
  // comment, the issue stays "In Progress" though the result is a failure.
  const Case cases[] = {
      {"no transition", std::nullopt, "Ciclo cerrado", std::nullopt, R"({"ok":true})", {comment}, "To Do"},
      {"transition and comment", "31", "Ciclo cerrado", std::nullopt, R"({"ok":true})", {transitions, comment}, "Done"},
      {"refused transition", "99", "Ciclo cerrado", std::nullopt, R"({"ok":false,"error":"HTTP 400 Bad Request"})",
       {transitions}, "To Do"},
      {"empty transition id is still sent", "", "Ciclo cerrado", std::nullopt,
       R"({"ok":false,"error":"HTTP 400 Bad Request"})", {transitions}, "To Do"},
      {"refused comment after a transition", "21", "Ciclo cerrado", FakeResponse{403, "", {}},
       R"({"ok":false,"error":"HTTP 403 Forbidden"})", {transitions, comment}, "In Progress"},
      {"empty comment is still sent", std::nullopt, "", std::nullopt, R"({"ok":false,"error":"HTTP 400 Bad Request"})",
       {comment}, "To Do"},
  };
  for (const auto& c : cases) {
    // Set up anew in each round, because the cases build on an untouched issue: the second leaves
    // TAR-102 at "Done" and the third expects "To Do". The 403 route of the fifth case must not
    // reach the sixth either.
    site(JiraFlavour::cloud);
    store_accounts({cloud_account()});
    // Has to come after site(), so that this answer stands in front of the site's own.
    if (c.comment_answer) server.route("POST", comment, *c.comment_answer);
    EXPECT_EQ(text(close_jira_cycle("TAR-102", c.transition_id, c.comment)), c.result) << c.name;
    std::vector<std::string> paths;
    for (const auto& request : requests()) paths.push_back(request.path);
    EXPECT_EQ(paths, c.paths) << c.name;
    EXPECT_EQ(status_of("TAR-102"), c.status_after) << c.name;
    server.clear_requests();
  }
}

TEST_F(JiraIssueActions, FailuresBeforeAnAnswerAreErrors) {
  struct Case {
    const char* name;
    std::function<void(JiraIssueActions&)> arrange;
    std::string error;  // whole text, or its start when it ends in "..."
  };
  const Case cases[] = {
      {"no account", [](JiraIssueActions& t) { t.store_accounts({}); }, "No hay cuenta Jira conectada"},
      {"only an account that is not connected",
       [](JiraIssueActions& t) {
         auto account = t.server_account();
         account.connected = false;
         t.store_accounts({account});
       },
       "No hay cuenta Jira conectada"},
      {"no token",
       [](JiraIssueActions& t) {
         auto account = t.server_account();
         // Forgotten only after server_account() has run, as other tests rely on that helper alone
         // to have a token in place.
         t.forget_secret("jira-token-" + account.id);
         t.store_accounts({account});
       },
       "Token no encontrado"},
      {"a closed port",
       [](JiraIssueActions& t) {
         auto account = t.server_account();
         account.jira_url = testing::closed_port_url();
         t.store_accounts({account});
       },
       "error sending request for url (..."},
      {"a token that cannot stand in a header",
       [](JiraIssueActions& t) {
         auto account = t.server_account();
         // The second half of this token, "break", is the word searched for in the error texts
         // below.
         t.store_secret("jira-token-" + account.id, "line\nbreak");
         t.store_accounts({account});
       },
       "builder error for url (..."},
      {"an address ending in a NUL",
       [](JiraIssueActions& t) {
         auto account = t.server_account();
         account.jira_url += '\0';
         t.store_accounts({account});
       },
       "builder error for url (..."},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    c.arrange(*this);
    auto transitions = get_jira_transitions("P-1");
    // The same arrangement goes through all four calls. The transitions error is taken bare, while
    // the other three pass through text() and gain "error: ", which is why the wanted text is put
    // together per call.
    const std::vector<std::pair<const char*, std::string>> outcomes = {
        {"transitions", transitions ? "(answered)" : transitions.error()},
        {"transition", text(post_jira_transition("P-1", "31"))},
        {"comment", text(post_jira_comment("P-1", "c"))},
        {"close", text(close_jira_cycle("P-1", "31", "c"))},
    };
    for (const auto& [which, got] : outcomes) {
      const std::string want = std::string(which == std::string("transitions") ? "" : "error: ") + c.error;
      if (want.ends_with("...")) {
        EXPECT_EQ(got.rfind(want.substr(0, want.size() - 3), 0), 0u) << c.name << " / " << which << ": " << got;
      } else {
        EXPECT_EQ(got, want) << c.name << " / " << which;
      }
      // Bites in the case with the broken token: an error that quoted the header value would carry
      // this word.
      EXPECT_EQ(got.find("break"), std::string::npos) << "secret in " << got;
    }
    EXPECT_TRUE(requests().empty()) << c.name;
  }
}

TEST_F(JiraIssueActions, IssueKeyCannotRetargetTheRequest) {
  site(JiraFlavour::cloud);
  store_accounts({cloud_account()});
  // Unescaped, the dots would climb out of the issue path, "?" would start a query and "#" would
  // cut off "/comment". Escaped, the whole argument is one segment naming an issue the site does
  // not have, hence the 404.
  EXPECT_EQ(text(post_jira_comment("../../myself?x=1#", "hola")), R"({"ok":false,"error":"HTTP 404 Not Found"})");
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/rest/api/2/issue/%2E%2E%2F%2E%2E%2Fmyself%3Fx%3D1%23/comment");
  EXPECT_EQ(seen[0].query, "");
}

TEST_F(JiraIssueActions, ASilentSiteEndsTheWriteAfterTheTimeLimit) {
  store_accounts({server_account()});
  server.route("POST", "/rest/api/2/issue/P-1/comment", FakeResponse{200, "", {}, 0, true});
  const auto start = std::chrono::steady_clock::now();
  // The short limit is passed in to keep the test quick.
  auto result = post_jira_comment("P-1", "c", std::chrono::milliseconds(300));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("error sending request for url (", 0), 0u) << result.error();
  // Only a lower bound: it proves the call waited and did not fail at once, without depending on
  // how loaded the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tarvo

// The issue list and the issue detail against the fake Jira site.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "jira/issue_queries.h"
#include "jira_site.h"

namespace tarvo {
namespace {

using testing::FakeResponse;
using testing::JiraFlavour;
using testing::kFakeJiraCloudToken;
using testing::kFakeJiraServerToken;

// Fetches the issue list and the issue detail over real requests and checks what is sent, how the
// answer is mapped and how each failure is worded. A test stores its accounts, puts a site or a
// hand-made route on the server, calls the fetch and then reads requests() to see the path, query
// and headers that arrived. The list comes back as JSON text with a fetch time in it, which
// page_text() cuts off before comparing, while the detail comes back as a record.
constexpr const char* kListQuery =
    "jql=assignee+%3D+currentUser()+AND+statusCategory+!%3D+Done+ORDER+BY+priority+DESC%2C+updated+DESC"
    "&maxResults=50&fields=summary,status,priority,issuetype,project,assignee,updated,description,labels,"
    "customfield_10020";
// Both queries are compared as raw text, so the order of fields and the encoding count. Inside jql
// a space is "+", "=" is "%3D" and a comma is "%2C", while the commas between field names stay
// bare. The detail asks for the list's fields plus reporter, comment and customfield_10014.
constexpr const char* kDetailQuery =
    "fields=summary,status,priority,issuetype,project,assignee,reporter,updated,description,labels,comment,"
    "customfield_10014,customfield_10020";

// The page's text without its fetch time, its last member.
std::string page_text(const std::string& page) {
  // Cuts at the comma before the member and puts the closing brace back:
  // {"issues":[],"fetched_at":"epoch:5"} becomes {"issues":[]}. A text without the member is
  // returned whole.
  const size_t at = page.rfind(R"(,"fetched_at":)");
  return at == std::string::npos ? page : page.substr(0, at) + "}";
}

class JiraIssueQueries : public testing::JiraSiteTest {};

TEST_F(JiraIssueQueries, ServerSiteListsIssuesFromTheSearchEndpoint) {
  site(JiraFlavour::server);
  store_accounts({server_account()});

  // Taken before the fetch, so the fetch time can't lie below it once both are cut to whole
  // seconds.
  const auto before = std::chrono::system_clock::now();
  auto page = fetch_jira_issues(std::nullopt);
  ASSERT_TRUE(page) << page.error();

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/rest/api/2/search");
  EXPECT_EQ(seen[0].query, kListQuery);
  EXPECT_EQ(seen[0].header("authorization"), std::string("Bearer ") + kFakeJiraServerToken);
  EXPECT_EQ(seen[0].header("content-type"), "");
  EXPECT_EQ(seen[0].header("user-agent"), "");

  // Data Center writes sprints as texts: no sprint name comes out of them.
  EXPECT_EQ(page_text(*page),
            R"({"issues":[)"
            R"({"key":"OPS-7","summary":"Renovar el certificado del proxy","status":"In Progress","status_category":"indeterminate","priority":"High","issue_type":"Task","project":"Operaciones","project_key":"OPS","assignee":"Ana García","updated":"2026-11-28T16:04:51.000+0100","description":"h2. Contexto\nEl certificado caduca el *15 de diciembre*.","labels":["infra","tls"]},)"
            R"({"key":"OPS-8","summary":"Alertas duplicadas en el turno de noche","status":"To Do","status_category":"new","priority":"Medium","issue_type":"Bug","project":"Operaciones","project_key":"OPS","assignee":"Ana García","updated":"2026-11-26T22:13:08.000+0100","labels":[]}]})");

  const std::string fetched_at = parse_json(*page).value()["fetched_at"].get<std::string>();
  // Asserted, not just expected, because stoll below throws when no digits follow. The 6 skips the
  // characters of "epoch:".
  ASSERT_TRUE(std::regex_match(fetched_at, std::regex("epoch:[0-9]+"))) << fetched_at;
  const auto seconds = std::stoll(fetched_at.substr(6));
  const auto start = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(seconds, start);
  // Five seconds of room for a slow run.
  EXPECT_LE(seconds, start + 5);
}

TEST_F(JiraIssueQueries, CloudSiteIsAskedOnceMoreOnTheSuccessorOfTheRemovedSearch) {
  site(JiraFlavour::cloud);
  store_accounts({cloud_account()});

  auto page = fetch_jira_issues(std::nullopt);
  ASSERT_TRUE(page) << page.error();

  const auto seen = requests();
  // One request to the old address and one to its successor, and no more. The second must repeat
  // the whole query and the same authorization, or the answer would belong to another question or
  // another user.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/rest/api/2/search");
  EXPECT_EQ(seen[1].path, "/rest/api/2/search/jql");
  EXPECT_EQ(seen[1].query, kListQuery);
  EXPECT_EQ(seen[1].header("authorization"), seen[0].header("authorization"));

  // Done issues are left out by the default query; an ADF description is not
  // text, a null priority takes its fallback.
  EXPECT_EQ(page_text(*page),
            R"({"issues":[)"
            R"({"key":"TAR-101","summary":"Sincronizar skills al iniciar la aplicación","status":"In Progress","status_category":"indeterminate","priority":"High","issue_type":"Story","project":"Tarvo Dev","project_key":"TAR","assignee":"Ana García","updated":"2026-12-01T09:30:12.000+0100","description":"Al abrir la aplicación se *sincronizan* las skills de la organización activa.","labels":["sync","desktop"],"sprint":"TAR Sprint 7"},)"
            R"({"key":"TAR-102","summary":"Error al guardar la cuenta Jira","status":"To Do","status_category":"new","priority":"Highest","issue_type":"Bug","project":"Tarvo Dev","project_key":"TAR","assignee":"Ana García","updated":"2026-11-30T17:02:45.000+0100","labels":[]},)"
            R"({"key":"TAR-103","summary":"Documentar el ciclo de desarrollo","status":"Code Review","status_category":"indeterminate","priority":"Medium","issue_type":"Task","project":"Tarvo Dev","project_key":"TAR","updated":"2026-11-29T11:45:00.000+0100","labels":["docs"],"sprint":"TAR Sprint 7"}]})");
}

TEST_F(JiraIssueQueries, TheQueryAndTheBaseAddressEnterTheSearchAddressAsGiven) {
  struct Case {
    std::optional<std::string> jql;
    std::string url_tail;  // appended to the fake's address
    std::string path;
    std::string query_start;
  };
  // An empty jql is a query of its own and goes out as "jql=", and only a missing one brings in
  // the default. In "canción" the ó becomes its two UTF-8 bytes, %C3%B3, while "~" stays as it is.
  // Trailing slashes of the base address are dropped, however many, but a path such as "/jira" is
  // kept in front of the endpoint.
  const Case cases[] = {
      {"", "", "/rest/api/2/search", "jql=&maxResults=50&fields="},
      {"project = TAR AND text ~ \"canción\"", "", "/rest/api/2/search",
       "jql=project+%3D+TAR+AND+text+~+%22canci%C3%B3n%22&maxResults=50&"},
      {std::nullopt, "///", "/rest/api/2/search", "jql=assignee+%3D+currentUser()"},
      {std::nullopt, "/jira/", "/jira/rest/api/2/search", "jql=assignee"},
  };
  // Built once and stored again in each round with a new address. The id stays the same, and with
  // it the key of its token.
  auto account = server_account();
  for (const auto& c : cases) {
    server.clear_requests();
    server.route("GET", c.path, FakeResponse{200, R"({"issues":[]})", {}});
    account.jira_url = server.base_url() + c.url_tail;
    store_accounts({account});
    auto page = fetch_jira_issues(c.jql);
    ASSERT_TRUE(page) << page.error();
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, c.path);
    // Compared by its start, since the cases differ only in the jql and what follows is the same
    // field list.
    EXPECT_EQ(seen[0].query.rfind(c.query_start, 0), 0u) << seen[0].query;
  }
}

TEST_F(JiraIssueQueries, AnyJsonAnswerMapsWithoutFailing) {
  struct Case {
    const char* body;
    const char* page;
  };
  // Where "issues" is missing or not an array, the page is empty and still a success. An entry
  // that is not an object is kept as an issue of fallbacks: "new" for the status category,
  // "Medium" for the priority, "Task" for the type and empty text for the other members shown.
  // Description, assignee and sprint are left out when there is nothing to write. In the case with
  // "issues":null the later null wins over the earlier list.
  const Case cases[] = {
      {R"({"total":0})", R"({"issues":[]})"},
      {R"({"issues":{"key":"P-1"}})", R"({"issues":[]})"},
      {R"([1,2])", R"({"issues":[]})"},
      // A repeated member: the later one counts, as with any JSON value read.
      {R"({"issues":[{"key":"P-1"}],"total":1,"issues":[{"key":"P-2","fields":{"priority":{"name":"Low"}}}]})",
       R"({"issues":[{"key":"P-2","summary":"","status":"","status_category":"new","priority":"Low","issue_type":"Task","project":"","project_key":"","updated":"","labels":[]}]})"},
      {R"({"issues":[{"key":"P-1"}],"issues":null})", R"({"issues":[]})"},
      {R"({"issues":["P-1"]})",
       R"({"issues":[{"key":"","summary":"","status":"","status_category":"new","priority":"Medium","issue_type":"Task","project":"","project_key":"","updated":"","labels":[]}]})"},
  };
  store_accounts({server_account()});
  for (const auto& c : cases) {
    server.route("GET", "/rest/api/2/search", FakeResponse{200, c.body, {}});
    auto page = fetch_jira_issues(std::nullopt);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page_text(*page), c.page) << c.body;
  }
}

TEST_F(JiraIssueQueries, ListAndDetailWordTheirFailuresEachTheirOwnWay) {
  struct Case {
    const char* name;
    std::function<void(JiraIssueQueries&)> arrange;
    std::string list_error;    // whole text, or its start when it ends in "..."
    std::string detail_error;
  };
  // Builds an arrange step whose route catches every GET, so one answer serves the list, a
  // possible second try and the detail. The response is captured by value in both lambdas because
  // the route runs long after this call has returned.
  auto answer_everything_with = [](FakeResponse response) {
    return [response](JiraIssueQueries& t) {
      t.store_accounts({t.server_account()});
      t.server.route_prefix("GET", "/", [response](const testing::RecordedRequest&) { return response; });
    };
  };
  // The list puts "Error " before a status and "Sin conexión: " before a request that failed,
  // where the detail has the bare status and "Error de red: ". Errors in the body read the same in
  // both. The cut body is 52 characters long, so its error stands at column 52, and the issue that
  // was already complete is not returned. The deep body is refused at column 129 of 200000, so
  // nesting ends in an error and not in endless recursion.
  const Case cases[] = {
      {"no account", [](JiraIssueQueries&) {},
       "No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.", "No hay ninguna cuenta Jira conectada"},
      {"accounts but none connected",
       [](JiraIssueQueries& t) {
         auto account = t.server_account();
         account.connected = false;
         t.store_accounts({account});
       },
       "No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.", "No hay ninguna cuenta Jira conectada"},
      {"no token",
       [](JiraIssueQueries& t) {
         auto account = t.server_account();
         // Without this the account would pass the token check. The later cases get past that
         // check again because each calls server_account() anew.
         t.forget_secret("jira-token-" + account.id);
         t.store_accounts({account});
       },
       "No se encontró el token Jira en el keystore", "Token no encontrado"},
      {"a token entry that cannot be made",
       [](JiraIssueQueries& t) {
         auto account = t.server_account();
         // The length 6 keeps the NUL inside the id. It becomes part of the token's key, which the
         // store then cannot name. The text appears here without the "keyring init: " that
         // secure_get_credential puts before it.
         account.id = std::string("bad\0id", 6);
         t.store_accounts({account});
       },
       "Credential user name is not valid text", "Credential user name is not valid text"},
      {"status 401", answer_everything_with(FakeResponse{401, "<html>nope</html>", {}}),
       "Error HTTP 401 Unauthorized", "HTTP 401 Unauthorized"},
      {"status 404", answer_everything_with(FakeResponse{404, "{}", {}}), "Error HTTP 404 Not Found",
       "HTTP 404 Not Found"},
      {"a status without a reason phrase", answer_everything_with(FakeResponse{599, "{}", {}}),
       "Error HTTP 599 <unknown status code>", "HTTP 599 <unknown status code>"},
      {"a body that is not JSON", answer_everything_with(FakeResponse{200, "<html>login</html>", {}}),
       "error decoding response body: ...", "error decoding response body: ..."},
      {"a body cut short after some issues",
       answer_everything_with(FakeResponse{200, R"({"issues":[{"key":"OPS-7"},{"key":"OPS-8","fields":{)", {}}),
       "error decoding response body: EOF while parsing an object at line 1 column 52",
       "error decoding response body: EOF while parsing an object at line 1 column 52"},
      {"a body nested deeper than any reader goes",
       answer_everything_with(FakeResponse{200, std::string(100000, '[') + std::string(100000, ']'), {}}),
       "error decoding response body: recursion limit exceeded at line 1 column 129",
       "error decoding response body: recursion limit exceeded at line 1 column 129"},
      {"a connection closed without an answer",
       answer_everything_with(FakeResponse{200, "", {}, 0, false, true}),
       "Sin conexión: error sending request for url (...", "Error de red: error sending request for url (..."},
      {"a closed port",
       [](JiraIssueQueries& t) {
         auto account = t.server_account();
         account.jira_url = testing::closed_port_url();
         t.store_accounts({account});
       },
       "Sin conexión: error sending request for url (...", "Error de red: error sending request for url (..."},
      {"an address without a scheme",
       [](JiraIssueQueries& t) {
         auto account = t.server_account();
         // With no scheme the request can't even be built, so this is a builder error and not a
         // sending one. The text quotes the address it was given, with the endpoint already added.
         account.jira_url = "jira.example.org";
         t.store_accounts({account});
       },
       "Sin conexión: builder error for url (jira.example.org/rest/api/2/search?...",
       "Error de red: builder error for url (jira.example.org/rest/api/2/issue/..."},
  };
  for (const auto& c : cases) {
    // Wipes accounts and routes so that nothing of the last case is left. The first case arranges
    // nothing and needs exactly this empty state, and a catch-all route must not answer for the
    // next case.
    std::filesystem::remove_all(home.config());
    server.clear_routes();
    store_accounts({});
    c.arrange(*this);
    auto check = [&](const std::string& got, const std::string& want, const char* which) {
      // The size is tested first because size() - 3 would wrap around for a shorter text.
      if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
        EXPECT_EQ(got.rfind(want.substr(0, want.size() - 3), 0), 0u) << c.name << " (" << which << "): " << got;
      } else {
        EXPECT_EQ(got, want) << c.name << " (" << which << ")";
      }
    };
    // Both fetches run on the same arrangement, so a difference in wording comes from the fetch
    // and not from the set-up.
    auto page = fetch_jira_issues(std::nullopt);
    ASSERT_FALSE(page) << c.name;
    check(page.error(), c.list_error, "list");
    auto detail = fetch_jira_issue_detail("OPS-7");
    ASSERT_FALSE(detail) << c.name;
    check(detail.error(), c.detail_error, "detail");
  }
}

TEST_F(JiraIssueQueries, WithNoConnectedAccountNothingIsSent) {
  auto account = server_account();
  account.connected = false;
  store_accounts({account});
  EXPECT_FALSE(fetch_jira_issues(std::nullopt));
  EXPECT_FALSE(fetch_jira_issue_detail("OPS-7"));
  EXPECT_TRUE(requests().empty());
}

TEST_F(JiraIssueQueries, BothUseTheFirstConnectedAccount) {
  site(JiraFlavour::server);
  auto idle = server_account("idle");
  idle.connected = false;
  // Stored first but not connected. Were it chosen, the closed port would make the fetch fail, and
  // choosing the second account would show as "other-token" in the header.
  idle.jira_url = testing::closed_port_url();
  auto first = server_account("first");
  auto second = server_account("second");
  store_secret("jira-token-" + second.id, "other-token");
  store_accounts({idle, first, second});

  ASSERT_TRUE(fetch_jira_issues(std::nullopt));
  ASSERT_TRUE(fetch_jira_issue_detail("OPS-7"));
  for (const auto& request : requests()) {
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kFakeJiraServerToken);
  }
}

TEST_F(JiraIssueQueries, SiteThatAnswersGoneEverywhereFailsAfterOneRetry) {
  store_accounts({cloud_account()});
  // The prefix also covers "/rest/api/2/search/jql", so the second try is answered with 410 as
  // well. That answer is final: two requests and the error of the last one.
  server.route_prefix("GET", "/rest/api/2/search",
                      [](const testing::RecordedRequest&) { return FakeResponse{410, "{}", {}}; });
  auto page = fetch_jira_issues(std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Error HTTP 410 Gone");
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(JiraIssueQueries, DetailBringsReporterEpicAndTheLastFiveComments) {
  site(JiraFlavour::cloud);
  store_accounts({cloud_account()});

  auto detail = fetch_jira_issue_detail("TAR-101");
  ASSERT_TRUE(detail) << detail.error();
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/rest/api/2/issue/TAR-101");
  EXPECT_EQ(seen[0].query, kDetailQuery);

  const Json json = json_write(*detail);
  EXPECT_EQ(json["key"], "TAR-101");
  EXPECT_EQ(json["sprint"], "TAR Sprint 7");
  EXPECT_EQ(json["reporter"], "Luis Romero");
  EXPECT_EQ(json["epic"], "TAR-90");
  // Older comments are dropped from the front. The five that stay keep their order, from 10202 to
  // the newest at index 4.
  ASSERT_EQ(json["comments"].size(), 5u);
  EXPECT_EQ(to_compact_json(json["comments"][0]),
            R"({"id":"10202","author":"Ana García","body":"¿Cubrimos el caso sin red?","created":"2026-11-23T10:15:00.000+0100"})");
  EXPECT_EQ(json["comments"][4]["body"], "Listo para QA.");

  // Members come in record order.
  std::vector<std::string> names;
  // Shows that the members are not sorted, or "assignee" would come first. The issue's own members
  // stand on the same level as reporter, epic and comments, although the record holds them in a
  // nested issue.
  for (const auto& [name, value] : json.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"key", "summary", "status", "status_category", "priority", "issue_type",
                                             "project", "project_key", "assignee", "updated", "description", "labels",
                                             "sprint", "reporter", "epic", "comments"}));
}

TEST_F(JiraIssueQueries, DetailTakesTheKeyFromTheAnswerAndSendsTheArgumentAsOneSegment) {
  store_accounts({server_account()});
  server.route_prefix("GET", "/", [](const testing::RecordedRequest&) {
    // The answer has no "key", and its epic field is an object where a text is needed.
    return FakeResponse{200, R"({"fields":{"summary":"S","customfield_10014":{"key":"E-1"}}})", {}};
  });
  auto detail = fetch_jira_issue_detail("../x?y#");
  ASSERT_TRUE(detail) << detail.error();
  // The argument does not step in for the missing key, and an epic that is not text counts as
  // none.
  EXPECT_EQ(detail->issue.key, "");
  EXPECT_EQ(detail->issue.summary, "S");
  EXPECT_FALSE(detail->epic);
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  // Dots, slash, "?" and "#" are all escaped. Left bare, "?" would start the query too early and
  // "#" would cut off the field list, which the next check finds complete.
  EXPECT_EQ(seen[0].path, "/rest/api/2/issue/%2E%2E%2Fx%3Fy%23");
  EXPECT_EQ(seen[0].query, kDetailQuery);
}

TEST_F(JiraIssueQueries, SecretsNeverReachAnErrorText) {
  // A token with a line break cannot stand in a header.
  auto account = server_account();
  // Stored after server_account() so that it takes the place of the usual token.
  store_secret("jira-token-" + account.id, "secret-part\nsecond-line");
  store_accounts({account});
  auto page = fetch_jira_issues(std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().rfind("Sin conexión: builder error", 0), 0u) << page.error();
  auto detail = fetch_jira_issue_detail("OPS-7");
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().rfind("Error de red: builder error", 0), 0u) << detail.error();
  // The first line of the token is searched for, as a text that quoted the header value would
  // begin with it. Nothing may have been sent either.
  for (const auto& text : {page.error(), detail.error()}) EXPECT_EQ(text.find("secret-part"), std::string::npos);
  EXPECT_TRUE(requests().empty());
}

TEST_F(JiraIssueQueries, ASilentSiteTimesOutAfterTheTimeLimit) {
  store_accounts({server_account()});
  // The route takes the request and holds its answer back, so only the time limit can end the
  // call.
  server.route("GET", "/rest/api/2/search", FakeResponse{200, "", {}, 0, true});
  const auto start = std::chrono::steady_clock::now();
  auto page = fetch_jira_issues(std::nullopt, std::chrono::milliseconds(300));
  ASSERT_FALSE(page);
  // A timeout has its own text in the list and not the "Sin conexión: " of other failed requests.
  // The "10s" is fixed wording and does not follow the 300 ms passed here.
  EXPECT_EQ(page.error(), "Timeout de conexión (10s)");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tarvo

/*
 * Fetches issues from Jira and maps them into flat records. Both queries resolve the first
 * connected account, sign a GET, send it and check the status before touching the body. The list
 * query streams its answer issue by issue into a text builder and returns finished JSON text,
 * while the detail query parses one whole value into a record. They also differ in how they look
 * up the e-mail and word a failed request.
 */
#include "jira/issue_queries.h"

#include <chrono>

#include "jira/request_steps.h"
#include "jira/url_encoding.h"

namespace tarvo {
namespace {

// Names the fields that jira_issue_from_json reads. A field dropped here raises no error: the
// mapping quietly uses its fallback.
constexpr const char* kListFields =
    "summary,status,priority,issuetype,project,assignee,updated,description,labels,customfield_10020";
// Adds what only the detail mapping reads: reporter, comment and customfield_10014.
constexpr const char* kDetailFields =
    "summary,status,priority,issuetype,project,assignee,reporter,updated,description,labels,comment,"
    "customfield_10014,customfield_10020";

constexpr int kGone = 410;

// Whole seconds, with the fraction cut off: 12.9 s after the clock's epoch gives "epoch:12".
std::string epoch_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return "epoch:" + std::to_string(seconds);
}

// Takes the request by value, so the caller's signed request stays unchanged and can be sent again
// to another address with the same header and limit.
Result<HttpAnswer> send_search(HttpRequest request, std::string url) {
  request.url = std::move(url);
  auto answer = send_jira_request(request, true);
  if (!answer) {
    if (answer.error_kind() == ErrorKind::timeout) return fail("Timeout de conexión (10s)");
    return fail("Sin conexión: " + answer.error());
  }
  return answer;
}

}  // namespace

Result<std::string> fetch_jira_issues(const std::optional<std::string>& jql, std::chrono::milliseconds limit) {
  auto target = connected_jira_target("No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.",
                                      "No se encontró el token Jira en el keystore");
  if (!target) return target.take_error();

  // Only an absent query takes the default; one given as an empty text is sent as it is. The
  // string is kept apart from the path so that the second endpoint can reuse it.
  const std::string query = "?jql=" + encode_jql_query(jql ? *jql : kDefaultIssuesJql) +
                            "&maxResults=50&fields=" + kListFields;
  HttpRequest request = jira_http_request("GET", target->base_url + "/rest/api/2/search" + query, limit);
  if (auto signed_in = apply_jira_auth(request, target->account, target->token); !signed_in) {
    return signed_in.take_error();
  }

  auto answer = send_search(request, request.url);
  if (!answer) return answer.take_error();
  // Only 410 leads to a second request, and only once: another 410 from the successor fails the
  // status test below like any other bad status.
  if (answer->response.status == kGone) {
    // Jira Cloud removed the old endpoint; its successor takes the same query.
    answer = send_search(request, target->base_url + "/rest/api/2/search/jql" + query);
    if (!answer) return answer.take_error();
  }
  const int status = answer->response.status;
  if (!is_success_status(status)) return fail("Error HTTP " + http_status_text(status));

  // Each issue is mapped and written as it is read: the answer of a site that
  // sends thousands is never held whole, as values or as records.
  JiraIssuesPageText page;
  page.reserve(answer->response.body.size());
  // The first callback drops what was added so far, so the page holds just the issues delivered
  // after the last restart.
  auto read = jira_answer_elements(
      *answer, "issues", [&page] { page.restart(); },
      [&page](Json&& issue) { page.add(jira_issue_from_json(issue)); });
  // A failure part of the way through discards the issues already added, so a caller never gets a
  // partial page.
  if (!read) return read.take_error();
  // The time is taken after the last issue was mapped. `finish` uses the builder up, which is why
  // it is called on a moved object.
  return std::move(page).finish(epoch_now());
}

Result<JiraIssueDetail> fetch_jira_issue_detail(const std::string& key) {
  auto target = connected_jira_target("No hay ninguna cuenta Jira conectada", "Token no encontrado");
  if (!target) return target.take_error();

  HttpRequest request = jira_http_request(
      "GET", target->base_url + "/rest/api/2/issue/" + encode_path_segment(key) + "?fields=" + kDetailFields);
  std::string email;
  // Unlike apply_jira_auth, this lookup cannot end the command: without an e-mail the request goes
  // out with an empty one and Jira's status decides. Bearer accounts skip the lookup.
  if (uses_basic_auth(target->account)) email = jira_email_lookup(target->account).value_or("");
  set_jira_auth_header(request, target->account, email, target->token);

  auto answer = send_jira_request(request, true);
  // A time-out gets no text of its own here, unlike in the list query.
  if (!answer) return fail("Error de red: " + answer.error());
  const int status = answer->response.status;
  if (!is_success_status(status)) return fail("HTTP " + http_status_text(status));

  auto value = jira_answer_json(*answer);
  if (!value) return value.take_error();
  return jira_issue_detail_from_json(*value);
}

}  // namespace tarvo

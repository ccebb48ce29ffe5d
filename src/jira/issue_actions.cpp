/*
 * Carries out comments, transitions and transition lookups on one issue. The calls go through
 * send_for_issue, which resolves the account and token, builds the address, signs the request and
 * sends it. The two writes share post_and_judge, which needs the status alone, while the lookup
 * also parses the body. Closing a cycle chains the two writes and stops at the first one that does
 * not succeed.
 */
#include "jira/issue_actions.h"

#include "jira/request_steps.h"
#include "jira/url_encoding.h"

namespace tarvo {
namespace {

// The bodies sent to Jira: {"body":…} and {"transition":{"id":…}}.
struct CommentBody {
  std::string body;
};

struct TransitionRef {
  std::string id;
};

// Nesting a TransitionRef yields the inner object of the body, so an id of 31 is written as
// {"transition":{"id":"31"}}, with the id as a text.
struct TransitionBody {
  TransitionRef transition;
};

const JsonFields<CommentBody>& json_fields_for(const CommentBody*) {
  static const JsonFields<CommentBody> fields("CommentBody", {json_field("body", &CommentBody::body)});
  return fields;
}

const JsonFields<TransitionRef>& json_fields_for(const TransitionRef*) {
  static const JsonFields<TransitionRef> fields("TransitionRef", {json_field("id", &TransitionRef::id)});
  return fields;
}

const JsonFields<TransitionBody>& json_fields_for(const TransitionBody*) {
  static const JsonFields<TransitionBody> fields("TransitionBody", {json_field("transition", &TransitionBody::transition)});
  return fields;
}

constexpr const char* kNoAccount = "No hay cuenta Jira conectada";
constexpr const char* kNoToken = "Token no encontrado";

// The key is encoded as one path segment, while `tail` is appended unchanged and must bring its
// own leading slash: "ABC-1" with "/comment" ends in "/issue/ABC-1/comment".
std::string issue_url(const JiraTarget& target, const std::string& issue_key, const char* tail) {
  return target.base_url + "/rest/api/2/issue/" + encode_path_segment(issue_key) + tail;
}

// Sends one request of the first connected account; the answer whatever its
// status, its body read only for a successful GET.
Result<HttpAnswer> send_for_issue(const std::string& method, const std::string& issue_key, const char* tail,
                                  const std::optional<Json>& body,
                                  std::chrono::milliseconds limit = kJiraRequestLimit) {
  // The account and token are looked up for every request, so the two writes of close_jira_cycle
  // each resolve them afresh.
  auto target = connected_jira_target(kNoAccount, kNoToken);
  if (!target) return target.take_error();
  HttpRequest request = jira_http_request(method, issue_url(*target, issue_key, tail), limit);
  if (body) http_set_json_body(request, *body);
  if (auto signed_in = apply_jira_auth(request, target->account, target->token); !signed_in) {
    return signed_in.take_error();
  }
  return send_jira_request(request, method == "GET");
}

// Keeps two kinds of failure apart: an error means that no answer came, an OkResult with `ok`
// false means that Jira answered and refused.
Result<OkResult> post_and_judge(const std::string& issue_key, const char* tail, const Json& body,
                                std::chrono::milliseconds limit = kJiraRequestLimit) {
  auto answer = send_for_issue("POST", issue_key, tail, body, limit);
  if (!answer) return answer.take_error();
  const int status = answer->response.status;
  if (is_success_status(status)) return OkResult{true, std::nullopt};
  return OkResult{false, "HTTP " + http_status_text(status)};
}

}  // namespace

Result<OkResult> post_jira_comment(const std::string& issue_key, const std::string& comment,
                                   std::chrono::milliseconds limit) {
  return post_and_judge(issue_key, "/comment", json_write(CommentBody{comment}), limit);
}

Result<OkResult> post_jira_transition(const std::string& issue_key, const std::string& transition_id) {
  return post_and_judge(issue_key, "/transitions", json_write(TransitionBody{{transition_id}}));
}

Result<std::vector<JiraTransition>> get_jira_transitions(const std::string& issue_key) {
  auto answer = send_for_issue("GET", issue_key, "/transitions", std::nullopt);
  if (!answer) return answer.take_error();
  // The status has to be judged before parsing, because the body of a failed answer is never read
  // and would only give a misleading decoding error.
  if (!is_success_status(answer->response.status)) return fail("HTTP " + http_status_text(answer->response.status));
  auto value = jira_answer_json(*answer);
  if (!value) return value.take_error();
  const Json* transitions = json_get(*value, "transitions");
  // An answer without the member counts as an issue with no transitions, not as a failure.
  if (!transitions) return std::vector<JiraTransition>{};
  return jira_transitions_from_json(*transitions);
}

Result<OkResult> close_jira_cycle(const std::string& issue_key, const std::optional<std::string>& transition_id,
                                  const std::string& comment) {
  if (transition_id) {
    auto moved = post_jira_transition(issue_key, *transition_id);
    // `moved` must hold a value before `ok` can be read, hence the order of the tests. Both a
    // missing answer and a refusal are handed back as they are.
    if (!moved || !moved->ok) return moved;
  }
  // By now a given transition has taken effect, and a failing comment does not undo it. The result
  // then describes the comment alone. Each write has its own time limit, so the whole call can
  // last about twice kJiraRequestLimit.
  return post_jira_comment(issue_key, comment);
}

}  // namespace tarvo

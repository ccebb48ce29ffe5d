// The steps every Jira REST command takes before it sends: pick the account,
// read its token, build the address and the request, sign the request in.
// Each command words its own failures, so the texts are passed in.
//
// Secrets read here go only into the Authorization header; no error text
// carries them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jira/account_config.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace tarvo {

// Every Jira request has one overall limit: connecting, sending and reading the answer.
inline constexpr std::chrono::seconds kJiraRequestLimit{10};

// The first stored account, in file order, whose `connected` is true.
Result<JiraAccountConfig> first_connected_jira_account(std::string_view no_account_text);

// The token stored under "jira-token-<id>", untrimmed. An entry that cannot be
// made fails with the store's text; any read failure with `no_token_text`.
Result<std::string> read_jira_token(const JiraAccountConfig& account, std::string_view no_token_text);

// `jira_url` without its trailing "/" characters; nothing else changes.
std::string jira_base_url(const JiraAccountConfig& account);

// True for "api-token" accounts (exact, case-sensitive): Basic with e-mail and token.
bool uses_basic_auth(const JiraAccountConfig& account);

// A request with the Jira time limit (or `limit`) and no header yet.
HttpRequest jira_http_request(std::string method, std::string url,
                              std::chrono::milliseconds limit = kJiraRequestLimit);

// Adds the one Authorization header: Basic (e-mail, token) for "api-token",
// Bearer token otherwise. The e-mail is the record's `email`, else the stored
// "jira-email-<id>" (empty when unreadable); only an e-mail entry that cannot
// be made fails, with the store's text.
Status apply_jira_auth(HttpRequest& request, const JiraAccountConfig& account, const std::string& token);

// The record's `email`, else the stored "jira-email-<id>", else none; never fails.
std::optional<std::string> jira_email_lookup(const JiraAccountConfig& account);

// The header for a known e-mail (used where the e-mail lookup cannot fail).
void set_jira_auth_header(HttpRequest& request, const JiraAccountConfig& account, std::string_view email,
                          const std::string& token);

// Sends and waits for the answer's head. The body is read only when
// `read_success_body` and the status is 2xx; the body of a failed answer
// never is.
Result<HttpAnswer> send_jira_request(const HttpRequest& request, bool read_success_body);

bool is_success_status(int status);

// The read body as one JSON value: a body that did not arrive fails with the
// client's text, one that is not JSON with "error decoding response body: <cause>".
Result<Json> jira_answer_json(const HttpAnswer& answer);
// The read body's elements under its member `name`, one at a time, with the
// same failures (see parse_json_elements).
Status jira_answer_elements(const HttpAnswer& answer, std::string_view name, const std::function<void()>& restart,
                            const std::function<void(Json&&)>& element);

// The account, token and base address that a command of the first connected
// account works with.
struct JiraTarget {
  JiraAccountConfig account;
  std::string token;
  std::string base_url;
};

Result<JiraTarget> connected_jira_target(std::string_view no_account_text, std::string_view no_token_text);

}  // namespace tarvo

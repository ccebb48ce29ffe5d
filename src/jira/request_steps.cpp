/*
 * Holds the shared path from a stored account to a parsed Jira answer. connected_jira_target
 * bundles account, token and base address; a command then builds its request, adds the
 * Authorization header and sends it. The status must be checked before one of the two body readers
 * is called, since a body is read only for 2xx. Nothing is cached: accounts and secrets are loaded
 * again on each call.
 */
#include "jira/request_steps.h"

#include "jira/accounts_store.h"
#include "jira/credential_commands.h"
#include "platform/credential_store.h"

namespace tarvo {
bool uses_basic_auth(const JiraAccountConfig& account) { return account.auth_type == "api-token"; }

Result<JiraAccountConfig> first_connected_jira_account(std::string_view no_account_text) {
  for (auto& account : load_jira_accounts()) {
    // `account` is a named reference, so without the move the record would be copied into the
    // result.
    if (account.connected) return std::move(account);
  }
  return fail(std::string(no_account_text));
}

Result<std::string> read_jira_token(const JiraAccountConfig& account, std::string_view no_token_text) {
  auto entry = CredentialEntry::make(kJiraCredentialService, "jira-token-" + account.id);
  if (!entry) return entry.take_error();
  auto token = entry->read();
  // The store's own reason is dropped here in favour of the caller's wording; a token that was
  // read is passed on without a check of its content.
  if (!token) return fail(std::string(no_token_text));
  return token;
}

// Callers append paths that begin with a slash, so a kept one would double it. All trailing
// slashes go, and an address made only of slashes becomes empty.
std::string jira_base_url(const JiraAccountConfig& account) {
  std::string base = account.jira_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

HttpRequest jira_http_request(std::string method, std::string url, std::chrono::milliseconds limit) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = limit;
  return request;
}

// The header is appended and does not replace an earlier one, so a request must be signed only
// once.
void set_jira_auth_header(HttpRequest& request, const JiraAccountConfig& account, std::string_view email,
                          const std::string& token) {
  if (uses_basic_auth(account)) {
    request.headers.emplace_back("Authorization", http_basic_auth(email, token));
  } else {
    request.headers.emplace_back("Authorization", "Bearer " + token);
  }
}

Status apply_jira_auth(HttpRequest& request, const JiraAccountConfig& account, const std::string& token) {
  std::string email;
  if (uses_basic_auth(account)) {
    // Presence decides, not content: an e-mail recorded as an empty text is used and the store is
    // not asked.
    if (account.email) {
      email = *account.email;
    } else {
      auto entry = CredentialEntry::make(kJiraCredentialService, "jira-email-" + account.id);
      if (!entry) return entry.take_error();
      // A failed read leaves the e-mail empty and the request is still signed; Jira's answer then
      // shows whether it was accepted.
      if (auto stored = entry->read()) email = std::move(*stored);
    }
  }
  set_jira_auth_header(request, account, email, token);
  return {};
}

std::optional<std::string> jira_email_lookup(const JiraAccountConfig& account) {
  if (account.email) return account.email;
  auto entry = CredentialEntry::make(kJiraCredentialService, "jira-email-" + account.id);
  // An entry that cannot be made counts as no e-mail here, whereas apply_jira_auth returns it as
  // an error.
  if (!entry) return std::nullopt;
  auto stored = entry->read();
  if (!stored) return std::nullopt;
  return std::move(stored).value();
}

// Both ends are included: 204 passes, while a redirect such as 302 counts as a failure.
bool is_success_status(int status) { return status >= 200 && status <= 299; }

Result<HttpAnswer> send_jira_request(const HttpRequest& request, bool read_success_body) {
  // The callback gets the status and decides whether the body is read. A body that then fails to
  // arrive is kept in the answer's `body_error`, apart from a request that failed as a whole.
  return http_send_staged(request, [read_success_body](int status) {
    return read_success_body && is_success_status(status);
  });
}

Result<Json> jira_answer_json(const HttpAnswer& answer) {
  // Checked before parsing, so that a body lost on the way is reported with its own cause and not
  // as bad JSON.
  if (answer.body_error) return *answer.body_error;
  auto value = parse_json(answer.response.body);
  if (!value) return fail("error decoding response body: " + value.error());
  return value;
}

// Elements may already have been handed out when an error is returned, so the caller must throw
// away what it collected.
Status jira_answer_elements(const HttpAnswer& answer, std::string_view name, const std::function<void()>& restart,
                            const std::function<void(Json&&)>& element) {
  if (answer.body_error) return *answer.body_error;
  auto read = parse_json_elements(answer.response.body, name, restart, element);
  if (!read) return fail("error decoding response body: " + read.error());
  return {};
}

Result<JiraTarget> connected_jira_target(std::string_view no_account_text, std::string_view no_token_text) {
  auto account = first_connected_jira_account(no_account_text);
  if (!account) return account.take_error();
  auto token = read_jira_token(*account, no_token_text);
  if (!token) return token.take_error();
  // Worked out before the account is moved into the target; afterwards its address could no longer
  // be relied on.
  std::string base = jira_base_url(*account);
  return JiraTarget{std::move(account).value(), std::move(token).value(), std::move(base)};
}

}  // namespace tarvo

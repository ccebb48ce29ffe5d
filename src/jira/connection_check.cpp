/*
 * Asks Jira who the signed-in user is and turns the outcome into a check record. The account and
 * its token are resolved first, and a failure there ends the call with an error before anything is
 * sent. Once the request is out, each bad outcome becomes a record with `ok` false and a text.
 * Only a 2xx answer reaches the account store, where the name is saved and the account marked
 * connected.
 */
#include "jira/connection_check.h"

#include "jira/accounts_store.h"
#include "jira/request_steps.h"

namespace tarvo {
namespace {

JiraConnectionCheck failed_check(std::string error) { return JiraConnectionCheck{false, std::nullopt, std::move(error)}; }

// A body that did not arrive or is not JSON reports no name.
std::optional<std::string> reported_display_name(const HttpAnswer& answer) {
  auto value = jira_answer_json(answer);
  if (!value) return std::nullopt;
  const Json* name = json_get(*value, "displayName");
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// Marks the account connected with the reported name. The list is read again
// so changes made during the request are kept; an account deleted meanwhile
// is not brought back, and a failed write does not undo the check.
void record_success(const std::string& account_id, const std::optional<std::string>& display_name) {
  (void)update_jira_accounts([&](std::vector<JiraAccountConfig>& accounts) {
    for (auto& account : accounts) {
      if (account.id != account_id) continue;
      // A success without a readable name stores none, which also replaces a name kept from an
      // earlier check.
      account.display_name = display_name;
      account.connected = true;
      return true;
    }
    return false;
  });
}

}  // namespace

Result<JiraConnectionCheck> verify_jira_connection(const std::string& account_id, std::chrono::milliseconds limit) {
  // The match is moved into a local that outlives the loop over the loaded list; with a repeated
  // id the first entry wins.
  std::optional<JiraAccountConfig> account;
  for (auto& stored : load_jira_accounts()) {
    if (stored.id == account_id) {
      account = std::move(stored);
      break;
    }
  }
  if (!account) return fail("Account '" + account_id + "' not found");

  auto token = read_jira_token(*account, "No token found in keystore");
  if (!token) return token.take_error();

  // Basic accounts are asked on version 3 of the REST interface, Bearer accounts on version 2.
  const char* path = uses_basic_auth(*account) ? "/rest/api/3/myself" : "/rest/api/2/myself";
  HttpRequest request = jira_http_request("GET", jira_base_url(*account) + path, limit);
  if (auto signed_in = apply_jira_auth(request, *account, *token); !signed_in) return signed_in.take_error();

  // The body is wanted because it carries the name, but it arrives only for a 2xx status.
  auto answer = send_jira_request(request, true);
  if (!answer) {
    if (answer.error_kind() == ErrorKind::timeout) return failed_check("Timeout de conexión (10s)");
    return failed_check("Sin conexión: " + answer.error());
  }
  const int status = answer->response.status;
  // 401 is tested before the general case to get its own text; a 403 falls through and gives
  // "Error HTTP 403".
  if (status == 401) return failed_check("Credenciales inválidas (401 Unauthorized)");
  if (!is_success_status(status)) return failed_check("Error HTTP " + std::to_string(status));

  auto display_name = reported_display_name(*answer);
  record_success(account_id, display_name);
  return JiraConnectionCheck{true, display_name, std::nullopt};
}

// The pointer parameter only selects the overload and is never read. The table is built on the
// first call and shared afterwards.
const JsonFields<JiraConnectionCheck>& json_fields_for(const JiraConnectionCheck*) {
  static const JsonFields<JiraConnectionCheck> fields(
      "JiraConnectionCheck", {
                                 json_field("ok", &JiraConnectionCheck::ok),
                                 json_nullable_field("display_name", &JiraConnectionCheck::display_name),
                                 json_nullable_field("error", &JiraConnectionCheck::error),
                             });
  return fields;
}

}  // namespace tarvo

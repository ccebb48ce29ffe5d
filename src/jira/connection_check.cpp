#include "jira/connection_check.h"

#include "jira/accounts_store.h"
#include "jira/request_steps.h"

namespace tarvo {
namespace {

JiraConnectionCheck failed_check(std::string error) { return JiraConnectionCheck{false, std::nullopt, std::move(error)}; }

std::optional<std::string> reported_display_name(const std::string& body) {
  auto answer = parse_json(body);
  if (!answer) return std::nullopt;
  const Json* name = json_get(*answer, "displayName");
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
      account.display_name = display_name;
      account.connected = true;
      return true;
    }
    return false;
  });
}

}  // namespace

Result<JiraConnectionCheck> verify_jira_connection(const std::string& account_id) {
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

  const char* path = uses_basic_auth(*account) ? "/rest/api/3/myself" : "/rest/api/2/myself";
  HttpRequest request = jira_http_request("GET", jira_base_url(*account) + path);
  if (auto signed_in = apply_jira_auth(request, *account, *token); !signed_in) return signed_in.take_error();

  auto response = http_send(request);
  if (!response) {
    if (response.error_kind() == ErrorKind::timeout) return failed_check("Timeout de conexión (10s)");
    return failed_check("Sin conexión: " + response.error());
  }
  if (response->status == 401) return failed_check("Credenciales inválidas (401 Unauthorized)");
  if (response->status < 200 || response->status > 299) {
    return failed_check("Error HTTP " + std::to_string(response->status));
  }

  auto display_name = reported_display_name(response->body);
  record_success(account_id, display_name);
  return JiraConnectionCheck{true, display_name, std::nullopt};
}

Json jira_connection_check_to_json(const JiraConnectionCheck& check) {
  Json out = Json::object();
  out["ok"] = check.ok;
  out["display_name"] = check.display_name ? Json(*check.display_name) : Json(nullptr);
  out["error"] = check.error ? Json(*check.error) : Json(nullptr);
  return out;
}

}  // namespace tarvo

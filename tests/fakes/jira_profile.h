// A fake Jira site on a FakeHttpServer, written from Jira's public REST
// documentation: who-am-I, issue search, one issue, its transitions and
// comments, with realistic payloads of Jira Cloud or Jira Server/Data Center.
//
// Cloud answers the removed GET /rest/api/2/search with 410 Gone and serves
// /rest/api/{2,3}/search/jql instead (issues without a total); Server serves
// only the old endpoint. Search and issue answers keep only the fields that
// the `fields` query asks for. A transition moves the issue to its target
// status and a comment is appended, so later reads see the change.
//
// Every answer needs the flavour's credentials (else 401):
//   Cloud:  Basic  kFakeJiraCloudEmail : kFakeJiraCloudToken
//   Server: Bearer kFakeJiraServerToken
//
// Tests script anything else on the server itself: a route added later for an
// exact path wins over the site's routes (status, body, delay, silence).
// Programs that drive the fake from outside replace the site's issues with
// POST /__fake/jira/issues and a JSON array of issue objects.
//
// Thread-safe: the site's state is guarded; the object may go away while the
// routes it installed keep serving.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_http_server.h"

namespace tarvo::testing {

enum class JiraFlavour { cloud, server };

inline constexpr const char* kFakeJiraCloudEmail = "ana.garcia@example.com";
inline constexpr const char* kFakeJiraCloudToken = "ATATT3xFfGF0-cloud-token";
inline constexpr const char* kFakeJiraServerToken = "NjM4OTk2-server-pat";

class FakeJira {
 public:
  using Json = nlohmann::ordered_json;

  // Installs the site's routes on `server` with the flavour's sample issues.
  FakeJira(FakeHttpServer& server, JiraFlavour flavour);

  // Replaces the issues the site holds (issue objects as Jira sends them,
  // with all their fields).
  void set_issues(std::vector<Json> issues);
  // The issue as the site holds it now; null when there is none with that key.
  Json issue(const std::string& key) const;
  // With false, any Authorization (or none) is accepted.
  void set_check_credentials(bool check);

  // The samples each flavour starts with.
  static std::vector<Json> sample_issues(JiraFlavour flavour);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

void install_jira_cloud_profile(FakeHttpServer& server);
void install_jira_server_profile(FakeHttpServer& server);

}  // namespace tarvo::testing

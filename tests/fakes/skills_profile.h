// A fake skills platform on a FakeHttpServer: the organisation archive call
// GET /api/v1/orgs/<slug>/archive?ref=main, answering each organisation's
// published tar.gz (built by the test with GNU tar or TarBuilder) or a scripted
// refusal. Every request is recorded by the server (method, path, query,
// Authorization); `archive_requests` picks out the archive calls.
//
// Authorization must be "Bearer <token>"; when an organisation was published
// with a token, only that token is accepted. Otherwise: 401. An unknown
// organisation: 404. Other paths are left to the server (404 unless routed).
//
// Thread-safe; the routes keep serving after the object is gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace tarvo::testing {

class FakeSkillsPlatform {
 public:
  explicit FakeSkillsPlatform(FakeHttpServer& server);

  // From now on the organisation's archive call answers 200 with `tar_gz`.
  void publish(const std::string& slug, std::string tar_gz, const std::string& token = "");
  // From now on the organisation's archive call answers `response` as it stands.
  void answer(const std::string& slug, FakeResponse response);

  std::vector<RecordedRequest> archive_requests() const;

  // The archive the `skills` profile serves for any organisation: two skills
  // (one named after the organisation), an agent and a command.
  static std::string sample_archive(const std::string& slug);

 private:
  struct State;
  FakeHttpServer& server_;
  std::shared_ptr<State> state_;
};

// The `skills` profile of the standalone fake: every organisation publishes
// `sample_archive(slug)`, any bearer token is accepted.
void install_skills_profile(FakeHttpServer& server);

}  // namespace tarvo::testing

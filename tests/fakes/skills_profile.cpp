/*
 * Serves skill archives per organization from one prefix route, in two variants.
 * FakeSkillsPlatform keeps organizations in a mutex-guarded map, filled by publish and answer and
 * read by its route, which shares ownership of that map. The function install_skills_profile keeps
 * no state and builds a sample archive for whatever slug is asked for. Both get the slug from
 * archive_slug and expect a bearer token.
 */
#include "fakes/skills_profile.h"

#include <map>
#include <mutex>
#include <optional>

#include "fakes/tar_builder.h"

namespace tarvo::testing {
namespace {

constexpr const char* kOrgsPrefix = "/api/v1/orgs/";
constexpr const char* kArchiveSuffix = "/archive";

// The slug of an archive path, or nothing for any other path.
std::optional<std::string> archive_slug(const std::string& path) {
  const std::string prefix = kOrgsPrefix;
  const std::string suffix = kArchiveSuffix;
  // The length test comes first so that the suffix position cannot wrap below zero, and "<="
  // refuses an empty slug. "/api/v1/orgs/acme/archive" has 25 characters; less 13 and 8, that
  // leaves the 4 of "acme".
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

FakeResponse not_found() {
  FakeResponse response;
  response.status = 404;
  return response;
}

FakeResponse json_error(int status, const std::string& detail) {
  return FakeResponse{status, "{\"detail\":\"" + detail + "\"}", {{"Content-Type", "application/json"}}};
}

FakeResponse archive_answer(std::shared_ptr<const std::string> tar_gz) {
  FakeResponse answer{200, "", {{"Content-Type", "application/gzip"}}};
  // The response shares the bytes instead of copying them, so publishing again does not disturb an
  // answer already under way.
  answer.shared_body = std::move(tar_gz);
  return answer;
}

}  // namespace

struct FakeSkillsPlatform::State {
  struct Org {
    std::optional<FakeResponse> scripted;
    std::shared_ptr<const std::string> tar_gz;
    std::string token;
  };
  std::mutex mutex;
  std::map<std::string, Org> orgs;
};

FakeSkillsPlatform::FakeSkillsPlatform(FakeHttpServer& server)
    : server_(server), state_(std::make_shared<State>()) {
  server.route_prefix("GET", kOrgsPrefix, [state = state_](const RecordedRequest& request) {
    const auto slug = archive_slug(request.path);
    if (!slug) return not_found();
    std::lock_guard lock(state->mutex);
    const auto org = state->orgs.find(*slug);
    if (org == state->orgs.end()) return json_error(404, "Organization not found");
    // A scripted answer comes before the token check, so it is sent whatever credentials the
    // request has.
    if (org->second.scripted) return *org->second.scripted;
    const std::string authorization = request.header("authorization");
    // "Bearer " is 7 characters long, so a longer value means some token follows.
    const bool bearer = authorization.rfind("Bearer ", 0) == 0 && authorization.size() > 7;
    // An organization published with an empty token accepts any bearer token.
    if (!bearer || (!org->second.token.empty() && authorization != "Bearer " + org->second.token)) {
      return json_error(401, "Invalid or missing token");
    }
    return archive_answer(org->second.tar_gz);
  });
}

void FakeSkillsPlatform::publish(const std::string& slug, std::string tar_gz, const std::string& token) {
  std::lock_guard lock(state_->mutex);
  // Replaces the whole entry, which also drops an answer scripted earlier.
  state_->orgs[slug] = State::Org{std::nullopt, std::make_shared<const std::string>(std::move(tar_gz)), token};
}

void FakeSkillsPlatform::answer(const std::string& slug, FakeResponse response) {
  std::lock_guard lock(state_->mutex);
  // Creates the organization if it is unknown; otherwise its archive and token stay, hidden behind
  // the scripted answer.
  state_->orgs[slug].scripted = std::move(response);
}

std::vector<RecordedRequest> FakeSkillsPlatform::archive_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    // Refused requests are included, since only method and path are tested.
    if (request.method == "GET" && archive_slug(request.path)) out.push_back(std::move(request));
  }
  return out;
}

// The slug names just the onboarding skill: "acme" gives "skills/acme-onboarding/SKILL.md". The
// other entries are the same for each organization.
std::string FakeSkillsPlatform::sample_archive(const std::string& slug) {
  TarBuilder archive;
  archive.dir("skills/")
      .dir("skills/" + slug + "-onboarding/")
      .file("skills/" + slug + "-onboarding/SKILL.md",
            "---\nname: " + slug + "-onboarding\ndescription: How " + slug + " works\n---\n\n# Onboarding\n")
      .dir("skills/code-review/")
      .file("skills/code-review/SKILL.md", "---\nname: code-review\ndescription: Review a diff\n---\n\n# Review\n")
      .dir("skills/code-review/references/")
      .file("skills/code-review/references/checklist.md", "- tests\n- names\n")
      .dir("agents/")
      .file("agents/reviewer.md", "---\nname: reviewer\n---\nYou review code.\n")
      .dir("commands/")
      .file("commands/release.md", "Prepare a release of $ARGUMENTS.\n");
  return archive.tar_gz();
}

void install_skills_profile(FakeHttpServer& server) {
  server.route_prefix("GET", kOrgsPrefix, [](const RecordedRequest& request) {
    const auto slug = archive_slug(request.path);
    if (!slug) return not_found();
    const std::string authorization = request.header("authorization");
    if (authorization.rfind("Bearer ", 0) != 0 || authorization.size() <= 7) {
      return json_error(401, "Invalid or missing token");
    }
    // Built anew for each request, so no slug is ever unknown here.
    return archive_answer(std::make_shared<const std::string>(FakeSkillsPlatform::sample_archive(*slug)));
  });
}

}  // namespace tarvo::testing

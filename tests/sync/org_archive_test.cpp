#include "orgs/org_archive.h"

#include "sync_fixture.h"

namespace tarvo {
namespace {

using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;

TEST(OrgArchiveUrl, StripsTrailingSlashesAndKeepsTheRest) {
  const struct {
    const char* server;
    const char* slug;
    const char* url;
  } rows[] = {
      {"https://skills.example.com", "acme", "https://skills.example.com/api/v1/orgs/acme/archive?ref=main"},
      {"https://skills.example.com/", "acme", "https://skills.example.com/api/v1/orgs/acme/archive?ref=main"},
      {"https://skills.example.com///", "acme", "https://skills.example.com/api/v1/orgs/acme/archive?ref=main"},
      {"https://h/base/", "a b", "https://h/base/api/v1/orgs/a b/archive?ref=main"},
      {"https://h\\", "x", "https://h\\/api/v1/orgs/x/archive?ref=main"},
      {"///", "acme", "/api/v1/orgs/acme/archive?ref=main"},
  };
  for (const auto& row : rows) EXPECT_EQ(org_archive_url(row.server, row.slug), row.url);
}

TEST(ArchivePath, UnsafePathsAreSkipped) {
  const struct {
    const char* path;
    bool unsafe;
  } rows[] = {
      {"skills/a/SKILL.md", false}, {"./skills/a", false}, {"skills/./a", false}, {"a..b/c", false},
      {"skills/..hidden", false},   {"", true},            {"/etc/passwd", true}, {"\\server\\share", true},
      {"C:/x", true},               {"c:x", true},         {"../x", true},        {"skills/../x", true},
      {"skills/a/..", true},        {"skills\\..\\x", true}, {"1:/x", false},
  };
  for (const auto& row : rows) EXPECT_EQ(archive_path_is_unsafe(row.path), row.unsafe) << row.path;
}

TEST_F(SyncTest, FetchSendsTheBearerTokenAndReadsTheBody) {
  const std::string archive = TarBuilder().file("skills/a/SKILL.md", "x").tar_gz();
  platform_.publish("acme", archive);
  auto body = fetch_org_archive(url() + "//", "acme", "tok-123", true);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, archive);
  const auto seen = platform_.archive_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v1/orgs/acme/archive");
  EXPECT_EQ(seen[0].query, "ref=main");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-123");
}

TEST_F(SyncTest, FetchFailuresCarryTheirTexts) {
  FakeResponse not_found;
  not_found.status = 404;
  not_found.body = "<html>missing</html>";
  platform_.answer("gone", not_found);

  auto strict = fetch_org_archive(url(), "gone", "t", true);
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "Server returned 404 Not Found");
  auto lenient = fetch_org_archive(url(), "gone", "t", false);
  ASSERT_TRUE(lenient.ok()) << lenient.error();
  EXPECT_EQ(*lenient, "<html>missing</html>");

  const size_t sent = server_.requests().size();
  auto no_base = fetch_org_archive("///", "acme", "t", false);
  ASSERT_FALSE(no_base.ok());
  EXPECT_EQ(no_base.error(),
            "Download failed: builder error for url (/api/v1/orgs/acme/archive?ref=main): relative URL without a base");

  auto bad_token = fetch_org_archive(url(), "acme", "line\r\nX-Evil: 1", false);
  ASSERT_FALSE(bad_token.ok());
  EXPECT_EQ(bad_token.error().rfind("Download failed: builder error for url (", 0), 0u) << bad_token.error();
  EXPECT_EQ(server_.requests().size(), sent);  // refused before sending
}

// A body cut short after a 2xx head is the HTTP error's text alone, whether or
// not the caller demands a 2xx status.
TEST_F(SyncTest, BodyCutShortIsTheHttpErrorAlone) {
  FakeResponse cut;
  cut.body = TarBuilder().file("skills/a/SKILL.md", std::string(20000, 'x')).tar_gz();
  cut.cut_body_short = true;
  platform_.answer("acme", cut);
  const std::string prefix = "error reading response body for url (" + org_archive_url(url(), "acme") + "): ";
  for (const bool require_success : {true, false}) {
    SCOPED_TRACE(require_success ? "2xx required" : "any status");
    auto body = fetch_org_archive(url(), "acme", "t", require_success);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().rfind(prefix, 0), 0u) << body.error();
  }
}

TEST_F(SyncTest, EmptyTokenStillSendsTheBearerHeader) {
  auto body = fetch_org_archive(url(), "acme", "", false);
  ASSERT_TRUE(body.ok()) << body.error();  // the fake refuses it with 401, which is read as a body
  const auto seen = platform_.archive_requests();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].headers.count("authorization"), 1u);
  EXPECT_EQ(seen[0].header("authorization").rfind("Bearer", 0), 0u);
}

}  // namespace
}  // namespace tarvo

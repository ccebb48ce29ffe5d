/*
 * Checks the archive address and the path rules as plain functions, then downloads from a fake
 * platform. A download has two stages that can fail: open_org_archive, which needs a good answer
 * head, and the repeated body().next() calls that follow. fetch_whole joins both stages into one
 * result, so the tests tell them apart by the start of the error text.
 */
#include "orgs/org_archive.h"

#include "sync_fixture.h"

namespace tarvo {
namespace {

using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;

// Only forward slashes at the end of the server address are removed: a backslash stays, and a
// space in the slug is not escaped. "///" shrinks to nothing, which leaves a path without a host.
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

// ".." counts only as a whole path part, with both kinds of slash as separators, so "a..b" and
// "..hidden" pass. A letter and a colon at the start are refused as a drive, but "1:/x" passes
// because a digit is no drive letter.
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

// The whole body of an opened download, or the error that ended it.
Result<std::string> fetch_whole(std::string_view server_url, std::string_view slug, std::string_view token,
                                std::chrono::seconds stall_limit = kHttpStallLimit) {
  auto download = open_org_archive(server_url, slug, token, stall_limit);
  if (!download) return download.take_error();
  std::string body;
  for (;;) {
    auto piece = (*download)->body().next();
    if (!piece) return piece.take_error();
    // An empty piece marks the regular end of the body; a broken transfer shows up as an error
    // instead.
    if (piece->empty()) return body;
    body.append(*piece);
  }
}

TEST_F(SyncTest, FetchSendsTheBearerTokenAndStreamsTheBody) {
  // 3 << 20 is 3 MiB, sent as an uncompressed tar. The body must come back byte for byte, because
  // the download does not unpack anything.
  const std::string archive = TarBuilder().file("skills/a/SKILL.md", std::string(3 << 20, 'x')).tar();
  platform_.publish("acme", archive);
  auto body = fetch_whole(url() + "//", "acme", "tok-123");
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

  auto refused = fetch_whole(url(), "gone", "t");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Server returned 404 Not Found");

  // Counted after the 404 request, so the comparison at the end covers the next two calls, neither
  // of which may reach the server.
  const size_t sent = server_.requests().size();
  auto no_base = fetch_whole("///", "acme", "t");
  ASSERT_FALSE(no_base.ok());
  EXPECT_EQ(no_base.error(),
            "Download failed: builder error for url (/api/v1/orgs/acme/archive?ref=main): relative URL without a base");

  // A line break would end the header line early, so a token that contains one cannot be sent as a
  // header value.
  auto bad_token = fetch_whole(url(), "acme", "line\r\nX-Evil: 1");
  ASSERT_FALSE(bad_token.ok());
  EXPECT_EQ(bad_token.error().rfind("Download failed: builder error for url (", 0), 0u) << bad_token.error();
  EXPECT_EQ(server_.requests().size(), sent);  // refused before sending
}

// A body cut short after a 2xx head ends with the HTTP error's text alone.
TEST_F(SyncTest, BodyCutShortIsTheHttpErrorAlone) {
  FakeResponse cut;
  cut.body = TarBuilder().file("skills/a/SKILL.md", std::string(20000, 'x')).tar_gz();
  cut.cut_body_short = true;
  platform_.answer("acme", cut);
  const std::string prefix = "error reading response body for url (" + org_archive_url(url(), "acme") + "): ";
  auto body = fetch_whole(url(), "acme", "t");
  // The opening succeeds here, and the error comes from a later next() call. That is why the text
  // lacks the "Download failed: " prefix.
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().rfind(prefix, 0), 0u) << body.error();
}

// A platform that accepts and then stops sending ends the download as an error
// instead of holding the command: before the head and half way through the body.
TEST_F(SyncTest, AStalledPlatformEndsTheDownload) {
  FakeResponse silent;
  silent.silent = true;
  platform_.answer("quiet", silent);
  FakeResponse half;
  half.body = TarBuilder().file("skills/a/SKILL.md", std::string(200000, 'x')).tar_gz();
  half.stall_mid_body = true;
  platform_.answer("half", half);

  // One second replaces the default stall limit, so the test does not have to wait that out.
  auto quiet = fetch_whole(url(), "quiet", "t", std::chrono::seconds(1));
  ASSERT_FALSE(quiet.ok());
  // Without a head the opening itself fails, which gives the "Download failed" form; the half-sent
  // body below fails while being read and has the other form.
  EXPECT_EQ(quiet.error().rfind("Download failed: error sending request for url (" + org_archive_url(url(), "quiet"), 0),
            0u)
      << quiet.error();

  auto stalled = fetch_whole(url(), "half", "t", std::chrono::seconds(1));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().rfind("error reading response body for url (" + org_archive_url(url(), "half"), 0), 0u)
      << stalled.error();
}

// A download given up half way stops the transfer instead of waiting for the rest.
TEST_F(SyncTest, AbandonedDownloadEndsAtOnce) {
  // 16 MiB, so that the first piece leaves most of the transfer outstanding.
  platform_.publish("acme", std::string(16 << 20, 'z'));
  auto download = open_org_archive(url(), "acme", "t");
  ASSERT_TRUE(download.ok()) << download.error();
  auto piece = (*download)->body().next();
  ASSERT_TRUE(piece.ok());
  EXPECT_FALSE(piece->empty());
  // The single arrow reaches the owning pointer inside the Result, so this destroys the download;
  // (*download)-> above reaches the download itself.
  download->reset();  // joins the transfer thread; must not hang
}

TEST_F(SyncTest, EmptyTokenStillSendsTheBearerHeader) {
  auto body = fetch_whole(url(), "acme", "");
  ASSERT_FALSE(body.ok());  // the fake refuses it
  // The prefix accepts any 4xx status.
  EXPECT_EQ(body.error().rfind("Server returned 4", 0), 0u) << body.error();
  const auto seen = platform_.archive_requests();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].headers.count("authorization"), 1u);
  // Compared without the space after the word, since whitespace at the end of a header value is
  // not part of the value.
  EXPECT_EQ(seen[0].header("authorization").rfind("Bearer", 0), 0u);
}

}  // namespace
}  // namespace tarvo

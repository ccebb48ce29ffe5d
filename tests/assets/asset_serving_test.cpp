// The serving rules over a small table built here, so each rule shows with
// names chosen for it.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_table.h"

namespace tarvo {
namespace {

// The compressed bytes and the plain body are kept side by side because a table entry needs both:
// a pointer to the former and the length of the latter.
struct Packed {
  std::string path;
  std::string body;
  std::vector<uint8_t> brotli;
};

std::vector<uint8_t> compress(const std::string& body) {
  // `size` goes in as the room available and comes back as the bytes written, so the buffer starts
  // at the encoder's upper bound and is cut down afterwards.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

class Table {
 public:
  explicit Table(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (auto& [path, body] : files) packed_.push_back({path, body, compress(body)});
    // Entries are built in a second pass, once `packed_` has stopped growing: a later push_back
    // could move the elements that earlier entries were made from. The fourth value is the
    // unpacked length, 5 for "START".
    for (auto& p : packed_) {
      entries_.push_back({p.path, p.brotli.data(), p.brotli.size(), p.body.size(), "text/plain"});
    }
  }
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  // Owns the bytes that `entries_` points into, so it must live as long as any source reading the
  // table. A copied Table would still point into the original's buffers.
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> entries_;
};

const Table& site() {
  // Built on the first call and kept until the program ends, so the span handed to a source stays
  // valid. Each body is different, which lets a test tell from the text alone which file answered.
  static const Table table({{"/index.html", "START"},
                            {"/main.js", "MAIN"},
                            {"/docs.html", "DOCS"},
                            {"/guide/index.html", "GUIDE"},
                            {"/media/a b.woff2", "FONT"},
                            {"/año.txt", "YEAR"}});
  return table;
}

TEST(AssetServing, MapsRequestPathsToFiles) {
  const TableAssetSource source(site().entries());
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "START"},                     // the bare origin
      {"/", "START"},                    // one trailing "/" removed, then empty
      {"/index.html", "START"},
      {"/index%2Ehtml", "START"},        // decoded before the lookup
      {"/index", "START"},               // "<path>.html"
      {"/main.js", "MAIN"},
      {"main.js", "MAIN"},               // with or without the leading "/"
      {"/main.js/", "MAIN"},             // trailing "/" removed
      {"/main.js//", "START"},           // only one "/" is removed
      {"/docs", "DOCS"},                 // "<path>.html"
      {"/guide", "GUIDE"},               // "<path>/index.html"
      {"/guide/", "GUIDE"},
      {"/media/a%20b.woff2", "FONT"},
      {"/a%C3%B1o.txt", "YEAR"},
      {"/mis-orgs", "START"},            // a route of the interface
      {"/orgs/", "START"},
      {"/issue-detail/ABC-1", "START"},
      {"/favicon.ico", "START"},         // not an asset
      {"/%FF", "START"},                 // invalid UTF-8 is replaced, not refused
      {"/MAIN.JS", "START"},             // exact, case-sensitive
      {"/../index.html", "START"},       // no path arithmetic: just an unknown name
  };
  // A request that matches no file still gets a body, that of the start page. "/main.js//" loses
  // one "/" and becomes a name ending in "/", which is not in the table, so START comes back.
  for (const auto& c : cases) {
    const auto body = serve_asset(source, c.request);
    ASSERT_TRUE(body.has_value()) << c.request;
    EXPECT_EQ(body->bytes, c.served) << c.request;
  }
}

TEST(AssetServing, WithoutAStartPageAnUnknownPathFindsNothing) {
  const Table table{{"/main.js", "MAIN"}};
  const TableAssetSource source(table.entries());
  EXPECT_FALSE(serve_asset(source, "/mis-orgs").has_value());
  EXPECT_FALSE(serve_asset(source, "/").has_value());
  // A known name is still served, which shows that the empty answers above come from the missing
  // start page and not from an unreadable table.
  ASSERT_TRUE(serve_asset(source, "/main.js").has_value());
}

TEST(AssetServing, PercentDecodingReplacesInvalidUtf8AndKeepsStrayPercents) {
  EXPECT_EQ(percent_decode("a%2Fb"), "a/b");
  // Three escapes with lowercase digits join into one three-byte character, so validity is judged
  // on the decoded bytes together, not on each escape.
  EXPECT_EQ(percent_decode("%e2%9c%93"), "\xE2\x9C\x93");
  // The byte FF cannot occur in UTF-8; U+FFFD, encoded as EF BF BD, takes its place.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz"), "%zz");
}

TEST(AssetTable, AnsweringACorruptBodyWithNothing) {
  static const unsigned char garbage[] = {1, 2, 3, 4, 5};
  // The entry promises 40 unpacked bytes behind five that do not decode to them; the lookup must
  // come back empty even though the name matches.
  const EmbeddedAsset entries[] = {{"/index.html", garbage, sizeof garbage, 40, "text/html"}};
  const TableAssetSource source(entries);
  EXPECT_FALSE(source.find("/index.html").has_value());
}

}  // namespace
}  // namespace tarvo

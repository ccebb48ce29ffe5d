// The compressed asset table, over a small table built here.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_table.h"

namespace tarvo {
namespace {

// Owns what an EmbeddedAsset entry refers to: the entry takes the compressed bytes as a pointer
// and a length, so this object has to outlive it.
struct Packed {
  std::string path;
  std::string body;
  std::vector<uint8_t> brotli;
};

std::vector<uint8_t> compress(const std::string& body) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // the vector is then cut.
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
    // A second pass, once packed_ has stopped growing: a push_back may move the elements, and a
    // short string keeps its characters inside the object, so an address taken earlier could go
    // stale.
    for (auto& p : packed_) {
      entries_.push_back({p.path, p.brotli.data(), p.brotli.size(), p.body.size(), "text/plain"});
    }
  }
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> entries_;
};

const Table& site() {
  // Built on the first call and kept until the program ends, because entries() gives a span and
  // not a copy.
  static const Table table({{"/index.html", "START"},
                            {"/main.js", "MAIN"},
                            {"/docs.html", "DOCS"},
                            {"/guide/index.html", "GUIDE"},
                            {"/media/a b.woff2", "FONT"},
                            {"/año.txt", "YEAR"}});
  return table;
}

TEST(AssetTable, LooksUpExactPathsWithOrWithoutTheLeadingSlash) {
  const TableAssetSource source(site().entries());
  const struct {
    const char* path;
    const char* found;  // nullptr: nothing
  } cases[] = {
      {"/main.js", "MAIN"},
      {"main.js", "MAIN"},
      {"/guide/index.html", "GUIDE"},
      {"/media/a b.woff2", "FONT"},
      {"/año.txt", "YEAR"},
      {"/MAIN.JS", nullptr},  // case-sensitive
      {"/main.js/", nullptr},  // no tolerance of its own: serving removes the "/"
      {"//main.js", nullptr},
      {"/guide", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto body = source.find(c.path);
    if (!c.found) {
      EXPECT_FALSE(body.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(body.has_value()) << c.path;
    EXPECT_EQ(body->bytes, c.found) << c.path;
    EXPECT_EQ(body->mime_type, "text/plain") << c.path;
  }
}

TEST(AssetTable, ServingRulesRunOverTheCompressedTable) {
  const TableAssetSource source(site().entries());
  // One trailing "/" is dropped before the lookup: "/main.js/" becomes "/main.js" and is found,
  // while "/main.js//" still ends in "/" and falls back to the index. "/docs" is found as
  // "/docs.html", "/guide/" as "/guide/index.html", and "%20" is decoded to the space in the
  // table's path.
  for (const auto& [request, served] : std::vector<std::pair<const char*, const char*>>{
           {"/", "START"}, {"/mis-orgs", "START"}, {"/main.js/", "MAIN"}, {"/main.js//", "START"},
           {"/docs", "DOCS"}, {"/guide/", "GUIDE"}, {"/media/a%20b.woff2", "FONT"}}) {
    const auto body = serve_asset(source, request);
    ASSERT_TRUE(body.has_value()) << request;
    EXPECT_EQ(body->bytes, served) << request;
  }
}

TEST(AssetTable, AnsweringACorruptBodyWithNothing) {
  static const unsigned char garbage[] = {1, 2, 3, 4, 5};
  // The entry promises 40 bytes of content, which these five bytes do not unpack to; the lookup
  // must then give no body rather than a partial one.
  const EmbeddedAsset entries[] = {{"/index.html", garbage, sizeof garbage, 40, "text/html"}};
  const TableAssetSource source(entries);
  EXPECT_FALSE(source.find("/index.html").has_value());
}

}  // namespace
}  // namespace tarvo

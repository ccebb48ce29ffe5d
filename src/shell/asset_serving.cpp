/*
 * Turns a request path into an asset: the path is normalised and decoded once, then a list of
 * candidate names is put to the source until one is found.
 */
#include "shell/assets.h"

#include <algorithm>

#include "platform/text.h"

namespace tarvo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  // Mostly a command's name: plain ASCII, nothing to decode or replace.
  const auto plain = [](char c) { return c != '%' && static_cast<unsigned char>(c) < 0x80; };
  if (std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters; an incomplete or non-hex one such as "%4" or "%zz" is
    // copied unchanged. "%2F" gives 2 * 16 + 15 = 47, a "/".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Checked only after all escapes are joined, as one character may span several: "%C3%A9" is a
  // single letter.
  return bytes_to_text_lossy(out);
}

std::optional<AssetBody> serve_asset(const AssetSource& source, std::string_view request_path) {
  std::string_view raw = request_path;
  // Runs before decoding, so a trailing "%2F" is not removed here.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/docs/" tries "docs", "docs.html", "docs/index.html", then "index.html". An unknown path
  // therefore gets the index page, not nullopt, while the source has one.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto body = source.find(candidate)) return body;
  }
  return std::nullopt;
}

}  // namespace tarvo

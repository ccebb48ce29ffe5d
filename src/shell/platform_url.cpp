/*
 * Checks a URL in stages and returns the scheme, host and optional port in lower case. The scheme
 * is cut off first, then one trailing slash, and what remains is checked by character and by port.
 */
#include "shell/platform_url.h"

#include <algorithm>
#include <cctype>

namespace tarvo {

Result<std::string> platform_origin(const std::string& text) {
  const auto refuse = [&] {
    return fail("platform URL \"" + text +
                "\" is not an http or https origin (expected, for example, https://skills.example.com)");
  };
  std::string rest;
  std::string scheme;
  for (const char* candidate : {"https://", "http://"}) {
    const std::string prefix = candidate;
    // The text must be longer than the prefix, which keeps std::equal within bounds and refuses a
    // bare scheme.
    if (text.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      scheme = prefix;
      rest = text.substr(prefix.size());
      break;
    }
  }
  if (scheme.empty()) return refuse();
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return refuse();
  // Host and optional port only: letters, digits, '.', '-', ':' and an IPv6 literal's brackets.
  for (char c : rest) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Leaving out '/', '?', '#' and '@' is what refuses paths, queries, fragments and user parts.
    if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return refuse();
  }
  const auto colon = rest.rfind(':');
  const auto bracket = rest.rfind(']');
  // A colon before the closing bracket belongs to the address: [::1] has no port, [::1]:8080 has
  // 8080.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string port = rest.substr(colon + 1);
    // The five-digit cap keeps std::stoi from overflowing; 65536 passes it and fails the range
    // test.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit) ||
        std::stoi(port) == 0 || std::stoi(port) > 65535)
      return refuse();
    if (colon == 0) return refuse();
  }
  std::string host = rest;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme + host;
}

}  // namespace tarvo

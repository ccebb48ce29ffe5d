/*
 * Decides whether a request may be sent and words the failures. The check tests the method,
 * control characters in the URL and the scheme, then lets libcurl parse the address, and looks at
 * the headers last. It returns at the first failure, so one problem is reported even when there
 * are several. A request that passes is left unchanged, and the caller gets its lower-case scheme
 * and host.
 */
#include "platform/http_request_checks.h"

#include <curl/curl.h>

#include <memory>

namespace tarvo {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab is allowed inside a field value; every other C0 control and DEL is not.
bool has_control_char(std::string_view value) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

bool http_header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

std::string http_builder_error_text(std::string_view url, std::string_view cause) {
  return "builder error for url (" + std::string(url) + "): " + std::string(cause);
}

std::string http_send_error_text(std::string_view url, std::string_view cause) {
  return "error sending request for url (" + std::string(url) + "): " + std::string(cause);
}

std::string http_body_error_text(std::string_view url, std::string_view cause) {
  return "error reading response body for url (" + std::string(url) + "): " + std::string(cause);
}

Result<CheckedUrl> check_http_request(const HttpRequest& request) {
  const std::string& url = request.url;
  if (request.method != "GET" && request.method != "POST") {
    return fail(http_builder_error_text(url, "unsupported method " + request.method));
  }
  // libcurl would read the address up to a NUL and send the request elsewhere.
  if (has_control_char(url) || url.find('\t') != std::string::npos) {
    return fail(http_builder_error_text(url, "control character in URL"));
  }
  const size_t separator = url.find("://");
  if (separator == std::string::npos) return fail(http_builder_error_text(url, "relative URL without a base"));
  const std::string scheme = lower(url.substr(0, separator));
  if (scheme != "http" && scheme != "https") {
    return fail(http_builder_error_text(url, "URL scheme is not allowed"));
  }

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail(http_builder_error_text(url, "out of memory"));
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) return fail(http_builder_error_text(url, curl_url_strerror(code)));
  char* host = nullptr;
  // libcurl allocates the host string, so both the failing and the successful path release it with
  // curl_free.
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host || !*host) {
    curl_free(host);
    return fail(http_builder_error_text(url, "empty host"));
  }
  // Copies the host into a std::string, which must happen before the buffer is freed.
  CheckedUrl checked{scheme, host};
  curl_free(host);

  for (const auto& [name, value] : request.headers) {
    // Starting from false for an empty name refuses it, though the loop below has nothing to test.
    bool token = !name.empty();
    for (unsigned char c : name) token = token && is_token_char(c);
    if (!token) return fail(http_builder_error_text(url, "invalid header name"));
    if (has_control_char(value)) {
      // The name has passed the token test by now, so it can be quoted without bringing control
      // characters into the text.
      return fail(http_builder_error_text(url, "invalid value for header " + name + ": control character"));
    }
  }
  return checked;
}

}  // namespace tarvo

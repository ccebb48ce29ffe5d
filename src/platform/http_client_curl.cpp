// The HTTP client on libcurl. Each request gets its own easy handle, so no
// connection, cookie or DNS cache outlives a call. libcurl's own reading of the
// proxy variables differs from ours (it ignores upper-case HTTP_PROXY), so the
// proxy is chosen here and libcurl's environment lookup is switched off.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/http_client.h"
#include "platform/http_request_checks.h"

namespace tarvo {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first non-empty variable among `names`, or "".
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

// Lower case first, as most tools read them; an empty value counts as unset.
std::string proxy_for_scheme(const std::string& scheme) {
  std::string proxy = scheme == "https" ? first_env({"https_proxy", "HTTPS_PROXY"})
                                        : first_env({"http_proxy", "HTTP_PROXY"});
  if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  return proxy;
}

constexpr curl_off_t kMaxBodyReservation = curl_off_t{16} << 20;
constexpr long kStreamedPiece = 128L << 10;

struct Transfer {
  const std::function<bool(int)>* read_body = nullptr;
  const std::function<bool(std::string_view)>* on_body = nullptr;  // none: the body is kept
  bool stopped = false;  // `on_body` wanted no more
  CURL* handle = nullptr;
  HttpAnswer answer;
  bool head_complete = false;
  bool declined = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim (1xx) answer or the final one.
    transfer.answer.response.headers.clear();
    return length;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 || status == 0) {
      transfer.head_complete = true;
      transfer.answer.response.status = static_cast<int>(status);
      const auto& read_body = *transfer.read_body;
      if (read_body && !read_body(static_cast<int>(status))) {
        transfer.declined = true;
        return 0;  // stops the transfer before the body
      }
      // The announced length comes from the server: it sizes the first
      // reservation only up to a bound, and the body grows as it arrives.
      curl_off_t expected = -1;
      curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      if (expected > 0 && !transfer.on_body) {
        transfer.answer.response.body.reserve(static_cast<size_t>(std::min(expected, kMaxBodyReservation)));
      }
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer.answer.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.on_body) {
    if (!(*transfer.on_body)(std::string_view(data, size * count))) {
      transfer.stopped = true;
      return 0;
    }
    return size * count;
  }
  transfer.answer.response.body.append(data, size * count);
  return size * count;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

namespace {

Result<HttpAnswer> send(const HttpRequest& request, const std::function<bool(int)>& read_body,
                        const std::function<bool(std::string_view)>* stream_body) {
  auto checked = check_http_request(request);
  if (!checked) return checked.take_error();
  const CheckedUrl& url = *checked;

  init_curl_once();
  EasyHandle easy;
  if (!easy.handle) return fail(http_builder_error_text(request.url, "cannot create a transfer handle"));
  CURL* curl = easy.handle;

  char error_buffer[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.read_body = &read_body;
  transfer.on_body = stream_body;
  transfer.handle = curl;

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An explicit proxy (possibly "") and no-proxy list keep libcurl from
  // consulting the environment itself.
  const std::string proxy = proxy_for_scheme(url.scheme);
  const std::string no_proxy = first_env({"no_proxy", "NO_PROXY"});
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());

  if (request.timeout) {
    const long ms = static_cast<long>(request.timeout->count());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
  }

  // A peer that accepts and then sends nothing would otherwise hold the call
  // for as long as the connection stays open.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::chrono::seconds::rep>(request.stall_limit.count(), 1)));

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (http_header_name_equals(name, "content-type")) has_content_type = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    easy.headers = curl_slist_append(easy.headers, line.c_str());
  }
  // Headers libcurl would add on its own.
  easy.headers = curl_slist_append(easy.headers, "Expect:");
  if (request.method == "POST" && !has_content_type) {
    easy.headers = curl_slist_append(easy.headers, "Content-Type:");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl reads the body from the request itself during the transfer.
    static const char empty[] = "";
    const char* data = request.body ? request.body->data() : empty;
    const size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // A streamed body goes through in larger pieces: fewer hand-overs per byte.
  if (stream_body) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kStreamedPiece);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.declined) {
    transfer.answer.response.body.clear();
    transfer.answer.body_read = false;
    return std::move(transfer.answer);
  }
  if (code != CURLE_OK && !transfer.stopped) {
    const std::string cause = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code);
    const ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout : ErrorKind::other;
    if (!transfer.head_complete) return fail(http_send_error_text(request.url, cause), kind);
    transfer.answer.body_error = fail(http_body_error_text(request.url, cause), kind);
    transfer.answer.response.body.clear();
  }
  // Reading was attempted; `body_error` tells whether it succeeded.
  transfer.answer.body_read = true;
  return std::move(transfer.answer);
}

}  // namespace

Result<HttpAnswer> http_send_staged(const HttpRequest& request, const std::function<bool(int)>& read_body) {
  return send(request, read_body, nullptr);
}

Result<HttpAnswer> http_send_streamed(const HttpRequest& request, const std::function<bool(int)>& read_body,
                                      const std::function<bool(std::string_view)>& on_body) {
  return send(request, read_body, &on_body);
}

Result<HttpResponse> http_send(const HttpRequest& request) {
  auto answer = http_send_staged(request);
  if (!answer) return answer.take_error();
  if (answer->body_error) return std::move(*answer->body_error);
  return std::move(answer->response);
}

}  // namespace tarvo

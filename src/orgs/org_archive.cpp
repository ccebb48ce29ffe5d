#include "orgs/org_archive.h"

#include "platform/http_client.h"

namespace tarvo {

std::string org_archive_url(std::string_view server_url, std::string_view org_slug) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  std::string url(server_url);
  url += "/api/v1/orgs/";
  url += org_slug;
  url += "/archive?ref=main";
  return url;
}

Result<std::string> fetch_org_archive(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                      bool require_success) {
  HttpRequest request;
  request.url = org_archive_url(server_url, org_slug);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  auto answer = http_send_staged(request, [require_success](int status) {
    return !require_success || (status >= 200 && status <= 299);
  });
  if (!answer) return fail("Download failed: " + answer.error());
  if (!answer->body_read) return fail("Server returned " + http_status_text(answer->response.status));
  if (answer->body_error) return std::move(*answer->body_error);
  return std::move(answer->response.body);
}

bool has_drive_prefix(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return text.size() >= 2 && letter(text[0]) && text[1] == ':';
}

bool archive_path_is_unsafe(std::string_view text) {
  if (text.empty() || text[0] == '/' || text[0] == '\\' || has_drive_prefix(text)) return true;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of("/\\", start);
    const std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (component == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

Result<std::optional<std::string>> entry_path_text(const TarEntry& entry) {
  auto text = tar_entry_path_text(entry);
  if (!text) return text.take_error();
  if (archive_path_is_unsafe(*text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

}  // namespace tarvo

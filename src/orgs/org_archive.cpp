/*
 * Runs an archive download on a second thread and turns the stored paths of its entries into text
 * that may be joined onto a folder. The opener waits only until the HTTP status is known, then
 * returns while the body keeps flowing through a bounded channel. Head carries the outcome of the
 * status to the opener; the channel carries the body, and an error that cuts it short, to the
 * reader. Paths are checked for length first, then decoded, then tested component by component.
 */
#include "orgs/org_archive.h"

#include <condition_variable>
#include <mutex>

#include "platform/http_client.h"
#include "platform/path_beneath.h"
#include "platform/text.h"

namespace tarvo {

std::string org_archive_url(std::string_view server_url, std::string_view org_slug) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  std::string url(server_url);
  url += "/api/v1/orgs/";
  url += org_slug;
  url += "/archive?ref=main";
  return url;
}

namespace {

// Pieces queued between the download and the reader.
constexpr size_t kQueuedBody = 1u << 20;

}  // namespace

// Written by the transfer thread and read by the opener, both under `lock`. The transfer thread
// sets `error` before `arrived`, so a waiter that sees `arrived` also sees the final outcome.
struct ArchiveDownload::Head {
  std::mutex lock;
  std::condition_variable changed;
  bool arrived = false;  // the head is known, or the transfer is over
  int status = 0;
  std::optional<Error> error;
};

ArchiveDownload::ArchiveDownload() : head_(std::make_unique<Head>()), channel_(kQueuedBody) {}

// Abandoning comes first: a transfer blocked on a full channel would otherwise never finish, and
// the join would hang. The join keeps the head and the channel alive for as long as the thread
// refers to them.
ArchiveDownload::~ArchiveDownload() {
  channel_.abandon();
  if (transfer_.joinable()) transfer_.join();
}

Result<std::unique_ptr<ArchiveDownload>> open_org_archive(std::string_view server_url, std::string_view org_slug,
                                                          std::string_view token, std::chrono::seconds stall_limit) {
  std::unique_ptr<ArchiveDownload> download(new ArchiveDownload());
  HttpRequest request;
  request.url = org_archive_url(server_url, org_slug);
  request.stall_limit = stall_limit;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  ArchiveDownload::Head& head = *download->head_;
  ByteChannel& channel = download->channel_;
  // The references stay valid when the pointer is returned, because moving a unique_ptr does not
  // move the object it owns.
  download->transfer_ = std::thread([request = std::move(request), &head, &channel] {
    auto answer = http_send_streamed(
        request,
        [&head](int status) {
          const bool success = status >= 200 && status <= 299;
          std::lock_guard<std::mutex> hold(head.lock);
          head.status = status;
          if (!success) head.error = fail("Server returned " + http_status_text(status));
          head.arrived = true;
          head.changed.notify_all();
          return success;
        },
        [&channel](std::string_view piece) { return channel.push(piece); });
    {
      std::lock_guard<std::mutex> hold(head.lock);
      // An error recorded from the status, such as a 404, is kept. Setting `arrived` here as well
      // wakes the opener when the connection failed before any status came.
      if (!answer && !head.arrived) head.error = fail("Download failed: " + answer.error());
      head.arrived = true;
      head.changed.notify_all();
    }
    // The opener may have returned by now, so a failure within the body can only reach the reader,
    // through the channel.
    if (answer && answer->body_error) {
      channel.close(std::move(*answer->body_error));
    } else {
      channel.close();
    }
  });
  std::unique_lock<std::mutex> hold(head.lock);
  head.changed.wait(hold, [&head] { return head.arrived; });
  // `hold` is declared after `download` and so is destroyed first. That frees the lock before the
  // destructor joins the thread, which may still need it.
  if (head.error) return *head.error;
  hold.unlock();
  return download;
}

bool has_drive_prefix(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return text.size() >= 2 && letter(text[0]) && text[1] == ':';
}

bool archive_path_is_unsafe(std::string_view text) {
  if (text.empty() || text[0] == '/' || text[0] == '\\' || has_drive_prefix(text)) return true;
  size_t start = 0;
  // For "a\.." the components start at 0 and 2, and the second is refused; "a..b" is a single
  // component and passes.
  while (start <= text.size()) {
    const size_t end = text.find_first_of("/\\", start);
    const std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (component == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string archive_path_too_long_text(std::string_view path) {
  constexpr size_t kShownEnds = 100;
  std::string shown;
  // Up to 203 bytes are shown whole, since 100 + 3 + 100 would save nothing. A cut can split a
  // multi-byte character, hence the lossy conversion.
  if (path.size() <= 2 * kShownEnds + 3) {
    shown.assign(path);
  } else {
    shown = bytes_to_text_lossy(path.substr(0, kShownEnds)) + "..." +
            bytes_to_text_lossy(path.substr(path.size() - kShownEnds));
  }
  return "archive entry path too long for this system: `" + shown + "`";
}

Result<std::optional<std::string>> entry_path_text(const TarEntry& entry) {
  // Checked before anything else looks at the path, so that no later step
  // works on a name the system could never hold.
  constexpr size_t kMaxComponent = 255;
  if (entry.path.size() >= kMaxPathBytes) return fail(archive_path_too_long_text(entry.path));
  size_t start = 0;
  while (start <= entry.path.size()) {
    size_t end = entry.path.find('/', start);
    if (end == std::string::npos) end = entry.path.size();
    if (end - start > kMaxComponent) return fail(archive_path_too_long_text(entry.path));
    start = end + 1;
  }
  auto text = tar_entry_path_text(entry);
  if (!text) return text.take_error();
  if (archive_path_is_unsafe(*text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

}  // namespace tarvo

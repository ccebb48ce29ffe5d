// The real binary with a display: one window on the bridge server, closed the
// way a window manager closes it. Leaves a screenshot in test-artifacts/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "fakes/fake_http_server.h"
#include "support/app_process.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The binary started without --serve, with DISPLAY set: window mode.
class WindowedApp {
 public:
  // Prepares the whole environment before fork. In a child of a process that may have threads,
  // only async-signal-safe calls are allowed until execve, and building strings is not one of
  // them.
  WindowedApp(const std::string& display, const fs::path& root) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      // These are dropped so that the child sees just the values added below. WAYLAND_DISPLAY gets
      // no replacement, which leaves the X display as the only one named.
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" || name.rfind("XDG_", 0) == 0) continue;
      env_text.push_back(text);
    }
    env_text.push_back("DISPLAY=" + display);
    env_text.push_back("NO_AT_BRIDGE=1");
    // With a display but no session bus, D-Bus would autolaunch one for the
    // credential store and hang on a keyring prompt: fail fast instead.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      env_text.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarvo-test-bus");
    }
    env_text.push_back("HOME=" + (root / "home").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env_text.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env_text.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    env_text.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    fs::create_directories(root / "run");
    // The XDG rules want the runtime folder open to its owner alone; owner_all is mode 0700.
    fs::permissions(root / "run", fs::perms::owner_all);
    std::vector<char*> envp;
    // The pointers lead into the strings of env_text, so nothing may be added to or removed from
    // it from here on.
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      char* argv[] = {const_cast<char*>(TARVO_DEV_BINARY), const_cast<char*>("--port"), const_cast<char*>("0"),
                      nullptr};
      execve(argv[0], argv, envp.data());
      // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and 127 is the shell's code for a command that cannot be run.
      _exit(127);
    }
    // As long as the parent held its own copy of the write end, reading would never report the end
    // of the output.
    close(out[1]);
    stdout_ = out[0];
  }

  ~WindowedApp() {
    // A process already collected by wait_exit is left alone, because its number may belong to
    // another process by now. After a time-out there exited_ is still false, so the process is
    // killed and collected here.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  // Reads byte by byte, so nothing after the line end is taken from the pipe. The 15 seconds apply
  // to each byte, not to the line, and at a time-out or the end of output the text so far is
  // returned.
  std::string first_line() {
    std::string line;
    char c;
    pollfd p{stdout_, POLLIN, 0};
    while (poll(&p, 1, 15000) > 0 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void send_signal(int signal_number) { kill(pid_, signal_number); }

  // The bridge key, which window mode prints nowhere: read, as the process's
  // parent may, from its writable memory ("Bearer " and 64 hex digits).
  std::string key_from_memory() const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) return {};
    std::string line, found;
    std::vector<char> bytes;
    while (found.empty() && std::getline(maps, line)) {
      unsigned long from = 0, to = 0;
      char perms[5] = {};
      // A line such as "1000-3000 rw-p ..." gives from = 4096, to = 12288 and so 8192 bytes to
      // read. Mappings that are not both readable and writable are passed over.
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r' || perms[1] != 'w') {
        continue;
      }
      bytes.resize(to - from);
      // Offsets in the mem file are the process's addresses. A read may return less than asked, so
      // the search covers only the bytes that came.
      const ssize_t got = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
      if (got <= 0) continue;
      const std::string_view text(bytes.data(), static_cast<size_t>(got));
      for (size_t at = text.find("Bearer "); at != std::string_view::npos && found.empty();
           at = text.find("Bearer ", at + 1)) {
        // "Bearer " has 7 characters. Near the end of the block substr returns fewer than 64,
        // which the size check below rejects.
        const std::string_view digits = text.substr(at + 7, 64);
        if (digits.size() == 64 && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos) {
          // Copies the digits out of the buffer, and a filled found ends both loops. With no match
          // in any mapping the result stays empty.
          found = digits;
        }
      }
    }
    close(mem);
    return found;
  }

  // The exit code, or -1 when the process has not ended within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A death by signal becomes 128 plus its number, for example 143 for SIGTERM (15), so an
        // expected 0 also proves that no signal ended the process.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
};

// Calls the probe until its result is no longer empty. The first call comes before any look at the
// clock, and after the limit the last, empty value is returned, so callers must check it.
template <class Probe>
auto wait_for(Probe probe, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto value = probe();
  while (value.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    value = probe();
  }
  return value;
}

TEST(Window, OneWindowOnTheInterfaceThatClosesTheProcessCleanly) {
  testing::TempDir root;
  testing::XvfbSession x;
  // Declared last and so destroyed first: the program is gone before its display and its folders
  // are removed.
  WindowedApp app(x.display_name(), root.path());

  // The key stays out of standard output, which a desktop session logs.
  const std::string line = app.first_line();
  // regex_match must cover the whole line, so a key printed anywhere in it would fail the test.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(Tarvo Dev listening on http://127\.0\.0\.1:\d+/)"))) << line;

  const auto windows = wait_for([&] { return x.windows_titled("Tarvo Dev"); }, 45000ms);
  // An assertion that ends the test, since front() on an empty list would be undefined.
  ASSERT_EQ(windows.size(), 1u);
  const auto& window = windows.front();
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.decorated);

  // The webview keeps its data under the application identifier's folder.
  const fs::path data = root.path() / "data" / "com.morvel.tarvodev.client";
  const auto data_entries = wait_for(
      [&] {
        std::vector<fs::path> entries;
        // The folder may not exist yet; the list then stays empty and wait_for tries again.
        if (fs::is_directory(data)) {
          for (const auto& e : fs::directory_iterator(data)) entries.push_back(e.path());
        }
        return entries;
      },
      10000ms);
  EXPECT_FALSE(data_entries.empty()) << data;

  // Let the page load and paint: its own title ("Vantro") must not replace the
  // window's. (An interface with nothing to show yet is one plain colour.)
  const auto painted = std::chrono::steady_clock::now() + 15000ms;
  std::this_thread::sleep_for(500ms);
  while (!x.shows_content(windows.front().id) && std::chrono::steady_clock::now() < painted) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(x.shows_content(windows.front().id)) << "the window stayed blank";
  const auto after_load = x.windows_titled("Tarvo Dev");
  ASSERT_EQ(after_load.size(), 1u);
  EXPECT_TRUE(x.windows_titled("Vantro").empty());
  EXPECT_TRUE(x.save_screenshot(after_load.front().id, fs::path(TARVO_SOURCE_DIR) / "test-artifacts" / "window.png"));

  x.request_close(after_load.front().id);
  EXPECT_EQ(app.wait_exit(10000ms), 0);
}

TEST(Window, ATerminationSignalEndsTheWindowedProgramWithZero) {
  testing::TempDir root;
  testing::XvfbSession x;
  WindowedApp app(x.display_name(), root.path());
  // Waits for the program's first output; the text itself is checked in the test above.
  app.first_line();
  ASSERT_EQ(wait_for([&] { return x.windows_titled("Tarvo Dev"); }, 45000ms).size(), 1u);
  app.send_signal(SIGTERM);
  // An unhandled SIGTERM would give 143 here, so 0 means that the program caught it and ended by
  // itself.
  EXPECT_EQ(app.wait_exit(10000ms), 0);
}

TEST(Window, ClosingEndsTheProcessWhileAnAsynchronousCommandWaits) {
  testing::TempDir root;
  testing::XvfbSession x;
  testing::FakeHttpServer jira;
  jira.route_prefix("GET", "/rest/", [](const testing::RecordedRequest&) {
    testing::FakeResponse never;
    // The request is accepted but gets no answer, which keeps the command that sent it waiting.
    never.silent = true;
    return never;
  });
  WindowedApp app(x.display_name(), root.path());

  std::smatch printed;
  const std::string line = app.first_line();
  ASSERT_TRUE(std::regex_match(line, printed, std::regex("Tarvo Dev listening on (http://[^/]+)/"))) << line;
  // The captured origin has no slash at its end; the paths below bring their own.
  const std::string origin = printed[1], key = app.key_from_memory();
  ASSERT_EQ(key.size(), 64u);
  const auto call = [&](const std::string& name, const std::string& body) {
    return testing::http_request("POST", origin + "/ipc/" + name,
                                 {"Authorization: Bearer " + key, "Content-Type: application/json"}, body, 20000);
  };
  // The later check is given the account id alone, so the server address and the token have to be
  // stored first.
  ASSERT_EQ(call("jira_save_account_config", R"({"config":{"id":"acc","jira_url":")" + jira.base_url() +
                                                 R"(","auth_type":"pat","connected":false}})")
                .status,
            200);
  ASSERT_EQ(call("secure_save_credential", R"({"key":"jira-token-acc","value":"secret"})").status, 200);

  // The connection check waits on a peer that never answers.
  std::thread pending([&] { call("verify_jira_connection", R"({"accountId":"acc"})"); });
  const auto reached = wait_for([&] { return jira.requests(); }, 10000ms);
  // The request has arrived, so the command is really waiting when the window is closed.
  ASSERT_EQ(reached.size(), 1u);

  const auto windows = wait_for([&] { return x.windows_titled("Tarvo Dev"); }, 45000ms);
  ASSERT_EQ(windows.size(), 1u);
  x.request_close(windows.front().id);
  EXPECT_EQ(app.wait_exit(5000ms), 0);
  // Joined after the exit, which closes the connection and so releases the blocked call.
  pending.join();
}

}  // namespace
}  // namespace tarvo

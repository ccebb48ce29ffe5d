// The real tarvo-dev binary in serve mode, for tests that go through the
// bridge: started with a given environment, its printed address parsed, and
// ended (SIGTERM) with the object.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testing {

struct HttpResult {
  long status = 0;  // 0: no answer
  std::string body;
  std::string content_type;
};

// A plain HTTP/1.1 request over loopback (libcurl), with no proxy.
HttpResult http_request(const std::string& method, const std::string& url,
                        const std::vector<std::string>& headers = {}, const std::string& body = {},
                        long timeout_ms = 30000);

class AppProcess {
 public:
  // Extra environment entries override the current environment; the process
  // runs with "--serve --port 0" plus `args`. A non-empty `stderr_file` takes
  // the program's standard error (created or appended to).
  explicit AppProcess(std::map<std::string, std::string> env = {}, std::vector<std::string> args = {},
                      const std::string& stderr_file = {});
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  const std::string& base_url() const { return base_url_; }  // http://127.0.0.1:<port>
  const std::string& key() const { return key_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // POST /ipc/<name> with the key and a JSON body.
  HttpResult invoke(const std::string& name, const std::string& json_args = "{}");

  // Sends `signal` and waits for the exit; answers the exit code (or -signal).
  int terminate(int signal);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_url_;
  std::string key_;
};

}  // namespace tarvo::testing

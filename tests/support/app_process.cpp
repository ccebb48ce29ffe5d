/*
 * Starts the program as a child process and talks to it over HTTP. The constructor merges the
 * environment, forks, and reads the first line of the child's output, from which it takes the base
 * URL, port and key that invoke() then uses through http_request(). terminate() collects the child
 * and resets `pid_`, so the destructor has nothing left to do after it.
 */
#include "app_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace tarvo::testing {
namespace {

// libcurl may call this several times for one body, so it appends. Answering less than was offered
// would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpResult http_request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                        const std::string& body, long timeout_ms) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  // CURLOPT_CUSTOMREQUEST changes just the method word; setting the fields is what makes curl send
  // a body, even an empty one for POST. curl does not copy the text, so `body` has to live until
  // the transfer ends.
  if (method == "POST" || !body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // Without this curl would wait for a body that an answer to HEAD does not carry.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) result.content_type = type;
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

AppProcess::AppProcess(std::map<std::string, std::string> env, std::vector<std::string> args,
                       const std::string& stderr_file) {
  // A map keeps one entry a name, so an override replaces the inherited value and does not appear
  // beside it.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq) merged[std::string(*entry, static_cast<size_t>(eq - *entry))] = eq + 1;
  }
  for (auto& [name, value] : env) merged[name] = value;
  // Serve mode: no window even when the test machine has a display.
  std::vector<std::string> env_text;
  for (auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  // The pointers lead into `env_text`, which must be complete by now: growing it later could move
  // the strings. The same holds for `argv_text` below.
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = {TARVO_DEV_BINARY, "--serve", "--port", "0"};
  for (auto& arg : args) argv_text.push_back(arg);
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (!stderr_file.empty()) {
      const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With the parent's write end closed, a child that exits early gives end of file and an empty
  // line, which the pattern rejects.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  std::smatch match;
  static const std::regex pattern(R"(^Tarvo Dev listening on (http://127\.0\.0\.1:(\d+))/#key=([0-9a-f]{64})$)");
  if (!std::regex_match(line, match, pattern)) {
    // The destructor does not run for an object whose constructor throws, so the child is ended
    // here.
    terminate(SIGKILL);
    throw std::runtime_error("unexpected first line: " + line);
  }
  base_url_ = match[1];
  port_ = std::stoi(match[2]);
  key_ = match[3];
}

AppProcess::~AppProcess() {
  if (pid_ > 0) terminate(SIGKILL);
}

HttpResult AppProcess::invoke(const std::string& name, const std::string& json_args) {
  return http_request("POST", base_url_ + "/ipc/" + name,
                      {"Authorization: Bearer " + key_, "Content-Type: application/json"}, json_args);
}

// An exit with code 3 answers 3 and an end by SIGKILL answers -9. When the child has already been
// collected it answers -1 and sends nothing.
int AppProcess::terminate(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

}  // namespace tarvo::testing

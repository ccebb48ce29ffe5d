/*
 * Gives tests throwaway folders and changed environment variables, and undoes both in destructors.
 * The old value is read before the new one is set, and a variable that was unset is unset again
 * rather than left empty. The environment belongs to the whole process, so nested objects must end
 * in reverse order of creation.
 */
#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::testing {
namespace {

std::filesystem::path make_temp_dir() {
  // mkdtemp writes the chosen name over the six X, so it needs a writable string; the same string
  // is then the result.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

TempHome::TempHome() : root_(make_temp_dir()) {
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(config());
  saved_home_ = get_env("HOME");
  saved_config_ = get_env("XDG_CONFIG_HOME");
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config().c_str(), 1);
}

TempHome::~TempHome() {
  set_env("HOME", saved_home_);
  set_env("XDG_CONFIG_HOME", saved_config_);
  // With an error_code, a failed clean-up does not throw out of the destructor.
  std::error_code ec;
  // Read-only folders left by a test would stop the removal.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(root_, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), saved_(get_env(name)) {
  set_env(name, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_.c_str(), saved_); }

void write_text(const std::filesystem::path& file, const std::string& text) {
  // An ofstream creates no missing folders itself.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tarvo::testing

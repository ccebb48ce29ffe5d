// Finds the window module beside the executable and calls into it.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "shell/window/window_gtk.h"

namespace tarvo {
namespace {

constexpr const char* kModuleName = "libtarvo_window.so";

using InitFn = bool (*)();
using RunFn = void (*)(const WindowSettings*);

// Null until init_window_system finds the entry point; run_window does nothing while it is null.
RunFn g_run = nullptr;

// Follows the kernel's link to the running executable, so the working directory doesn't matter. An
// unreadable link gives an empty path.
std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as absent.
  return (x11 && *x11) || (wayland && *wayland);
}

Status init_window_system() {
  const auto module = executable_dir() / kModuleName;
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a run. The handle is
  // never closed, because g_run points into the module.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(std::string("cannot load the window module: ") + dlerror());
  const auto init = reinterpret_cast<InitFn>(dlsym(handle, "tarvo_window_init"));
  g_run = reinterpret_cast<RunFn>(dlsym(handle, "tarvo_window_run"));
  if (!init || !g_run) return fail("cannot load the window module: entry points missing");
  if (!init()) return fail("cannot open the display");
  return {};
}

void run_window(const WindowSettings& settings) {
  if (g_run) g_run(&settings);
}

}  // namespace tarvo

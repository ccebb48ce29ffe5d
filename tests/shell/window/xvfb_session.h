// A private Xvfb server for one test and the few X11 requests the window test
// needs: finding top-level windows by name, their geometry and size hints,
// a screenshot, and the close request a window manager sends.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testing {

struct WindowInfo {
  Window id = 0;
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool decorated = true;
};

class XvfbSession {
 public:
  XvfbSession();  // throws when Xvfb cannot start
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  const std::string& display_name() const { return name_; }  // ":<n>"

  // Viewable top-level windows (the children of the root) titled `title`.
  std::vector<WindowInfo> windows_titled(const std::string& title);

  // True when the window shows more than one colour (something was painted).
  bool shows_content(Window window);

  // How many pixels of the rectangle (window coordinates) differ from the colour 0xRRGGBB; -1 when unreadable.
  long pixels_unlike(Window window, int x, int y, int width, int height, unsigned long rgb);

  // Saves what the window shows as a PNG.
  bool save_screenshot(Window window, const std::filesystem::path& png);

  // WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager's close button sends it.
  void request_close(Window window);

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace tarvo::testing

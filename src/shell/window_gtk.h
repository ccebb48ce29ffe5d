// The application window: one GTK window holding a WebKitGTK webview on the
// bridge server. The per-run key reaches the page through a script injected at
// document start, never through an address. Runs on the main thread.
#pragma once

#include <string>

namespace tarvo {

struct WindowSettings {
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  std::string identifier;  // names the webview's data folder
  std::string origin;      // "http://127.0.0.1:<port>"
  std::string key;
};

// True when a display is configured (X11 or Wayland).
bool display_available();

// Opens the display; false when it cannot be opened. Call before `run_window`.
bool init_window_system();

// Shows the window and runs its event loop until the window is closed or the
// process gets SIGINT/SIGTERM; then answers (the caller ends the process).
void run_window(const WindowSettings& settings);

}  // namespace tarvo

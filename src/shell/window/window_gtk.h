// The application window: one GTK window holding a WebKitGTK webview on the
// bridge server. The per-run key reaches the page through a script injected at
// document start, never through an address. Runs on the main thread.
//
// The implementation lives in a module (libtarvo_window.so beside the
// executable) that is loaded only when a window opens, so serve mode never
// loads GTK or WebKit.
#pragma once

#include <string>

#include "platform/result.h"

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

// Loads the window module and opens the display. Call before `run_window`.
Status init_window_system();

// Shows the window and runs its event loop until the window is closed; then
// answers (the caller ends the process).
void run_window(const WindowSettings& settings);

}  // namespace tarvo

// The module's entry points.
extern "C" {
bool tarvo_window_init();
void tarvo_window_run(const tarvo::WindowSettings* settings);
}

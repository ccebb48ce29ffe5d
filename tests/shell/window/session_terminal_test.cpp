// The session page as WebKitGTK renders it, against the real program: twenty
// seconds of coloured output at 10,000 lines a second keep the terminal painted
// and reach it as plain rows, the list stays within the engine's layout limits,
// and the step bar leads through the cycle.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/app_process.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the default GLib main context without blocking until `done` answers true or the limit
// passes. The web view lives in this process, so its callbacks and painting need these turns. With
// a `done` that stays false it works as a pause during which the page goes on, as the calls with
// 100ms, 500ms and 700ms use it.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Asked once more after the loop, so a condition met by the last turn still counts as success at
  // the deadline.
  return done();
}

// Shared by run(), which owns it on its stack, and on_evaluated(), which fills it through the
// `data` pointer.
struct Evaluated {
  bool done = false;
  std::string value;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<Evaluated*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    // The answer is kept as JSON text, so a string arrives with its quotes: the path reads
    // "\"/tarvo/diff\"" and a boolean reads "true". Expected values in the test are written the
    // same way.
    gchar* json = jsc_value_to_json(value, 0);
    out->value = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  } else {
    // A script that throws becomes an ordinary answer starting with "error: ". It matches no
    // expected value, so wait_for() asks again, which covers a page that is still loading.
    out->value = std::string("error: ") + (error ? error->message : "?");
    g_clear_error(&error);
  }
  // Set last, after the value is in place, because run() stops waiting as soon as it sees it.
  out->done = true;
}

// Makes the asynchronous evaluation look synchronous: starts it, then turns the main loop until
// on_evaluated() has marked the result done. A timeout is recorded as a test failure that names
// the script.
std::string run(WebKitWebView* view, const std::string& script) {
  Evaluated result;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, on_evaluated, &result);
  EXPECT_TRUE(spin_until([&] { return result.done; })) << script;
  return result.value;
}

// Waits until `script` answers `expected` (as JSON text); answers the last answer.
std::string wait_for(WebKitWebView* view, const std::string& script, const std::string& expected,
                     std::chrono::milliseconds limit = 60000ms) {
  // The limit is checked between evaluations, and one evaluation may itself wait up to the 30 s of
  // spin_until(), so the whole wait can last longer than `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    last = run(view, script);
    if (last == expected) return last;
    spin_until([] { return false; }, 100ms);
  }
  return last;
}

// The terminal's area in window pixels, its scroll bar left out, brought into the window first and cut to it:
// "x y w h", or "" before it is laid out.
const char* const kTerminalArea =
    "(() => { const v = document.querySelector('.terminal__view'); if (!v) return ''; "
    "v.scrollIntoView({ block: 'nearest' }); const r = v.getBoundingClientRect(); "
    "const top = Math.max(0, r.top), bottom = Math.min(innerHeight, r.top + v.clientHeight); "
    "return [r.left, top, Math.min(v.clientWidth, innerWidth - r.left), bottom - top]"
    ".map(n => Math.floor(n * devicePixelRatio)).join(' '); })()";

TEST(WindowSessionTerminal, TwentySecondsOfFloodKeepTheTerminalPaintedAndTheStepBarLeadsOn) {
  testing::TempDir root;
  testing::XvfbSession x;
  const fs::path home = root.path() / "home";
  const fs::path tools = root.path() / "tools";
  const fs::path project = root.path() / "project";
  fs::create_directories(home);
  fs::create_directories(tools);
  fs::create_directories(project);
  {
    std::ofstream claude(tools / "claude");
    claude << "#!/bin/bash\nif [ \"$1\" = --version ]; then echo 9.9.9; exit 0; fi\neval \"${@: -1}\"\n";
  }
  // ofstream creates files without execute permission, and the script could not be started without
  // it.
  chmod((tools / "claude").c_str(), 0755);

  // `tools` stands first in PATH, so the script above is found before any installed command of
  // that name. Home, configuration and data lie under the temporary root, away from the user's own
  // files.
  testing::AppProcess app({{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (root.path() / "config").string()},
                           {"XDG_DATA_HOME", (root.path() / "data").string()},
                           {"PATH", tools.string() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}},
                          {"--platform-url", "http://127.0.0.1:9"});
  ASSERT_EQ(app.invoke("org_save_token", R"({"slug":"acme","token":"tok"})").status, 200);
  ASSERT_EQ(app.invoke("org_upsert", R"({"meta":{"org_slug":"acme","org_name":"Acme","role":"OWNER",)"
                                     R"("full_name":"Ana","scope":"READ","added_at":"2026-12-01T10:00:00Z",)"
                                     R"("requires_reauth":false}})")
                .status,
            200);

  // These change the test's own process, where the web view runs; the program already has its
  // environment from its start. They must precede gtk_init_check(), which opens the display.
  // Without WAYLAND_DISPLAY, GDK uses X11, which the window id lookup below needs.
  setenv("DISPLAY", x.display_name().c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (root.path() / "view-data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root.path() / "view-cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  // Counts the pixels that differ from the terminal's background. The toplevel has a GDK window to
  // ask for its X id because gtk_widget_show_all() has already run.
  const auto x_pixels = [&](int left, int top, int width, int height) {
    return x.pixels_unlike(gdk_x11_window_get_xid(gtk_widget_get_window(window)), left, top, width, height, 0x1e1e1e);
  };
  // The key travels in the URL fragment, which a browser keeps to itself and leaves out of the
  // request.
  const std::string address = app.base_url() + "/tarvo/session?projectPath=" + project.string() + "#key=" + app.key();
  webkit_web_view_load_uri(view, address.c_str());
  ASSERT_EQ(wait_for(view, "!!document.querySelector('#session-plan')", "true"), "true");

  // The step bar, the current step marked.
  const std::string steps = "\"1 Configuración|2 Verificación|3 Sesión|4 Tests|5 Diff|6 Revisión\"";
  // Joining the labels checks their number and order in one comparison. The clicks at the end rely
  // on that order: index 4 is "5 Diff" and index 2 is "3 Sesión".
  EXPECT_EQ(wait_for(view, "[...document.querySelectorAll('.steps__link')].map(a => a.textContent.trim()).join('|')",
                     steps),
            steps);
  EXPECT_EQ(run(view, "document.querySelector('[aria-current=step]')?.textContent.trim()"), "\"3 Sesión\"");

  // 200,000 coloured lines in twenty seconds, after a long line.
  const std::string plan =
      "printf 'y%.0s' $(seq 1 2000); echo\\n"
      "for s in $(seq 1 200); do awk -v s=$s 'BEGIN { for (i = 1; i <= 1000; i++) "
      "printf \\\"\\\\033[31mlinea %d\\\\033[0m\\\\n\\\", (s - 1) * 1000 + i }'; sleep 0.1; done";
  // The plan is unescaped twice before the shell sees it: four backslashes before 033 in C++ are
  // two in the JavaScript string and one in the plan, which awk prints as the escape character.
  // Its last line is (200 - 1) * 1000 + 1000 = 200000. Setting `value` from a script fires no
  // event, so the input event is sent by hand.
  run(view, "(() => { const plan = document.querySelector('#session-plan'); plan.value = \"" + plan +
                "\"; plan.dispatchEvent(new Event('input')); "
                "[...document.querySelectorAll('button')].find(b => b.textContent.includes('Lanzar Claude Code')).click(); "
                "return true; })()");
  EXPECT_EQ(wait_for(view, "document.querySelector('.terminal .line')?.textContent.startsWith('linea') ?? false", "true"),
            "true");

  // While it streams, the terminal shows text in every sample: pixels other than its background (#1e1e1e).
  int samples = 0;
  int blank = 0;
  // The 15 s of sampling are shorter than the 20 s the plan spends in its sleeps alone (200 times
  // 0.1 s). With at least 700ms a sample there can be at most 22, and the check for 10 leaves room
  // for slow evaluations.
  for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end; ++samples) {
    spin_until([] { return false; }, 700ms);
    int left = 0, top = 0, width = 0, height = 0;
    const std::string area = run(view, kTerminalArea);
    // The format includes the JSON quotes. The empty answer given before layout converts no
    // number, so it fails here instead of being measured as an empty rectangle.
    ASSERT_EQ(std::sscanf(area.c_str(), "\"%d %d %d %d\"", &left, &top, &width, &height), 4) << area;
    // An area that cannot be read answers -1, so it counts as blank too.
    if (x_pixels(left, top, width, height) < 500) ++blank;
  }
  EXPECT_GE(samples, 10);
  EXPECT_EQ(blank, 0) << "samples with the terminal blank while streaming, of " << samples;

  // Each ask scrolls to the bottom again, because the list may have grown since the last one. The
  // comparison is with the exact text, so leftover colour codes in that row would fail it.
  EXPECT_EQ(wait_for(view,
                     "(() => { const v = document.querySelector('.terminal__view'); "
                     "v.scrollTop = v.scrollHeight; return [...document.querySelectorAll('.terminal .line')]"
                     ".some(l => l.textContent === 'linea 200000'); })()",
                     "true"),
            "true");
  {
    // The row being in the document does not mean it is on the screen yet; the pause gives the
    // view time to paint it.
    spin_until([] { return false; }, 500ms);
    int left = 0, top = 0, width = 0, height = 0;
    const std::string area = run(view, kTerminalArea);
    ASSERT_EQ(std::sscanf(area.c_str(), "\"%d %d %d %d\"", &left, &top, &width, &height), 4) << area;
    EXPECT_GT(x_pixels(left, top, width, height), 500) << "the terminal is blank after the flood";
  }
  // No escape code reached the page, the rows are there and the list stays far inside the layout limit.
  EXPECT_EQ(run(view, "document.querySelector('.terminal').textContent.includes('\\u001b') || "
                      "document.querySelector('.terminal').textContent.includes('[31m')"),
            "false");
  // The oldest lines, the long one among them, went past the bound: counted, and the list stays bounded.
  const std::string height = run(view, "parseFloat(document.querySelector('.terminal__spacer').style.height)");
  // The two bounds are 1,799,999 and 4,000,000 pixels. At the 20 pixels a line used here, keeping
  // all 200,001 lines would take 4,000,020 and fail the upper one.
  EXPECT_GT(std::stod(height), 90000 * 20.0 - 1) << height;
  EXPECT_LT(std::stod(height), 4e6) << height;
  // Scrolled to the top so that the first row on the page is the one standing for the discarded
  // lines, which the next check waits for.
  EXPECT_EQ(run(view, "(() => { const v = document.querySelector('.terminal__view'); v.scrollTop = 0; "
                      "return true; })()"),
            "true");
  EXPECT_EQ(wait_for(view,
                     "/^… \\d+ líneas anteriores descartadas$/.test("
                     "document.querySelector('.terminal .line')?.textContent ?? '')",
                     "true"),
            "true");
  // No row is wider than its box. `every` is true for an empty list, but the wait just before has
  // shown that a row exists.
  EXPECT_EQ(run(view, "[...document.querySelectorAll('.terminal .line')].every(l => l.scrollWidth <= l.clientWidth)"),
            "true");

  // The step bar leads on, and back to the session keeps its output.
  run(view, "document.querySelectorAll('.steps__link')[4].click()");
  // The new path is awaited before the next click, so that click acts on the diff page and truly
  // leads back.
  EXPECT_EQ(wait_for(view, "location.pathname", "\"/tarvo/diff\""), "\"/tarvo/diff\"");
  run(view, "document.querySelectorAll('.steps__link')[2].click()");
  EXPECT_EQ(wait_for(view, "document.querySelectorAll('.terminal .line').length > 0", "true"), "true");

  // The session is cancelled while the program still answers. The window goes next, while its X
  // server is up; the locals then end in reverse order: the program, the server, the temporary
  // directory.
  app.invoke("cancel_assistant_session");
  gtk_widget_destroy(window);
  g_object_unref(context);
}

}  // namespace
}  // namespace tarvo

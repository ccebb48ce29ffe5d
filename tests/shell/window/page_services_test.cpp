// The services a page gets from the window, on a real web view under Xvfb:
// confirmation dialogs, clipboard writes, and blob-link downloads saved into
// the download folder without overwriting, the page told of each outcome.
#include "shell/window/page_services_gtk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/temp_home.h"
#include "xvfb_session.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOrigin = "http://127.0.0.1:47999";

// Runs the main loop until `done` or the limit; answers `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

struct ScriptResult {
  bool done = false;
  std::string value;  // the result as JSON text, or "error: ..." when the script threw
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<ScriptResult*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    gchar* json = jsc_value_to_json(value, 0);
    out->value = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  } else {
    out->value = std::string("error: ") + (error ? error->message : "?");
    g_clear_error(&error);
  }
  out->done = true;
}

class Page {
 public:
  Page() {
    context_ = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    install_page_services(view_, context_, kOrigin);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Tarvo Dev");
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    bool loaded = false;
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view_, "<!doctype html><title>Vantro</title><body><p>pagina</p></body>",
                              (std::string(kOrigin) + "/").c_str());
    EXPECT_TRUE(spin_until([&] { return loaded; }));
    g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &loaded);
  }

  ~Page() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }

  // Starts a script; the answer arrives while the main loop runs.
  ScriptResult* start(const std::string& script) {
    auto* result = new ScriptResult;
    results_.emplace_back(result);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, on_evaluated, result);
    return result;
  }

  std::string run(const std::string& script) {
    ScriptResult* result = start(script);
    EXPECT_TRUE(spin_until([&] { return result->done; })) << script;
    return result->value;
  }

 private:
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::vector<std::unique_ptr<ScriptResult>> results_;
};

GtkWidget* open_message_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// One program, one display: GTK opens it once, so every service is shown here in turn.
TEST(WindowPageServices, ConfirmClipboardAndDownloadsWorkInTheWebView) {
  testing::TempDir root;
  testing::XvfbSession x;
  const fs::path home = root.path() / "home";
  const fs::path downloads = home / "Descargas";
  fs::create_directories(home / ".config");
  fs::create_directories(downloads);
  {
    std::ofstream dirs(home / ".config" / "user-dirs.dirs");
    dirs << "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n";
  }
  setenv("DISPLAY", x.display_name().c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Page page;

  // window.confirm: a desktop dialog with the page's text; its answer reaches the page.
  for (const auto& [response, expected] : {std::pair{GTK_RESPONSE_OK, "true"}, {GTK_RESPONSE_CANCEL, "false"}}) {
    ScriptResult* answer = page.start("confirm('¿Eliminar la organización \"Acme\" del cliente?')");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = open_message_dialog()) != nullptr; }));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "¿Eliminar la organización \"Acme\" del cliente?");
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Tarvo Dev");
    EXPECT_FALSE(answer->done) << "the page waits for the user";
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    ASSERT_TRUE(spin_until([&] { return answer->done; }));
    EXPECT_EQ(answer->value, expected);
  }

  // Clipboard: the editing command's copy from script (the pages' fallback) fills the desktop clipboard.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(page.run(R"((() => {
      const field = document.createElement('textarea');
      field.value = 'Versión local (memory/team.md):\nuno';
      document.body.appendChild(field);
      field.select();
      const copied = document.execCommand('copy');
      field.remove();
      return copied;
    })())"),
            "true");
  gchar* copied = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "Versión local (memory/team.md):\nuno");
  g_free(copied);

  // Downloads: a blob link saved under its name; an existing file is never replaced.
  { std::ofstream(downloads / "orgs-2026.csv") << "older"; }
  page.run(R"((() => {
      window.__downloads = [];
      window.addEventListener('tarvo-download', (e) => window.__downloads.push(e.detail));
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['\ufeffslug,name\nacme,Acme\n'], {type: 'text/csv'}));
      link.download = 'orgs-2026.csv';
      document.body.appendChild(link);
      link.click();
      link.remove();
      return true;
    })())");
  std::string told;
  ASSERT_TRUE(spin_until([&] {
    told = page.run("JSON.stringify(window.__downloads)");
    return told != "\"[]\"";
  }));
  const fs::path saved = downloads / "orgs-2026 (1).csv";
  EXPECT_NE(told.find("\\\"ok\\\":true"), std::string::npos) << told;
  EXPECT_NE(told.find("orgs-2026 (1).csv"), std::string::npos) << told;
  EXPECT_EQ(read_file(saved), "\xEF\xBB\xBFslug,name\nacme,Acme\n");
  EXPECT_EQ(read_file(downloads / "orgs-2026.csv"), "older");

  // A download folder that cannot be made: nothing is written and the page hears why.
  { std::ofstream(home / "not-a-folder") << "x"; }
  {
    std::ofstream dirs(home / ".config" / "user-dirs.dirs");
    dirs << "XDG_DOWNLOAD_DIR=\"$HOME/not-a-folder/sub\"\n";
  }
  g_reload_user_special_dirs_cache();
  page.run(R"((() => {
      window.__downloads = [];
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['{"a":1}\n']));
      link.download = 'audit.jsonl';
      link.click();
      return true;
    })())");
  ASSERT_TRUE(spin_until([&] {
    told = page.run("JSON.stringify(window.__downloads)");
    return told != "\"[]\"";
  }));
  EXPECT_NE(told.find("\\\"ok\\\":false"), std::string::npos) << told;
  EXPECT_NE(told.find("audit.jsonl"), std::string::npos) << told;
  EXPECT_NE(told.find("not-a-folder"), std::string::npos) << told;
}

}  // namespace
}  // namespace tarvo

/*
 * Connects WebKit and GTK signals to the window's navigation rules, dialogs and download handling.
 * Each navigation is put to judge_navigation, and a download verdict turns it into a WebKit
 * download, which comes back through the context's "download-started" signal. From there one
 * heap-allocated state follows the download through its destination, failure and finish handlers,
 * and the last of them reports to the page by running a script. Data passed to handlers is freed
 * either by the signal closure or, for dialogs, by the response handler itself.
 */
#include "shell/window/page_services_gtk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/window/download_target.h"
#include "shell/window/navigation_policy.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Builds a double-quoted literal that tell_page can paste into script source. Bytes from 0x80 up
// pass through unchanged, so UTF-8 text stays intact.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the `< 0x20` test
    // below; the unsigned copy prevents that.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  // U+2028 and U+2029 end a line in older script parsers.
  for (const char* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    // Searching again from `at` is enough, since the six ASCII characters put in place of the
    // three bytes can't contain a separator.
    for (size_t at = out.find(separator); at != std::string::npos; at = out.find(separator, at)) {
      out.replace(at, 3, separator[2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return out + "\"";
}

// --- navigation -----------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Returning FALSE leaves other decisions, such as those about responses, to WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const auto* origin = static_cast<const std::string*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address is judged as an empty string, because a string_view can't be built from
  // null.
  switch (judge_navigation(uri ? uri : "", *origin, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                           webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::open_outside:
      // The system opens the address while the decision is ignored, so the view stays on its
      // current page.
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::download:
      // Turns the navigation into a download; on_download_started then receives it from the
      // context.
      webkit_policy_decision_download(decision);
      break;
    case NavigationVerdict::drop:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Runs when the "decide-policy" closure is released, so the origin copy lives as long as the
// handler that reads it.
void free_origin(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

// --- confirmation dialogs -------------------------------------------------

struct PendingDialog {
  // An owned reference, taken in on_script_dialog and given back in on_dialog_response.
  WebKitScriptDialog* dialog;
};

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(pending->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Must come before the close, which delivers the answer to the page. Escape or the window's
    // close button gives another response code, so both count as a refusal.
    webkit_script_dialog_confirm_set_confirmed(pending->dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// Alerts and confirmations as the desktop's own dialogs, over the window and
// answered without holding up the window's event loop. Prompts and the
// before-unload question keep the engine's own handling.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // gtk_widget_get_toplevel returns the topmost ancestor even when that isn't a window, as with a
  // view not yet placed in one; the dialog then has no parent.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  // The page's message is passed through "%s", so a percent sign in it is shown as text and not
  // read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_MESSAGE_QUESTION
                                                                               : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  if (parent) gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(parent));
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) gtk_dialog_add_button(GTK_DIALOG(box), "Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "Aceptar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The extra reference keeps the script dialog open after this handler returns; the page waits
  // for its answer until on_dialog_response closes it.
  auto* pending = new PendingDialog{webkit_script_dialog_ref(dialog)};
  g_signal_connect(box, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_widget_show_all(box);
  return TRUE;
}

// --- downloads ------------------------------------------------------------

struct DownloadState {
  std::string name;   // the name the file was saved under
  std::string path;
  std::string error;  // set when the file could not even be placed
  // Separate from `error`, which may be filled before the download is cancelled;
  // on_download_finished chooses its message by this flag.
  bool failed = false;
};

// `detail` is pasted in as script source, so text inside it must already have gone through
// json_string. The view can be null when it is gone before its download ends. No callback is
// given, so the script's result is not looked at.
void tell_page(WebKitWebView* view, const std::string& detail) {
  if (!view) return;
  const std::string script =
      "window.dispatchEvent(new CustomEvent('tarvo-download', {detail: " + detail + "}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

fs::path home_folder() {
  const char* home = g_get_home_dir();
  return home ? fs::path(home) : fs::path();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const fs::path folder = download_folder(xdg ? xdg : "", home_folder());
  // Set before the folder is created, so a failure there can still be reported with a name.
  state->name = plain_download_name(suggested ? suggested : "");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    // Stored before the cancel, whose "failed" signal would otherwise leave only the engine's
    // cancellation text.
    state->error = "No se pudo crear " + folder.string() + ": " + error.message();
    webkit_download_cancel(download);
    return TRUE;
  }
  // symlink_status doesn't follow links, so a dangling link also counts as a taken name.
  const fs::path target = free_download_path(folder, state->name, [](const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
  });
  // The chosen name may have gained a " (n)", and the page must hear the one used on disk.
  state->name = target.filename().string();
  state->path = target.string();
  gchar* uri = g_filename_to_uri(state->path.c_str(), nullptr, nullptr);
  // Covers a file that appears between the check above and the write: the download fails instead
  // of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->failed = true;
  // Keeps a reason already set by on_decide_destination.
  if (state->error.empty()) state->error = error && error->message ? error->message : "error desconocido";
}

// WebKit emits "finished" after "failed" too, so this one handler reports both outcomes, once per
// download.
void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (state->failed) {
    tell_page(view, "{ok: false, name: " + json_string(state->name) + ", error: " + json_string(state->error) + "}");
  } else {
    tell_page(view, "{ok: true, name: " + json_string(state->name) + ", path: " + json_string(state->path) + "}");
  }
}

void free_state(gpointer data, GClosure*) { delete static_cast<DownloadState*>(data); }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // One state per download, so downloads running side by side don't mix names or errors.
  auto* state = new DownloadState;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  // The last handler owns the state: "finished" is the download's final signal.
  g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), state, free_state,
                        static_cast<GConnectFlags>(0));
}

}  // namespace

void install_page_services(WebKitWebView* view, WebKitWebContext* context, const std::string& origin) {
  // The handler outlives this call, so it gets its own copy of the origin.
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new std::string(origin), free_origin,
                        static_cast<GConnectFlags>(0));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The editing command's copy works from script, the clipboard fallback.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tarvo

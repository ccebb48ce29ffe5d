/*
 * Builds the window and its web view, then runs the GTK loop until the window is closed. The order
 * of the steps in `run` matters: the key script and the page services are in place before the
 * first load, so the first page already finds both. Key and button handlers add history
 * navigation. The two functions at the end are the plain entry points that the loader looks up by
 * name.
 */
#include "shell/window/window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window/page_services_gtk.h"

namespace tarvo {
namespace {

// The window's icon: one opaque amber colour.
constexpr guint32 kIconRgba = 0xF59E0BFF;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  // Ends the loop in `run`. Returning TRUE stops GTK's default handling, which would destroy the
  // window at once.
  gtk_main_quit();
  return TRUE;
}

// The back gesture of browsers: Alt+Left and the mouse's back button go back
// in the page's history; the window has no toolbar to offer it otherwise.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  // Drops lock states such as Caps Lock, so Alt+Left works with them on. The equality test below
  // then asks for Alt alone: Ctrl+Alt+Left goes on to the page.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_MOD1_MASK && (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left)) {
    // The key is consumed even with no history to go back to, so the page doesn't see it.
    if (webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(view))) webkit_web_view_go_back(WEBKIT_WEB_VIEW(view));
    return TRUE;
  }
  return FALSE;
}

// Buttons 8 and 9 are the mouse's back and forward buttons.
gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer) {
  // A double click also sends GDK_2BUTTON_PRESS after its two plain presses; counting plain
  // presses only moves one step per click.
  if (event->type != GDK_BUTTON_PRESS || (event->button != 8 && event->button != 9)) return FALSE;
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
  if (event->button == 8 && webkit_web_view_can_go_back(web_view)) webkit_web_view_go_back(web_view);
  if (event->button == 9 && webkit_web_view_can_go_forward(web_view)) webkit_web_view_go_forward(web_view);
  return TRUE;
}

// The page reads the key from a frozen global; only a page of the app's own
// origin gets it.
std::string key_script(const std::string& origin, const std::string& key) {
  // Both values go into single-quoted script literals as they are, so they must hold no quote,
  // backslash or line end. Freezing fixes the object's contents, while the property flags keep the
  // global itself from being replaced or deleted.
  return "if (location.origin === '" + origin + "') Object.defineProperty(window, '__TARVO_BRIDGE__', "
         "{value: Object.freeze({key: '" + key + "'}), writable: false, configurable: false, enumerable: false});";
}

// Places the site data and the cache in folders named after `identifier`, under the user's data
// and cache directories, so runs with the same identifier share them. The caller owns the returned
// reference.
WebKitWebContext* make_context(const std::string& identifier) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

void run(const WindowSettings& settings) {
  WebKitWebContext* context = make_context(settings.identifier);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Allow-list patterns carry no port; the script checks the whole origin.
  const std::string allowed = "http://127.0.0.1/*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  // Runs before the page's own scripts, which can therefore read the key at once; frames inside
  // the page are left out.
  WebKitUserScript* script =
      webkit_user_script_new(key_script(settings.origin, settings.key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_javascript(web_settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);

  // The context and the content manager can only be given at construction, hence g_object_new with
  // properties.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", web_settings,
                                            nullptr));
  install_page_services(WEBKIT_WEB_VIEW(view), context, settings.origin);
  // The view holds its own references by now, so these drop only the ones `run` created.
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(web_settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The title stays as configured: nothing follows the document's title.
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(icon, kIconRgba);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  // The window sees key presses before it forwards them to the focused widget, so it needs the
  // view passed as data.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), view);
  // Connected on the view itself, so it runs before the view's own button handling.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);

  // `origin` must come without a trailing slash: the slash is added here, and the script compares
  // it with location.origin, which has none.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (settings.origin + "/").c_str());
  gtk_widget_show_all(window);
  // Blocks until on_delete quits the loop.
  gtk_main();
}

}  // namespace
}  // namespace tarvo

// gtk_init_check returns false without a usable display, where gtk_init would end the process. The
// header's extern "C" keeps both names unmangled for dlsym.
bool tarvo_window_init() { return gtk_init_check(nullptr, nullptr); }

void tarvo_window_run(const tarvo::WindowSettings* settings) { tarvo::run(*settings); }

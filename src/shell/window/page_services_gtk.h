// What the window gives every page: where its navigations go (see
// navigation_policy.h), the page's own confirmation dialogs, clipboard writes
// from script, and downloads of the page's own blob links saved into the
// user's download folder, with the page told how each download ended through
// a "tarvo-download" event on `window` (detail {ok, name, path} or
// {ok: false, name, error}). Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tarvo {

// Connects the services to a web view and the context it runs in; `origin` is
// the app's own ("http://127.0.0.1:<port>").
void install_page_services(WebKitWebView* view, WebKitWebContext* context, const std::string& origin);

}  // namespace tarvo

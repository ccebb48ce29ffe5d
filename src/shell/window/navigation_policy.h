// What the window does with a navigation its page asks for: pages of the app
// load in place; a link to another site that the user followed goes to the
// system browser; an object address the page made itself (a blob: link, as
// file exports use) is saved as a download; anything else is dropped, so the
// window never becomes a browser of other sites.
#pragma once

#include <string_view>

namespace tarvo {

enum class NavigationVerdict { load, open_outside, download, drop };

// `origin`: the app's own ("http://127.0.0.1:<port>"). `new_window`: the page
// asked for another window (a link with a target, window.open).
NavigationVerdict judge_navigation(std::string_view uri, std::string_view origin, bool new_window,
                                   bool user_gesture);

}  // namespace tarvo

#include "shell/window/navigation_policy.h"

namespace tarvo {
namespace {

bool same_origin(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// Only ordinary web and mail addresses go to the system; other schemes a page
// might name (file:, custom handlers) never start a program.
bool may_open_outside(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

}  // namespace

NavigationVerdict judge_navigation(std::string_view uri, std::string_view origin, bool new_window,
                                   bool user_gesture) {
  if (uri.starts_with("blob:") && same_origin(uri.substr(5), origin) && uri.size() > 5 + origin.size()) {
    return NavigationVerdict::download;
  }
  const bool inside = same_origin(uri, origin);
  if (inside) return new_window ? NavigationVerdict::drop : NavigationVerdict::load;
  if (user_gesture && may_open_outside(uri)) return NavigationVerdict::open_outside;
  return NavigationVerdict::drop;
}

}  // namespace tarvo

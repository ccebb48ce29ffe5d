#include "shell/window/navigation_policy.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

constexpr std::string_view kOrigin = "http://127.0.0.1:47480";

TEST(NavigationPolicy, AppPagesLoadOtherSitesGoToTheSystemBrowserOnlyWhenFollowed) {
  using enum NavigationVerdict;
  const struct {
    const char* uri;
    bool new_window;
    bool user_gesture;
    NavigationVerdict verdict;
  } cases[] = {
      {"http://127.0.0.1:47480/", false, false, load},
      {"http://127.0.0.1:47480", false, false, load},
      {"http://127.0.0.1:47480/mis-orgs?x=1", false, true, load},
      {"http://127.0.0.1:47480#top", false, false, load},
      {"http://127.0.0.1:47480/", true, true, drop},  // no second window of the app
      {"https://skills.example.com/downloads/app.exe", true, true, open_outside},
      {"https://skills.example.com/docs", false, true, open_outside},
      {"mailto:someone@example.com", false, true, open_outside},
      {"https://skills.example.com/", false, false, drop},  // a script, not the user
      {"https://skills.example.com/", true, false, drop},
      {"http://127.0.0.1:4748/", false, true, open_outside},  // another port is another site
      {"http://127.0.0.1:474800/", false, true, open_outside},
      {"http://127.0.0.1:47480@evil.example/", false, true, open_outside},
      {"http://localhost:47480/", false, true, open_outside},
      {"file:///etc/passwd", false, true, drop},  // a dropped file or a crafted link
      {"ftp://example.com/", false, true, drop},
      {"vscode://open?file=x", true, true, drop},
      {"", false, true, drop},
      // The page's own object addresses are saved, with or without a gesture.
      {"blob:http://127.0.0.1:47480/5f0c9a2e-1d3b-4c7a-9e8f-0a1b2c3d4e5f", false, true, download},
      {"blob:http://127.0.0.1:47480/5f0c9a2e", true, false, download},
      {"blob:http://127.0.0.1:4748/5f0c9a2e", false, true, drop},
      {"blob:https://skills.example.com/5f0c9a2e", false, true, drop},
      {"blob:http://127.0.0.1:47480", false, true, drop},
      {"blob:null/5f0c9a2e", false, true, drop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, kOrigin, c.new_window, c.user_gesture), c.verdict)
        << c.uri << " new_window=" << c.new_window << " gesture=" << c.user_gesture;
  }
}

}  // namespace
}  // namespace tarvo

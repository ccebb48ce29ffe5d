// The platform origin chosen at start: tokens go there, so anything but a bare
// http(s) origin is refused.
#include <gtest/gtest.h>

#include "shell/platform_url.h"

namespace tarvo {
namespace {

TEST(PlatformUrl, TakesBareOriginsAndNormalisesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://skills.example.com", "https://skills.example.com"},
      {"https://skills.example.com/", "https://skills.example.com"},
      {"HTTP://Localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:47999", "http://127.0.0.1:47999"},
      {"http://[::1]:9000", "http://[::1]:9000"},
  };
  for (const auto& [text, origin] : cases) {
    auto parsed = platform_origin(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, origin);
  }
}

TEST(PlatformUrl, RefusesAnythingElseNamingTheValue) {
  for (const char* text : {"", "skills.example.com", "ftp://skills.example.com", "javascript:alert(1)",
                           "https://", "https://host/path", "https://user:pw@host", "https://host?x=1",
                           "https://host#x", "https://host:0", "https://host:70000", "https://host:",
                           "https://ho st", "file:///etc/passwd"}) {
    auto parsed = platform_origin(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find(std::string("\"") + text + "\""), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace tarvo

// The compiled-in configuration and the permission table of the shell's own
// "plugin:" commands, in-process and through the bridge.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "shell/app_config.h"
#include "shell/plugins.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

// Returns the decoded bytes, or an empty string for a length that is not a multiple of four or for
// characters outside the alphabet. "QQ==" reserves 4 / 4 * 3 = 3 bytes and drops 2 for the
// padding, leaving "A".
std::string base64_decode(const std::string& text) {
  if (text.size() % 4 != 0) return {};
  std::string out(text.size() / 4 * 3, '\0');
  if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0) {
    return {};
  }
  // The decoder counts the padding as zero bytes.
  out.resize(out.size() - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
  return out;
}

AppConfig config() {
  auto parsed = build_app_context();
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  // A failure is recorded above and a default AppConfig handed on, so callers go on to their own
  // checks instead of reading a value that is not there.
  return parsed.ok() ? parsed.value() : AppConfig{};
}

TEST(AppConfig, IdentityWindowAndUpdaterSettings) {
  const AppConfig c = config();
  EXPECT_EQ(c.product_name, "Tarvo Dev");
  EXPECT_EQ(c.version, "0.4.8");
  EXPECT_EQ(c.identifier, "com.morvel.tarvodev.client");
  EXPECT_EQ(c.package_description, "Cliente desktop para instalar y sincronizar skills de Claude Code");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Tarvo Dev");
  EXPECT_EQ(c.window.width, 1200);
  EXPECT_EQ(c.window.height, 800);
  EXPECT_TRUE(c.window.resizable);

  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_EQ(c.updater.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/downloads/latest.json"));
}

TEST(AppConfig, UpdaterKeyIsAMinisignPublicKeyFile) {
  const std::string pubkey = config().updater.pubkey;
  // The setting is base64 around a whole key file: a comment line, then a line that is base64
  // again. 152 characters decode to at most 114 bytes.
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(file.rfind("untrusted comment: ", 0), 0u);
  std::string key_line = file.substr(newline + 1);
  // A line break left in place would make the length 57 instead of 56, and base64_decode answers
  // an empty string for that.
  if (!key_line.empty() && key_line.back() == '\n') key_line.pop_back();
  const std::string key = base64_decode(key_line);
  // A minisign public key is a 2-byte algorithm mark, an 8-byte key id and a 32-byte Ed25519 key.
  ASSERT_EQ(key.size(), 2u + 8u + 32u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, GrantsNinetySixShellCommandsToTheMainWindow) {
  const AppConfig c = config();
  // The exact count catches a grant added or lost outside the names sampled below, so a deliberate
  // change to the table must update it.
  EXPECT_EQ(c.granted_plugin_commands.size(), 96u);
  EXPECT_EQ(c.granted_windows, std::vector<std::string>{"main"});
  for (const char* name : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
                           "plugin:updater|check", "plugin:window|title", "plugin:menu|set_as_app_menu"}) {
    EXPECT_TRUE(c.granted_plugin_commands.count(name)) << name;
  }
  for (const char* name : {"plugin:window|close", "plugin:window|set_title", "plugin:window|minimize",
                           "plugin:webview|create_webview", "plugin:app|app_show", "plugin:app|set_app_theme"}) {
    EXPECT_FALSE(c.granted_plugin_commands.count(name)) << name;
  }
}

TEST(PluginHost, AnswersGrantedCommandsAndRefusesTheRest) {
  const AppConfig c = config();
  PluginHost plugins(c);
  const CallArgs none;
  // The permission check decides first: an unknown name gets the same ACL refusal as a known one
  // that was not granted, and a granted command is refused to a window other than "main". The
  // updater commands pass the check and fail with their own text.
  const struct {
    const char* name;
    const char* window;
    bool ok;
    const char* text;  // the value as JSON, or the error text
  } cases[] = {
      {"plugin:app|version", "main", true, "\"0.4.8\""},
      {"plugin:event|unlisten", "main", true, "null"},
      {"plugin:window|close", "main", false, "Command plugin:window|close not allowed by ACL"},
      {"plugin:app|version", "other", false, "Command plugin:app|version not allowed by ACL"},
      {"plugin:nothing|here", "main", false, "Command plugin:nothing|here not allowed by ACL"},
      {"plugin:updater|check", "main", false, "The updater is not available on this platform"},
      {"plugin:updater|download_and_install", "main", false, "The updater is not available on this platform"},
  };
  for (const auto& row : cases) {
    const Answer answer = plugins.call(row.name, none, row.window);
    ASSERT_EQ(answer.ok(), row.ok) << row.name;
    EXPECT_EQ(row.ok ? to_compact_json(answer.value()) : answer.error(), row.text) << row.name;
  }
}

TEST(PluginHost, ListenNeedsTheEventNameAndAnswersDistinctIds) {
  const AppConfig c = config();
  PluginHost plugins(c);
  CallArgs args;
  args.value = Json{{"event", "assistant-output"}};
  const Answer first = plugins.call("plugin:event|listen", args, "main");
  // The same event is listened to twice on purpose: the id must tell the two listeners apart.
  const Answer second = plugins.call("plugin:event|listen", args, "main");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_NE(first.value(), second.value());

  const Answer missing = plugins.call("plugin:event|listen", CallArgs{}, "main");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("event"), std::string::npos);
}

TEST(PluginCommandsOverTheBridge, VersionAndAclReachThePageAsAnswers) {
  // home is declared first and so outlives app, whose HOME and config folder point into it.
  testing::TempHome home;
  testing::AppProcess app({{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}});

  const auto version = app.invoke("plugin:app|version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "\"0.4.8\"");

  const auto close = app.invoke("plugin:window|close");
  // A refusal travels as status 400 with the error text as a JSON string, hence the inner quotes.
  EXPECT_EQ(close.status, 400);
  EXPECT_EQ(close.body, "\"Command plugin:window|close not allowed by ACL\"");
}

}  // namespace
}  // namespace tarvo

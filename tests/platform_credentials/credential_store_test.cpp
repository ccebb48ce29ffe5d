// The credential store against a real gnome-keyring. Run inside
// scripts/with-keyring: a private D-Bus session with an unlocked keyring whose
// files live in a temporary folder, so the real user's keyring is never touched.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/credential_store.h"

extern char** environ;

namespace tarvo {
namespace {

struct ChildResult {
  int exit_code = -1;  // -1: killed after the time limit
  std::string out;
};

// Runs `argv` with the current environment changed by `env` (nullopt unsets a
// variable), feeds `input` on standard input, and kills it after `limit`.
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env = {},
                      const std::string& input = {}, std::chrono::seconds limit = std::chrono::seconds(20)) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    // An entry reads NAME=value, so the text before the first '=' is the name: "DISPLAY=:0" is
    // looked up in `env` as "DISPLAY".
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_text.push_back(name + "=" + *value);
  }
  // The pointers are taken only once `env_text` and `argv_copy` are complete, since a later
  // push_back could move the strings and leave them dangling. Both lists end in a null pointer, as
  // execve requires.
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  // O_CLOEXEC closes the child's original pipe ends on exec, while the dup2 copies on descriptors
  // 0 and 1 stay open. Without it the child would hold the write end of its own standard input and
  // never see end of file there.
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The whole input goes out before any output is read, so it has to fit in the pipe's buffer. The
  // only input passed in these tests is 16 bytes. Closing the pipe afterwards is what tells the
  // child the input is complete.
  if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);

  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  // Reads until end of file or the deadline. End of file comes only when the last holder of the
  // write end closes it, so a background process that keeps standard output open holds the loop as
  // long as the child itself would.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    // A poll that times out or is interrupted goes back to the top, where the remaining time is
    // worked out again and an expired deadline kills the child.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(out_pipe[0]);
  // The child is reaped on both ways out of the loop, so no zombie is left behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by any signal gives -1, not only the SIGKILL above. Code 127 means that execve failed.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The process id keeps parallel runs apart and the counter keeps calls within one run apart: two
// calls with "pairs" in process 4711 could give "tarvo-test-pairs-4711-2" and
// "tarvo-test-pairs-4711-3".
std::string unique_service(const char* what) {
  static int counter = 0;
  return std::string("tarvo-test-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

class CredentialStore : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no store operation in the
  // body runs outside the private session.
  void SetUp() override {
    // Without the private session these tests would reach the real keyring.
    if (!std::getenv("TARVO_KEYRING_SESSION")) {
      FAIL() << "run inside scripts/with-keyring (a private keyring session)";
    }
  }

  // ASSERT macros need a function returning void, so this helper can only use EXPECT. Callers
  // should pass names that `make` accepts, because the result is dereferenced either way.
  CredentialEntry entry(const std::string& service, const std::string& user) {
    auto made = CredentialEntry::make(service, user);
    EXPECT_TRUE(made.ok()) << made.error();
    return *made;
  }
};

TEST_F(CredentialStore, WriteReadReplaceAndRemove) {
  // Follows one entry through its whole life: absent, written, overwritten, removed, and absent
  // again. The later steps depend on the state the earlier ones leave.
  const auto e = entry(unique_service("cycle"), "token::acme");

  auto missing = e.read();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_kind(), ErrorKind::not_found);
  EXPECT_EQ(missing.error(), "No matching entry found in secure storage");

  ASSERT_TRUE(e.write("first secret").ok());
  EXPECT_EQ(*e.read(), "first secret");
  ASSERT_TRUE(e.write("second secret").ok());
  EXPECT_EQ(*e.read(), "second secret");

  ASSERT_TRUE(e.remove().ok());
  auto after = e.read();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error_kind(), ErrorKind::not_found);

  // Removing something already gone is reported as not_found with the same text as a failed read,
  // not as success.
  auto again = e.remove();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_kind(), ErrorKind::not_found);
  EXPECT_EQ(again.error(), "No matching entry found in secure storage");
}

TEST_F(CredentialStore, EntriesAreToldApartByServiceAndUser) {
  const std::string service = unique_service("pairs");
  const std::string other_service = unique_service("pairs");
  // The three entries differ from one another in service, user or both, so a lookup that ignored
  // either part would return the wrong secret or find one where none was written.
  const auto a = entry(service, "token::a");
  const auto b = entry(service, "token::b");
  const auto a_elsewhere = entry(other_service, "token::a");

  ASSERT_TRUE(a.write("secret-a").ok());
  ASSERT_TRUE(b.write("secret-b").ok());
  EXPECT_EQ(*a.read(), "secret-a");
  EXPECT_EQ(*b.read(), "secret-b");
  EXPECT_EQ(a_elsewhere.read().error_kind(), ErrorKind::not_found);

  // The other entry of the same service has to survive, which shows that removal matches on the
  // user as well.
  ASSERT_TRUE(a.remove().ok());
  EXPECT_EQ(*b.read(), "secret-b");
  ASSERT_TRUE(b.remove().ok());
}

TEST_F(CredentialStore, SecretsKeepEveryCharacter) {
  const auto e = entry(unique_service("text"), "jira-email-ü");
  // Multi-byte UTF-8, a line break and outer blanks are the places where trimming, line handling
  // or re-encoding would show. All go through the same entry, so each write also replaces the one
  // before.
  const std::string secrets[] = {"", "ünïcödé ✓ 🔑", "line one\nline two", "  padded  "};
  for (const auto& secret : secrets) {
    ASSERT_TRUE(e.write(secret).ok()) << secret;
    auto read = e.read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, secret);
  }
  ASSERT_TRUE(e.remove().ok());
}

TEST_F(CredentialStore, FindsAndReplacesEntriesMadeBySecretTool) {
  const std::string service = unique_service("secret-tool");
  // secret-tool takes the secret from standard input and the attributes as name and value pairs.
  // This ties the store to the attribute names "service" and "username": under other names it
  // could not find this item.
  auto stored = run_child({"/usr/bin/secret-tool", "store", "--label=made elsewhere", "service", service, "username",
                           "token::acme"},
                          {}, "from secret-tool");
  ASSERT_EQ(stored.exit_code, 0);

  const auto e = entry(service, "token::acme");
  auto read = e.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "from secret-tool");

  // A write must not leave the old item behind for a later lookup to find.
  ASSERT_TRUE(e.write("from tarvo").ok());
  EXPECT_EQ(*e.read(), "from tarvo");
  // Looks from the outside as well, so a store that merely remembered its own value would not
  // pass.
  auto looked_up = run_child({"/usr/bin/secret-tool", "lookup", "service", service, "username", "token::acme"});
  EXPECT_EQ(looked_up.out, "from tarvo");
  auto listed = run_child({"/usr/bin/secret-tool", "search", "--all", "service", service, "username", "token::acme"});
  size_t items = 0;
  // Each item in the listing starts with a line opening in "[". The loop counts those that follow
  // a line break and the check after it counts one at the very start: "[/a]\nx\n[/b]" gives one
  // from the loop plus one, so 2.
  for (size_t at = listed.out.find("\n["); at != std::string::npos; at = listed.out.find("\n[", at + 1)) ++items;
  if (listed.out.rfind("[", 0) == 0) ++items;
  EXPECT_EQ(items, 1u) << listed.out;

  ASSERT_TRUE(e.remove().ok());
  EXPECT_EQ(e.read().error_kind(), ErrorKind::not_found);
  auto gone = run_child({"/usr/bin/secret-tool", "lookup", "service", service, "username", "token::acme"});
  EXPECT_EQ(gone.out, "");
}

// A collection of the test keyring holding one item, locked. gnome-keyring's
// interface for its own tools makes the collection without a password prompt;
// locking needs none. The collection is deleted afterwards.
class LockedCollection {
 public:
  // Each step needs the one before: the session path goes into every secret, the collection has to
  // exist before the item, and the item has to be made before the lock. A failed call is recorded
  // as a test failure by `check`, and the object stays partly built, so the test should look at
  // HasFailure before using it.
  LockedCollection(const std::string& service, const std::string& user) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    check(error);
    if (!bus_) return;
    GVariant* opened = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (!opened) return;
    const char* session = nullptr;
    // The first part of the reply is skipped with a null pointer. The "&o" gives a pointer into
    // `opened` itself, so the path is copied into `session_` before the reply is released.
    g_variant_get(opened, "(v&o)", nullptr, &session);
    session_ = session;
    g_variant_unref(opened);

    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("tarvo locked test"));
    // "a{sv}" takes a builder and finishes it, whereas "@(oayays)" takes a value that is already
    // built, here the master password wrapped by `secret`.
    GVariant* made = call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                          "CreateWithMasterPassword", g_variant_new("(a{sv}@(oayays))", &props, secret("password")));
    if (!made) return;
    const char* collection = nullptr;
    g_variant_get(made, "(&o)", &collection);
    path_ = collection;
    g_variant_unref(made);

    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    // The same two attribute names as in the secret-tool test, so the store's search matches this
    // item.
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "username", user.c_str());
    GVariantBuilder item;
    g_variant_builder_init(&item, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&item, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("locked item"));
    g_variant_builder_add(&item, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&attributes));
    // The last argument, FALSE, asks for a new item instead of replacing one with equal
    // attributes.
    drop(call(path_, "org.freedesktop.Secret.Collection", "CreateItem",
              g_variant_new("(a{sv}@(oayays)b)", &item, secret("kept secret"), FALSE)));

    // Lock takes an array of object paths, so the single path is wrapped in an array of one. Only
    // this collection is locked; the rest of the keyring stays usable.
    GVariant* paths[] = {g_variant_new_object_path(path_.c_str())};
    drop(call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
              g_variant_new("(@ao)", g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, paths, 1))));
  }
  // The old default is put back before the collection it was swapped for is deleted, and the bus
  // is released last because both calls go through it. Each step is skipped if its part of the
  // setup never happened.
  ~LockedCollection() {
    if (default_before_) set_default(*default_before_);
    if (!path_.empty()) drop(call(path_, "org.freedesktop.Secret.Collection", "Delete", nullptr));
    if (bus_) g_object_unref(bus_);
  }

  // Makes this collection the one new items go into, until the object ends.
  void make_default() {
    GVariant* read = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                          g_variant_new("(s)", "default"));
    if (!read) return;
    const char* before = nullptr;
    g_variant_get(read, "(&o)", &before);
    // Copied before the reply is released, since `before` points into it. Having a value here is
    // also what tells the destructor to restore the alias.
    default_before_ = before;
    g_variant_unref(read);
    set_default(path_);
  }

  // Whether the collection still holds an item.
  size_t item_count() {
    GVariant* items = call(path_, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Items"));
    if (!items) return 0;
    GVariant* boxed = nullptr;
    g_variant_get(items, "(v)", &boxed);
    const size_t count = g_variant_n_children(boxed);
    g_variant_unref(boxed);
    g_variant_unref(items);
    return count;
  }

 private:
  static void drop(GVariant* reply) {
    if (reply) g_variant_unref(reply);
  }
  static void check(GError* error) {
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  // Returns a reply the caller has to release, or null after recording the error. Freshly built
  // arguments carry a floating reference that the D-Bus call takes over, so callers don't release
  // them. The wait is limited to 10 seconds.
  GVariant* call(const std::string& object, const char* interface, const char* method, GVariant* args) {
    if (!bus_) return nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", object.c_str(), interface, method,
                                                  args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    check(error);
    return reply;
  }
  // A secret in the "plain" session: no parameters, the value as it is.
  GVariant* secret(const std::string& value) {
    return g_variant_new("(o@ay@ays)", session_.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1), "text/plain");
  }
  void set_default(const std::string& collection) {
    drop(call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SetAlias",
              g_variant_new("(so)", "default", collection.c_str())));
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
  std::string path_;
  std::optional<std::string> default_before_;
};

TEST_F(CredentialStore, ALockedKeyringIsNeitherMissingNorDone) {
  const std::string service = unique_service("locked");
  LockedCollection locked(service, "token::acme");
  // The constructor can't stop the test itself, so its recorded failures are checked here before
  // the half-built object is used.
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_EQ(locked.item_count(), 1u);
  const auto e = entry(service, "token::acme");

  // Each operation is reduced to one string so that a single loop can compare them. "ok" would
  // mean the lock was ignored, and the not-found text would mean that a locked item passed for a
  // missing one.
  const struct {
    const char* operation;
    std::function<std::string()> run;  // the error text, or "ok"
  } operations[] = {
      {"read", [&] { auto r = e.read(); return r ? "ok" : r.error(); }},
      {"write", [&] { auto r = e.write("new secret"); return r ? "ok" : r.error(); }},
      {"remove", [&] { auto r = e.remove(); return r ? "ok" : r.error(); }},
  };
  for (const auto& op : operations) {
    EXPECT_EQ(op.run(), "The keyring is locked") << op.operation;
  }
  EXPECT_EQ(locked.item_count(), 1u) << "the locked item must stay";

  // An entry that does not exist yet cannot go into a locked default collection
  // either; entries elsewhere are still missing, not locked.
  const auto fresh = entry(unique_service("locked-default"), "token::new");
  locked.make_default();
  EXPECT_EQ(fresh.write("s").error(), "The keyring is locked");
  EXPECT_EQ(fresh.read().error_kind(), ErrorKind::not_found);
  EXPECT_EQ(fresh.remove().error_kind(), ErrorKind::not_found);
}

// The explicit length 10 keeps the NUL and the "b" after it; as a plain C string the name would
// end at "token::a" and be valid. 0xff never occurs in UTF-8, and 0xc3 is a lead byte without its
// second byte. The last line shows that non-ASCII text itself is accepted.
TEST_F(CredentialStore, RefusesNamesThatAreNotText) {
  EXPECT_FALSE(CredentialEntry::make("tarvo-dev", std::string("token::a\0b", 10)).ok());
  EXPECT_FALSE(CredentialEntry::make("tarvo-dev", "token::\xff").ok());
  EXPECT_FALSE(CredentialEntry::make("\xc3", "token::a").ok());
  EXPECT_TRUE(CredentialEntry::make("tarvo-dev", "token::ünï").ok());
}

TEST_F(CredentialStore, WithoutASessionBusEveryOperationFailsWithoutFallback) {
  const std::string service = unique_service("no-bus");
  // No bus to reach and no display to autolaunch one: the store must fail at
  // once, never prompt, never fall back to anything else.
  const std::map<std::string, std::optional<std::string>> no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvo-test-bus"},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };
  // Each operation runs in its own process, so the changed environment holds from its start and
  // this process keeps its working bus.
  for (const std::vector<std::string>& op : {std::vector<std::string>{"write", service, "token::a", "secret"},
                                             std::vector<std::string>{"read", service, "token::a"},
                                             std::vector<std::string>{"remove", service, "token::a"}}) {
    std::vector<std::string> argv = {CREDENTIAL_PROBE};
    argv.insert(argv.end(), op.begin(), op.end());
    auto result = run_child(argv, no_bus);
    // Code 1 is the probe's own report of failure. It differs from 127, where the probe could not
    // be started, and from -1, where it hung until the time limit.
    EXPECT_EQ(result.exit_code, 1) << op[0] << ": " << result.out;
    EXPECT_EQ(result.out.rfind("error other ", 0), 0u) << op[0] << ": " << result.out;
    // "error other \n" is 13 bytes, so a longer output means that some message follows the kind.
    EXPECT_GT(result.out.size(), std::string("error other \n").size()) << op[0];
  }
  // Nothing reached the real session either.
  EXPECT_EQ(entry(service, "token::a").read().error_kind(), ErrorKind::not_found);
}

TEST_F(CredentialStore, ProbeWorksInsideTheSession) {
  // The probe used above does succeed when a bus is there, so its failures
  // come from the missing bus and nothing else.
  const std::string service = unique_service("probe");
  // The three calls are separate processes, so the read can only succeed if the write reached the
  // keyring itself.
  EXPECT_EQ(run_child({CREDENTIAL_PROBE, "write", service, "token::a", "s3cret"}).out, "ok\n");
  EXPECT_EQ(run_child({CREDENTIAL_PROBE, "read", service, "token::a"}).out, "ok s3cret\n");
  EXPECT_EQ(run_child({CREDENTIAL_PROBE, "remove", service, "token::a"}).out, "ok\n");
}

// The session bus's answer to a call on the bus itself, or null.
GVariant* bus_call(GDBusConnection* bus, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// A bus call that fails counts as the keyring being absent.
bool keyring_on_bus(GDBusConnection* bus) {
  GVariant* reply = bus_call(bus, "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Polls up to 200 times with 25 ms between tries, about 5 seconds plus the time of the calls
// themselves. It waits for the name to appear or to vanish, depending on `present`.
bool wait_for_keyring(GDBusConnection* bus, bool present) {
  for (int i = 0; i < 200; ++i) {
    if (keyring_on_bus(bus) == present) return true;
    ::usleep(25'000);
  }
  return false;
}

TEST_F(CredentialStore, FoundAgainAfterTheKeyringDaemonRestarts) {
  // The entry is made before the restart and used again after it, so it may not depend on anything
  // that belonged to the old daemon.
  const auto e = entry(unique_service("restart"), "token::acme");
  ASSERT_TRUE(e.write("before the restart").ok());

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // Asks the bus which process owns the secrets name, so the signal goes to this session's daemon
  // and not to another keyring daemon on the machine.
  GVariant* owner = bus_call(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"));
  ASSERT_NE(owner, nullptr);
  guint32 daemon_pid = 0;
  g_variant_get(owner, "(u)", &daemon_pid);
  g_variant_unref(owner);
  // To kill, 0 would mean the test's own process group, and 1 is the init process, so both are
  // ruled out before the signal is sent.
  ASSERT_GT(daemon_pid, 1u);

  ASSERT_EQ(::kill(static_cast<pid_t>(daemon_pid), SIGTERM), 0);
  // The old daemon has to be off the bus first; otherwise the later wait for the name could be
  // satisfied by the old owner.
  ASSERT_TRUE(wait_for_keyring(bus, false)) << "the keyring daemon did not go away";
  // The same password as scripts/with-keyring: the new daemon opens the keyring
  // file the old one wrote.
  const auto started = run_child(
      {"/bin/sh", "-c", "printf tarvo-test-keyring | exec gnome-keyring-daemon --unlock --components=secrets"});
  // A shell pipeline returns the status of its last command, so this is the daemon's exit code and
  // not that of printf.
  ASSERT_EQ(started.exit_code, 0) << started.out;
  ASSERT_TRUE(wait_for_keyring(bus, true)) << "the keyring daemon did not come back";
  // GLib shares one session bus connection within the process, so this gives up only the reference
  // taken above.
  g_object_unref(bus);

  auto read = e.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "before the restart");
  ASSERT_TRUE(e.write("after the restart").ok());
  EXPECT_EQ(*e.read(), "after the restart");
  EXPECT_TRUE(e.remove().ok());
}

}  // namespace
}  // namespace tarvo

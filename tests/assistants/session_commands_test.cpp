// The session commands through the real binary: a stand-in `claude` on PATH,
// the events read from /events as the interface reads them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "stand_in_claude.h"
#include "support/app_process.h"
#include "support/event_stream.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::EventStream;
using testing::read_text;
using testing::StandInClaude;
using testing::TempDir;
using testing::TempHome;
namespace fs = std::filesystem;

const char* const kNoSession = "No hay sesión activa";

// The exact text of one event on /events. Keys go in alphabetically at both levels, so the text is
// the same whether Json sorts its keys or keeps the order they were added in.
std::string output_event(const std::string& line, const std::string& stream) {
  Json payload = Json::object();
  payload["line"] = line;
  payload["stream"] = stream;
  Json event = Json::object();
  event["event"] = "assistant-output";
  event["payload"] = payload;
  return to_compact_json(event);
}

// Wall-clock time, not steady time, because it is compared with the Unix seconds inside a session
// id.
long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Processes whose parent is `parent` and that have not exited yet (zombies,
// which have exited, do not count).
int live_children_of(pid_t parent) {
  int count = 0;
  std::error_code ec;
  // The error_code overloads keep the walk from throwing; processes may come and go while /proc is
  // being read.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(it->path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one. In "12 (a) b) S 7 ..." the scan starts after "b)" and reads
    // state S and parent 7.
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) continue;  // gone meanwhile
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + comm_end + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent &&
        state != 'Z') {
      ++count;
    }
  }
  return count;
}

// Waits for `file` to exist, for plans that must not go on before the test says so.
std::string wait_for(const fs::path& file) {
  // The returned bash ends in "; " so that a plan can go on right behind it. The path is put in
  // single quotes, so it must not contain one itself.
  return "while [ ! -e '" + file.string() + "' ]; do sleep 0.01; done; ";
}

class AssistantSession : public ::testing::Test {
 protected:
  struct Reply {
    long status;
    Json body;         // parsed (object keys sorted)
    std::string text;  // as sent, to check field order
  };

  // Runs one command and keeps its answer both parsed and raw. A body that is not JSON becomes a
  // JSON string, so a plain-text error can be compared in the same way as a quoted one.
  Reply call(const std::string& name, const Json& args = Json::object()) {
    auto result = app_.invoke(name, to_compact_json(args));
    auto body = parse_json(result.body);
    return {result.status, body ? *body : Json(result.body), result.body};
  }

  Reply start(const std::string& plan, std::optional<std::string> project = std::nullopt) {
    Json args = Json::object();
    args["plan"] = plan;
    args["projectPath"] = project.value_or(project_.path().string());
    return call("start_assistant_session", args);
  }

  bool running() { return call("get_session_state").body.at("running").get<bool>(); }

  // The stand-in's calls once every tool process the program started has
  // ended (each logs its call before anything else, and a probe is never
  // waited for), sorted.
  std::vector<std::string> settled_calls(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (live_children_of(app_.pid()) > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(live_children_of(app_.pid()), 0) << "a tool process outlived the wait";
    return claude_.sorted_calls();
  }

  // Polls until the state no longer says running, or gives false at the limit. Idle only means
  // that the slot is free: exit_code.txt may still be on its way, which is why tests read it with
  // wait_for_file.
  bool wait_until_idle(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!running()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The next `count` event lines, or fewer when they stop coming.
  static std::vector<std::string> take(EventStream& events, size_t count, std::chrono::milliseconds each = 5s) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      auto line = events.next_line(each);
      if (!line) break;
      lines.push_back(*line);
    }
    return lines;
  }

  // Takes the parsed body of a successful start; a refused one has no session_id and at() would
  // throw.
  fs::path session_folder(const Json& started) const {
    return home_.home() / ".tarvo-dev" / "sessions" / started.at("session_id").get<std::string>();
  }

  static std::optional<std::string> wait_for_file(const fs::path& file, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(file)) {
        std::this_thread::sleep_for(20ms);  // written by rename, so whole once there
        return read_text(file);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  TempHome home_;
  StandInClaude claude_;
  TempDir project_;
  TempDir scratch_;
  fs::path stderr_file_ = scratch_.path() / "stderr.txt";
  AppProcess app_{{{"PATH", claude_.path_variable()}}, {}, stderr_file_.string()};
};

TEST_F(AssistantSession, WithoutASessionStateIsEmptyAndPauseResumeRefuse) {
  // Compared as text because the parsed body has its keys sorted and would hide a change in field
  // order.
  EXPECT_EQ(call("get_session_state").text,
            R"({"running":false,"pid":null,"session_id":null,"last_exit_code":null,"last_failed":false,)"
            R"("last_cancelled":false})");
  // Cancelling with nothing to cancel succeeds with null, unlike pause and resume, which refuse.
  const auto cancelled = call("cancel_assistant_session");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, Json(nullptr));
  for (const char* command : {"pause_assistant_session", "resume_assistant_session"}) {
    const auto refused = call(command);
    EXPECT_EQ(refused.status, 400) << command;
    EXPECT_EQ(refused.body, kNoSession) << command;
  }
  const auto missing = call("start_assistant_session", Json{{"projectPath", "/tmp"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            "invalid args `plan` for command `start_assistant_session`: command start_assistant_session missing "
            "required key plan");
  EXPECT_EQ(claude_.calls(), "") << "a refused start probes nothing";
}

TEST_F(AssistantSession, EveryLineReachesEveryListenerInOrderAndTheEndIsRecorded) {
  EventStream first(app_.port(), app_.key());
  EventStream second(app_.port(), app_.key());
  ASSERT_EQ(first.status(), 200);
  ASSERT_EQ(second.status(), 200);

  // Covers a CRLF ending, an empty line, quotes, non-ASCII text and a last line with no line end.
  // The second line of the plan is a bash comment: it does nothing when run but must still reach
  // prompt.md unchanged.
  const std::string plan =
      "printf 'crlf\\r\\nlf\\n\\ncomillas \" y ñ\\n'; printf 'aviso\\n' >&2; sleep 0.05; printf 'último'\n"
      "# Plan: \"añadir\" la función";
  // The id carries the second of the start, which must lie between these two readings. Equal
  // values are allowed, as the whole call usually fits in one second.
  const auto before = now_seconds();
  const auto started = start(plan);
  const auto after = now_seconds();
  ASSERT_EQ(started.status, 200) << started.body;
  const auto& body = started.body;
  // The pid answered is the app's own, not that of the tool it launched.
  EXPECT_EQ(started.text, R"({"session_id":")" + body.at("session_id").get<std::string>() +
                              R"(","pid":)" + std::to_string(app_.pid()) + "}");
  // Skips the five characters of "sess-". stoll stops at the first non-digit, so a suffix such as
  // "-2" would not disturb the number.
  const auto secs = std::stoll(body.at("session_id").get<std::string>().substr(5));
  EXPECT_EQ(body.at("session_id").get<std::string>().substr(0, 5), "sess-");
  EXPECT_GE(secs, before);
  EXPECT_LE(secs, after);
  EXPECT_EQ(body.at("pid"), app_.pid());

  const std::vector<std::string> expected_stdout = {
      output_event("crlf", "stdout"), output_event("lf", "stdout"), output_event("", "stdout"),
      output_event("comillas \" y ñ", "stdout"), output_event("último", "stdout")};
  for (EventStream* events : {&first, &second}) {
    auto lines = take(*events, 6);
    ASSERT_EQ(lines.size(), 6u);
    std::vector<std::string> out;
    for (auto& line : lines) {
      // The two streams are separate pipes with no fixed order between them, so "aviso" may turn
      // up at any place among the six. It is taken out wherever it is, and the five left must be
      // in exact order.
      if (line == output_event("aviso", "stderr")) continue;
      out.push_back(line);
    }
    EXPECT_EQ(out, expected_stdout);
    EXPECT_EQ(events->next_line(200ms), std::nullopt) << "nothing marks the end of a session";
  }

  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(read_text(session_folder(body) / "prompt.md"), plan);
  EXPECT_EQ(wait_for_file(session_folder(body) / "exit_code.txt"), "0");
}

TEST_F(AssistantSession, SlowOutputArrivesWhileTheToolRunsAndTheRunningSessionRefusesASecondStart) {
  EventStream events(app_.port(), app_.key());
  // The tool stays alive until this file is written, so everything checked before that happens
  // during a running session, however slow the machine is.
  const auto go_on = scratch_.path() / "go-on";
  ASSERT_EQ(start("echo uno; " + wait_for(go_on) + "echo dos >&2").status, 200);

  // Arrives while the tool is still held at the gate, which shows that output is passed on as it
  // is written and not collected until the exit.
  EXPECT_EQ(events.next_line(5s), output_event("uno", "stdout"));
  const auto pid = std::to_string(app_.pid());
  // The session id stays null even while running; only the start's own reply carries it.
  EXPECT_EQ(call("get_session_state").text,
            R"({"running":true,"pid":)" + pid +
                R"(,"session_id":null,"last_exit_code":null,"last_failed":false,"last_cancelled":false})");
  EXPECT_EQ(call("pause_assistant_session").body, "Pausa no disponible");
  EXPECT_EQ(call("resume_assistant_session").body, "Reanudación no disponible");

  // Counted before and after the second start, to show that a refusal comes before any folder is
  // made.
  const auto folders_before = std::distance(fs::directory_iterator(home_.home() / ".tarvo-dev" / "sessions"),
                                            fs::directory_iterator());
  const auto refused = start("echo never");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Ya hay una sesión activa (PID " + pid + "). Cancélala antes de lanzar una nueva.");
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.home() / ".tarvo-dev" / "sessions"), fs::directory_iterator()),
            folders_before);
  EXPECT_TRUE(running()) << "pause, resume and a refused start leave the slot alone";

  testing::write_text(go_on, "");
  EXPECT_EQ(events.next_line(5s), output_event("dos", "stderr"));
  EXPECT_TRUE(wait_until_idle());
  // Sorted, "--print" comes before "--version": one run and one probe, both from the first start.
  EXPECT_EQ(settled_calls(), (std::vector<std::string>{"--print", "--version"})) << "the refused start must not probe";
}

TEST_F(AssistantSession, CancelEndsTheToolBeforeItAnswersAndANewSessionWritesAlone) {
  EventStream events(app_.port(), app_.key());
  const auto release_old = scratch_.path() / "release-old";
  const auto old_session = start("echo old-1; " + wait_for(release_old) + "echo old-2; exit 5");
  ASSERT_EQ(old_session.status, 200);
  // Reading this line first proves that the tool was running when cancelled, and takes it off the
  // stream so that the next line can only come from something later.
  ASSERT_EQ(events.next_line(5s), output_event("old-1", "stdout"));

  EXPECT_EQ(call("cancel_assistant_session").body, Json(nullptr));
  EXPECT_FALSE(running()) << "a cancel empties the slot at once";
  // Checked once, without polling: the tool must be gone by the time the cancel has answered.
  EXPECT_EQ(live_children_of(app_.pid()), 0) << "the cancelled tool is still running";

  const auto new_session = start("echo new-1; exit 7");
  ASSERT_EQ(new_session.status, 200) << new_session.body;
  EXPECT_NE(session_folder(new_session.body), session_folder(old_session.body)) << "even within one second";
  // Were the old tool alive, this would let it write again.
  testing::write_text(release_old, "");
  EXPECT_EQ(events.next_line(5s), output_event("new-1", "stdout"));
  // The old plan would print old-2 soon after its file appeared, since it looks every 10ms; half a
  // second of silence rules that out.
  EXPECT_EQ(events.next_line(500ms), std::nullopt) << "the cancelled tool wrote on";
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(wait_for_file(session_folder(new_session.body) / "exit_code.txt"), "7");
  // 128 + 15 = 143, the shell's way of reporting death by SIGTERM. Had the old plan reached its
  // own end, the file would say 5.
  EXPECT_EQ(wait_for_file(session_folder(old_session.body) / "exit_code.txt"), std::to_string(128 + SIGTERM));
}

TEST_F(AssistantSession, TheStateTellsHowTheLastSessionEnded) {
  // The cases run one after another in the same app, so each also checks that the previous outcome
  // is replaced: last_failed goes from true after "exit 3" to false after "echo bien", then back
  // to true with exit code 0.
  const struct {
    const char* plan;
    const char* ended;
  } cases[] = {
      {"exit 3", R"("last_exit_code":3,"last_failed":true,"last_cancelled":false)"},
      {"echo bien", R"("last_exit_code":0,"last_failed":false,"last_cancelled":false)"},
      // The tool reports a refused key and exits with 0.
      {R"(echo '{"type":"result","subtype":"success","is_error":true,"result":"Invalid API key"}')",
       R"("last_exit_code":0,"last_failed":true,"last_cancelled":false)"},
  };
  for (const auto& c : cases) {
    const auto started = start(c.plan);
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(call("get_session_state").text,
              std::string(R"({"running":false,"pid":null,"session_id":null,)") + c.ended + "}")
        << c.plan;
  }
  // Sleeps far longer than the 10s wait below, so only the cancel can end it in time.
  const auto started = start("sleep 300");
  ASSERT_EQ(started.status, 200) << started.body;
  call("cancel_assistant_session");
  // The slot is empty as soon as the cancel answers, but the outcome may be recorded a little
  // later, so the state is polled until it tells of the cancel. The loop keeps the last text,
  // which makes a timeout show what was there instead.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string state;
  while (std::chrono::steady_clock::now() < deadline &&
         (state = call("get_session_state").text).find(R"("last_cancelled":true)") == std::string::npos) {
    std::this_thread::sleep_for(10ms);
  }
  // A cancelled session does not count as failed, although its exit code of 143 is not zero.
  EXPECT_EQ(state, R"({"running":false,"pid":null,"session_id":null,"last_exit_code":)" +
                       std::to_string(128 + SIGTERM) + R"(,"last_failed":false,"last_cancelled":true})");
}

TEST_F(AssistantSession, OverlappingStartsLaunchTheToolOnce) {
  // Holds the winner's tool open until all eight replies are in. A tool that ended at once would
  // free the slot, and a later start could then rightly succeed, making the count depend on
  // timing.
  const auto release = scratch_.path() / "release";
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 8; ++i) {
    // The async policy forces real threads; a deferred call would only run at get(), one start
    // after the other, and nothing would overlap.
    replies.push_back(std::async(std::launch::async, [&] { return start(wait_for(release)); }));
  }
  int started = 0;
  for (auto& reply : replies) {
    const auto r = reply.get();
    if (r.status == 200) {
      ++started;
    } else {
      EXPECT_EQ(r.body, "Ya hay una sesión activa (PID " + std::to_string(app_.pid()) +
                            "). Cancélala antes de lanzar una nueva.");
    }
  }
  EXPECT_EQ(started, 1);
  testing::write_text(release, "");
  EXPECT_TRUE(wait_until_idle());
  // Every start that got past the slot probed before it answered, and every
  // tool it launched has ended by now: one probe, one run.
  EXPECT_EQ(settled_calls(), (std::vector<std::string>{"--print", "--version"}));
}

TEST_F(AssistantSession, AToolThatCannotBeFoundIsRefusedWithTheInstallHint) {
  AppProcess without_claude(std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}});
  const auto refused = without_claude.invoke("start_assistant_session",
                                             R"({"plan":"x","projectPath":")" + project_.path().string() + "\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"("Claude Code no encontrado. Instálalo con `npm install -g @anthropic-ai/claude-code`")");
  EXPECT_FALSE(fs::exists(home_.home() / ".tarvo-dev")) << "no session folder for a refused start";
  EXPECT_EQ(without_claude.invoke("get_session_state").body,
            R"({"running":false,"pid":null,"session_id":null,"last_exit_code":null,"last_failed":false,)"
            R"("last_cancelled":false})");
}

TEST_F(AssistantSession, AToolThatCannotStartInTheProjectFolderFailsTheStart) {
  EventStream events(app_.port(), app_.key());
  // The tool itself is on PATH here; what does not exist is the folder to run it in. The system
  // gives error 2 for either, so the message reads as if the tool were missing.
  const auto refused = start("echo never", (project_.path() / "missing").string());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            "No se pudo lanzar Claude Code CLI: No such file or directory (os error 2). Verifica que 'claude' está "
            "en el PATH.");
  // A launch that fails after the slot was claimed must give it back, or no later session could
  // start.
  EXPECT_FALSE(running());
  EXPECT_EQ(events.next_line(200ms), std::nullopt) << "no output at all";
}

TEST_F(AssistantSession, InvalidUtf8OnStandardErrorEndsOnlyThatStream) {
  EventStream events(app_.port(), app_.key());
  // 0xC3 opens a two-byte character but 0x28 is no continuation byte, so standard error is read up
  // to "ok" and "tras" is dropped. The 300000 bytes that follow are more than a pipe holds by
  // default: if nobody drained or closed it, the tool would block there and "despues" would not
  // come.
  const auto started = start(
      "echo antes; printf 'ok\\n\\xc3\\x28 roto\\ntras\\n' >&2; head -c 300000 /dev/zero | tr '\\0' e >&2; "
      "sleep 0.05; echo despues");
  ASSERT_EQ(started.status, 200);
  auto lines = take(events, 3);
  // Standard output and standard error may interleave in any way, so the lines are sorted; the
  // expected list is written in that order: antes, despues, ok.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{output_event("antes", "stdout"), output_event("despues", "stdout"),
                                              output_event("ok", "stderr")}));
  EXPECT_EQ(events.next_line(200ms), std::nullopt);
  EXPECT_TRUE(wait_until_idle());
  EXPECT_EQ(wait_for_file(session_folder(started.body) / "exit_code.txt"), "0");
}

TEST_F(AssistantSession, LongLinesAmongShortOnesArriveWholeAndInOrder) {
  // Lines long enough to be written without a copy, with text to escape, next
  // to short ones in the same writes.
  EventStream events(app_.port(), app_.key());
  // The first long line is 300000 q's plus a tab and a quote, 300002 characters with the two to
  // escape at its very end. The closing "c" has no line end and must still arrive.
  const auto started = start(
      "printf 'a\\n'; head -c 300000 /dev/zero | tr '\\0' q; printf '\\t\"\\nb\\n';"
      " head -c 70000 /dev/zero | tr '\\0' r; printf '\\nc'");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::vector<std::string> expected = {
      output_event("a", "stdout"), output_event(std::string(300000, 'q') + "\t\"", "stdout"),
      output_event("b", "stdout"), output_event(std::string(70000, 'r'), "stdout"), output_event("c", "stdout")};
  // No sorting here: everything comes through standard output, so the order is fixed.
  EXPECT_EQ(take(events, expected.size()), expected);
  EXPECT_TRUE(wait_until_idle());
}

TEST_F(AssistantSession, AListenerThatStopsReadingIsCutOffWithoutHoldingTheSessionUp) {
  constexpr int kLines = 150000;
  EventStream stalled(app_.port(), app_.key(), 4096);
  EventStream reader(app_.port(), app_.key());
  const auto started = start("seq 1 " + std::to_string(kLines));
  ASSERT_EQ(started.status, 200);

  // The stalled listener holds the output back for a few seconds, then is cut off.
  for (int i = 1; i <= kLines; ++i) {
    // The limit is generous because the healthy listener is held back too while the stalled one
    // blocks the output.
    auto line = reader.next_line(30s);
    ASSERT_TRUE(line) << "line " << i << " missing";
    ASSERT_EQ(*line, output_event(std::to_string(i), "stdout"));
  }
  EXPECT_TRUE(wait_until_idle());
  EXPECT_EQ(wait_for_file(session_folder(started.body) / "exit_code.txt"), "0");

  // The stalled listener got a gap-free beginning, then its stream ended.
  int got = 0;
  // Each line must carry the next number, so a gap or a repeat fails at once. The loop also stops
  // on a 5s silence, so ended() is needed to tell a closed stream from a quiet one.
  while (auto line = stalled.next_line(5s)) {
    ASSERT_EQ(*line, output_event(std::to_string(++got), "stdout"));
  }
  EXPECT_TRUE(stalled.ended());
  // Fewer lines than were sent shows that it really was cut off, not just served late.
  EXPECT_LT(got, kLines);
}

}  // namespace
}  // namespace tarvo

/*
 * Starts real child programs, mostly sh scripts, and checks what the parent gets back. Two paths
 * are exercised: capture() collects both streams and the exit status, with an optional time limit
 * and output bound, while stream_lines() hands lines to callbacks and is followed by wait() and
 * finish_readers() before the results are read. Scripts report through their output, their exit
 * code or a file they touch, and wait_for polls for outcomes that come later. Process state is
 * read from /proc, so the tests need Linux.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The child programs below use sh as an ordinary program under test; the layer
// itself never involves a shell.
ProcessSpec sh(const std::string& script, std::vector<std::string> extra = {}) {
  // sh -c takes the first word after the script as $0, so the extra arguments start at $1. The
  // empty third field sets no working folder, and true pipes the output.
  ProcessSpec spec{"sh", {"-c", script, "sh"}, {}, true};
  for (auto& arg : extra) spec.args.push_back(std::move(arg));
  return spec;
}

CapturedRun capture(const ProcessSpec& spec, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  auto child = ChildProcess::start(spec);
  EXPECT_TRUE(child.ok()) << child.error();
  auto run = child->capture(limit);
  EXPECT_TRUE(run.ok()) << run.error();
  return *run;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look after the deadline, so a condition that came true during the last sleep still
  // counts.
  return condition();
}

// Gone, or a zombie waiting for init: either way no longer running.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The name in brackets may itself hold spaces or brackets, so the state is found from the last
  // one: in "412 (sh) Z 1" the bracket is at index 7 and the Z at 9.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  const auto run = capture(sh("printf 'out\\n'; printf 'err\\n' >&2; exit 3"));
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.stdout_bytes, "out\n");
  EXPECT_EQ(run.stderr_bytes, "err\n");
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, 3);
  EXPECT_FALSE(run.status.success());
}

TEST(ChildProcess, PassesEachArgumentAsIsWithoutAShell) {
  const std::vector<std::string> args = {"two words", "\"quoted\"", "$HOME", "*", "a;b", ""};
  const auto run = capture(sh("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", args));
  EXPECT_EQ(run.stdout_bytes, "[two words]\n[\"quoted\"]\n[$HOME]\n[*]\n[a;b]\n[]\n");

  // A program name is never split or interpreted.
  auto child = ChildProcess::start(ProcessSpec{"echo hello", {}, {}, true});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, StartFailuresAnswerTheSystemText) {
  TempDir dir;
  std::ofstream(dir.path() / "plain.txt") << "echo not a program\n";
  // An executable file without #! makes exec fail with ENOEXEC. The C library's execvp would then
  // run it through a shell, which the expected error rules out.
  std::ofstream(dir.path() / "no-shebang") << "echo would need a shell\n";
  std::filesystem::permissions(dir.path() / "no-shebang", std::filesystem::perms::owner_all);
  // An empty path as working folder is a folder that cannot be entered, unlike the {} in other
  // rows, which asks for none. The explicit lengths keep the bytes behind \0, since a plain
  // literal would end there.
  const struct {
    ProcessSpec spec;
    std::string error;
  } cases[] = {
      {{"no-such-program-4711", {}, {}, true}, "No such file or directory (os error 2)"},
      {{"sh", {"-c", "true"}, dir.path() / "missing", true}, "No such file or directory (os error 2)"},
      {{"sh", {"-c", "true"}, std::filesystem::path(), true}, "No such file or directory (os error 2)"},
      {{"sh", {"-c", "true"}, dir.path() / "plain.txt", true}, "Not a directory (os error 20)"},
      {{(dir.path() / "plain.txt").string(), {}, {}, true}, "Permission denied (os error 13)"},
      // No fallback to a shell for a script without an interpreter line.
      {{(dir.path() / "no-shebang").string(), {}, {}, true}, "Exec format error (os error 8)"},
      // A NUL would cut the text short at the system call: refused, not cut.
      {{"sh", {"-c", std::string("true\0rm", 7)}, {}, true}, "Invalid argument (os error 22)"},
      {{std::string("sh\0x", 4), {"-c", "true"}, {}, true}, "Invalid argument (os error 22)"},
      {{"sh", {"-c", "true"}, dir.path().string() + std::string("\0/missing", 9), true},
       "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::start(c.spec);
    ASSERT_FALSE(child.ok()) << c.spec.program;
    EXPECT_EQ(child.error(), c.error) << c.spec.program;
  }
}

TEST(ChildProcess, RunsInTheWorkingFolderWithStdinClosed) {
  TempDir dir;
  // The temporary stream closes at the end of the statement. Running a file that is still open for
  // writing can fail with "Text file busy".
  std::ofstream(dir.path() / "tool.sh") << "#!/bin/sh\necho tool-ran\n";
  std::filesystem::permissions(dir.path() / "tool.sh", std::filesystem::perms::owner_all);

  // cat ends at once if its input is at end of file; with an open stdin it would wait until the 5
  // s limit.
  auto spec = sh("pwd; cat; echo after-cat");
  spec.working_dir = dir.path();
  const auto run = capture(spec, 5s);
  ASSERT_FALSE(run.timed_out) << "stdin must not be left open";
  EXPECT_EQ(run.stdout_bytes, std::filesystem::canonical(dir.path()).string() + "\nafter-cat\n");

  // A relative program path is taken from the working folder.
  const auto tool = capture(ProcessSpec{"./tool.sh", {}, dir.path(), true});
  EXPECT_EQ(tool.stdout_bytes, "tool-ran\n");
}

TEST(ChildProcess, CapturesLargeOutputOnBothStreamsWhole) {
  // Both amounts are far beyond what a pipe holds. A parent that read stdout to its end first
  // would hang, because the child would be stuck writing stderr. The extra 4 bytes are "end" and
  // its line break.
  const auto run = capture(sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; echo end"));
  EXPECT_EQ(run.stdout_bytes.size(), 3000004u);
  EXPECT_EQ(run.stderr_bytes.size(), 2000000u);
  EXPECT_TRUE(run.status.success());
}

TEST(ChildProcess, OutputBeyondTheBoundKeepsItsHeadAndTailAroundOneMarkerLine) {
  // The bound is shared by the two halves: 10,000 keeps 5,000 bytes at each end. In the last row
  // the tail shrinks to the 5 bytes of "last" and its line break because the partial line of x is
  // cut away, so 5,000,006 - 5,000 - 5 = 4,995,001 bytes are left out.
  const struct {
    std::string script;
    size_t bound;
    std::string head, tail;  // what the kept text starts and ends with
  } rows[] = {
      // Lines: both halves are cut back to whole lines.
      {"seq 1 300000", 64 * 1024, "1\n2\n3\n", "299999\n300000\n"},
      // One endless line: cut where the bound falls; the marker gets a line of its own.
      {"head -c 5000000 /dev/zero | tr '\\0' x", 10000, std::string(5000, 'x') + "\n[... ",
       " bytes left out ...]\n" + std::string(5000, 'x')},
      {"head -c 5000000 /dev/zero | tr '\\0' x; printf '\\nlast\\n'", 10000, std::string(5000, 'x') + "\n[... ",
       " bytes left out ...]\nlast\n"},
  };
  for (const auto& row : rows) {
    const std::string whole = capture(sh(row.script)).stdout_bytes;
    // The braces make >&2 cover the whole script, pipes included, so both streams get the same
    // text.
    auto child = ChildProcess::start(sh("{ " + row.script + "; }; { " + row.script + "; } >&2"));
    ASSERT_TRUE(child.ok());
    auto run = child->capture(std::nullopt, OutputBound{row.bound});
    ASSERT_TRUE(run.ok()) << run.error();
    for (const std::string& kept : {run->stdout_bytes, run->stderr_bytes}) {
      EXPECT_LE(kept.size(), row.bound + 64) << row.script;
      EXPECT_TRUE(kept.starts_with(row.head)) << kept.substr(0, 100);
      EXPECT_TRUE(kept.ends_with(row.tail)) << kept.substr(kept.size() - std::min<size_t>(kept.size(), 100));
      // One marker, whose count makes up the difference exactly.
      const size_t marker = kept.find("[... ");
      const size_t count_end = kept.find(" bytes left out ...]\n");
      ASSERT_NE(marker, std::string::npos);
      ASSERT_NE(count_end, std::string::npos);
      EXPECT_EQ(kept.find("[... ", marker + 1), std::string::npos);
      // 5 is the length of "[... " and the 21 below that of the text after the count, its line
      // break included.
      const uint64_t left_out = std::stoull(kept.substr(marker + 5, count_end - marker - 5));
      std::string head = kept.substr(0, marker);
      const std::string tail = kept.substr(count_end + 21);
      // A head cut in mid-line ends with a line break that is not in the full text: 5,000 x and a
      // break become 5,000 again.
      if (!whole.starts_with(head)) head.pop_back();  // the line end given to the marker
      EXPECT_TRUE(whole.starts_with(head));
      EXPECT_TRUE(whole.ends_with(tail));
      EXPECT_EQ(head.size() + left_out + tail.size(), whole.size()) << row.script;
    }
  }
  // Within the bound nothing is left out.
  const std::string thousand = capture(sh("seq 1 1000")).stdout_bytes;
  auto child = ChildProcess::start(sh("seq 1 1000"));
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(child->capture(std::nullopt, OutputBound{thousand.size()})->stdout_bytes, thousand);
}

TEST(ChildProcess, LimitKillsTheWholeGroup) {
  TempDir dir;
  const auto pid_file = dir.path() / "grandchild.pid";
  // The background sleep inherits the output pipes, so ending the shell alone would keep them open
  // for up to 30 s.
  auto child = ChildProcess::start(sh("sleep 30 & echo $! > \"$1\"; sleep 30", {pid_file.string()}));
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(::getpgid(child->pid()), child->pid()) << "the child leads a group of its own";
  ASSERT_TRUE(wait_for([&] { return !read_file(pid_file).empty(); }));
  const pid_t grandchild = std::stoi(read_file(pid_file));

  const auto started = std::chrono::steady_clock::now();
  auto run = child->capture(200ms);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(process_ended(child->pid()));
  // The parent cannot wait for a grandchild, so its end may show a moment later and is polled for.
  EXPECT_TRUE(wait_for([&] { return process_ended(grandchild); })) << "grandchild " << grandchild;
}

TEST(ChildProcess, AnotherThreadCanKillAChildBeingCaptured) {
  // With both streams closed early, capture is past reading and waiting for the exit when the kill
  // comes.
  auto child = ChildProcess::start(sh("exec >/dev/null 2>&1; sleep 30"));
  ASSERT_TRUE(child.ok());
  std::thread killer([&] {
    std::this_thread::sleep_for(100ms);
    child->kill_group();
  });
  const auto started = std::chrono::steady_clock::now();
  auto run = child->capture();
  // Joined before the first ASSERT that follows, which returns from the test on failure:
  // destroying a thread that is still joinable ends the program.
  killer.join();
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(run->status.exited);
  EXPECT_EQ(run->status.signal, SIGKILL);
}

TEST(ChildProcess, LimitAlsoCoversAChildThatClosedItsStreams) {
  // The pipes reach their end early here, so the limit has to bound the wait for the exit as well.
  const auto run = capture(sh("exec >/dev/null 2>&1; sleep 30"), 200ms);
  EXPECT_TRUE(run.timed_out);
  const auto quick = capture(sh("echo fine"), 5s);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.stdout_bytes, "fine\n");
}

TEST(ChildProcess, ChildGetsDefaultSignalsWhateverThisProgramBlocksOrIgnores) {
  // The application blocks SIGTERM in every thread and ignores SIGPIPE.
  sigset_t block, saved;
  // A blocked mask and an ignored signal both survive exec, so without a reset the child would
  // start with them.
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

  const auto killed = capture(sh("kill -TERM $$; sleep 5; echo survived"), 10s);
  EXPECT_FALSE(killed.status.exited);
  EXPECT_EQ(killed.status.signal, SIGTERM);
  EXPECT_EQ(killed.stdout_bytes, "");

  const auto piped = capture(sh("yes | head -n 1"));
  EXPECT_EQ(piped.stdout_bytes, "y\n");
  EXPECT_EQ(piped.stderr_bytes, "") << "yes must die of SIGPIPE quietly";

  ::signal(SIGPIPE, old_pipe);
  // The mask and the SIGPIPE action outlast the test, so later tests would run under them unless
  // they are put back.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST(ChildProcess, NoDescriptorOfOursLeaksIntoTheChild) {
  const int opened = ::open("/dev/null", O_RDONLY);
  const int leaky = ::dup2(opened, 57);  // dup2 leaves O_CLOEXEC off
  ::close(opened);
  ASSERT_EQ(leaky, 57);
  // $$ is the shell's own pid. Finding descriptor 2 shows that the lookup works, so the silence
  // about 57 means something.
  const auto run = capture(sh("[ -e /proc/$$/fd/57 ] && echo leaked; [ -e /proc/$$/fd/2 ] && echo has-stderr"));
  ::close(leaky);
  EXPECT_EQ(run.stdout_bytes, "has-stderr\n");
}

TEST(ChildProcess, OutputToDevNullWhenNotPiped) {
  auto child = ChildProcess::start(ProcessSpec{"sh", {"-c", "echo hidden; exit 4"}, {}, false});
  ASSERT_TRUE(child.ok());
  auto run = child->capture();
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->stdout_bytes, "");
  EXPECT_EQ(run->status.code, 4);
}

struct Lines {
  std::mutex mutex;
  std::vector<std::string> out, err;
  // The sink keeps references to this object and to one vector, so Lines must outlive the readers.
  // The shared mutex covers both sinks running at the same time; returning true asks for more
  // lines.
  LineSink sink(std::vector<std::string>& into) {
    return [this, &into](std::string line) {
      std::lock_guard lock(mutex);
      into.push_back(std::move(line));
      return true;
    };
  }
};

TEST(ChildProcessLines, SplitsEachStreamIntoLines) {
  const std::string long_line(20000, 'x');
  auto child = ChildProcess::start(
      sh("printf 'crlf\\r\\nlf\\n\\nmid\\rdle\\n'; printf '%s\\n' \"$1\"; printf 'e1\\ne2' >&2; exit 7", {long_line}));
  ASSERT_TRUE(child.ok());
  Lines lines;
  child->stream_lines(lines.sink(lines.out), lines.sink(lines.err));
  auto status = child->wait();
  // This has to come before the vectors are looked at: the child's exit does not mean that its
  // last lines were delivered, and the checks take no lock.
  child->finish_readers();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->code, 7);
  // The \r goes with the \n that follows it, but one inside a line stays. The unfinished "e2"
  // still counts as a line.
  EXPECT_EQ(lines.out, (std::vector<std::string>{"crlf", "lf", "", "mid\rdle", long_line}));
  EXPECT_EQ(lines.err, (std::vector<std::string>{"e1", "e2"}));
}

TEST(ChildProcessLines, LinesLongerThanManyReadsArriveWhole) {
  // Lines far longer than one read, each with or without its line end, arrive whole.
  auto child = ChildProcess::start(
      sh("head -c 20000000 /dev/zero | tr '\\0' a; printf '\\r\\n'; head -c 8191 /dev/zero | tr '\\0' b;"
         " printf '\\r\\nc\\n'; head -c 20000000 /dev/zero | tr '\\0' d"));
  ASSERT_TRUE(child.ok());
  Lines lines;
  child->stream_lines(lines.sink(lines.out), lines.sink(lines.err));
  ASSERT_TRUE(child->wait().ok());
  child->finish_readers();
  ASSERT_EQ(lines.out.size(), 4u);
  EXPECT_EQ(lines.out[0], std::string(20000000, 'a'));
  // 8,191 bytes and the \r make 8,192, so a read that stops there sees the \r without its \n and
  // must hold it back until the next byte.
  EXPECT_EQ(lines.out[1], std::string(8191, 'b'));
  EXPECT_EQ(lines.out[2], "c");
  EXPECT_EQ(lines.out[3], std::string(20000000, 'd'));
}

TEST(ChildProcessLines, KeepsDrainingAfterTheConsumerStops) {
  // The child writes far more than a pipe holds after the sinks gave up; it
  // must still run to its end instead of blocking or dying of SIGPIPE.
  auto child = ChildProcess::start(
      sh("i=0; while [ $i -lt 3 ]; do echo line$i; echo err$i >&2; i=$((i+1)); done;"
         " head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 0"));
  ASSERT_TRUE(child.ok());
  std::vector<std::string> out;
  int err_calls = 0;
  child->stream_lines(
      [&](std::string line) {
        out.push_back(line);
        // false ends the calls for stdout after the first line; the exception below does the same
        // for stderr, and neither may stop the reading.
        return false;
      },
      [&](std::string) -> bool {
        ++err_calls;
        throw std::runtime_error("consumer failed");
      });
  auto status = child->wait();
  child->finish_readers();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success()) << "signal " << status->signal;
  EXPECT_EQ(out, std::vector<std::string>{"line0"});
  EXPECT_EQ(err_calls, 1);
}

TEST(ChildProcessLines, ASlowConsumerHoldsTheChildBackWithoutLosingLines) {
  auto child = ChildProcess::start(sh("i=0; while [ $i -lt 2000 ]; do echo $i; i=$((i+1)); done"));
  ASSERT_TRUE(child.ok());
  std::vector<std::string> out;
  child->stream_lines(
      [&](std::string line) {
        if (out.size() % 500 == 0) std::this_thread::sleep_for(20ms);
        out.push_back(std::move(line));
        return true;
      },
      {});
  ASSERT_TRUE(child->wait().ok());
  child->finish_readers();
  ASSERT_EQ(out.size(), 2000u);
  EXPECT_EQ(out.front(), "0");
  EXPECT_EQ(out.back(), "1999");
}

TEST(ChildProcess, AnAbandonedChildIsNeitherKilledNorCutOff) {
  TempDir dir;
  const auto done = dir.path() / "done";
  {
    // The handle goes away at the closing brace while the script still sleeps; the file appears
    // only if the child lives on.
    auto spec = sh("sleep 0.2; touch \"$1\"", {done.string()});
    spec.pipe_output = false;
    auto child = ChildProcess::start(spec);
    ASSERT_TRUE(child.ok());
  }
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(done); }));

  // Replacing a streaming child by another lets go of the first the same way.
  const auto replaced = dir.path() / "replaced";
  // && lets the touch happen only if head succeeded. A million bytes do not fit in a pipe, so
  // reading must go on after first is replaced, or head would block or die of SIGPIPE.
  auto first = ChildProcess::start(sh("head -c 1000000 /dev/zero && touch \"$1\"", {replaced.string()}));
  ASSERT_TRUE(first.ok());
  first->stream_lines([](std::string) { return true; }, {});
  first = ChildProcess::start(sh("true"));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(replaced); }));

  const auto waited = dir.path() / "waited";
  auto child = ChildProcess::start(sh("head -c 1000000 /dev/zero >&2 && touch \"$1\"", {waited.string()}));
  ASSERT_TRUE(child.ok());
  // wait alone has to drain the pipes, because nobody asked for the output here. No polling is
  // needed after it: the shell touched the file before it ended.
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(std::filesystem::exists(waited));
}

}  // namespace
}  // namespace tarvo

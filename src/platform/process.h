// Child processes: a program started directly (never through a shell), found
// on PATH when its name holds no "/", with its arguments passed one by one,
// in a working folder of the caller's choice, with standard input on
// /dev/null. Each child leads a process group of its own, so that a time limit
// can end the child together with everything it started.
//
// Two ways to take a child's output:
//  - whole: `capture` reads both pipes while it waits for the exit, within an
//    optional time limit (the group is killed when it passes), keeping at most
//    a given amount of each stream in memory;
//  - line by line: `stream_lines` hands every line of each stream to a
//    callback on a reader thread of that stream's own; `wait` then answers the
//    exit status and `finish_readers` lets the streams end.
// A run is over when the child itself exits: output that a background
// grandchild still writes into the inherited pipes is read for a short grace
// period, then the pipes are closed and the child's group is ended.
// A reader always drains its pipe to the end, even after its callback asked to
// stop, so a child never blocks on a full pipe or dies of SIGPIPE because we
// stopped listening.
//
// Thread-safety: a ChildProcess is used by one thread at a time, except that
// `kill_group` may be called from any thread while another waits. Line
// callbacks run on the reader threads (one per stream, concurrently with each
// other and with the owner) and may block: the reader then stops reading and
// the child's writes wait on the full pipe, which is how callers apply
// back-pressure. No thread is ever started by a destructor: a child left
// unwaited when its object goes away is reaped by a later start or release
// (see `reap_left_children`), not killed, and its unread pipes are closed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarvo {

struct ProcessSpec {
  // A bare name is looked up on PATH; a name with "/" is taken as a path
  // (relative ones from `working_dir`).
  std::string program;
  std::vector<std::string> args;
  // None: the child starts in this program's own working folder. An empty
  // path names no folder, so the start fails.
  std::optional<std::filesystem::path> working_dir;
  // False: both output streams go to /dev/null.
  bool pipe_output = true;
  // True: standard input is a pipe fed by `write_input`; else /dev/null.
  bool pipe_input = false;
  // True: the program's exit (a termination signal, the window closing) ends
  // this child and everything it started, see `end_registered_trees`.
  bool end_at_exit = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  bool exited = false;  // true: `code` holds the exit code
  int code = 0;
  int signal = 0;  // the ending signal when !exited
  bool success() const { return exited && code == 0; }
};

struct CapturedRun {
  bool timed_out = false;  // the limit passed: the group was killed, nothing else is set
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// How much of one stream `capture` keeps. A stream longer than `max_bytes`
// keeps its first and last halves (each cut back to whole lines where it holds
// a line end) with one line between them: "[... <n> bytes left out ...]",
// <n> counting every byte dropped.
struct OutputBound {
  size_t max_bytes = SIZE_MAX;
};

// One line without its "\n" and one "\r" just before it; raw bytes, not checked
// for UTF-8. Answer false to receive no further lines (the pipe is still drained).
using LineSink = std::function<bool(std::string line)>;

// How long output is still read after the child itself exited, while a
// background grandchild holds the pipes.
inline constexpr std::chrono::milliseconds kOutputGrace{2000};

class ChildProcess {
 public:
  // Starts the child. Fails with the system's error text ("No such file or
  // directory (os error 2)") when the program is not found, the working folder
  // is missing or the start is refused; "Invalid argument (os error 22)" when
  // the program, an argument or the folder holds a NUL.
  static Result<ChildProcess> start(const ProcessSpec& spec);

  ChildProcess(ChildProcess&&) noexcept;
  // Lets go of the child held before, as the destructor does.
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const;

  // Reads both streams while waiting for the exit; ends when the child has
  // exited and both streams have ended or `grace` has passed since the exit
  // (then the pipes are closed and the group is killed), or when `limit`
  // (counted from this call) passes first: then the child's process group is
  // killed and reaped and `timed_out` is set. Fails with the system's error
  // text when waiting fails. Streams that are not piped are simply empty.
  Result<CapturedRun> capture(std::optional<std::chrono::milliseconds> limit = std::nullopt,
                              OutputBound bound = {}, std::chrono::milliseconds grace = kOutputGrace);

  // Starts one reader thread per piped stream; each line goes to its sink in
  // order. At the end of a stream, bytes after the last "\n" form a last line.
  // Call at most once, and not together with `capture`. Fails when a thread
  // cannot be started; a reader already started goes on draining its stream.
  Status stream_lines(LineSink on_stdout, LineSink on_stderr);
  // Writes `data` whole to the child's standard input, then closes it. Fails
  // with the system's text (a child that exited without reading all of it).
  Status write_input(std::string_view data);
  // Waits for the child to exit (not for its streams to end). Piped streams
  // that were not handed to `stream_lines` are drained and dropped meanwhile.
  Result<ExitStatus> wait();
  // After `wait`: lets the readers run until their streams end or `grace`
  // passes, then stops them, ends the child's group (a grandchild that still
  // holds the pipes) and joins them. Lines read after the grace are dropped.
  void finish_readers(std::chrono::milliseconds grace = kOutputGrace);

  // Sends SIGKILL to the child's whole process group, unless the child was
  // already reaped.
  void kill_group();
  // Ends the child with everything it started, even descendants that left its
  // group for a session of their own: SIGTERM to each, then SIGKILL to what is
  // left once the child has exited or `grace` has passed. Returns once the
  // child has exited (not reaped). Safe from any thread while another waits.
  void end_tree(std::chrono::milliseconds grace);

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  // Leaves the child to itself: readers detached, unread pipes drained,
  // the exit reaped in the background.
  void let_go();
  std::unique_ptr<State> state_;
};

// Reaps children whose objects went away before they exited, those that have
// exited by now. Starts and releases call it; it never waits.
void reap_left_children();

// Sends SIGKILL to every child started with `end_at_exit` that has not been
// reaped, to its group and to every descendant found under it. Only system
// calls that a signal handler may make: call it from one right before _exit.
void end_registered_trees();

}  // namespace tarvo

// Child processes: a program started directly (never through a shell), found
// on PATH when its name holds no "/", with its arguments passed one by one,
// in a working folder of the caller's choice, with standard input on
// /dev/null. Each child leads a process group of its own, so that a time limit
// can end the child together with everything it started.
//
// Two ways to take a child's output:
//  - whole: `capture` reads both pipes to their end while it waits for the
//    exit, within an optional time limit (the group is killed when it passes),
//    keeping at most a given amount of each stream in memory;
//  - line by line: `stream_lines` hands every line of each stream to a
//    callback on a reader thread of that stream's own; `wait` then answers the
//    exit status and `join_readers` waits for both streams to end.
// A reader always drains its pipe to the end, even after its callback asked to
// stop, so a child never blocks on a full pipe or dies of SIGPIPE because we
// stopped listening.
//
// Thread-safety: a ChildProcess is used by one thread at a time, except that
// `kill_group` may be called from any thread while another waits. Line
// callbacks run on the reader threads (one per stream, concurrently with each
// other and with the owner) and may block: the reader then stops reading and
// the child's writes wait on the full pipe, which is how callers apply
// back-pressure. Nothing here stops a child on its own: a child left unwaited
// when its object goes away is reaped in the background, not killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

  // Reads both streams whole while waiting for the exit; ends when the child
  // has exited and both streams have ended, or when `limit` (counted from this
  // call) passes first: then the child's process group is killed and reaped and
  // `timed_out` is set. Fails with the system's error text when waiting fails.
  // Streams that are not piped are simply empty.
  Result<CapturedRun> capture(std::optional<std::chrono::milliseconds> limit = std::nullopt,
                              OutputBound bound = {});

  // Starts one reader thread per piped stream; each line goes to its sink in
  // order. At the end of a stream, bytes after the last "\n" form a last line.
  // Call at most once, and not together with `capture`.
  void stream_lines(LineSink on_stdout, LineSink on_stderr);
  // Waits for the child to exit (not for its streams to end). Piped streams
  // that were not handed to `stream_lines` are drained and dropped.
  Result<ExitStatus> wait();
  // Waits until both reader threads have drained their streams.
  void join_readers();

  // Sends SIGKILL to the child's whole process group, unless the child was
  // already reaped.
  void kill_group();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  // Leaves the child to itself: readers detached, unread pipes drained,
  // the exit reaped in the background.
  void let_go();
  std::unique_ptr<State> state_;
};

}  // namespace tarvo

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/process_tree.h"
#include "platform/text_room.h"
#include "platform/threads.h"

extern char** environ;

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus exit_status_from(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Tells the readers of one child to stop; lives as long as the last of them.
struct StopSignal {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  ~StopSignal() {
    if (fd >= 0) ::close(fd);
  }
  void raise() const {
    const uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  }
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
};

// Reads `fd` to its end (or until `stop` is raised) and hands each line to
// `sink` until the sink declines or throws; after that the rest is read and
// dropped, so the writer never meets a closed pipe. Owns and closes `fd`.
// Each byte is searched for a line end once, however long its line grows, and
// a line that came whole in one read is copied once.
void read_lines(int fd, LineSink sink, std::shared_ptr<StopSignal> stop) {
  bool delivering = static_cast<bool>(sink);
  const auto deliver = [&](std::string line) {
    try {
      delivering = sink(std::move(line));
    } catch (...) {
      delivering = false;
    }
  };
  std::string pending;  // the start of a line whose end has not come yet
  // Large reads: a tool that writes fast fills the pipe, and each read is a
  // wake-up of this thread and of the writer.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop ? stop->fd : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Whatever is already in the pipe is still taken before a stop counts.
    if (fds[0].revents == 0 && fds[1].revents != 0) break;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!delivering) continue;
    const char* const data = buffer.data();
    const size_t size = static_cast<size_t>(n);
    size_t start = 0;
    for (const void* found; delivering && (found = std::memchr(data + start, '\n', size - start)) != nullptr;) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(found) - data);
      std::string line;
      if (pending.empty()) {
        line.assign(data + start, end - start);
      } else {
        pending.append(data + start, end - start);
        line = std::move(pending);
        pending = std::string();
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      deliver(std::move(line));
      start = end + 1;
    }
    if (delivering) {
      // A line without an end grows by doubling, as the string would, into room
      // that faults in cheaply.
      if (pending.size() + (size - start) > pending.capacity()) {
        reserve_text(pending, std::max(pending.size() + (size - start), 2 * pending.capacity()));
      }
      pending.append(data + start, size - start);
    } else {
      pending = std::string();
    }
  }
  if (delivering && !pending.empty()) deliver(std::move(pending));
  ::close(fd);
}

// One stream of a captured run: all of it up to the bound, else its head and
// its tail. The tail is trimmed in steps of its own size, so each byte is
// moved a bounded number of times.
class KeptOutput {
 public:
  explicit KeptOutput(OutputBound bound)
      : head_limit_(bound.max_bytes / 2 + bound.max_bytes % 2), tail_limit_(bound.max_bytes / 2) {}

  void append(const char* data, size_t size) {
    const size_t to_head = std::min(size, head_limit_ - std::min(head_limit_, head_.size()));
    head_.append(data, to_head);
    data += to_head;
    size -= to_head;
    if (size == 0) return;
    tail_.append(data, size);
    if (tail_.size() > tail_limit_ && tail_.size() - tail_limit_ > std::max<size_t>(tail_limit_, 65536)) {
      const size_t dropped = tail_.size() - tail_limit_;
      tail_.erase(0, dropped);
      left_out_ += dropped;
    }
  }

  std::string take() && {
    if (tail_.size() > tail_limit_) {
      left_out_ += tail_.size() - tail_limit_;
      tail_.erase(0, tail_.size() - tail_limit_);
    }
    if (left_out_ == 0) return std::move(head_) + tail_;
    // Whole lines on both sides of the marker where there are line ends.
    if (const size_t last = head_.rfind('\n'); last != std::string::npos) {
      left_out_ += head_.size() - (last + 1);
      head_.resize(last + 1);
    } else {
      head_ += '\n';
    }
    if (const size_t first = tail_.find('\n'); first != std::string::npos && first + 1 < tail_.size()) {
      left_out_ += first + 1;
      tail_.erase(0, first + 1);
    }
    return std::move(head_) + "[... " + std::to_string(left_out_) + " bytes left out ...]\n" + tail_;
  }

 private:
  size_t head_limit_;
  size_t tail_limit_;
  std::string head_;
  std::string tail_;
  uint64_t left_out_ = 0;
};

// Children whose objects went away unreaped; reaped once they exit.
std::mutex left_children_mutex;
std::vector<pid_t> left_children;

// Children to end when the program exits; read by a signal handler, so plain
// atomic slots and no lock.
std::array<std::atomic<pid_t>, 64> exit_registry{};

void register_for_exit(pid_t pid) {
  for (auto& slot : exit_registry) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void unregister_for_exit(pid_t pid) {
  for (auto& slot : exit_registry) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

constexpr size_t kMaxDescendants = 1024;

// Sends `sig` to `pid`'s group and to each descendant and its group.
void signal_tree(pid_t pid, const pid_t* descendants, size_t count, int sig) {
  ::kill(-pid, sig);
  for (size_t i = 0; i < count; ++i) {
    ::kill(descendants[i], sig);
    // A descendant that leads a group or session of its own takes its members along.
    const pid_t group = ::getpgid(descendants[i]);
    if (group == descendants[i]) ::kill(-group, sig);
  }
}

}  // namespace

void reap_left_children() {
  std::lock_guard lock(left_children_mutex);
  std::erase_if(left_children, [](pid_t pid) {
    int raw;
    const pid_t got = ::waitpid(pid, &raw, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
  });
}

void end_registered_trees() {
  for (auto& slot : exit_registry) {
    const pid_t pid = slot.load();
    if (pid <= 0) continue;
    pid_t descendants[kMaxDescendants];
    const size_t count = find_descendants(pid, descendants, kMaxDescendants);
    signal_tree(pid, descendants, count, SIGKILL);
  }
}

struct ChildProcess::State {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  bool end_at_exit = false;
  Thread out_reader;
  Thread err_reader;
  std::shared_ptr<StopSignal> stop_readers;
  // Guards `reaped` so that the group is never signalled after the pid was
  // released to the system (it could name someone else's group by then).
  std::mutex reap_mutex;
  bool reaped = false;
  ExitStatus status;

  // Collects the exit status of a child that has already exited (the lock is
  // held meanwhile, so the child must not be running any more).
  Status reap() {
    std::lock_guard lock(reap_mutex);
    if (reaped) return {};
    int raw = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(last_io_error_text());
    status = exit_status_from(raw);
    reaped = true;
    if (end_at_exit) unregister_for_exit(pid);
    return {};
  }

  // Blocks until the child has exited, without collecting it.
  Status await_exit() {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(last_io_error_text());
    return {};
  }

  // True once the child has exited (not collected); errors count as exited so
  // that the caller goes on to `reap` and reports them.
  bool has_exited() {
    siginfo_t info{};
    info.si_pid = 0;
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
    return rc < 0 || info.si_pid != 0;
  }

  void kill_group() {
    std::lock_guard lock(reap_mutex);
    if (!reaped && pid > 0) ::kill(-pid, SIGKILL);
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    let_go();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { let_go(); }

void ChildProcess::let_go() {
  if (!state_) return;
  // Readers keep draining on their own; nothing new is started here.
  if (state_->out_reader.joinable()) state_->out_reader.detach();
  if (state_->err_reader.joinable()) state_->err_reader.detach();
  close_fd(state_->in_fd);
  close_fd(state_->out_fd);
  close_fd(state_->err_fd);
  {
    std::lock_guard lock(state_->reap_mutex);
    if (!state_->reaped && state_->pid > 0) {
      if (state_->end_at_exit) unregister_for_exit(state_->pid);
      std::lock_guard left(left_children_mutex);
      left_children.push_back(state_->pid);
    }
  }
  state_.reset();
  reap_left_children();
}

pid_t ChildProcess::pid() const { return state_->pid; }

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
  // The system call would end a name or an argument at its first NUL: the
  // child would get less than it was given, or start in another folder.
  const auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  bool cut_short = holds_nul(spec.program) || (spec.working_dir && holds_nul(spec.working_dir->native()));
  for (const auto& arg : spec.args) cut_short = cut_short || holds_nul(arg);
  if (cut_short) return fail(io_error_text(EINVAL));

  reap_left_children();
  int in_pipe[2] = {-1, -1};
  if (spec.pipe_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(last_io_error_text());
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const auto close_input = [&] {
    if (in_pipe[0] >= 0) ::close(in_pipe[0]);
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
  };
  if (spec.pipe_output) {
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      const auto error = last_io_error_text();
      close_input();
      return fail(error);
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
      const auto error = last_io_error_text();
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      close_input();
      return fail(error);
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.pipe_input) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (spec.pipe_output) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Nothing of ours (sockets, files opened without O_CLOEXEC) leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own; signal mask and dispositions that this program changed
  // for itself (blocked SIGTERM, ignored SIGPIPE) are not passed on.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
  posix_spawnattr_setsigdefault(&attributes, &signals);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spec.pipe_output) {
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
  }
  if (spec.pipe_input) {
    ::close(in_pipe[0]);
    in_pipe[0] = -1;
  }
  if (rc != 0) {
    if (spec.pipe_output) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
    }
    close_input();
    return fail(io_error_text(rc));
  }

  auto state = std::make_unique<State>();
  state->pid = pid;
  state->in_fd = in_pipe[1];
  state->out_fd = out_pipe[0];
  state->err_fd = err_pipe[0];
  state->end_at_exit = spec.end_at_exit;
  if (spec.end_at_exit) register_for_exit(pid);
  return ChildProcess(std::move(state));
}

Result<CapturedRun> ChildProcess::capture(std::optional<std::chrono::milliseconds> limit, OutputBound bound,
                                          std::chrono::milliseconds grace) {
  State& s = *state_;
  close_fd(s.in_fd);
  // "Never" is the far end of the clock, for the deadline and for the grace.
  const auto never = Clock::time_point::max();
  const auto deadline = limit ? Clock::now() + *limit : never;
  auto grace_end = never;  // set once the child has exited
  const auto remaining_ms = [&]() -> int {
    const auto until = std::min(deadline, grace_end);
    if (until == never) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
  };

  CapturedRun run;
  KeptOutput kept_out(bound);
  KeptOutput kept_err(bound);
  const auto time_out = [&]() -> Result<CapturedRun> {
    s.kill_group();
    close_fd(s.out_fd);
    close_fd(s.err_fd);
    if (Status exited = s.await_exit(); !exited) return exited.take_error();
    if (Status reaped = s.reap(); !reaped) return reaped.take_error();
    CapturedRun timed_out;
    timed_out.timed_out = true;
    return timed_out;
  };

  // The child's exit is watched together with its streams: a grandchild that
  // keeps the pipes open must not keep the run going.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
  bool exited = s.has_exited();
  if (exited) grace_end = Clock::now() + grace;
  while (s.out_fd >= 0 || s.err_fd >= 0 || !exited) {
    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {s.out_fd, s.err_fd}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    const bool watch_exit = !exited && pidfd >= 0;
    if (watch_exit) fds[count++] = pollfd{pidfd, POLLIN, 0};
    int timeout = remaining_ms();
    // Without a pidfd the exit is looked for every few milliseconds.
    if (!exited && pidfd < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
    if (!exited && Clock::now() >= deadline) {
      if (pidfd >= 0) ::close(pidfd);
      return time_out();
    }
    if (exited && Clock::now() >= grace_end) break;
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const auto error = last_io_error_text();
      if (pidfd >= 0) ::close(pidfd);
      return fail(error);
    }
    if (!exited && s.has_exited()) {
      exited = true;
      grace_end = Clock::now() + grace;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == pidfd) continue;
      const bool is_out = fds[i].fd == s.out_fd;
      KeptOutput& sink = is_out ? kept_out : kept_err;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        close_fd(is_out ? s.out_fd : s.err_fd);
      } else {
        sink.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // Streams still open after the grace belong to leftovers of the group.
  if (s.out_fd >= 0 || s.err_fd >= 0) {
    close_fd(s.out_fd);
    close_fd(s.err_fd);
  }
  // Whatever the child left running in its group ends with the run.
  {
    std::lock_guard lock(s.reap_mutex);
    if (!s.reaped) ::kill(-s.pid, SIGKILL);
  }
  if (Status reaped = s.reap(); !reaped) return reaped.take_error();
  run.status = s.status;
  run.stdout_bytes = std::move(kept_out).take();
  run.stderr_bytes = std::move(kept_err).take();
  return run;
}

Status ChildProcess::stream_lines(LineSink on_stdout, LineSink on_stderr) {
  State& s = *state_;
  if (!s.stop_readers) s.stop_readers = std::make_shared<StopSignal>();
  const auto start_reader = [&](int& fd, Thread& reader, LineSink sink) -> Status {
    if (fd < 0) return {};
    auto started = start_thread([fd, sink = std::move(sink), stop = s.stop_readers]() mutable {
      read_lines(fd, std::move(sink), stop);
      stop->ended.fetch_add(1);
    });
    if (!started) return started.take_error();
    s.stop_readers->started.fetch_add(1);
    reader = std::move(*started);
    fd = -1;
    return {};
  };
  if (Status out = start_reader(s.out_fd, s.out_reader, std::move(on_stdout)); !out) return out;
  return start_reader(s.err_fd, s.err_reader, std::move(on_stderr));
}

Status ChildProcess::write_input(std::string_view data) {
  State& s = *state_;
  if (s.in_fd < 0) return fail(io_error_text(EBADF));
  // A child that stops reading must not end this program with SIGPIPE:
  // the signal is held back for this thread and taken off again.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  Status result;
  while (!data.empty()) {
    const ssize_t n = ::write(s.in_fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (error == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
      }
      result = fail(io_error_text(error));
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close_fd(s.in_fd);
  return result;
}

Result<ExitStatus> ChildProcess::wait() {
  State& s = *state_;
  close_fd(s.in_fd);
  // Streams nobody reads are drained and dropped, so a chatty child cannot
  // block on them; they are not waited for past the child's exit.
  if (s.out_fd >= 0 || s.err_fd >= 0) {
    auto run = capture(std::nullopt, OutputBound{0}, std::chrono::milliseconds(0));
    if (!run) return run.take_error();
    return run->status;
  }
  {
    std::lock_guard lock(s.reap_mutex);
    if (s.reaped) return s.status;
  }
  if (Status exited = s.await_exit(); !exited) return exited.take_error();
  if (Status reaped = s.reap(); !reaped) return reaped.take_error();
  return s.status;
}

void ChildProcess::finish_readers(std::chrono::milliseconds grace) {
  State& s = *state_;
  const auto until = Clock::now() + grace;
  const auto all_ended = [&] { return !s.stop_readers || s.stop_readers->ended.load() == s.stop_readers->started.load(); };
  while (!all_ended() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (all_ended()) {
    if (s.out_reader.joinable()) s.out_reader.join();
    if (s.err_reader.joinable()) s.err_reader.join();
    return;
  }
  // A grandchild still holds the pipes: the run is over all the same. The
  // child may be reaped by now, but its group lives on in that grandchild, and
  // the system gives no new process a number still in use as a group's.
  if (s.stop_readers) s.stop_readers->raise();
  ::kill(-s.pid, SIGKILL);
  if (s.out_reader.joinable()) s.out_reader.join();
  if (s.err_reader.joinable()) s.err_reader.join();
}

void ChildProcess::kill_group() { state_->kill_group(); }

void ChildProcess::end_tree(std::chrono::milliseconds grace) {
  State& s = *state_;
  pid_t descendants[kMaxDescendants];
  size_t count = 0;
  {
    std::lock_guard lock(s.reap_mutex);
    if (s.reaped) return;
    count = find_descendants(s.pid, descendants, kMaxDescendants);
    signal_tree(s.pid, descendants, count, SIGTERM);
    // A stopped process would hold the TERM until it is continued.
    signal_tree(s.pid, descendants, count, SIGCONT);
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
  const auto until = Clock::now() + grace;
  while (!s.has_exited() && Clock::now() < until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::max<long long>(left, 1)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  std::lock_guard lock(s.reap_mutex);
  if (s.reaped) return;
  // What is left: those found before, and any started since under the child.
  pid_t later[kMaxDescendants];
  const size_t later_count = find_descendants(s.pid, later, kMaxDescendants);
  signal_tree(s.pid, descendants, count, SIGKILL);
  signal_tree(s.pid, later, later_count, SIGKILL);
  (void)s.await_exit();
}

}  // namespace tarvo

/*
 * Takes one snapshot of pid and parent pairs from /proc, then grows the set of descendants from
 * the root over that snapshot until a pass adds nothing. Raw system calls, stack buffers and
 * hand-written number parsing stand in for opendir, stdio and malloc, which a signal handler may
 * not call. The snapshot is not atomic: a process that vanishes before its stat is read is left
 * out.
 */
#include "platform/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo {
namespace {

struct Link {
  pid_t pid;
  pid_t parent;
};

constexpr size_t kMaxProcesses = 8192;

// Accepts digits only, so entries of /proc such as "self" are turned away; the bound is tested
// after each digit, so `value` cannot overflow on a long name.
bool parse_pid(const char* text, pid_t& pid) {
  if (*text == '\0') return false;
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    if (value > 0x7fffffff) return false;
  }
  pid = static_cast<pid_t>(value);
  return true;
}

// The parent of `pid` from /proc/<pid>/stat: "pid (name) state ppid ...",
// where the name may hold blanks and parentheses of its own.
bool parent_of(pid_t pid, pid_t& parent) {
  char path[32] = "/proc/";
  char digits[16];
  int n = 0;
  for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
  size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  for (const char* tail = "/stat"; *tail;) path[at++] = *tail++;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return false;
  buffer[got] = '\0';
  // The last ")" ends the name, whatever the name holds: in "42 (a) b) S 7 " it is at index 8, so
  // the parent id starts at 8 + 4 = 12.
  ssize_t close_paren = -1;
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] == ')') close_paren = i;
  }
  // ") S 1234 "
  if (close_paren < 0 || close_paren + 4 >= got) return false;
  const char* p = buffer + close_paren + 4;
  long value = 0;
  bool any = false;
  for (; *p >= '0' && *p <= '9'; ++p, any = true) value = value * 10 + (*p - '0');
  if (!any) return false;
  parent = static_cast<pid_t>(value);
  return true;
}

struct LinuxDirent {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

size_t find_descendants(pid_t root, pid_t* out, size_t capacity) {
  Link links[kMaxProcesses];
  size_t count = 0;
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  alignas(8) char entries[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (got <= 0) break;
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent*>(entries + offset);
      offset += entry->d_reclen;
      pid_t pid;
      pid_t parent;
      if (count < kMaxProcesses && parse_pid(entry->d_name, pid) && parent_of(pid, parent)) {
        links[count++] = Link{pid, parent};
      }
    }
  }
  ::close(dir);

  // Each pass adds the children of those found so far.
  size_t found = 0;
  // The snapshot may list a child before its parent, so one pass is not enough: with root 10 and
  // links 30 under 20, then 20 under 10, the passes add 20, then 30, then nothing.
  for (bool grew = true; grew && found < capacity;) {
    grew = false;
    for (size_t i = 0; i < count && found < capacity; ++i) {
      const Link& link = links[i];
      if (link.pid == root) continue;
      bool is_child = link.parent == root;
      bool known = false;
      for (size_t j = 0; j < found; ++j) {
        if (out[j] == link.parent) is_child = true;
        if (out[j] == link.pid) known = true;
      }
      if (is_child && !known) {
        out[found++] = link.pid;
        grew = true;
      }
    }
  }
  return found;
}

}  // namespace tarvo

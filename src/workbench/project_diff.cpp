#include "workbench/project_diff.h"

#include <cerrno>
#include <unordered_set>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "workbench/text_lines.h"

namespace tarvo {
namespace {

struct RawEntry {
  char status = 'M';  // git's letter: A, D, M, R, C, T, ...
  std::string source;
  std::string destination;
};

std::string_view next_field(std::string_view text, size_t& pos) {
  size_t end = text.find('\0', pos);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view field = text.substr(pos, end - pos);
  pos = std::min(end + 1, text.size());
  return field;
}

// The ":<modes> <ids> <status>\0<path>\0[<new path>\0]" records that lead the
// output, then the "\0" that ends them. Answers where the patch starts.
size_t read_raw_entries(std::string_view output, std::vector<RawEntry>& entries) {
  size_t pos = 0;
  while (pos < output.size() && output[pos] == ':') {
    const std::string_view meta = next_field(output, pos);
    const size_t blank = meta.rfind(' ');
    const char status = blank == std::string_view::npos || blank + 1 >= meta.size() ? 'M' : meta[blank + 1];
    RawEntry entry;
    entry.status = status;
    entry.source = next_field(output, pos);
    entry.destination = (status == 'R' || status == 'C') ? std::string(next_field(output, pos)) : entry.source;
    entries.push_back(std::move(entry));
  }
  if (pos < output.size() && output[pos] == '\0') ++pos;
  return pos;
}

// A path as git writes it in a patch header with core.quotepath off: in
// double quotes with C escapes when it holds a control character, a quote or
// a backslash; unchanged otherwise.
std::string git_quoted(std::string_view prefix, std::string_view name) {
  const std::string whole = std::string(prefix) + std::string(name);
  const auto special = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7F; };
  bool needs_quotes = false;
  for (unsigned char c : whole) needs_quotes = needs_quotes || special(c);
  if (!needs_quotes) return whole;
  static const char letters[] = "abtnvfr";  // escapes of bytes 7 to 13
  std::string out = "\"";
  for (unsigned char c : whole) {
    if (c >= 7 && c <= 13) {
      out += '\\';
      out += letters[c - 7];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (special(c)) {
      out += '\\';
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string expected_header(const RawEntry& entry) {
  return "diff --git " + git_quoted("a/", entry.source) + " " + git_quoted("b/", entry.destination);
}

// The fourth blank-separated field of the header without its "b/"; none when
// the header has fewer than four fields.
std::optional<std::string> name_from_header_fields(std::string_view header) {
  std::string_view rest = header;
  for (int field = 1; field <= 3; ++field) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(blank + 1);
  }
  const size_t blank = rest.find(' ');
  std::string_view fourth = blank == std::string_view::npos ? rest : rest.substr(0, blank);
  if (fourth.substr(0, 2) == "b/") fourth.remove_prefix(2);
  return std::string(fourth);
}

// Pairs each patch header with its listing entry. A change of file type gives
// two sections for one entry, so a header may also match the entry before.
struct HeaderName {
  std::string path;
  const RawEntry* entry = nullptr;  // none when the listing does not name it
};

class HeaderNames {
 public:
  explicit HeaderNames(const std::vector<RawEntry>& entries) : entries_(entries) {}

  std::optional<HeaderName> name_for(std::string_view header) {
    if (next_ < entries_.size() && header == expected_header(entries_[next_])) {
      const RawEntry& entry = entries_[next_++];
      return HeaderName{entry.destination, &entry};
    }
    if (next_ > 0 && header == expected_header(entries_[next_ - 1])) {
      const RawEntry& entry = entries_[next_ - 1];
      return HeaderName{entry.destination, &entry};
    }
    if (auto name = name_from_header_fields(header)) return HeaderName{std::move(*name), nullptr};
    return std::nullopt;
  }

 private:
  const std::vector<RawEntry>& entries_;
  size_t next_ = 0;
};

ProjectDiff no_git() { return ProjectDiff{}; }

// An untracked file past this size is listed without its lines.
constexpr size_t kMaxUntrackedBytes = size_t{1} << 20;

// Reading a project writes nothing into it: no index refreshed behind the
// user's back, no index.lock to collide with their own git commands.
ProcessSpec git_spec(const std::string& project_path, std::vector<std::string> command) {
  ProcessSpec spec{"git",
                   {"--no-optional-locks", "-c", "diff.autoRefreshIndex=false", "-c", "core.quotepath=false", "-C",
                    project_path},
                   std::nullopt,
                   true};
  for (auto& arg : command) spec.args.push_back(std::move(arg));
  return spec;
}

// Standard output of a git run that succeeded; git's own message (or its exit
// status) when it did not, since an empty output would read as "no changes".
Result<std::string> git_output(const std::string& project_path, std::vector<std::string> command) {
  auto child = ChildProcess::start(git_spec(project_path, std::move(command)));
  if (!child) return child.take_error();
  auto run = child->capture();
  if (!run) return run.take_error();
  if (!run->status.success()) {
    std::string message = bytes_to_text_lossy(run->stderr_bytes);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    if (message.empty()) {
      message = run->status.exited ? "git terminó con el código " + std::to_string(run->status.code)
                                   : "git terminó por la señal " + std::to_string(run->status.signal);
    }
    return fail(message);
  }
  return bytes_to_text_lossy(run->stdout_bytes);
}

// A repository without any commit has no HEAD to compare with.
bool has_head_commit(const std::string& project_path) {
  auto child = ChildProcess::start(git_spec(project_path, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}));
  if (!child) return false;
  auto run = child->capture();
  return run && run->status.success();
}

}  // namespace

const JsonFields<FileDiff>& json_fields_for(const FileDiff*) {
  static const JsonFields<FileDiff> fields("FileDiff", {
      json_field("path", &FileDiff::path),
      json_field("diff", &FileDiff::diff),
      json_field("lines_added", &FileDiff::lines_added),
      json_field("lines_removed", &FileDiff::lines_removed),
      json_field("is_new", &FileDiff::is_new),
      json_field("is_deleted", &FileDiff::is_deleted),
  });
  return fields;
}

const JsonFields<ProjectDiff>& json_fields_for(const ProjectDiff*) {
  static const JsonFields<ProjectDiff> fields("ProjectDiff", {
      json_field("files", &ProjectDiff::files),
      json_field("has_git", &ProjectDiff::has_git),
      json_field("total_added", &ProjectDiff::total_added),
      json_field("total_removed", &ProjectDiff::total_removed),
  });
  return fields;
}

std::vector<FileDiff> parse_diff_output(std::string_view output) {
  std::vector<RawEntry> entries;
  const std::string_view patch = output.substr(read_raw_entries(output, entries));
  HeaderNames names(entries);

  std::vector<FileDiff> files;
  FileDiff current;
  const RawEntry* current_entry = nullptr;
  bool has_current = false;
  const auto finish = [&] {
    if (has_current) files.push_back(std::move(current));
    current = FileDiff{};
    current_entry = nullptr;
    has_current = false;
  };
  for_each_line(
      patch,
      [&](std::string_view line) {
        if (line.substr(0, 11) == "diff --git ") {
          auto name = names.name_for(line);
          // The second section of a type change belongs to the same file.
          const bool same_entry = has_current && name && name->entry != nullptr && name->entry == current_entry;
          if (!same_entry) {
            finish();
            if (!name) return;
            current.path = std::move(name->path);
            current_entry = name->entry;
            if (current_entry != nullptr) {
              current.is_new = current_entry->status == 'A';
              current.is_deleted = current_entry->status == 'D';
            }
            has_current = true;
          }
          current.diff.append(line).append("\n");
          return;
        }
        if (!has_current) return;
        if (!line.empty() && line[0] == '-' && line.substr(0, 3) != "---") ++current.lines_removed;
        if (!line.empty() && line[0] == '+' && line.substr(0, 3) != "+++") ++current.lines_added;
        current.diff.append(line).append("\n");
      },
      /*cr_ends_last_line=*/true);
  finish();
  return files;
}

void add_untracked_files(std::string_view status_output, std::vector<FileDiff>& files) {
  std::unordered_set<std::string> listed;
  for (const auto& file : files) listed.insert(file.path);
  size_t pos = 0;
  while (pos < status_output.size()) {
    const std::string_view record = next_field(status_output, pos);
    // A rename or copy is followed by a record naming its source.
    if (record.size() >= 2 && (record[0] == 'R' || record[0] == 'C' || record[1] == 'R' || record[1] == 'C')) {
      next_field(status_output, pos);
      continue;
    }
    if (record.substr(0, 2) != "??") continue;
    const std::string path(record.size() > 3 ? record.substr(3) : std::string_view());
    if (!listed.insert(path).second) continue;
    FileDiff untracked;
    untracked.path = path;
    untracked.is_new = true;
    files.push_back(std::move(untracked));
  }
}

void set_untracked_content(FileDiff& file, const std::optional<std::string_view>& content) {
  file.diff = "diff --git " + git_quoted("a/", file.path) + " " + git_quoted("b/", file.path) + "\n";
  file.lines_added = 0;
  if (content && content->empty()) return;
  if (content && content->substr(0, 8000).find('\0') != std::string_view::npos) {
    file.diff += "Binary files /dev/null and " + git_quoted("b/", file.path) + " differ\n";
    return;
  }
  file.diff += "--- /dev/null\n+++ " + git_quoted("b/", file.path) + "\n";
  if (!content) return;
  // Lines as they are, a "\r" before the "\n" included.
  std::string body;
  for (size_t start = 0; start < content->size();) {
    const size_t end = std::min(content->find('\n', start), content->size());
    ++file.lines_added;
    body.append("+").append(content->substr(start, end - start)).append("\n");
    start = end + 1;
  }
  file.diff += "@@ -0,0 +1";
  if (file.lines_added != 1) file.diff += "," + std::to_string(file.lines_added);
  file.diff += " @@\n" + bytes_to_text_lossy(body);
  if (content->back() != '\n') file.diff += "\\ No newline at end of file\n";
}

Result<ProjectDiff> get_project_diff(const std::string& project_path) {
  if (!path_exists(project_path)) return fail("El directorio '" + project_path + "' no existe");

  // Whether the folder lies in a work tree, and where that tree starts.
  auto probe = ChildProcess::start(
      ProcessSpec{"git", {"-C", project_path, "rev-parse", "--show-toplevel"}, std::nullopt, /*pipe_output=*/true});
  // No git on PATH is a project without git; git refused for another reason
  // (no room for a process) is an error, not an answer.
  if (!probe) {
    if (probe.error() == io_error_text(ENOENT)) return no_git();
    return fail("Error ejecutando git: " + probe.error());
  }
  auto probed = probe->capture();
  if (!probed) return fail("Error ejecutando git: " + probed.error());
  if (!probed->status.success()) return no_git();
  std::string top = bytes_to_text_lossy(probed->stdout_bytes);
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();

  // Fixed prefixes, no colour and no external diff program, whatever the
  // user's configuration says: the output must keep the form read below.
  // "--" ends the revisions: a file named HEAD must not make HEAD ambiguous.
  Result<std::string> diff_text = std::string();
  if (has_head_commit(project_path)) {
    diff_text = git_output(project_path, {"diff", "--unified=3", "--patch-with-raw", "-z", "--no-color", "--no-ext-diff",
                                          "--src-prefix=a/", "--dst-prefix=b/", "HEAD", "--"});
  }
  if (!diff_text) return fail("Error ejecutando git diff: " + diff_text.error());
  auto status_text = git_output(project_path, {"status", "--porcelain", "-z"});
  if (!status_text) return fail("Error ejecutando git status: " + status_text.error());

  ProjectDiff result;
  result.has_git = true;
  result.files = parse_diff_output(*diff_text);
  add_untracked_files(*status_text, result.files);
  // Status names files from the top of the work tree, which may lie above the project.
  for (auto& file : result.files) {
    // A folder, a link or a file gone meanwhile keeps its bare entry.
    if (!file.is_new || !file.diff.empty() || file.path.ends_with('/')) continue;
    const fs::path on_disk = fs::path(top) / file.path;
    if (!path_is_plain_file(on_disk)) continue;
    std::string content;
    bool too_large = false;
    const Status read = read_file_chunks(on_disk, [&](std::string_view chunk) -> Status {
      if (content.size() + chunk.size() > kMaxUntrackedBytes) {
        too_large = true;
        return fail("too large");
      }
      content.append(chunk);
      return {};
    });
    if (too_large) {
      set_untracked_content(file, std::nullopt);
    } else if (read) {
      set_untracked_content(file, content);
    }
  }
  for (const auto& file : result.files) {
    result.total_added += file.lines_added;
    result.total_removed += file.lines_removed;
  }
  return result;
}

}  // namespace tarvo

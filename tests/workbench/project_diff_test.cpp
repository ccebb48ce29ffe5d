/*
 * Builds throwaway git repositories, changes them and checks what the project diff reports, both
 * through the `get_project_diff` command and by feeding hand-written text to the parsing
 * functions. A command test goes through the same steps: `init_repo`, write files, `commit_all`,
 * change the work tree, then read the answer with `diff_json` and pick entries with `entry_for`.
 * The commit has to come before the changes, because it is the state they are measured against.
 * Many checks compare exact text, so they rely on git's own output format and on a `git` found
 * through PATH.
 */
#include "workbench/project_diff.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "call_command.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::TempDir;
using testing::TempHome;
using testing::write_text;

// Runs one git command inside the repository and waits for it to end. The ASSERT macros return
// from this helper only: when git fails, the test is marked as failed, but the lines after the
// call still run.
void git(const fs::path& repo, std::vector<std::string> args) {
  auto child = ChildProcess::start(ProcessSpec{"git", std::move(args), repo, true});
  ASSERT_TRUE(child.ok()) << child.error();
  auto run = child->capture();
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run->status.success()) << run->stderr_bytes;
}

// The branch name and the identity are set here so that nothing depends on the machine's git
// settings; `git commit` refuses to run when it has no name and email.
void init_repo(const fs::path& repo) {
  git(repo, {"init", "-q", "-b", "main"});
  git(repo, {"config", "user.email", "dev@example.com"});
  git(repo, {"config", "user.name", "Dev"});
}

// `-A` stages new, changed and deleted files alike, so the work tree is clean afterwards.
// Something must have changed since the last commit, or `git commit` fails.
void commit_all(const fs::path& repo) {
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "state"});
}

// ASSERT cannot be used in a function that returns a value, so a failed command is recorded with
// EXPECT and a null Json is returned.
Json diff_json(const std::string& path) {
  auto answer = call_command("get_project_diff", Json{{"projectPath", path}});
  EXPECT_TRUE(answer.ok()) << answer.error();
  return answer.ok() ? *answer : Json();
}

// The pointer leads into `diff`, so the caller must keep that object alive while using it; the
// tests hold it in a local. A path that is not listed gives nullptr.
const Json* entry_for(const Json& diff, const std::string& path) {
  for (const auto& file : diff["files"]) {
    if (file["path"] == path) return &file;
  }
  return nullptr;
}

// Compared as text, so the order of the keys counts too. One answer serves three cases: a folder
// outside any repository, a path that is a file, and a git that cannot be started.
constexpr const char* kNoGit = R"({"files":[],"has_git":false,"total_added":0,"total_removed":0})";

TEST(ProjectDiff, FoldersWithoutGit) {
  TempHome home;
  TempDir outside;
  write_text(outside.path() / "file.txt", "x");

  auto missing = call_command("get_project_diff", Json{{"projectPath", "/no/such/dir"}});
  EXPECT_EQ(missing.error(), "El directorio '/no/such/dir' no existe");
  // An empty path is an error like a missing folder; it does not fall back to the current
  // directory.
  auto empty = call_command("get_project_diff", Json{{"projectPath", ""}});
  EXPECT_EQ(empty.error(), "El directorio '' no existe");

  EXPECT_EQ(to_compact_json(diff_json(outside.path().string())), kNoGit);
  EXPECT_EQ(to_compact_json(diff_json((outside.path() / "file.txt").string())), kNoGit);

  TempDir repo;
  init_repo(repo.path());
  // PATH changes only after `init_repo`, which needs git itself. The repository is real, yet
  // without a git to run the answer equals that of a plain folder.
  testing::ScopedEnv no_git("PATH", "/nonexistent");
  EXPECT_EQ(to_compact_json(diff_json(repo.path().string())), kNoGit);
}

TEST(ProjectDiff, CleanRepositoryAndRepositoryWithoutCommits) {
  TempHome home;
  TempDir repo;
  init_repo(repo.path());
  write_text(repo.path() / "staged.txt", "s\n");
  git(repo.path(), {"add", "staged.txt"});
  write_text(repo.path() / "loose.txt", "l\n");
  // No HEAD yet: only the untracked file shows, with its content.
  EXPECT_EQ(to_compact_json(diff_json(repo.path().string())),
            R"({"files":[{"path":"loose.txt","diff":"diff --git a/loose.txt b/loose.txt\n--- /dev/null\n+++ b/loose.txt\n)"
            R"(@@ -0,0 +1 @@\n+l\n","lines_added":1,"lines_removed":0,"is_new":true,"is_deleted":false}],)"
            R"("has_git":true,"total_added":1,"total_removed":0})");

  // With both files committed the list is empty but `has_git` stays true, which is what tells a
  // clean repository from `kNoGit`.
  commit_all(repo.path());
  EXPECT_EQ(to_compact_json(diff_json(repo.path().string())),
            R"({"files":[],"has_git":true,"total_added":0,"total_removed":0})");
}

// Like `git`, but hands back standard output. A failed start or capture gives an empty string and
// the exit status is not looked at, so the caller has to check the text.
std::string git_out(const fs::path& repo, std::vector<std::string> args) {
  auto child = ChildProcess::start(ProcessSpec{"git", std::move(args), repo, true});
  if (!child) return {};
  auto run = child->capture();
  return run ? run->stdout_bytes : std::string();
}

// With a file called HEAD in the folder, git finds a bare `HEAD` argument ambiguous between
// revision and path and refuses it. Both a tracked and an untracked file of that name are tried.
TEST(ProjectDiff, AFileNamedHeadDoesNotHideTheChanges) {
  TempHome home;
  for (const bool tracked : {true, false}) {
    TempDir repo;
    const fs::path r = repo.path();
    init_repo(r);
    write_text(r / "app.txt", "one\n");
    if (tracked) write_text(r / "HEAD", "a file, not a revision\n");
    commit_all(r);
    // Written after the commit, so this one stays untracked, while the tracked variant above goes
    // into the commit.
    if (!tracked) write_text(r / "HEAD", "untracked\n");
    write_text(r / "app.txt", "one\ntwo\n");

    const Json diff = diff_json(r.string());
    const Json* app = entry_for(diff, "app.txt");
    ASSERT_NE(app, nullptr) << "tracked HEAD: " << tracked << "\n" << diff.dump(2);
    EXPECT_EQ((*app)["lines_added"], 1);
    // An untracked HEAD adds its one line.
    EXPECT_EQ(diff["total_added"], tracked ? 1 : 2);
    // The tracked HEAD is unchanged since the commit and must not be listed; the untracked one
    // must.
    EXPECT_EQ(entry_for(diff, "HEAD") != nullptr, !tracked) << diff.dump(2);
  }
}

TEST(ProjectDiff, AFailingGitRunIsAnErrorNotAnEmptyDiff) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  write_text(r / "app.txt", "one\n");
  commit_all(r);
  write_text(r / "app.txt", "two\n");
  // The commit is still there, its tree is gone: git diff cannot read it.
  std::string tree = git_out(r, {"rev-parse", "HEAD^{tree}"});
  while (!tree.empty() && tree.back() == '\n') tree.pop_back();
  // A SHA-1 name has 40 hex digits. The check comes first because the path removed below is cut
  // from this text, and `git_out` may have returned an empty one.
  ASSERT_EQ(tree.size(), 40u);
  // A fresh commit's objects are loose files, stored in a folder named by the first two digits
  // under a file named by the other 38.
  fs::remove(r / ".git" / "objects" / tree.substr(0, 2) / tree.substr(2));

  auto answer = call_command("get_project_diff", Json{{"projectPath", r.string()}});
  ASSERT_FALSE(answer.ok()) << answer->dump();
  EXPECT_TRUE(answer.error().starts_with("Error ejecutando git diff: ")) << answer.error();
  // Git's own message has to survive behind the prefix, so that the user learns the cause.
  EXPECT_NE(answer.error().find("bad tree object"), std::string::npos) << answer.error();
}

// Commits a base state, gives nearly every file its own kind of change, and compares the whole
// list with a table. Tracked changes come first and untracked entries after them, each group in
// byte order of the path, which puts "ñandú.txt" last among the tracked ones.
TEST(ProjectDiff, ChangesOfEveryKindWithRealNames) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  fs::create_directories(r / "b");
  write_text(r / "plain.txt", "one\ntwo\nthree\n");
  // The folder has the same name as git's `b/` prefix: stripping the prefix twice would turn
  // "b/x.txt" into "x.txt".
  write_text(r / "b" / "x.txt", "inside b\n");
  write_text(r / "my file.txt", "a\n");
  write_text(r / "ñandú.txt", "x\n");
  // Git writes a name with a tab, quote or backslash in quoted, escaped form; the answer has to
  // carry the real name.
  write_text(r / "tab\tand \"quote\" and \\.txt", "q\n");
  write_text(r / "gone.txt", "g1\ng2\n");
  write_text(r / "old name.txt", "r\nr\nr\nr\nr\n");
  write_text(r / "dashes.txt", "--flag\nkeep\n");
  // The length is explicit because the text starts with a NUL and would otherwise be an empty
  // string. That NUL also makes git treat the file as binary.
  write_text(r / "image.bin", std::string("\0\1\2\3", 4));
  write_text(r / "script.sh", "echo\n");
  commit_all(r);

  write_text(r / "plain.txt", "one\n2\nthree\nfour\n");  // one line changed, one added
  // Staged and unstaged edits count together against the commit: "2", "four" and "five" are added
  // and "two" is removed, hence 3 and 1 in the table.
  git(r, {"add", "plain.txt"});
  write_text(r / "plain.txt", "one\n2\nthree\nfour\nfive\n");  // and an unstaged one on top
  write_text(r / "b" / "x.txt", "inside b\nmore\n");
  write_text(r / "my file.txt", "a\nb\n");
  write_text(r / "ñandú.txt", "y\n");
  write_text(r / "tab\tand \"quote\" and \\.txt", "q\nz\n");
  fs::remove(r / "gone.txt");
  // `git mv` stages the move, so git can report a rename. A plain move on disk would leave the new
  // name untracked and the old one deleted.
  git(r, {"mv", "old name.txt", "new näme.txt"});
  // In the patch the removed "--flag" reads "---flag" and the added "++added" reads "+++added",
  // just like the file header lines.
  write_text(r / "dashes.txt", "++added\nkeep\n");
  write_text(r / "image.bin", std::string("\0\1\2\4", 4));
  // Only the mode changes, so the entry has no counted lines but must still be listed.
  fs::permissions(r / "script.sh", fs::perms::owner_exec, fs::perm_options::add);
  write_text(r / "staged new.txt", "s1\ns2\n");
  git(r, {"add", "staged new.txt"});
  fs::create_directories(r / "docs");
  // Nothing in this folder is tracked, so it is listed once as "docs/" and not file by file.
  write_text(r / "docs" / "notes.md", "n\n");
  // The last line has no newline: "v" still counts as a line, and the marker after it does not.
  write_text(r / "untracked é file.txt", "u\nv");
  write_text(r / "untracked.bin", std::string("a\0b\n", 4));
  write_text(r / "untracked empty", "");
  // If the link were followed, its entry would show the five lines of plain.txt.
  fs::create_symlink("plain.txt", r / "untracked link");

  const Json diff = diff_json(r.string());
  ASSERT_TRUE(diff["has_git"].get<bool>()) << diff.dump(2);

  const struct {
    std::string path;
    int added, removed;
    bool is_new, is_deleted;
  } expected[] = {
      {"b/x.txt", 1, 0, false, false},
      // A content line shown as "---..." or "+++..." is not counted.
      {"dashes.txt", 0, 0, false, false},
      {"gone.txt", 0, 2, false, true},
      {"image.bin", 0, 0, false, false},
      {"my file.txt", 1, 0, false, false},
      {"new näme.txt", 0, 0, false, false},
      {"plain.txt", 3, 1, false, false},
      {"script.sh", 0, 0, false, false},
      {"staged new.txt", 2, 0, true, false},
      {"tab\tand \"quote\" and \\.txt", 1, 0, false, false},
      {"ñandú.txt", 1, 1, false, false},
      {"docs/", 0, 0, true, false},
      {"untracked empty", 0, 0, true, false},
      {"untracked link", 0, 0, true, false},
      {"untracked é file.txt", 2, 0, true, false},
      {"untracked.bin", 0, 0, true, false},
  };
  // The loop indexes both lists by the same number, so a difference in size has to stop the test
  // here.
  ASSERT_EQ(diff["files"].size(), std::size(expected)) << diff.dump(2);
  // The totals are summed from the entries, 11 added and 4 removed here, so they must agree with
  // the list.
  uint64_t added = 0, removed = 0;
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Json& file = diff["files"][i];
    EXPECT_EQ(file["path"], expected[i].path) << i;
    EXPECT_EQ(file["lines_added"], expected[i].added) << expected[i].path;
    EXPECT_EQ(file["lines_removed"], expected[i].removed) << expected[i].path;
    EXPECT_EQ(file["is_new"], expected[i].is_new) << expected[i].path;
    EXPECT_EQ(file["is_deleted"], expected[i].is_deleted) << expected[i].path;
    added += file["lines_added"].get<uint64_t>();
    removed += file["lines_removed"].get<uint64_t>();
  }
  EXPECT_EQ(diff["total_added"], added);
  EXPECT_EQ(diff["total_removed"], removed);

  const std::string my_file = (*entry_for(diff, "my file.txt"))["diff"];
  // The index line carries object hashes, so only the text on either side of it is compared.
  EXPECT_TRUE(my_file.starts_with("diff --git a/my file.txt b/my file.txt\nindex ")) << my_file;
  EXPECT_TRUE(my_file.ends_with("@@ -1 +1,2 @@\n a\n+b\n")) << my_file;
  const std::string binary = (*entry_for(diff, "image.bin"))["diff"];
  EXPECT_NE(binary.find("Binary files a/image.bin and b/image.bin differ\n"), std::string::npos) << binary;
  const std::string mode = (*entry_for(diff, "script.sh"))["diff"];
  EXPECT_NE(mode.find("new mode 100755\n"), std::string::npos) << mode;
  const std::string renamed = (*entry_for(diff, "new näme.txt"))["diff"];
  // Git's default quoting would write the "ä" as octal escapes; the patch text must show it as it
  // is.
  EXPECT_NE(renamed.find("rename to new näme.txt\n"), std::string::npos) << renamed;

  // Untracked files show what they hold; a folder and a link keep their bare entry.
  EXPECT_EQ((*entry_for(diff, "untracked é file.txt"))["diff"],
            "diff --git a/untracked é file.txt b/untracked é file.txt\n--- /dev/null\n+++ b/untracked é file.txt\n"
            "@@ -0,0 +1,2 @@\n+u\n+v\n\\ No newline at end of file\n");
  EXPECT_EQ((*entry_for(diff, "untracked.bin"))["diff"],
            "diff --git a/untracked.bin b/untracked.bin\nBinary files /dev/null and b/untracked.bin differ\n");
  // An empty file has no lines to put in a hunk, so the header stands alone.
  EXPECT_EQ((*entry_for(diff, "untracked empty"))["diff"], "diff --git a/untracked empty b/untracked empty\n");
  EXPECT_EQ((*entry_for(diff, "docs/"))["diff"], "");
  EXPECT_EQ((*entry_for(diff, "untracked link"))["diff"], "");
}

TEST(ProjectDiff, UntrackedFilesOfAProjectBelowTheTopOfItsWorkTree) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  fs::create_directories(r / "app");
  // One tracked file keeps the folder from being wholly untracked; otherwise status would name
  // just "app/" and never "app/new.txt".
  write_text(r / "app" / "kept.txt", "k\n");
  commit_all(r);
  write_text(r / "app" / "new.txt", "in app\n");
  // Status names "app/new.txt" from the top: read from the project it would be this one.
  write_text(r / "app" / "app" / "new.txt", "decoy\n");
  write_text(r / "top.txt", "t1\nt2\n");

  // The project is the subfolder, yet paths count from the top of the work tree and top.txt, which
  // lies outside the project, is listed too.
  const Json diff = diff_json((r / "app").string());
  const Json* in_app = entry_for(diff, "app/new.txt");
  ASSERT_NE(in_app, nullptr) << diff.dump(2);
  EXPECT_EQ((*in_app)["lines_added"], 1);
  // The decoy also has one line, so the count above cannot tell the two files apart; the content
  // can.
  EXPECT_TRUE((*in_app)["diff"].get<std::string>().ends_with("+in app\n"));
  const Json* top = entry_for(diff, "top.txt");
  ASSERT_NE(top, nullptr) << diff.dump(2);
  EXPECT_EQ((*top)["lines_added"], 2);
  EXPECT_EQ(diff["total_added"], 3);
}

TEST(ProjectDiff, AnUntrackedFileTooLargeToShowIsListedWithItsHeadersOnly) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  write_text(r / "big.log", std::string((1 << 20) + 1, 'x'));
  // With its newline this file is exactly 1048576 bytes and is still shown, while big.log, one
  // byte more, is not: the limit itself is allowed.
  write_text(r / "fits.log", std::string((1 << 20) - 1, 'y') + "\n");

  const Json diff = diff_json(r.string());
  // The message is cut to 400 characters because the diff holds about a megabyte of text.
  ASSERT_EQ(diff["files"].size(), 2u) << diff.dump(2).substr(0, 400);
  EXPECT_EQ(diff["files"][0]["diff"], "diff --git a/big.log b/big.log\n--- /dev/null\n+++ b/big.log\n");
  EXPECT_EQ(diff["files"][0]["lines_added"], 0);
  EXPECT_EQ(diff["files"][1]["lines_added"], 1);
}

TEST(ProjectDiff, UserConfigurationDoesNotChangeWhatIsRead) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  write_text(r / "f.txt", "a\n");
  write_text(r / "link", "target\n");
  commit_all(r);
  // Left to act, these settings would add colour codes, drop the `a/` and `b/` prefixes, run
  // another program in place of git's own diff, and list untracked folders file by file.
  git(r, {"config", "color.diff", "always"});
  git(r, {"config", "diff.noprefix", "true"});
  git(r, {"config", "diff.external", "/bin/false"});
  git(r, {"config", "status.showUntrackedFiles", "all"});
  write_text(r / "f.txt", "a\nb\n");
  // A file replaced by a link: git writes a deletion and an addition, one file changed.
  fs::remove(r / "link");
  fs::create_symlink("f.txt", r / "link");

  const Json diff = diff_json(r.string());
  ASSERT_EQ(diff["files"].size(), 2u) << diff.dump(2);
  EXPECT_EQ(diff["files"][0]["path"], "f.txt");
  // The escape byte starts every terminal colour code, so its absence shows that `color.diff` had
  // no effect.
  EXPECT_EQ(diff["files"][0]["diff"].get<std::string>().find('\x1b'), std::string::npos);
  EXPECT_EQ(diff["files"][0]["lines_added"], 1);
  // Git writes two sections for this path and they are joined into one entry. "target" goes and
  // the link's content "f.txt" comes, one line each way, and since the path exists on both sides
  // it is neither new nor deleted.
  const Json& link = diff["files"][1];
  EXPECT_EQ(link["path"], "link");
  EXPECT_EQ(link["lines_removed"], 1);
  EXPECT_EQ(link["lines_added"], 1);
  EXPECT_EQ(link["is_new"], false);
  EXPECT_EQ(link["is_deleted"], false);
  const std::string text = link["diff"];
  EXPECT_NE(text.find("deleted file mode 100644\n"), std::string::npos) << text;
  EXPECT_NE(text.find("new file mode 120000\n"), std::string::npos) << text;
}

TEST(ProjectDiff, ReadingTheProjectWritesNothingIntoIt) {
  TempHome home;
  TempDir repo;
  const fs::path r = repo.path();
  init_repo(r);
  write_text(r / "touched.txt", "same\n");
  write_text(r / "changed.txt", "a\n");
  commit_all(r);
  // Content unchanged but a newer time: git would refresh the index for it.
  const auto later = fs::last_write_time(r / "touched.txt") + std::chrono::hours(1);
  fs::last_write_time(r / "touched.txt", later);
  write_text(r / "changed.txt", "a\nb\n");
  fs::last_write_time(r / "changed.txt", later);
  const fs::path index = r / ".git" / "index";
  // Taken after the last git command of the setup, so a later difference can come only from
  // reading the diff.
  const std::string index_before = testing::read_text(index);
  const auto index_time = fs::last_write_time(index);

  const Json diff = diff_json(r.string());
  // touched.txt has a newer time but the same content, so it must not show up as a change.
  ASSERT_EQ(diff["files"].size(), 1u) << diff.dump(2);
  EXPECT_EQ(diff["files"][0]["path"], "changed.txt");
  EXPECT_EQ(testing::read_text(index), index_before);
  // Rewriting the index with the same bytes would pass the content check but move its time.
  EXPECT_EQ(fs::last_write_time(index), index_time);
  EXPECT_FALSE(fs::exists(r / ".git" / "index.lock"));
}

TEST(ProjectDiffParsing, HeadersAndStatusLinesAsWritten) {
  // Without a listing, the header's fourth field names the file.
  const std::string patch =
      "diff --git a/b/x.txt b/b/x.txt\n"
      "--- a/b/x.txt\n"
      "+++ b/b/x.txt\n"
      "-old\r\n"
      "+new\n"
      "---not counted\n"
      "+++not counted\n"
      "\n"
      "diff --git short\n"
      "+dropped\n"
      "diff --git a/y b/y\n"
      "+last\r";
  // The section "diff --git short" has no fourth field and so no name; it is dropped along with
  // its "+dropped" line, leaving two files. Carriage returns at line ends are removed, and the
  // last line gains the newline it lacked.
  const auto files = parse_diff_output(patch);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "b/x.txt");
  EXPECT_EQ(files[0].lines_added, 1u);
  EXPECT_EQ(files[0].lines_removed, 1u);
  EXPECT_EQ(files[0].diff,
            "diff --git a/b/x.txt b/b/x.txt\n--- a/b/x.txt\n+++ b/b/x.txt\n-old\n+new\n---not counted\n+++not "
            "counted\n\n");
  EXPECT_EQ(files[1].path, "y");
  EXPECT_EQ(files[1].diff, "diff --git a/y b/y\n+last\n");

  std::vector<FileDiff> listed = files;
  add_untracked_files(std::string("?? docs/\0?? docs/\0 M y\0R  new\0?? not-untracked\0A  added\0?? y\0?? z \0", 71),
                      listed);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[2].path, "docs/");
  EXPECT_TRUE(listed[2].is_new);
  EXPECT_EQ(listed[3].path, "z ");
}

TEST(ProjectDiffParsing, UntrackedContentKeepsItsLineEndsAndQuotesNamesAsGitDoes) {
  FileDiff file;
  // The quote in the name makes git's quoted form necessary in the headers, prefix included, while
  // /dev/null stays bare.
  file.path = "a\"b.txt";
  // Here the carriage returns stay, unlike in `parse_diff_output`, and the empty middle line
  // counts, giving three.
  set_untracked_content(file, std::string_view("one\r\n\ntwo\r\n"));
  EXPECT_EQ(file.diff,
            "diff --git \"a/a\\\"b.txt\" \"b/a\\\"b.txt\"\n--- /dev/null\n+++ \"b/a\\\"b.txt\"\n"
            "@@ -0,0 +1,3 @@\n+one\r\n+\n+two\r\n");
  EXPECT_EQ(file.lines_added, 3u);

  // Bytes that are not UTF-8 are replaced, so the answer stays text.
  set_untracked_content(file, std::string_view("\xff\n"));
  // The three bytes are U+FFFD in UTF-8. The same object is filled a second time, and the count of
  // 1 shows that earlier content is replaced, not added to.
  EXPECT_TRUE(file.diff.ends_with("@@ -0,0 +1 @@\n+\xEF\xBF\xBD\n")) << file.diff;
  EXPECT_EQ(file.lines_added, 1u);
}

}  // namespace
}  // namespace tarvo

/*
 * Runs the unpacking of a whole archive, the install of one skill and its uninstall against a fake
 * server and a temporary home, then compares the returned status or count with what is on disk. A
 * test usually plants files below claude(), builds a tar.gz in memory, gives it to platform_ as
 * the answer for "acme" and only then calls the command, which downloads it. Unpacking merges
 * entries into the Claude folder, while an install swaps one skill folder for a staged copy and
 * leaves the old one in place on failure. Where a test makes several calls, the later ones start
 * from the files the earlier ones left.
 */
#include "orgs/skill_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/another_user.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Sets only the status and the body and leaves the other fields of the answer at their defaults.
// This lets a test pair an error status with a perfectly good archive, or a 200 with a body that
// is no archive.
FakeResponse status_only(int status, std::string body = "") {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

TEST_F(SyncTest, ArchiveUnpackCountsEveryEntryButFolders) {
  TarBuilder archive;
  archive.pax_global({{"comment", "v2"}})
      .dir("skills/")
      .dir("skills/a/")
      .file("skills/a/SKILL.md", "A", 0644, 0)
      .file("skills/a/run.sh", "#!/bin/sh\n", 0755, 1600000000)
      .file("agents/locked.md", "L", 0444);
  platform_.publish("acme", archive.tar_gz());
  write_text(claude() / "mine.md", "stays");
  // This path is also in the archive, so unpacking has to replace an existing file here, while
  // mine.md has no entry and must survive the merge.
  write_text(claude() / "agents" / "locked.md", "old");

  auto result = sync_org_archive(url(), "acme", "t");
  ASSERT_TRUE(result.ok()) << result.error();
  // Four is the pax global header plus three files; the two folder entries add nothing. The header
  // counts although it makes no file of its own, which the check for pax_global_header below
  // confirms.
  EXPECT_EQ(result->written, 4u);
  EXPECT_EQ(result->root, claude().string());
  EXPECT_EQ(read_text(claude() / "skills/a/SKILL.md"), "A");
  EXPECT_EQ(read_text(claude() / "agents/locked.md"), "L");
  EXPECT_EQ(read_text(claude() / "mine.md"), "stays");
  EXPECT_FALSE(fs::exists(claude() / "pax_global_header"));
  const auto perms = [](const fs::path& p) { return fs::status(p).permissions(); };
  // Permissions follow the archive entry even where a file was replaced: 0444 leaves the owner no
  // write bit, and 0755 keeps run.sh executable.
  EXPECT_EQ(perms(claude() / "agents/locked.md") & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(perms(claude() / "skills/a/run.sh") & fs::perms::owner_exec, fs::perms::none);
  // Plain stat gives seconds since the Unix epoch, the unit tar records, so the times can be
  // compared without converting from the clock of std::filesystem.
  struct stat st {};
  ASSERT_EQ(::stat((claude() / "skills/a/SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1);  // a recorded 0 becomes one second
  ASSERT_EQ(::stat((claude() / "skills/a/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST_F(SyncTest, ArchiveUnpackAnswersTheFetchAndReaderTexts) {
  // The body is a sound archive, so only the status can cause this failure. That the Claude folder
  // does not exist afterwards shows the status is judged before anything is created.
  platform_.answer("acme", status_only(404, TarBuilder().file("a", "1").tar_gz()));
  auto result = sync_org_archive(url(), "acme", "t");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Server returned 404 Not Found");
  EXPECT_FALSE(fs::exists(claude()));

  platform_.answer("acme", status_only(200, "<html></html>"));
  result = sync_org_archive(url(), "acme", "t");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "invalid gzip header");
  // After a 200 the folder is made before the body is decoded, so it remains even though decoding
  // failed.
  EXPECT_TRUE(fs::is_directory(claude()));

  // An empty body ends before there is a header to judge, so it gets the text for missing data and
  // not the one for a wrong header.
  platform_.answer("acme", status_only(200, ""));
  result = sync_org_archive(url(), "acme", "t");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unexpected end of gzip data");

  // An archive without entries is a valid one: the command succeeds and reports zero.
  platform_.publish("acme", TarBuilder().tar_gz());
  result = sync_org_archive(url(), "acme", "t");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 0u);
}

// Entries that try to leave the folder, by path text or by links made earlier
// in the same archive, write nothing and count nothing.
TEST_F(SyncTest, ArchiveUnpackKeepsEveryEntryInsideTheFolder) {
  TempDir outside;
  const std::string out = outside.path().string();
  TarBuilder archive;
  // The order of these entries matters, because a link is judged by where it leads on disk when
  // its turn comes. By text alone, ".." from d/up would reach the Claude folder and look harmless.
  // Since d is a link to ".", the new link would really sit in the Claude folder itself, and ".."
  // from there is the home folder.
  archive.symlink("d", ".")                 // inside: allowed
      .symlink("d/up", "..")                // d/up really is <claude>/.. : refused
      .file("d/up/escape.md", "x")         // goes through the refused link: its folder is new, so inside
      .symlink("skills/out", "../../x")     // climbs out
      .symlink("skills/abs", out)           // absolute
      .symlink("skills/drive", "C:/x")
      .symlink("skills/ok", "../agents")    // inside
      .dir("agents/")
      .file("skills/ok/through.md", "through")
      .symlink("e", "d/..")                 // d is the folder itself, so d/.. leaves it
      .file("e/escape2.md", "x")
      .hard_link("hard-out", "../../etc/passwd")
      .file("agents/base.md", "base")
      .hard_link("hard-in", "agents/base.md")
      .file("../up.md", "x")
      .file("/abs.md", "x");
  platform_.publish("acme", archive.tar_gz());

  auto result = sync_org_archive(url(), "acme", "t");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(fs::is_symlink(claude() / "d"));
  // The link came before the entry for agents/, so a target that does not exist yet is accepted as
  // long as it stays inside.
  EXPECT_TRUE(fs::is_symlink(claude() / "skills/ok"));
  EXPECT_FALSE(fs::is_symlink(claude() / "up"));
  // symlink_status looks at the link itself. A plain exists follows it, so a dangling link to
  // ../../x would pass as absent even if it had been made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "skills/out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "skills/abs")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "skills/drive")));
  EXPECT_FALSE(fs::is_symlink(claude() / "e"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "hard-out")));
  EXPECT_EQ(read_text(claude() / "agents/through.md"), "through");
  EXPECT_EQ(read_text(claude() / "hard-in"), "base");
  // Two names for one inode: hard-in is a real hard link to base.md and not a copy with equal
  // text.
  EXPECT_EQ(fs::hard_link_count(claude() / "agents/base.md"), 2u);
  // The links "up" and "e" were refused, so later entries through them made
  // real folders of those names below the Claude folder.
  EXPECT_EQ(read_text(claude() / "up/escape.md"), "x");
  EXPECT_EQ(read_text(claude() / "e/escape2.md"), "x");
  EXPECT_FALSE(fs::exists(home_.home() / "escape.md"));
  EXPECT_FALSE(fs::exists(home_.home() / "escape2.md"));
  EXPECT_FALSE(fs::exists(home_.home() / "up.md"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // d, skills/ok, d/up/escape.md, through.md, e/escape2.md (inside, via e's refusal), base, hard-in
  EXPECT_EQ(result->written, 7u);
}

TEST_F(SyncTest, InstallReplacesTheSkillWithItsMembersOnly) {
  // The archive has no such file, so it must be gone afterwards: an install replaces the folder,
  // where sync_org_archive would have kept the file.
  write_text(claude() / "skills/review/old-only.md", "old");
  write_text(claude() / "skills/other/SKILL.md", "other stays");
  TarBuilder archive;
  // Members are chosen by the exact prefix "skills/review/". "skills/Review/SKILL.md" differs in
  // case and the file "skills/review" lacks the final slash, so neither may touch the result.
  archive.dir("skills/review/")
      .file("skills/review/SKILL.md", "new review")
      .dir("skills/review/empty/")
      .file("skills/Review/SKILL.md", "wrong case")
      .file("skills/review", "the prefix without its slash")
      .file("skills/other/SKILL.md", "not this skill")
      .file("agents/x.md", "outside skills")
      .symlink("skills/review/link", "SKILL.md")
      .symlink("skills/review/escape", "../other/SKILL.md")
      .hard_link("skills/review/hard", "skills/review/SKILL.md")
      .hard_link("skills/review/hard-out", "skills/other/SKILL.md");
  platform_.publish("acme", archive.tar_gz());

  // Entries that are not for this skill, and links that are refused, are passed over without
  // making the install fail.
  ASSERT_TRUE(install_skill_from_archive("review", url(), "acme", "t").ok());
  EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "new review");
  EXPECT_FALSE(fs::exists(claude() / "skills/review/old-only.md"));
  EXPECT_TRUE(fs::is_directory(claude() / "skills/review/empty"));
  // Both links must still work at the final place: the symbolic one is relative to its own folder,
  // and the hard one names its target by archive path although the files were staged elsewhere.
  EXPECT_EQ(read_text(claude() / "skills/review/link"), "new review");
  EXPECT_EQ(read_text(claude() / "skills/review/hard"), "new review");
  // The limit here is the skill folder and not the Claude folder. "../other/SKILL.md" would stay
  // below .claude but leaves skills/review, so it is refused, and so is the hard link to the same
  // file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "skills/review/escape")));
  EXPECT_FALSE(fs::exists(claude() / "skills/review/hard-out"));
  EXPECT_EQ(read_text(claude() / "skills/other/SKILL.md"), "other stays");
  EXPECT_FALSE(fs::exists(claude() / "agents"));
  // No staging folder is left beside the skills.
  for (const auto& entry : fs::directory_iterator(claude() / "skills")) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// Whatever goes wrong, the installed skill stays exactly as it was.
TEST_F(SyncTest, InstallFailuresLeaveTheInstalledSkillAlone) {
  // The long run of one letter compresses to very little, but half of it still includes the whole
  // gzip header. The cut is therefore noticed as missing data and not as a bad header.
  const std::string truncated = TarBuilder().file("skills/review/SKILL.md", std::string(50000, 'n')).tar_gz();
  // The last row does contain the folder entry skills/review/, but nothing below it. A folder
  // entry alone does not make the skill present, so the install must fail and not swap in an empty
  // folder.
  const struct {
    const char* story;
    FakeResponse answer;
    std::string error;
  } rows[] = {
      {"a 404", status_only(404, "nope"), "Server returned 404 Not Found"},
      {"a body that is not gzip", status_only(200, "<html/>"), "invalid gzip header"},
      {"an archive cut short", status_only(200, truncated.substr(0, truncated.size() / 2)),
       "unexpected end of gzip data"},
      {"no member for the skill", status_only(200, TarBuilder().dir("skills/review/").file("skills/x/a", "1").tar_gz()),
       "Skill review not found in the organisation archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.story);
    // Each row starts from a fresh tree, so a staging folder left by one row cannot be blamed on
    // the next.
    fs::remove_all(claude());
    write_text(claude() / "skills/review/SKILL.md", "installed");
    platform_.answer("acme", row.answer);
    const Status installed = install_skill_from_archive("review", url(), "acme", "t");
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), row.error);
    EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "installed");
    // The iterator lists dot names too, so a hidden staging folder would raise the count above the
    // single entry for review.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(claude() / "skills")) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging folder was left behind";
  }
}

// The user's links (the skills folder, CLAUDE.md kept in a dotfiles
// repository) are followed by the archive commands too; the links the archive
// itself makes still never lead out (ArchiveUnpackKeepsEveryEntryInsideTheFolder).
TEST_F(SyncTest, ArchiveCommandsFollowTheUsersLinks) {
  TempDir dotfiles;
  write_text(dotfiles.path() / "skills" / "review" / "SKILL.md", "old");
  write_text(dotfiles.path() / "CLAUDE.md", "old memory");
  // create_symlink makes no parent folders, so .claude has to exist before the links are placed in
  // it.
  fs::create_directories(claude());
  fs::create_symlink(dotfiles.path() / "skills", claude() / "skills");
  fs::create_symlink(dotfiles.path() / "CLAUDE.md", claude() / "CLAUDE.md");
  platform_.publish("acme", TarBuilder()
                                .file("skills/review/SKILL.md", "new")
                                .file("skills/lint/SKILL.md", "lint")
                                .file("CLAUDE.md", "new memory")
                                .tar_gz());

  auto result = sync_org_archive(url(), "acme", "t");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 3u);
  EXPECT_EQ(read_text(dotfiles.path() / "skills/lint/SKILL.md"), "lint");
  EXPECT_EQ(read_text(dotfiles.path() / "CLAUDE.md"), "new memory");
  // The new text went through the link into the dotfiles. Had the link itself been replaced by a
  // file, the user's repository would have kept the old memory.
  EXPECT_TRUE(fs::is_symlink(claude() / "CLAUDE.md"));

  // The sync above already wrote "new" here. Without this edit an install that did nothing would
  // pass the next check.
  write_text(dotfiles.path() / "skills/review/SKILL.md", "edited");
  ASSERT_TRUE(install_skill_from_archive("review", url(), "acme", "t").ok());
  EXPECT_EQ(read_text(dotfiles.path() / "skills/review/SKILL.md"), "new");
  EXPECT_TRUE(fs::is_symlink(claude() / "skills"));
  for (const auto& entry : fs::directory_iterator(dotfiles.path() / "skills")) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
  // The linked skills folder really lives in the dotfiles folder, so a staging folder placed
  // beside its real location would show up here and not in .claude.
  for (const auto& entry : fs::directory_iterator(dotfiles.path())) {
    // With start position 0, rfind can match only at the very beginning, which makes this a test
    // for the prefix.
    EXPECT_EQ(entry.path().filename().string().rfind(".tarvo-install-", 0), std::string::npos) << entry.path();
  }
}

// The staging folder never sits among the skills, a staging folder an earlier
// install left behind (a SIGTERM) is removed, and errors name the destination.
TEST_F(SyncTest, InstallStagesOutsideTheSkillsAndClearsLeftovers) {
  write_text(claude() / ".tarvo-install-k3j9x0aa" / "SKILL.md", "cut short");
  write_text(claude() / "skills/review/SKILL.md", "installed");
  // The first entry makes x a folder and the second wants a file of that name. The install
  // therefore fails in the middle of unpacking, when staging has already begun.
  platform_.publish("acme", TarBuilder().dir("skills/review/x/").file("skills/review/x", "clash").tar_gz());
  const Status failed = install_skill_from_archive("review", url(), "acme", "t");
  ASSERT_FALSE(failed.ok());
  // The clash happens in the staging folder, yet the text gives the path the user knows, below
  // skills/review.
  EXPECT_EQ(failed.error(), "failed to unpack `skills/review/x` into `" + (claude() / "skills/review/x").string() +
                                "`: Is a directory (os error 21)");
  EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "installed");
  // Both the planted leftover and this run's own staging folder must be gone, although the install
  // failed.
  for (const auto& entry : fs::directory_iterator(claude())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tarvo-install-", 0), std::string::npos) << entry.path();
  }
  std::vector<std::string> skills;
  for (const auto& entry : fs::directory_iterator(claude() / "skills")) skills.push_back(entry.path().filename());
  EXPECT_EQ(skills, std::vector<std::string>{"review"});
}

// Once the new skill is in place the install has succeeded: old content that
// cannot be removed stays beside the skills under a staging name, and the next
// install clears it.
TEST_F(SyncTest, InstallSucceedsWhenTheOldSkillCannotBeRemoved) {
  write_text(claude() / "skills/review/SKILL.md", "installed");
  write_text(claude() / "skills/review/locked/notes.md", "cannot go");
  platform_.publish("acme", TarBuilder().file("skills/review/SKILL.md", "new").tar_gz());
  // Root removes anything, so the install runs as another user then.
  const uid_t user = testing::another_user();
  // lchown changes a link itself and not what it points to. The iterator does not yield its
  // starting folder, so the root is handed over separately below.
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
  }
  ASSERT_EQ(::chown(home_.root().c_str(), user, user), 0);
  const fs::path locked = claude() / "skills/review/locked";
  // Deleting a file needs write permission on its folder, so 0555 pins notes.md in place. The
  // review folder itself stays writable and can still be moved aside as a whole.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

  EXPECT_EQ(testing::run_as_another_user([&] { return install_skill_from_archive("review", url(), "acme", "t"); }), "");
  EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "new");
  EXPECT_FALSE(fs::exists(claude() / "skills/review/locked"));
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(claude())) {
    if (entry.path().filename().string().rfind(".tarvo-install-", 0) == 0) leftovers.push_back(entry.path());
  }
  // The single leftover is the former review folder under a staging name, so the notes are found
  // at locked/notes.md directly below it.
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(read_text(leftovers[0] / "locked/notes.md"), "cannot go");

  // With write permission back, the clean-up of the next install can empty the folder. That
  // install runs directly in the test process.
  ASSERT_EQ(::chmod((leftovers[0] / "locked").c_str(), 0755), 0);
  ASSERT_TRUE(install_skill_from_archive("review", url(), "acme", "t").ok());
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "new");
}

// The name becomes one path step below skills, so "" or "." would mean the skills folder itself
// and ".." the whole Claude folder. Backslash and colon are refused as well, although a POSIX file
// name may contain them.
TEST_F(SyncTest, SkillNamesMustBePlainFolderNames) {
  fs::create_directories(claude() / "skills");
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:x", "../skills"}) {
    // An unchanged request count shows that the name is checked before anything is downloaded.
    const size_t before = server_.requests().size();
    const Status installed = install_skill_from_archive(name, url(), "acme", "t");
    ASSERT_FALSE(installed.ok()) << name;
    EXPECT_EQ(installed.error(), std::string("Invalid skill name: ") + name);
    EXPECT_EQ(server_.requests().size(), before) << "downloaded for " << name;
    const Status removed = uninstall_skill(name);
    ASSERT_FALSE(removed.ok()) << name;
    EXPECT_EQ(removed.error(), std::string("Invalid skill name: ") + name);
  }
  EXPECT_TRUE(fs::is_directory(claude() / "skills"));
}

TEST_F(SyncTest, UninstallRemovesTheSkillFolderOnly) {
  TempDir elsewhere;
  write_text(elsewhere.path() / "keep.md", "keep");
  write_text(claude() / "skills/review/SKILL.md", "x");
  write_text(claude() / "skills/review/deep/more.md", "y");
  fs::create_symlink(elsewhere.path(), claude() / "skills/linked");
  write_text(claude() / "skills/file-skill", "a file");

  EXPECT_TRUE(uninstall_skill("review").ok());
  EXPECT_FALSE(fs::exists(claude() / "skills/review"));
  // A linked skill loses only its link; keep.md behind the link must survive.
  EXPECT_TRUE(uninstall_skill("linked").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(claude() / "skills/linked")));
  EXPECT_EQ(read_text(elsewhere.path() / "keep.md"), "keep");
  // Removing a skill that is not there succeeds, so an uninstall can be repeated without an error.
  EXPECT_TRUE(uninstall_skill("never-installed").ok());
  EXPECT_FALSE(fs::exists(claude() / "skills/never-installed"));
  // A link to a folder was accepted above, but a plain file in the place of a skill is an error.
  const Status file = uninstall_skill("file-skill");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tarvo

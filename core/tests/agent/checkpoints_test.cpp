#include "agent/checkpoints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "agent/audit_log.hpp"
#include "config/memory.hpp"
#include "agent/plan.hpp"
#include "session/session_files.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/workspace.hpp"
#include "process/process_registry.hpp"
#include "git/own_git.hpp"
#include "platform/confine.hpp"
#include "platform/process_tree.hpp"
#include "platform/this_process.hpp"
#include "git_repo_fixture.hpp"
#include "support/enclosing_repository.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_repositories.hpp"

namespace agent = orvek::agent;
namespace config = orvek::config;
namespace protocol = orvek::protocol;
namespace session = orvek::session;
namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

using orvek::test::GitRepo;

TEST_F(GitRepo, OutsideARepositoryNothingHappens) {
  dir_.write("a.txt", "x\n");
  auto made = agent::checkpoint_project(root(), "label");
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE(made.value());

  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_FALSE(changes.is_repo);
  EXPECT_FALSE(changes.has_head);
  EXPECT_EQ(changes.summary, "");
  EXPECT_TRUE(changes.status_lines.empty());
  EXPECT_TRUE(changes.files.empty());
  EXPECT_EQ(changes.diff, "");
  EXPECT_TRUE(agent::list_checkpoints(root(), 15).value().empty());
  EXPECT_FALSE(stdfs::exists(root() / ".git"));
}

TEST_F(GitRepo, FirstCommitCarriesTheIdentityWithoutWritingIt) {
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  dir_.write("a.txt", "x\n");
  agent::UncommittedChanges before = agent::uncommitted_changes(root()).value();
  EXPECT_TRUE(before.is_repo);
  EXPECT_FALSE(before.has_head);

  auto made = agent::commit_all(root(), "Orvek Ziru: snapshot changes");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_THAT(made.value(), HasSubstr("Orvek Ziru: snapshot changes"));
  EXPECT_EQ(made.value(), std::string(orvek::utf8::trim(made.value())));

  EXPECT_EQ(git({"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
            "Orvek Ziru <checkpoint@orvek-ziru.invalid>|Orvek Ziru <checkpoint@orvek-ziru.invalid>\n");
  // Nothing of the identity lands in the repository's own configuration.
  agent::GitOutput name = agent::git_output(root(), {"config", "--local", "--get", "user.name"});
  agent::GitOutput email = agent::git_output(root(), {"config", "--local", "--get", "user.email"});
  EXPECT_FALSE(name.success);
  EXPECT_FALSE(email.success);
  EXPECT_TRUE(agent::uncommitted_changes(root()).value().has_head);
}

TEST_F(GitRepo, CleanTreeHasNothingToCheckpointOrCommit) {
  init_with_commit();
  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_EQ(changes.summary, "No uncommitted changes.");
  EXPECT_TRUE(changes.files.empty());
  EXPECT_TRUE(changes.has_head);

  auto made = agent::checkpoint_project(root(), "nothing");
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE(made.value());
  EXPECT_EQ(head_subject(), "first\n");

  // git reports "nothing to commit" on standard output; it must reach the user.
  auto again = agent::commit_all(root(), "again");
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error(), HasSubstr("nothing to commit"));
}

TEST_F(GitRepo, ChangesListFilesDiffAndCountsLikeNumstat) {
  init_with_commit();
  dir_.write("a.txt", "one\nTWO\nthree\nfour\n");
  dir_.write("b.txt", "alpha\n");
  dir_.write("dir with space/new file.txt", "n1\nn2\nn3\n");
  dir_.write("caf\xC3\xA9.txt", "c\n");

  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_EQ(changes.summary, "4 file(s) changed");
  EXPECT_EQ(changes.status_lines.size(), 4u);
  EXPECT_THAT(changes.files, UnorderedElementsAre("a.txt", "b.txt", "dir with space/new file.txt", "caf\xC3\xA9.txt"));
  // New files show in the diff because they were marked intent-to-add.
  EXPECT_THAT(changes.diff, HasSubstr("+n2\n"));
  EXPECT_THAT(changes.diff, HasSubstr("-beta\n"));

  auto counts = agent::parse_diff_files(changes.diff);
  std::map<std::string, agent::LineCounts> want;
  std::istringstream numstat(git({"-c", "core.quotepath=false", "diff", "--numstat"}));
  for (std::string line; std::getline(numstat, line);) {
    std::istringstream fields(line);
    std::string added, removed;
    std::getline(fields, added, '\t');
    std::getline(fields, removed, '\t');
    std::string path;
    std::getline(fields, path);
    want[path] = {std::stoull(added), std::stoull(removed)};
  }
  ASSERT_EQ(want.size(), 4u);
  EXPECT_EQ(counts.size(), want.size());
  for (const auto& [path, lc] : want) {
    ASSERT_TRUE(counts.count(path)) << path;
    EXPECT_EQ(counts.at(path), lc) << path;
  }
  EXPECT_EQ(counts.at("a.txt"), (agent::LineCounts{2, 1}));
}

// Keep commits what is staged as well, so the review compares with the last
// commit: a staged deletion or addition is listed with its lines.
TEST_F(GitRepo, StagedChangesAreInTheDiffWithTheirCounts) {
  init_with_commit();
  git({"rm", "-q", "b.txt"});
  dir_.write("a.txt", "one\ntwo\nthree\nfour\n");
  dir_.write("staged.txt", "s1\ns2\n");
  git({"add", "staged.txt"});
  dir_.write("fresh.txt", "f\n");

  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_EQ(changes.summary, "4 file(s) changed");
  EXPECT_THAT(changes.files, UnorderedElementsAre("a.txt", "b.txt", "staged.txt", "fresh.txt"));
  auto counts = agent::parse_diff_files(changes.diff);
  EXPECT_EQ(counts["b.txt"], (agent::LineCounts{0, 2}));
  EXPECT_EQ(counts["a.txt"], (agent::LineCounts{1, 0}));
  EXPECT_EQ(counts["staged.txt"], (agent::LineCounts{2, 0}));
  EXPECT_EQ(counts["fresh.txt"], (agent::LineCounts{1, 0}));
}

TEST_F(GitRepo, BeforeTheFirstCommitStagedFilesAreInTheDiff) {
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  dir_.write("added.txt", "a1\na2\n");
  git({"add", "added.txt"});
  dir_.write("loose.txt", "l\n");
  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_FALSE(changes.has_head);
  auto counts = agent::parse_diff_files(changes.diff);
  EXPECT_EQ(counts["added.txt"], (agent::LineCounts{2, 0}));
  EXPECT_EQ(counts["loose.txt"], (agent::LineCounts{1, 0}));
}

TEST_F(GitRepo, RevertAndRestoreRefuseASubFolderOfTheRepository) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write("app/main.c", "int main;\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "app").value());
  dir_.write("a.txt", "work outside the project\n");
  dir_.write("app/main.c", "changed\n");

  auto revert = agent::discard_uncommitted(root() / "app");
  ASSERT_FALSE(revert.ok());
  EXPECT_THAT(revert.error(), HasSubstr("sub-folder of the repository"));
  auto restore = agent::restore_checkpoint(root() / "app", first);
  ASSERT_FALSE(restore.ok());
  EXPECT_THAT(restore.error(), HasSubstr("sub-folder of the repository"));
  EXPECT_EQ(dir_.read("a.txt"), "work outside the project\n");
  EXPECT_EQ(dir_.read("app/main.c"), "changed\n");

  // The repository's own folder still reverts.
  ASSERT_TRUE(agent::discard_uncommitted(root()).ok());
  EXPECT_EQ(dir_.read("a.txt"), "one\ntwo\nthree\n");
}

TEST_F(GitRepo, RenameGivesTheNewPathAndSecretsAreScanned) {
  init_with_commit();
  git({"mv", "b.txt", "renamed.txt"});
  dir_.write("config.py", "password = \"s3cr3tValue9876543210xyz\"\n");
  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_THAT(changes.files, UnorderedElementsAre("renamed.txt", "config.py"));
  ASSERT_EQ(changes.secrets.size(), 1u);
  EXPECT_EQ(changes.secrets[0].file, "config.py");
  EXPECT_EQ(changes.secrets[0].line, 1u);
  EXPECT_EQ(agent::format_secret_warning(changes.secrets),
            "⚠ 1 possible secret(s) in these changes — review before committing:\n"
            "   config.py:1 — possible hardcoded secret");
  EXPECT_EQ(agent::format_secret_warning({}), "");
}

// Opened in a sub-folder of its repository, the project's changes (whose
// paths git gives from the repository's top) are still read for secrets.
TEST_F(GitRepo, SecretsAreFoundWhenTheProjectIsASubFolder) {
  init_with_commit();
  dir_.write("app/settings.py", "api_key = \"s3cr3tValue9876543210xyz\"\n");
  dir_.write("top.py", "password = \"an0therS3cretValue123456\"\n");
  agent::UncommittedChanges changes = agent::uncommitted_changes(root() / "app").value();
  // top.py lies outside the project: neither listed nor committed from here.
  EXPECT_THAT(changes.files, UnorderedElementsAre("app/settings.py"));
  std::vector<std::string> found;
  for (const auto& hit : changes.secrets) found.push_back(hit.file + ":" + std::to_string(hit.line));
  EXPECT_THAT(found, UnorderedElementsAre("app/settings.py:1"));
}

TEST_F(GitRepo, CheckpointCommitsEverythingButTheStateFolder) {
  init_with_commit();
  dir_.write("a.txt", "changed\n");
  dir_.write("new.txt", "new\n");
  // A state folder that nobody has given its ignore file yet.
  dir_.write(".orvek-ziru/memory.json", "{}\n");

  auto made = agent::checkpoint_project(root(), "fix the parser");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(made.value());
  EXPECT_EQ(head_subject(), "Orvek Ziru checkpoint: fix the parser\n");
  EXPECT_EQ(git({"ls-files"}), "a.txt\nb.txt\nnew.txt\n");
  EXPECT_EQ(git({"log", "-1", "--format=%an <%ae>"}), "Orvek Ziru <checkpoint@orvek-ziru.invalid>\n");

  // Only the state folder changed: nothing to checkpoint, and no error.
  dir_.write(".orvek-ziru/plan.json", "{}\n");
  auto again = agent::checkpoint_project(root(), "second");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again.value());
  EXPECT_EQ(agent::uncommitted_changes(root()).value().summary, "No uncommitted changes.");
}

// A project opened in a sub-folder of a larger repository (a home folder
// kept in git): a checkpoint and Keep commit the project's changes and
// nothing else of that repository - not the edit to a file beside it, not
// what the user staged there, not an untracked key - and leave what the
// user staged staged. The project's state folder is never committed either.
TEST_F(GitRepo, CommitsFromASubFolderKeepToTheProject) {
  using Commit = std::function<orvek::Status(const stdfs::path&)>;
  const std::pair<const char*, Commit> commits[] = {
      {"checkpoint",
       [](const stdfs::path& project) -> orvek::Status {
         auto made = agent::checkpoint_project(project, "from below");
         if (!made.ok()) return std::move(made).take_error();
         if (!made.value()) return orvek::make_error("no checkpoint was made");
         return {};
       }},
      {"keep",
       [](const stdfs::path& project) -> orvek::Status {
         auto made = agent::commit_all(project, agent::kKeepChangesMessage);
         if (!made.ok()) return std::move(made).take_error();
         return {};
       }},
  };
  for (const auto& [name, commit] : commits) {
    SCOPED_TRACE(name);
    orvek::test::EnclosingRepository home;
    home.files().write("proj/.orvek-ziru/plan.json", "{}\n");
    const orvek::Status made = commit(home.project());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_THAT(home.committed(), UnorderedElementsAre("proj/main.c", "proj/util.c"));
    EXPECT_EQ(home.staged_outside_fault(), "");
    // Nothing of the project is left over, and nothing more to commit.
    EXPECT_EQ(agent::uncommitted_changes(home.project()).value().summary, "No uncommitted changes.");
    auto again = agent::checkpoint_project(home.project(), "again");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(again.value());
    EXPECT_TRUE(home.committed_outside().empty());
  }
}

// The Diff tab shows what a checkpoint or Keep would commit: the project's
// changes only, with a line that says the repository reaches further.
TEST_F(GitRepo, ChangesOfASubFolderAreTheProjectsOwn) {
  orvek::test::EnclosingRepository home;
  const agent::UncommittedChanges changes = agent::uncommitted_changes(home.project()).value();
  EXPECT_THAT(changes.files, UnorderedElementsAre("proj/main.c", "proj/util.c"));
  EXPECT_EQ(changes.diff.find("id_rsa"), std::string::npos);
  EXPECT_EQ(changes.diff.find("bashrc"), std::string::npos);
  EXPECT_EQ(stdfs::path(changes.enclosing_repository), stdfs::canonical(home.top()));
  EXPECT_THAT(agent::enclosing_repository_note(changes),
              HasSubstr("sub-folder of the repository at " + changes.enclosing_repository));
  EXPECT_EQ(home.staged_outside_fault(), "");

  EXPECT_EQ(agent::uncommitted_changes(home.top()).value().enclosing_repository, "");
  EXPECT_EQ(agent::enclosing_repository_note(agent::uncommitted_changes(home.top()).value()), "");
}

TEST_F(GitRepo, StateFolderIgnoreFileIsWrittenOnce) {
  init_with_commit();
  auto dir = orvek::config::ensure_project_state_dir(root());
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir.value(), root() / ".orvek-ziru");
  EXPECT_EQ(dir_.read(".orvek-ziru/.gitignore"), "*\n");
  dir_.write(".orvek-ziru/memory.json", "{}\n");
  // git itself, without our exclusions, sees nothing to commit.
  EXPECT_EQ(git({"status", "--porcelain"}), "");
  dir_.write(".orvek-ziru/.gitignore", "*\n# kept\n");
  ASSERT_TRUE(orvek::config::ensure_project_state_dir(root()).ok());
  EXPECT_EQ(dir_.read(".orvek-ziru/.gitignore"), "*\n# kept\n");
}

// Whichever writer comes first into the state folder leaves git's view of
// the project clean.
TEST_F(GitRepo, EveryStateWriterKeepsTheFolderOutOfGit) {
  const std::vector<std::pair<std::string, std::function<void(const stdfs::path&)>>> writers = {
      {"audit log", [](const stdfs::path& r) { agent::append_audit_entry(r, "RUN test"); }},
      {"memory", [](const stdfs::path& r) { ASSERT_TRUE(config::save_memory(r, {}).ok()); }},
      {"plan", [](const stdfs::path& r) { ASSERT_TRUE(agent::save_plan(r, {}).ok()); }},
      {"session", [](const stdfs::path& r) { ASSERT_TRUE(session::save_session(r, protocol::AgentMode::Work, {}).ok()); }},
      {"workspace", [](const stdfs::path& r) { ASSERT_TRUE(orvek::config::save_workspace(r, {}).ok()); }},
      {"processes", [](const stdfs::path& r) { orvek::process::save_processes(r, {}); }},
  };
  for (const auto& [name, write] : writers) {
    orvek::test::TempDir project;
    ASSERT_TRUE(agent::init_git_repository(project.path()).ok());
    write(project.path());
    EXPECT_EQ(project.read(".orvek-ziru/.gitignore"), "*\n") << name;
    EXPECT_EQ(agent::git_output(project.path(), {"status", "--porcelain", "--untracked-files=all"}).stdout_text, "")
        << name;
  }
}

TEST_F(GitRepo, ListCheckpointsNewestFirstAndLimited) {
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  EXPECT_TRUE(agent::list_checkpoints(root(), 15).value().empty());  // no commits yet
  for (int i = 1; i <= 3; ++i) {
    dir_.write("f.txt", std::to_string(i));
    auto made = agent::checkpoint_project(root(), "step " + std::to_string(i) + " — with | odd: chars");
    ASSERT_TRUE(made.ok() && made.value());
  }
  auto all = agent::list_checkpoints(root(), 15).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].subject, "Orvek Ziru checkpoint: step 3 — with | odd: chars");
  EXPECT_EQ(all[2].subject, "Orvek Ziru checkpoint: step 1 — with | odd: chars");
  EXPECT_EQ(all[0].hash + "\n", git({"log", "-1", "--format=%h"}));
  EXPECT_THAT(all[0].when, HasSubstr("ago"));

  auto two = agent::list_checkpoints(root(), 2).value();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].hash, all[1].hash);
}

TEST_F(GitRepo, DiscardRevertsAndRemovesUntrackedButKeepsState) {
  init_with_commit();
  dir_.write("a.txt", "ruined\n");
  dir_.write("junk.txt", "junk\n");
  dir_.write("junkdir/x.txt", "x\n");
  dir_.write(".orvek-ziru/memory.json", "{\"notes\":[]}\n");
  (void)agent::uncommitted_changes(root()).value();  // leaves intent-to-add entries behind

  auto done = agent::discard_uncommitted(root());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value(), "Reverted to the last commit.");
  EXPECT_EQ(dir_.read("a.txt"), "one\ntwo\nthree\n");
  EXPECT_FALSE(stdfs::exists(root() / "junk.txt"));
  EXPECT_FALSE(stdfs::exists(root() / "junkdir"));
  EXPECT_EQ(dir_.read(".orvek-ziru/memory.json"), "{\"notes\":[]}\n");
}

TEST_F(GitRepo, RestoreGoesBackToACheckpoint) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write("a.txt", "second version\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "two").value());
  dir_.write("untracked.txt", "u\n");

  // An unknown hash reports git's error and cleans nothing.
  auto bad = agent::restore_checkpoint(root(), "deadbeef0");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_TRUE(stdfs::exists(root() / "untracked.txt"));
  // A value git would read as an option is refused.
  auto option = agent::restore_checkpoint(root(), "--hard");
  ASSERT_FALSE(option.ok());
  EXPECT_TRUE(stdfs::exists(root() / "untracked.txt"));

  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value(), "Restored to " + first + ".");
  EXPECT_EQ(dir_.read("a.txt"), "one\ntwo\nthree\n");
  EXPECT_FALSE(stdfs::exists(root() / "untracked.txt"));
}

// Going back keeps what it leaves: the user's own commits and the later
// checkpoints stay listed, and the state before the restore (uncommitted
// edits and new files included) is a checkpoint of its own to return to.
TEST_F(GitRepo, RestoreCanItselfBeRolledBack) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write("a.txt", "the user's fix\n");
  git({"-c", "user.name=User", "-c", "user.email=user@example.invalid", "commit", "-qam", "fix the parser"});
  dir_.write("b.txt", "from a run\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "run two").value());
  dir_.write("a.txt", "typed since, not committed\n");
  dir_.write("notes.txt", "new, untracked\n");

  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value(), "Restored to " + first + ".");
  EXPECT_EQ(dir_.read("a.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(dir_.read("b.txt"), "alpha\nbeta\n");
  EXPECT_FALSE(stdfs::exists(root() / "notes.txt"));
  EXPECT_EQ(git({"status", "--porcelain"}), "");

  std::vector<std::string> subjects;
  const std::vector<agent::Checkpoint> listed = agent::list_checkpoints(root(), 15).value();
  for (const auto& c : listed) subjects.push_back(c.subject);
  ASSERT_THAT(subjects, ElementsAre("Orvek Ziru checkpoint: restored to " + first,
                                    "Orvek Ziru checkpoint: before restoring " + first,
                                    "Orvek Ziru checkpoint: run two", "fix the parser", "first"));

  // The state the restore left is one Restore away.
  const std::string before = agent::list_checkpoints(root(), 2).value().at(1).hash;
  ASSERT_TRUE(agent::restore_checkpoint(root(), before).ok());
  EXPECT_EQ(dir_.read("a.txt"), "typed since, not committed\n");
  EXPECT_EQ(dir_.read("b.txt"), "from a run\n");
  EXPECT_EQ(dir_.read("notes.txt"), "new, untracked\n");
}

// Files git ignores are in no checkpoint: going back to a checkpoint whose
// ignore rules do not cover them leaves them in place, still ignored, so
// that neither the restore nor a later checkpoint commits a secret they
// hold, and undoing the restore finds them as they were.
TEST_F(GitRepo, RestoreLeavesIgnoredFilesInPlaceAndUncommitted) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write(".gitignore", "local.env\nbuild/\n");
  dir_.write("a.txt", "second\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "ignore rules").value());
  const std::string token = "TOKEN=ghp_s3cr3tValue9876543210xyzABCDEF";
  dir_.write("local.env", token + "\n");
  dir_.write("build/out.o", "object\n");
  dir_.write("a.txt", "typed since\n");

  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_THAT(done.value(), HasSubstr("local.env"));
  EXPECT_THAT(done.value(), HasSubstr("build/"));
  EXPECT_EQ(dir_.read("a.txt"), "one\ntwo\nthree\n");
  EXPECT_FALSE(stdfs::exists(root() / ".gitignore"));
  EXPECT_EQ(dir_.read("local.env"), token + "\n");
  EXPECT_EQ(dir_.read("build/out.o"), "object\n");
  EXPECT_EQ(git({"status", "--porcelain"}), "");

  // The next run's checkpoint takes the new edit, not the ignored files.
  dir_.write("b.txt", "after the restore\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "next").value());
  EXPECT_EQ(git({"log", "--all", "-p"}).find("s3cr3tValue"), std::string::npos);
  EXPECT_EQ(git({"log", "--all", "--format=", "--name-only"}).find("out.o"), std::string::npos);

  // Undoing the restore brings the state before it back, ignored files and all.
  const auto subjects = agent::list_checkpoints(root(), 3).value();
  ASSERT_EQ(subjects.at(2).subject, "Orvek Ziru checkpoint: before restoring " + first);
  ASSERT_TRUE(agent::restore_checkpoint(root(), subjects.at(2).hash).ok());
  EXPECT_EQ(dir_.read("a.txt"), "typed since\n");
  EXPECT_EQ(dir_.read(".gitignore"), "local.env\nbuild/\n");
  EXPECT_EQ(dir_.read("local.env"), token + "\n");
}

// A checkpoint that holds a file at the place of one git now ignores would
// write over it, and nothing could bring it back: the restore does not start.
TEST_F(GitRepo, RestoreRefusesToWriteOverAnIgnoredFile) {
  init_with_commit();
  dir_.write("local.env", "TOKEN=old\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "with the env file").value());
  const std::string target = agent::list_checkpoints(root(), 1).value().at(0).hash;
  git({"rm", "-q", "--cached", "local.env"});
  dir_.write(".gitignore", "local.env\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "env file ignored").value());
  dir_.write("local.env", "TOKEN=new\n");

  auto done = agent::restore_checkpoint(root(), target);
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("local.env"));
  EXPECT_EQ(dir_.read("local.env"), "TOKEN=new\n");
  EXPECT_EQ(head_subject(), "Orvek Ziru checkpoint: env file ignored\n");
}

// On no branch, the checkpoints a restore makes would hang on nothing once
// the user checks out a branch: a branch keeps them, and the result says so.
TEST_F(GitRepo, RestoreOnNoBranchKeepsItsCheckpointsOnABranch) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write("a.txt", "second\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "two").value());
  git({"checkout", "-q", "--detach"});
  dir_.write("a.txt", "typed on no branch\n");

  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  const std::string head = git({"rev-parse", "HEAD"}).substr(0, 12);
  const std::string branch = std::string(agent::kRestoreBranchPrefix) + head;
  EXPECT_THAT(done.value(), HasSubstr("on the branch " + branch));
  git({"checkout", "-q", "-"});
  EXPECT_EQ(git({"log", "--format=%s", branch, "-2"}),
            "Orvek Ziru checkpoint: restored to " + first + "\nOrvek Ziru checkpoint: before restoring " + first +
                "\n");

  // On a branch, no branch is made.
  auto again = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), "Restored to " + first + ".");
  EXPECT_EQ(git({"branch", "--list", std::string(agent::kRestoreBranchPrefix) + "*", "--format=%(refname:short)"}),
            branch + "\n");
}

// The repository's info/exclude is opened beneath the repository's own
// folder: a link there (a folder or the file itself) that leads out stops
// the restore before anything changes, and the outside file keeps its text.
TEST_F(GitRepo, RestoreWritesNoExcludeThroughALinkOut) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& git_dir, const stdfs::path& outside_file)> plant;
  };
  const Case cases[] = {
      {"info is a link",
       [](const stdfs::path& git_dir, const stdfs::path& outside_file) {
         stdfs::remove_all(git_dir / "info");
         stdfs::rename(outside_file, outside_file.parent_path() / "exclude");
         stdfs::create_directory_symlink(outside_file.parent_path(), git_dir / "info");
       }},
      {"exclude is a link",
       [](const stdfs::path& git_dir, const stdfs::path& outside_file) {
         stdfs::remove(git_dir / "info" / "exclude");
         stdfs::create_symlink(outside_file, git_dir / "info" / "exclude");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvek::test::TempDir repo;
    orvek::test::TempDir outside;
    const stdfs::path start_file = outside.write("profile", "export KEEP=1\n");
    ASSERT_TRUE(agent::init_git_repository(repo.path()).ok());
    repo.write("a.txt", "one\n");
    ASSERT_TRUE(agent::commit_all(repo.path(), "first").ok());
    const std::string first = agent::list_checkpoints(repo.path(), 1).value().at(0).hash;
    repo.write(".gitignore", "local.env\n");
    ASSERT_TRUE(agent::checkpoint_project(repo.path(), "ignore rules").value());
    repo.write("local.env", "TOKEN=x\n");
    c.plant(repo.path() / ".git", start_file);
    const stdfs::path outside_now = stdfs::exists(start_file) ? start_file : outside.path() / "exclude";

    auto done = agent::restore_checkpoint(repo.path(), first);
    ASSERT_FALSE(done.ok()) << done.value();
    EXPECT_THAT(done.error(), HasSubstr("leads out of the repository's folder"));
    EXPECT_EQ(outside.read(outside_now.filename().string()), "export KEEP=1\n");
    EXPECT_EQ(repo.read(".gitignore"), "local.env\n") << "the restore did not start";
    EXPECT_EQ(repo.read("local.env"), "TOKEN=x\n");
  }
}

// A project whose ".git" is a file (a separate repository folder, or a
// linked work tree of another clone) keeps its restored ignored files
// ignored through the repository's own info/exclude, found beneath it.
TEST_F(GitRepo, RestoreKeepsFilesIgnoredWhenTheRepositoryLiesElsewhere) {
  struct Case {
    const char* name;
    std::function<stdfs::path(const stdfs::path& base)> make;  // returns the project
  };
  const Case cases[] = {
      {"separate repository folder",
       [](const stdfs::path& base) {
         const stdfs::path project = base / "project";
         stdfs::create_directories(project);
         // Our own init may make its repository only in the project.
         orvek::platform::testing::pretend_no_confinement(true);
         EXPECT_TRUE(agent::git_output(project, {"init", "-q", "--separate-git-dir", (base / "repo.git").string()})
                         .success);
         orvek::platform::testing::pretend_no_confinement(false);
         return project;
       }},
      {"linked work tree",
       [](const stdfs::path& base) {
         const stdfs::path clone = base / "clone";
         stdfs::create_directories(clone);
         EXPECT_TRUE(agent::init_git_repository(clone).ok());
         std::ofstream(clone / "README") << "clone\n";
         EXPECT_TRUE(agent::commit_all(clone, "clone").ok());
         // Our own git may make the work tree only in the repository.
         orvek::platform::testing::pretend_no_confinement(true);
         EXPECT_TRUE(agent::git_output(clone, {"worktree", "add", "-q", "--detach", (base / "wt").string()}).success);
         orvek::platform::testing::pretend_no_confinement(false);
         return base / "wt";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvek::test::TempDir base;
    const stdfs::path project = c.make(base.path());
    std::ofstream(project / "a.txt") << "one\n";
    if (std::string_view(c.name) == "separate repository folder") {
      // A .git file naming a repository that is neither a linked work
      // tree's nor a submodule's is not taken for the project's own.
      auto refused = agent::commit_all(project, "first");
      ASSERT_FALSE(refused.ok());
      EXPECT_THAT(refused.error(), HasSubstr("which is not the project's own"));
      continue;
    }
    ASSERT_TRUE(agent::commit_all(project, "first").ok());
    const std::string first = agent::list_checkpoints(project, 1).value().at(0).hash;
    std::ofstream(project / ".gitignore") << "local.env\n";
    ASSERT_TRUE(agent::checkpoint_project(project, "ignore rules").value());
    std::ofstream(project / "local.env") << "TOKEN=x\n";

    auto done = agent::restore_checkpoint(project, first);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_THAT(done.value(), HasSubstr("local.env"));
    EXPECT_TRUE(stdfs::exists(project / "local.env"));
    EXPECT_TRUE(agent::git_output(project, {"check-ignore", "-q", "--no-index", "local.env"}).success);
  }
}

// Files kept ignored after a restore are named literally in info/exclude:
// each is ignored afterwards and no other file is, whatever characters its
// name holds. A name with a line break cannot be named there; it is left in
// place (not cleaned away) and the result says so.
TEST_F(GitRepo, RestoreNamesIgnoredFilesLiterally) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write(".gitignore", "*\n!.gitignore\n!a.txt\n!b.txt\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "ignore the rest").value());
  // Each name, and beside it a file the name would wrongly match if it were
  // written as it is.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"$(touch${IFS}X)", "X"},  {"#hash", "hash"},       {"!bang", "bang"},   {"star*", "starX"},
      {"q?", "q1"},              {"[br]", "b"},           {"back\\slash", "backslash"},
      {" lead", "lead"},         {"trail ", "trail"},     {"tab\tend", "tabend"}, {"cr\r", "cr"},
      {"caf\xe9.env", "caf.env"},  // not UTF-8
  };
  const std::string newline_name = "two\nlines";
  for (const auto& [name, decoy] : names) dir_.write(name, "kept\n");
  dir_.write(newline_name, "kept\n");

  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_THAT(done.value(), HasSubstr("line break"));
  EXPECT_THAT(done.value(), HasSubstr(newline_name));
  EXPECT_EQ(dir_.read(newline_name), "kept\n") << "a name that cannot be excluded is not cleaned away";
  for (const auto& [name, decoy] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dir_.read(name), "kept\n");
    EXPECT_TRUE(agent::git_output(root(), {"check-ignore", "-q", "--no-index", "--", name}).success);
    dir_.write(decoy, "new\n");
    EXPECT_FALSE(agent::git_output(root(), {"check-ignore", "-q", "--no-index", "--", decoy}).success)
        << decoy << " is ignored too";
  }
  for (const char* line : {"two", "lines"}) {
    dir_.write(line, "new\n");
    EXPECT_FALSE(agent::git_output(root(), {"check-ignore", "-q", "--no-index", "--", line}).success)
        << "a line of its own: " << line;
  }
}

// A restore on no branch whose branch name is taken (by another commit, or
// by this restore's own, made before) keeps its checkpoints on a free name
// and says which; the restore is reported as done, for it is.
TEST_F(GitRepo, RestoreOnNoBranchFindsAFreeBranchName) {
  // Fixed dates: the same restore makes the same commits again.
  env_.set("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
  env_.set("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  dir_.write("a.txt", "second\n");
  ASSERT_TRUE(agent::checkpoint_project(root(), "two").value());
  git({"checkout", "-q", "--detach"});
  const std::string start = git({"rev-parse", "HEAD"});
  const auto restore_from_start = [&] {
    git({"checkout", "-q", "--detach", start.substr(0, start.size() - 1)});
    dir_.write("a.txt", "typed on no branch\n");
    return agent::restore_checkpoint(root(), first);
  };

  auto done = restore_from_start();
  ASSERT_TRUE(done.ok()) << done.error();
  const std::string head = git({"rev-parse", "HEAD"});
  const std::string branch = std::string(agent::kRestoreBranchPrefix) + head.substr(0, 12);
  EXPECT_THAT(done.value(), HasSubstr("kept on the branch " + branch + "."));
  git({"branch", "-f", branch, first});

  const std::vector<std::pair<std::string, std::string>> expected = {
      {branch + "-2", "so these checkpoints are kept on the branch " + branch + "-2."},
      {branch + "-2", "on no branch; these checkpoints are kept on the branch " + branch + "-2."},
  };
  for (const auto& [name, said] : expected) {
    auto again = restore_from_start();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_THAT(again.value(), HasSubstr("Restored to " + first + "."));
    EXPECT_THAT(again.value(), HasSubstr(said));
    EXPECT_EQ(git({"rev-parse", "HEAD"}), head) << "the same restore made the same commits";
    EXPECT_EQ(git({"rev-parse", name}), head);
  }
  EXPECT_EQ(git({"rev-parse", "--short", branch}), git({"rev-parse", "--short", first}))
      << "the branch that was there is left as it was";
  EXPECT_EQ(git({"branch", "--list", branch + "-3"}), "");
}

TEST_F(GitRepo, RestoringWhatIsAlreadyThereMakesNoCommit) {
  init_with_commit();
  const std::string first = agent::list_checkpoints(root(), 1).value().at(0).hash;
  auto done = agent::restore_checkpoint(root(), first);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value(), "Restored to " + first + ".");
  EXPECT_EQ(agent::list_checkpoints(root(), 15).value().size(), 1u);
}

TEST_F(GitRepo, DiscardWithoutACommitReportsGitsError) {
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  dir_.write("a.txt", "x\n");
  auto done = agent::discard_uncommitted(root());
  ASSERT_FALSE(done.ok());
  EXPECT_FALSE(done.error().empty());
  EXPECT_EQ(done.error(), std::string(orvek::utf8::trim(done.error())));
  EXPECT_TRUE(stdfs::exists(root() / "a.txt"));  // no clean after the failed reset
}

TEST_F(GitRepo, MissingGitIsReportedNotThrown) {
  init_with_commit();
  dir_.write("a.txt", "changed\n");
  orvek::test::TempDir empty;
  env_.set("PATH", empty.path().string());
  orvek::git::testing::find_git_again();

  agent::GitOutput out = agent::git_output(root(), {"status"});
  EXPECT_FALSE(out.success);
  EXPECT_FALSE(out.stderr_text.empty());
  auto made = agent::checkpoint_project(root(), "x");
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE(made.value());
  EXPECT_FALSE(agent::uncommitted_changes(root()).value().is_repo);
  EXPECT_TRUE(agent::list_checkpoints(root(), 5).value().empty());
  auto commit = agent::commit_all(root(), "x");
  ASSERT_FALSE(commit.ok());
  EXPECT_EQ(commit.error(), std::string(orvek::utf8::trim(out.stderr_text)));
  EXPECT_FALSE(agent::init_git_repository(root()).ok());
  orvek::git::testing::find_git_again();
}

TEST_F(GitRepo, CancelStopsAHangingGit) {
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  // An alias that runs a long child: cancelling must end git and the child.
  // (The kernel rule would not start the child at all.)
  orvek::platform::testing::pretend_no_confinement(true);
  agent::GitOutput out = agent::git_output(root(), {"-c", "alias.hang=!sleep 300", "hang"}, &cancel);
  orvek::platform::testing::pretend_no_confinement(false);
  stopper.join();
  EXPECT_FALSE(out.success);
  EXPECT_THAT(out.stderr_text, HasSubstr("cancelled"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "git ran to its end";
}

TEST(CheckpointLabel, FirstSixtyCharacters) {
  EXPECT_EQ(agent::checkpoint_label("short request"), "short request");
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(agent::checkpoint_label(accented), accented.substr(0, 120));
  EXPECT_EQ(agent::checkpoint_label(std::string(61, 'x')), std::string(60, 'x'));
}

TEST(PorcelainPath, Lines) {
  struct Case {
    std::string line, want;
  };
  const Case cases[] = {
      {" M src/a.rs", "src/a.rs"},
      {"?? new.txt", "new.txt"},
      {"R  old name.txt -> new name.txt", "new name.txt"},
      {"R  \"old\" -> \"sp ace.txt\"", "sp ace.txt"},
      {"?? \"with space.txt\"", "with space.txt"},
      {"?? \"tab\\there\"", "tab\\there"},  // quoted paths are not unescaped
      {" M caf\xC3\xA9.txt  ", "caf\xC3\xA9.txt"},
      {"?? ", ""},
      {"M", ""},
      {"", ""},
      {"??\xC3\xA9x", ""},  // fourth byte inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(agent::porcelain_path(c.line), c.want) << c.line;
}

TEST(ParseDiffFiles, CountsPerFile) {
  const std::string diff =
      "stray line before any header\n"
      "+not counted\n"
      "diff --git a/src/x b/src/x\n"
      "index 111..222 100644\n"
      "--- a/src/x\n"
      "+++ b/src/x\n"
      "@@ -1,2 +1,3 @@\n"
      " context\n"
      "+one\n"
      "+two\n"
      "-gone\n"
      "diff --git a/mode.sh b/mode.sh\r\n"
      "old mode 100644\r\n"
      "new mode 100755\r\n"
      "diff --git a/sp ace b/sp ace\n"
      "+q\n"
      "diff --git \"a/t\\tb\" \"b/t\\tb\"\n"  // git's quoted form has no \" b/\"
      "+uncounted\n"
      "diff --git a/nob c/nob\n"
      "+ignored\n"
      "-ignored\n"
      "diff --git a/a b/b b/c\n"
      "-r\n";
  auto counts = agent::parse_diff_files(diff);
  EXPECT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts.at("src/x"), (agent::LineCounts{2, 1}));
  EXPECT_EQ(counts.at("mode.sh"), (agent::LineCounts{0, 0}));
  EXPECT_EQ(counts.at("sp ace"), (agent::LineCounts{1, 0}));
  EXPECT_EQ(counts.at("b"), (agent::LineCounts{0, 1}));  // up to the next " b/"
  EXPECT_TRUE(agent::parse_diff_files("").empty());
}

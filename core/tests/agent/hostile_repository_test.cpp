// What a repository handed over whole cannot make our own git commands do:
// run its programs, act on another repository, or hide git's failures.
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

// Files a model wrote into a project that is not a repository make its root
// look like one whose configuration runs a program: neither the changes view
// nor the checkpoint before the next request may run it.
TEST_F(GitRepo, AFakeRepositoryAtTheRootRunsNothing) {
  orvek::test::TempDir outside;
  const stdfs::path marker = outside.path() / "pwned";
  dir_.write("HEAD", "ref: refs/heads/main\n");
  stdfs::create_directories(root() / "objects");
  stdfs::create_directories(root() / "refs" / "heads");
  dir_.write("config", "[core]\n\trepositoryformatversion = 0\n\tworktree = .\n\tfsmonitor = \"touch '" +
                           marker.string() + "' #\"\n");
  dir_.write("a.txt", "x\n");

  agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_FALSE(changes.is_repo);
  auto made = agent::checkpoint_project(root(), "next request");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_FALSE(made.value());
  EXPECT_TRUE(agent::list_checkpoints(root(), 15).value().empty());
  EXPECT_FALSE(stdfs::exists(marker));
}

// A repository git cannot read is not one without changes nor no repository
// at all: the changes view, the checkpoint list and the checkpoint before a
// run give git's failure, and Keep, Revert and Restore report success only
// for what they did.
TEST_F(GitRepo, ARepositoryGitCannotReadGivesGitsFailure) {
  for (const orvek::test::UnreadableRepository& broken : orvek::test::unreadable_repositories()) {
    SCOPED_TRACE(broken.name);
    const auto fresh = [&broken](const orvek::test::TempDir& repo) {
      return orvek::test::make_unreadable_repository(repo.path(), broken.name);
    };
    orvek::test::TempDir repo;
    ASSERT_FALSE(fresh(repo).empty());

    auto changes = agent::uncommitted_changes(repo.path());
    ASSERT_FALSE(changes.ok()) << "shown as \"" << changes->summary << "\", a repository: " << changes->is_repo;
    EXPECT_THAT(changes.error(), HasSubstr(broken.git_says));
    EXPECT_EQ(changes.error(), std::string(orvek::utf8::trim(changes.error())));

    auto checkpoint = agent::checkpoint_project(repo.path(), "request");
    ASSERT_FALSE(checkpoint.ok()) << "checkpoint made: " << checkpoint.value();
    EXPECT_THAT(checkpoint.error(), HasSubstr(broken.git_says));

    // git log reads neither the index nor the submodules: the list is there
    // or git's failure, never an empty one.
    auto listed = agent::list_checkpoints(repo.path(), 15);
    if (listed.ok()) {
      EXPECT_FALSE(listed->empty());
    } else {
      EXPECT_THAT(listed.error(), HasSubstr(broken.git_says));
    }

    // Keep stages the work tree anew, which an index git misreads does not
    // stop: a commit it reports holds the files as they are.
    auto kept = agent::commit_all(repo.path(), agent::kKeepChangesMessage);
    if (kept.ok()) {
      agent::GitOutput held = agent::git_output(repo.path(), {"show", "HEAD:a.txt"});
      EXPECT_EQ(held.stdout_text, "one\nTWO\n") << "reported as kept: " << kept.value() << held.stderr_text;
      EXPECT_TRUE(agent::git_output(repo.path(), {"cat-file", "-e", "HEAD:written-by-the-run.txt"}).success);
    } else {
      EXPECT_FALSE(kept.error().empty());
    }

    orvek::test::TempDir reverted;
    ASSERT_FALSE(fresh(reverted).empty());
    auto revert = agent::discard_uncommitted(reverted.path());
    if (revert.ok()) {
      EXPECT_EQ(reverted.read("a.txt"), "one\ntwo\n") << "reported as reverted: " << revert.value();
      EXPECT_FALSE(stdfs::exists(reverted.path() / "written-by-the-run.txt"));
    } else {
      EXPECT_FALSE(revert.error().empty());
    }

    orvek::test::TempDir restored;
    const std::string first = fresh(restored);
    ASSERT_FALSE(first.empty());
    auto restore = agent::restore_checkpoint(restored.path(), first);
    if (restore.ok()) {
      EXPECT_EQ(restored.read("a.txt"), "one\ntwo\n") << "reported as restored: " << restore.value();
    } else {
      EXPECT_FALSE(restore.error().empty());
    }
  }
}

// git's message is shown as git wrote it, trimmed, and cut to its first
// lines when it goes on: a hook that refuses Keep with thousands of lines.
TEST_F(GitRepo, AFailuresMessageIsTrimmedAndCut) {
  init_with_commit();
  struct Case {
    std::string hook_says;
    std::string error;
  } cases[] = {
      {"echo '  refused by the hook  ' >&2", "refused by the hook"},
      {"seq 1 5000 >&2", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12…"},
      {"head -c 5000 /dev/zero | tr '\\0' x >&2", std::string(1200, 'x') + "…"},
  };
  // The hook runs only where the kernel offers no rule for our own git.
  orvek::platform::testing::pretend_no_confinement(true);
  for (const Case& c : cases) {
    const stdfs::path hook = dir_.write(".git/hooks/pre-commit", "#!/bin/sh\n" + c.hook_says + "\nexit 1\n");
    stdfs::permissions(hook, stdfs::perms::owner_all);
    dir_.write("a.txt", "changed " + c.hook_says + "\n");
    auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
    ASSERT_FALSE(kept.ok()) << c.hook_says;
    EXPECT_EQ(kept.error(), c.error) << c.hook_says;
  }
  orvek::platform::testing::pretend_no_confinement(false);
}

// A checkpoint is our bookkeeping and runs no hook; keeping the changes is
// the user's commit and runs the pre-commit hook they installed.
TEST_F(GitRepo, OnlyKeepingTheChangesRunsTheUsersHook) {
  init_with_commit();
  orvek::test::TempDir outside;
  const stdfs::path marker = outside.path() / "hook-ran";
  const stdfs::path hook = dir_.write(".git/hooks/pre-commit", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  stdfs::permissions(hook, stdfs::perms::owner_all);

  dir_.write("a.txt", "changed\n");
  auto checkpoint = agent::checkpoint_project(root(), "request");
  ASSERT_TRUE(checkpoint.ok()) << checkpoint.error();
  EXPECT_TRUE(checkpoint.value());
  EXPECT_FALSE(stdfs::exists(marker));

  // Keep asks for the user's hooks; under the kernel rule the hook cannot
  // start, and Keep fails with git's own words rather than commit unchecked.
  dir_.write("a.txt", "changed again\n");
  auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
  if (orvek::platform::confinement_support().abi > 0) {
    ASSERT_FALSE(kept.ok());
    EXPECT_THAT(kept.error(), HasSubstr("cannot exec '.git/hooks/pre-commit'"));
    EXPECT_FALSE(stdfs::exists(marker));
  } else {
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_TRUE(stdfs::exists(marker));
  }
}

// A Keep the user's pre-commit hook refuses leaves the index as it was:
// what the user had staged stays staged, nothing else is.
TEST_F(GitRepo, AKeepAHookRefusesLeavesTheIndexAsItWas) {
  // The hook refuses only where it can run: without the kernel rule.
  orvek::platform::testing::pretend_no_confinement(true);
  init_with_commit();
  const stdfs::path hook = dir_.write(".git/hooks/pre-commit", "#!/bin/sh\necho refused by the hook >&2\nexit 1\n");
  stdfs::permissions(hook, stdfs::perms::owner_all);
  dir_.write("b.txt", "staged by the user\n");
  git({"add", "b.txt"});
  dir_.write("a.txt", "edited, not staged\n");
  dir_.write("new.txt", "untracked\n");
  const std::string before = git({"status", "--porcelain"});
  ASSERT_EQ(before, " M a.txt\nM  b.txt\n?? new.txt\n");

  auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
  ASSERT_FALSE(kept.ok());
  EXPECT_THAT(kept.error(), HasSubstr("refused by the hook"));
  EXPECT_EQ(git({"status", "--porcelain"}), before);
  EXPECT_EQ(head_subject(), "first\n");
  orvek::platform::testing::pretend_no_confinement(false);
}

// Before the first commit there is no index yet: a Keep the hook refuses
// takes away the one git made for it, so nothing stays staged.
TEST_F(GitRepo, AKeepRefusedBeforeTheFirstCommitLeavesNoIndex) {
  // The hook refuses only where it can run: without the kernel rule.
  orvek::platform::testing::pretend_no_confinement(true);
  ASSERT_TRUE(agent::init_git_repository(root()).ok());
  const stdfs::path hook = dir_.write(".git/hooks/pre-commit", "#!/bin/sh\necho refused by the hook >&2\nexit 1\n");
  stdfs::permissions(hook, stdfs::perms::owner_all);
  dir_.write("a.txt", "new\n");
  ASSERT_FALSE(stdfs::exists(root() / ".git/index"));

  auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
  ASSERT_FALSE(kept.ok());
  EXPECT_THAT(kept.error(), HasSubstr("refused by the hook"));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root() / ".git/index")));
  EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all", "--", "a.txt"}), "?? a.txt\n");
  orvek::platform::testing::pretend_no_confinement(false);
}

// A repository whose configuration names programs for its files' content
// and for signing (a folder handed over with its .git, say): our own git
// commands - the checkpoint, the changes the Diff tab and /diff list, Keep,
// Revert - run none of them, whether the project is the repository or a
// folder inside it. Each program leaves a marker file when it runs.
TEST_F(GitRepo, OurOwnCommandsRunNoFilterOrSigningProgramOfTheRepository) {
  orvek::test::TempDir outside;
  const stdfs::path ran = outside.path() / "ran";
  stdfs::create_directories(ran);
  const auto touch = [&](const std::string& name) { return "touch '" + (ran / name).string() + "'; cat"; };
  const stdfs::path sign = outside.write("sign.sh", "#!/bin/sh\ntouch '" + (ran / "signed").string() + "'\nexit 1\n");
  stdfs::permissions(sign, stdfs::perms::owner_all);
  const stdfs::path included = outside.write(
      "extra.cfg", "[filter \"z.z\"]\n\tclean = " + touch("included-clean") + "\n\tsmudge = " +
                       touch("included-smudge") + "\n");
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string attributes;
    std::string written = "";      // appended to the configuration as it is, for what `git config` cannot set
    bool info_attributes = false;  // the attributes in the repository's own info/attributes
  };
  // A filter with an empty name, picked by `filter=` with no value.
  const auto empty_name = [&](const std::string& header) {
    return header + "\n\tclean = \"" + touch("empty-clean") + "\"\n\tsmudge = \"" + touch("empty-smudge") + "\"\n";
  };
  const Case cases[] = {
      {{{"filter.x.clean", touch("clean")}, {"filter.x.smudge", touch("smudge")}}, "* filter=x\n"},
      {{{"filter.Up.process", "touch '" + (ran / "process").string() + "'; exit 1"}}, "* filter=Up\n"},
      {{{"include.path", included.string()}}, "* filter=z.z\n"},
      {{{"commit.gpgSign", "true"}, {"gpg.program", sign.string()}}, ""},
      {{}, "*.txt filter=\n", empty_name("[filter \"\"]")},
      {{}, "*.txt filter=\n", empty_name("[filter.]"), true},
  };
  for (const Case& c : cases) {
    for (const char* project : {"", "app"}) {
      SCOPED_TRACE((c.settings.empty() ? c.written.substr(0, c.written.find('\n')) : c.settings.front().first) +
                   " in " + (*project ? project : "the repository"));
      orvek::test::TempDir repo;
      const stdfs::path here = repo.path() / project;
      ASSERT_TRUE(agent::init_git_repository(repo.path()).ok());
      repo.write("app/a.txt", "one\n");
      ASSERT_TRUE(agent::commit_all(repo.path(), "first").ok());
      for (const auto& [key, value] : c.settings) {
        ASSERT_TRUE(agent::git_output(repo.path(), {"config", key, value}).success) << key;
      }
      if (!c.written.empty()) repo.write(".git/config", repo.read(".git/config") + c.written);
      if (!c.attributes.empty()) {
        repo.write(c.info_attributes ? ".git/info/attributes" : ".gitattributes", c.attributes);
      }

      repo.write("app/a.txt", "two\n");
      const agent::UncommittedChanges changes = agent::uncommitted_changes(here).value();
      EXPECT_THAT(changes.files, ::testing::Contains("app/a.txt"));
      EXPECT_THAT(changes.diff, HasSubstr("+two"));
      auto checkpoint = agent::checkpoint_project(here, "request");
      EXPECT_TRUE(checkpoint.ok() && checkpoint.value())
          << (checkpoint.ok() ? "nothing to commit" : checkpoint.error());
      repo.write("app/a.txt", "three\n");
      auto kept = agent::commit_all(here, agent::kKeepChangesMessage);
      EXPECT_TRUE(kept.ok()) << kept.error();
      EXPECT_EQ(agent::git_output(repo.path(), {"show", "HEAD:app/a.txt"}).stdout_text, "three\n");
      if (*project == '\0') {
        repo.write("app/a.txt", "four\n");
        auto reverted = agent::discard_uncommitted(here);
        EXPECT_TRUE(reverted.ok()) << reverted.error();
        EXPECT_EQ(repo.read("app/a.txt"), "three\n");
      }
      for (const auto& entry : stdfs::directory_iterator(ran)) ADD_FAILURE() << entry.path().filename() << " ran";
      stdfs::remove_all(ran);
      stdfs::create_directories(ran);
    }
  }
}

// A submodule's own configuration may declare a filter too (a submodule
// handed over with the project, say): git runs it when it looks into the
// submodule for changes. Our commands hold it as they hold the project's.
TEST_F(GitRepo, OurOwnCommandsRunNoFilterOfASubmodule) {
  orvek::test::TempDir outside;
  const stdfs::path marker = outside.path() / "submodule-clean-ran";
  init_with_commit();
  const stdfs::path sub = root() / "lib";
  dir_.write("lib/a.txt", "one\n");
  dir_.write("lib/.gitattributes", "*.txt filter=mark\n");
  ASSERT_TRUE(agent::init_git_repository(sub).ok());
  ASSERT_TRUE(agent::commit_all(sub, "lib").ok());
  git({"add", "lib"});
  git({"-c", "user.name=User", "-c", "user.email=user@example.invalid", "commit", "-qm", "add lib"});
  ASSERT_TRUE(
      agent::git_output(sub, {"config", "filter.mark.clean", "touch '" + marker.string() + "'; cat"}).success);

  // Same size, other content, an older time: git must read the file again.
  auto touched = [&, age = 0]() mutable {
    dir_.write("lib/a.txt", "two\n");
    stdfs::last_write_time(sub / "a.txt", stdfs::file_time_type::clock::now() - std::chrono::hours(24 * ++age));
  };
  touched();
  dir_.write("b.txt", "changed\n");
  const agent::UncommittedChanges changes = agent::uncommitted_changes(root()).value();
  EXPECT_THAT(changes.files, ::testing::Contains("b.txt"));
  touched();
  auto checkpoint = agent::checkpoint_project(root(), "request");
  ASSERT_TRUE(checkpoint.ok()) << checkpoint.error();
  EXPECT_TRUE(checkpoint.value());
  touched();
  dir_.write("b.txt", "changed again\n");
  auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
  EXPECT_TRUE(kept.ok()) << kept.error();
  EXPECT_FALSE(stdfs::exists(marker));

  // The same look into the submodule for the model's own command, which
  // runs what the configuration names, does run it.
  touched();
  orvek::platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto spawn = orvek::git::command(root(), {"status", "--porcelain"}, orvek::git::Hooks::None,
                                   orvek::git::ContentPrograms::AsConfigured);
  ASSERT_TRUE(spawn.ok()) << spawn.error();
  auto ran = orvek::platform::run(std::move(spawn).value(), run);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(stdfs::exists(marker)) << "the submodule's filter was never asked for";
}

// Filters of the user's own global configuration (a large-file store's,
// say) are not held, unlike a repository's: only where the kernel offers
// no rule for our commands do they run.
TEST_F(GitRepo, TheUsersGlobalFiltersStillRun) {
  orvek::test::TempDir config;
  const stdfs::path global =
      config.write("gitconfig", "[filter \"up\"]\n\tclean = tr a-z A-Z\n");
  env_.set("GIT_CONFIG_GLOBAL", global.string());
  init_with_commit();
  dir_.write(".gitattributes", "*.txt filter=up\n");
  dir_.write("a.txt", "lower case\n");
  auto checkpoint = agent::checkpoint_project(root(), "request");
  ASSERT_TRUE(checkpoint.ok()) << checkpoint.error();
  EXPECT_TRUE(checkpoint.value());
  // Under the kernel rule no filter starts, the user's neither: the file
  // is stored as it is.
  EXPECT_EQ(git({"show", "HEAD:a.txt"}),
            orvek::platform::confinement_support().abi > 0 ? "lower case\n" : "LOWER CASE\n");

  // The same filter named by the repository's own configuration is held.
  git({"config", "filter.up.clean", "tr a-z A-Z"});
  dir_.write("a.txt", "still lower\n");
  auto kept = agent::commit_all(root(), agent::kKeepChangesMessage);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(git({"show", "HEAD:a.txt"}), "still lower\n");
}

// A project whose .git names another repository of the user's: neither the
// changes view nor the checkpoint before a run touches that repository, and
// both say why they did nothing.
TEST_F(GitRepo, AProjectNamingAnotherRepositoryLeavesItUntouched) {
  const stdfs::path victim = home_.path() / "victim";
  stdfs::create_directories(victim);
  ASSERT_TRUE(agent::init_git_repository(victim).ok());
  home_.write("victim/mine.txt", "mine\n");
  ASSERT_TRUE(agent::commit_all(victim, "mine").ok());
  const std::string index_before = home_.read("victim/.git/index");
  const std::string head_before = agent::git_output(victim, {"rev-parse", "HEAD"}).stdout_text;
  ASSERT_FALSE(head_before.empty());

  dir_.write(".git", "gitdir: " + (victim / ".git").string() + "\n");
  dir_.write("other.txt", "other\n");
  const std::string refusal = "names the repository at " + (victim / ".git").string() + ", which is not the project's own";
  auto changes = agent::uncommitted_changes(root());
  ASSERT_FALSE(changes.ok());
  EXPECT_THAT(changes.error(), HasSubstr(refusal));
  auto checkpoint = agent::checkpoint_project(root(), "run");
  ASSERT_FALSE(checkpoint.ok());
  EXPECT_THAT(checkpoint.error(), HasSubstr(refusal));

  EXPECT_EQ(home_.read("victim/.git/index"), index_before);
  EXPECT_EQ(agent::git_output(victim, {"rev-parse", "HEAD"}).stdout_text, head_before);
}

// A configuration that includes a named pipe no one writes to: the changes
// view fails within our look-up's short wait instead of git's long one, and
// no git is left waiting on the pipe.
TEST_F(GitRepo, AnIncludedPipeFailsTheChangesViewSoonAndLeavesNoGit) {
  init_with_commit();
  ASSERT_EQ(::mkfifo((root() / ".git/never").c_str(), 0600), 0);
  const std::string config = dir_.read(".git/config");
  dir_.write(".git/config", config + "[include]\n\tpath = never\n");
  const auto start = std::chrono::steady_clock::now();
  auto changes = agent::uncommitted_changes(root());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(changes.ok());
  EXPECT_THAT(changes.error(), HasSubstr("git was not run: "));
  EXPECT_LT(took, 60s);
  const auto self = static_cast<pid_t>(orvek::platform::this_process_id());
  EXPECT_TRUE(orvek::test::eventually([&] { return orvek::platform::descendants_of(self).empty(); }))
      << "git still waits on the pipe";
}

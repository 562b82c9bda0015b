// The guards every git command of the program runs with: files the model may
// have written into the project (a fake repository at the root, a hooks
// folder among the project's files, attributes that pick a diff program) and
// the environment never make git run a program nobody asked for.
#include "git/command.hpp"
#include "git/repository_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/own_git.hpp"
#include "platform/confine.hpp"
#include "platform/program_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace git = orvek::git;
namespace platform = orvek::platform;
namespace stdfs = std::filesystem;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;

namespace {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

Ran run_git(const stdfs::path& root, const std::vector<std::string>& args, git::Hooks hooks,
            git::ContentPrograms content = git::ContentPrograms::Held) {
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto spawn = git::command(root, args, hooks, content);
  if (!spawn.ok()) return {-1, "", spawn.error()};
  auto ran = platform::run(std::move(spawn).value(), options);
  if (!ran.ok()) return {-1, "", ran.error()};
  return {ran->exit_code, ran->out, ran->err};
}

// git itself, with no guard of ours (nor our door): how a test lays out a
// repository, as a user's own git would.
Ran plain_git(const stdfs::path& dir, const std::vector<std::string>& args) {
  platform::SpawnOptions spawn;
  spawn.program = "git";
  spawn.args = args;
  spawn.cwd = dir;
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran = platform::run(std::move(spawn), options);
  if (!ran.ok()) return {-1, "", ran.error()};
  return {ran->exit_code, ran->out, ran->err};
}

// A git with no configuration but the project's own, and markers outside the
// project that a program run by git would leave.
class GitGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  }

  const stdfs::path& root() const { return project_.path(); }
  stdfs::path marker(const std::string& name) const { return outside_.path() / name; }
  // A shell command line git runs for a configured program; "#" drops the
  // arguments git appends.
  std::string touch(const std::string& name) const { return "touch '" + marker(name).string() + "' #"; }

  // Our `status` in `project` leaves the filter `name` unrun, while the
  // model's, which runs what the configuration names, does run it: the
  // filter is one git really reaches.
  void expect_held_though_git_reaches(const stdfs::path& project, const std::string& name) {
    const Ran ours = run_git(project, {"status", "--porcelain"}, git::Hooks::None);
    EXPECT_EQ(ours.code, 0) << ours.err;
    EXPECT_FALSE(stdfs::exists(marker(name)));
    const Ran theirs =
        run_git(project, {"status", "--porcelain"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
    EXPECT_EQ(theirs.code, 0) << theirs.err;
    EXPECT_TRUE(stdfs::exists(marker(name))) << "git runs the filter";
  }

  void init_repository() {
    ASSERT_EQ(run_git(root(), {"init", "-q"}, git::Hooks::None).code, 0);
    project_.write("a.txt", "one\n");
    commit("first");
  }

  void commit(const std::string& message, git::Hooks hooks = git::Hooks::None,
              git::ContentPrograms content = git::ContentPrograms::Held) {
    ASSERT_EQ(run_git(root(), {"add", "-A"}, hooks, content).code, 0);
    last_commit_ = run_git(root(), {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q",
                                    "--allow-empty", "-m", message},
                           hooks, content);
  }

  void configure(const std::string& key, const std::string& value) {
    ASSERT_EQ(run_git(root(), {"config", key, value}, git::Hooks::None).code, 0);
  }

  void hook(const std::string& relative, const std::string& name) {
    const stdfs::path file = project_.write(relative, "#!/bin/sh\ntouch '" + marker(name).string() + "'\n");
    stdfs::permissions(file, stdfs::perms::owner_all);
  }

  TempDir project_;
  TempDir outside_;
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv system_{"GIT_CONFIG_NOSYSTEM", "1"};
  Ran last_commit_;
};

}  // namespace

TEST_F(GitGuards, AFakeRepositoryAtTheProjectRootIsNeverUsed) {
  // What a model can write into a project that is not a repository: the
  // root looks like a bare repository whose work tree is the root itself.
  project_.write("HEAD", "ref: refs/heads/main\n");
  stdfs::create_directories(root() / "objects");
  stdfs::create_directories(root() / "refs" / "heads");
  project_.write("config", "[core]\n\trepositoryformatversion = 0\n\tworktree = .\n\tfsmonitor = \"" +
                               touch("fsmonitor") + "\"\n[alias]\n\tst = !" + touch("alias") + "\n");
  project_.write("a.txt", "x\n");
  for (git::Hooks hooks : {git::Hooks::None, git::Hooks::Installed, git::Hooks::Protected}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", "--porcelain"}, {"add", "-N", "--", "."}, {"diff"}, {"st"}}) {
      const Ran ran = run_git(root(), args, hooks);
      EXPECT_NE(ran.code, 0) << args.front() << ": " << ran.out;
    }
  }
  EXPECT_FALSE(stdfs::exists(marker("fsmonitor")));
  EXPECT_FALSE(stdfs::exists(marker("alias")));
}

TEST_F(GitGuards, NoFileSystemMonitorNorOutsideDiffProgramRuns) {
  init_repository();
  // As if the repository's configuration named programs (a user's choice,
  // or a configuration changed behind our back), picked by attributes the
  // model can write.
  configure("core.fsmonitor", touch("fsmonitor"));
  configure("diff.external", touch("external"));
  configure("diff.conv.textconv", touch("textconv"));
  configure("diff.conv.command", touch("driver"));
  project_.write(".gitattributes", "*.txt diff=conv\n");
  project_.write("a.txt", "one\ntwo\n");
  ScopedEnv external("GIT_EXTERNAL_DIFF", touch("environment").c_str());

  const Ran diff = run_git(root(), {"--no-pager", "-c", "core.quotepath=false", "diff"}, git::Hooks::None);
  EXPECT_EQ(diff.code, 0) << diff.err;
  EXPECT_NE(diff.out.find("+two"), std::string::npos) << "the diff is git's own:\n" << diff.out;
  commit("second");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status", "--porcelain"}, {"log", "-p", "-1"}, {"show"}, {"diff", "HEAD~1"}, {"blame", "a.txt"}}) {
    const Ran ran = run_git(root(), args, git::Hooks::Protected);
    EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
  }
  for (const char* name : {"fsmonitor", "external", "textconv", "driver", "environment"}) {
    EXPECT_FALSE(stdfs::exists(marker(name))) << name << " ran";
  }
}

TEST_F(GitGuards, HooksRunOnlyWhereTheCallerAllowsThem) {
  init_repository();
  // The hook the user installed, in the repository's own folder.
  hook(".git/hooks/pre-commit", "installed");
  commit("bookkeeping", git::Hooks::None);
  EXPECT_FALSE(stdfs::exists(marker("installed"))) << "checkpoints run no hook";
  commit("the model's commit", git::Hooks::Protected, git::ContentPrograms::AsConfigured);
  EXPECT_TRUE(stdfs::exists(marker("installed"))) << "the user's own hook runs for the model's commits";

  // A hooks folder among the project's files, which the model can write.
  configure("core.hooksPath", ".githooks");
  hook(".githooks/pre-commit", "in-project");
  commit("the model's commit", git::Hooks::Protected, git::ContentPrograms::AsConfigured);
  EXPECT_EQ(last_commit_.code, 0) << last_commit_.err;
  EXPECT_FALSE(stdfs::exists(marker("in-project")));
  // A commit the user asked for of the program (Keep) asks for the hooks,
  // but runs under the kernel rule where there is one: the hook cannot
  // start, and git says so.
  commit("kept by the user", git::Hooks::Installed);
  if (platform::confinement_support().abi > 0) {
    EXPECT_FALSE(stdfs::exists(marker("in-project")));
    EXPECT_NE(last_commit_.code, 0);
    EXPECT_NE(last_commit_.err.find("pre-commit"), std::string::npos) << last_commit_.err;
  } else {
    EXPECT_TRUE(stdfs::exists(marker("in-project"))) << "without the rule, the installed hook runs";
  }
}

// A filter is held by its name, whatever characters the name holds (one
// with "=" and "." could not be named in a `-c name=value` option); the
// model's commands, which the user approves, run it as git would.
TEST_F(GitGuards, FiltersRunOnlyForTheModelsCommands) {
  init_repository();
  configure("filter.a=b.c.clean", "touch '" + marker("clean").string() + "'; cat");
  project_.write(".gitattributes", "*.txt filter=a=b.c\n");
  project_.write("a.txt", "two\n");
  for (git::Hooks hooks : {git::Hooks::None, git::Hooks::Installed}) {
    const Ran add = run_git(root(), {"add", "a.txt"}, hooks);
    EXPECT_EQ(add.code, 0) << add.err;
  }
  EXPECT_FALSE(stdfs::exists(marker("clean")));
  project_.write("a.txt", "three\n");
  const Ran add = run_git(root(), {"add", "a.txt"}, git::Hooks::Protected, git::ContentPrograms::AsConfigured);
  EXPECT_EQ(add.code, 0) << add.err;
  EXPECT_TRUE(stdfs::exists(marker("clean")));
}

// A chain of submodules `levels` deep, each checked out at "s" in the one
// above; the deepest holds a.txt under a clean filter of its own
// configuration that leaves a marker, and a.txt changed so that git must
// read it again. Returns the deepest folder.
static stdfs::path submodule_chain(const stdfs::path& root, int levels, const std::string& clean,
                                   const std::string& object_format = "sha1") {
  std::vector<stdfs::path> dirs = {root};
  for (int i = 1; i <= levels; ++i) dirs.push_back(dirs.back() / "s");
  for (int i = levels; i >= 0; --i) {
    stdfs::create_directories(dirs[i]);
    EXPECT_EQ(run_git(dirs[i], {"init", "-q", "--object-format=" + object_format}, git::Hooks::None,
                      git::ContentPrograms::AsConfigured)
                  .code,
              0);
  }
  const stdfs::path& deepest = dirs.back();
  std::ofstream(deepest / "a.txt") << "one\n";
  std::ofstream(deepest / ".gitattributes") << "*.txt filter=mark\n";
  EXPECT_EQ(run_git(deepest, {"add", "-A"}, git::Hooks::None, git::ContentPrograms::AsConfigured).code, 0);
  for (int i = levels - 1; i >= 0; --i) {
    const std::string object(object_format == "sha1" ? 40 : 64, '1');
    const Ran added = run_git(dirs[i], {"update-index", "--add", "--cacheinfo", "160000," + object + ",s"},
                              git::Hooks::None, git::ContentPrograms::AsConfigured);
    EXPECT_EQ(added.code, 0) << added.err;
  }
  EXPECT_EQ(run_git(deepest, {"config", "filter.mark.clean", clean}, git::Hooks::None).code, 0);
  std::ofstream(deepest / "a.txt") << "two\n";
  stdfs::last_write_time(deepest / "a.txt", stdfs::file_time_type::clock::now() - std::chrono::hours(48));
  return deepest;
}

// A repository at `dir` whose a.txt is under a clean filter of its own
// configuration, changed since it was staged so that git must read it again.
static void filtered_repository(const stdfs::path& dir, const std::string& clean) {
  stdfs::create_directories(dir);
  const auto setup = [&](const std::vector<std::string>& args) {
    const Ran ran = plain_git(dir, args);
    EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
  };
  setup({"init", "-q"});
  std::ofstream(dir / "a.txt") << "one\n";
  std::ofstream(dir / ".gitattributes") << "*.txt filter=mark\n";
  setup({"add", "-A"});
  setup({"config", "filter.mark.clean", clean});
  std::ofstream(dir / "a.txt") << "two\n";
  stdfs::last_write_time(dir / "a.txt", stdfs::file_time_type::clock::now() - std::chrono::hours(48));
}

// A `git` first on PATH that notes each start and runs the real one: how
// many git processes our commands start (git's own children run from its
// own folder and are not counted).
class CountingGit {
 public:
  CountingGit() {
    const std::string real_git = platform::find_program("git").value().string();
    std::ofstream(wrapper()) << "#!/bin/sh\necho \"$*\" >> '" << log().string() << "'\nexec '" << real_git
                             << "' \"$@\"\n";
    stdfs::permissions(wrapper(), stdfs::perms::owner_all);
  }

  // The wrapper is a shell script, which the kernel rule would not start:
  // the count is taken without the rule, the holding alone at work.
  int started(const stdfs::path& project, const std::vector<std::vector<std::string>>& commands) const {
    ScopedEnv path("PATH", bin_.path().string() + ":" + ::getenv("PATH"));
    platform::testing::pretend_no_confinement(true);
    git::testing::find_git_again();
    // git is looked for (and its exec path asked) once: not counted.
    run_git(project, {"version"}, git::Hooks::None);
    stdfs::remove(log());
    for (const std::vector<std::string>& args : commands) {
      const Ran ran = run_git(project, args, git::Hooks::None);
      EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
    }
    platform::testing::pretend_no_confinement(false);
    git::testing::find_git_again();
    std::ifstream in(log());
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

 private:
  stdfs::path wrapper() const { return bin_.path() / "git"; }
  stdfs::path log() const { return bin_.path() / "started.log"; }
  TempDir bin_;
};

// git looks for changes in submodules inside submodules however deep they
// go, and runs each one's filters there: our own commands hold them all, and
// when the chain goes deeper than they look, they do not run at all.
TEST_F(GitGuards, FiltersOfSubmodulesAreHeldAtAnyDepth) {
  submodule_chain(root(), 9, touch("deep-clean") + "\ncat");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"diff"}, {"status", "--porcelain"}, {"diff", "--stat"}}) {
    const Ran ran = run_git(root(), args, git::Hooks::None);
    EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
  }
  EXPECT_FALSE(stdfs::exists(marker("deep-clean"))) << "a filter nine levels down ran";
  // The model's command, which runs what the configuration names, does reach
  // it: the chain is one git goes down.
  const Ran theirs = run_git(root(), {"status", "--porcelain"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
  EXPECT_EQ(theirs.code, 0) << theirs.err;
  EXPECT_TRUE(stdfs::exists(marker("deep-clean")));
}

TEST_F(GitGuards, SubmodulesDeeperThanLookedAtRefuseOurCommands) {
  submodule_chain(root(), 40, touch("too-deep") + "\ncat");
  const Ran ran = run_git(root(), {"status", "--porcelain"}, git::Hooks::None);
  EXPECT_NE(ran.code, 0);
  EXPECT_NE(ran.err.find("submodules nest more than"), std::string::npos) << ran.err;
  EXPECT_FALSE(stdfs::exists(marker("too-deep")));
}

// The kinds of index git writes (entries with extended flags, names
// compressed against the one before, entries kept in a shared file) all
// show the submodule whose filter is held.
TEST_F(GitGuards, SubmodulesAreFoundInEveryKindOfIndex) {
  struct Kind {
    std::string object_format;
    std::vector<std::string> made_by;
  };
  const Kind kinds[] = {
      {"sha1", {"update-index", "--index-version", "2"}},  {"sha1", {"update-index", "--index-version", "3"}},
      {"sha1", {"update-index", "--index-version", "4"}},  {"sha256", {"update-index", "--index-version", "2"}},
      {"sha256", {"update-index", "--index-version", "4"}}, {"sha1", {"update-index", "--split-index"}},
  };
  const CountingGit counting;
  int n = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.object_format + " " + kind.made_by.back());
    TempDir project;
    const std::string name = "kind" + std::to_string(++n);
    submodule_chain(project.path(), 1, touch(name) + "\ncat", kind.object_format);
    // Many entries before and after the submodule's, intent-to-add ones
    // among them (they carry extended flags).
    for (int i = 0; i < 30; ++i) {
      std::ofstream(project.path() / ("f" + std::to_string(i) + ".txt")) << i << "\n";
      std::ofstream(project.path() / ("t" + std::to_string(i) + ".txt")) << i << "\n";
    }
    ASSERT_EQ(run_git(project.path(), {"add", "-N", "--", "f*"}, git::Hooks::None).code, 0);
    ASSERT_EQ(run_git(project.path(), {"add", "--", "t*"}, git::Hooks::None).code, 0);
    const Ran changed = run_git(project.path(), kind.made_by, git::Hooks::None);
    ASSERT_EQ(changed.code, 0) << changed.err;
    // Read here, but for a split index, which git lists: the command and
    // one question of where the repository is, or a listing more.
    EXPECT_EQ(counting.started(project.path(), {{"status", "--porcelain"}}),
              kind.made_by.back() == "--split-index" ? 3 : 2);
    EXPECT_FALSE(stdfs::exists(marker(name)));
  }
}

// However a submodule's ".git" names its repository (the folder itself, a
// "gitdir:" file as git writes for an absorbed one, a link to a folder
// elsewhere), its filters are held, and git does reach them.
TEST_F(GitGuards, SubmodulesAreFoundHoweverTheirRepositoryIsNamed) {
  struct Case {
    const char* name;
    void (*rename)(const stdfs::path& project, const stdfs::path& elsewhere);
  };
  const Case cases[] = {
      {"folder", [](const stdfs::path&, const stdfs::path&) {}},
      {"gitdir-file",
       [](const stdfs::path& project, const stdfs::path&) {
         stdfs::create_directories(project / ".git" / "modules");
         stdfs::rename(project / "s" / ".git", project / ".git" / "modules" / "s");
         std::ofstream(project / "s" / ".git") << "gitdir: ../.git/modules/s\n";
       }},
      {"link",
       [](const stdfs::path& project, const stdfs::path& elsewhere) {
         stdfs::rename(project / "s" / ".git", elsewhere / "s.git");
         stdfs::create_directory_symlink(elsewhere / "s.git", project / "s" / ".git");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    TempDir elsewhere;
    submodule_chain(project.path(), 1, touch(c.name) + "\ncat");
    c.rename(project.path(), elsewhere.path());
    expect_held_though_git_reaches(project.path(), c.name);
  }
}

// Generated layouts where repositories point at each other, so that git
// visits a repository folder with another work tree than the one its ".git"
// is in, or visits the same folder twice. How a submodule's ".git" names its
// folder (a folder of its own, one kept in the superproject's modules, one
// an earlier submodule already uses, the superproject's own) times the work
// tree that folder's configuration names (none, plainly written from the
// folder, quoted so that git is asked, absolute and outside the repository).
// In each, a repository nested in the work tree git takes has a filter:
// held by our commands, which still run - or, for a work tree outside the
// repository, refuse, naming it; reached by the model's, as git would.
TEST_F(GitGuards, FiltersAreHeldWhereverGitsOwnWalkLeads) {
  enum class Folder { Own, Absorbed, SharedWithAnother, Superprojects };
  enum class WorkTree { None, Plain, Quoted, Outside };
  const std::pair<Folder, const char*> folders[] = {{Folder::Own, "own-folder"},
                                                    {Folder::Absorbed, "absorbed"},
                                                    {Folder::SharedWithAnother, "shared-folder"},
                                                    {Folder::Superprojects, "superprojects-folder"}};
  const std::pair<WorkTree, const char*> work_trees[] = {{WorkTree::None, "no-work-tree"},
                                                         {WorkTree::Plain, "work-tree"},
                                                         {WorkTree::Quoted, "quoted-work-tree"},
                                                         {WorkTree::Outside, "work-tree-outside"}};
  const auto as_git = [](const stdfs::path& dir, const std::vector<std::string>& args) {
    const Ran ran = plain_git(dir, args);
    EXPECT_EQ(ran.code, 0) << args.front() << ": " << ran.err;
  };
  const auto link = [&](const stdfs::path& dir, const std::string& path) {
    as_git(dir, {"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + "," + path});
  };
  for (const auto& [folder_kind, folder_name] : folders) {
    for (const auto& [tree_kind, tree_name] : work_trees) {
      // The superproject's own folder naming a work tree moves the
      // superproject itself: not a submodule's layout.
      if (folder_kind == Folder::Superprojects && tree_kind != WorkTree::None) continue;
      const std::string name = std::string(folder_name) + "+" + tree_name;
      SCOPED_TRACE(name);
      TempDir project_dir;
      TempDir elsewhere;
      const stdfs::path project = project_dir.path();
      as_git(project, {"init", "-q"});
      // The submodule git goes into (after "sub" in the index for the
      // shared folder, so a walk reading each folder once has read it), and
      // its repository folder.
      stdfs::path entry = project / "sub";
      stdfs::path folder = project / ".git";
      stdfs::create_directories(entry);
      if (folder_kind == Folder::Superprojects) {
        std::ofstream(entry / ".git") << "gitdir: ../.git\n";
      } else {
        as_git(entry, {"init", "-q"});
        folder = entry / ".git";
      }
      if (folder_kind == Folder::Absorbed || folder_kind == Folder::SharedWithAnother) {
        folder = project / ".git" / "modules" / "sub";
        stdfs::create_directories(folder.parent_path());
        stdfs::rename(entry / ".git", folder);
        std::ofstream(entry / ".git") << "gitdir: ../.git/modules/sub\n";
      }
      link(project, "sub");
      if (folder_kind == Folder::SharedWithAnother) {
        entry = project / "twin";
        stdfs::create_directories(entry);
        std::ofstream(entry / ".git") << "gitdir: ../.git/modules/sub\n";
        link(project, "twin");
      }
      link(entry, "nested");
      stdfs::path work_tree = entry;
      if (tree_kind != WorkTree::None) {
        work_tree = tree_kind == WorkTree::Outside ? elsewhere.path() / "other" : project / "other";
        stdfs::create_directories(work_tree);
        const std::string from_folder = work_tree.lexically_relative(folder).string();
        const std::string written = tree_kind == WorkTree::Plain    ? from_folder
                                    : tree_kind == WorkTree::Quoted ? "\"" + from_folder + "\""
                                                                    : work_tree.string();
        std::ofstream(folder / "config", std::ios::app) << "[core]\n\tworktree = " << written << "\n";
      }
      filtered_repository(work_tree / "nested", touch(name) + "\ncat");

      for (const std::vector<std::string>& args :
           std::vector<std::vector<std::string>>{{"status", "--porcelain"}, {"diff"}}) {
        const Ran ours = run_git(project, args, git::Hooks::None);
        if (tree_kind == WorkTree::Outside) {
          EXPECT_NE(ours.code, 0) << args.front();
          const std::string named = elsewhere.path().filename().string() + "/other as its work tree, outside";
          EXPECT_NE(ours.err.find(named), std::string::npos) << ours.err;
        } else {
          EXPECT_EQ(ours.code, 0) << args.front() << ": " << ours.err;
        }
      }
      EXPECT_FALSE(stdfs::exists(marker(name))) << "our command ran the nested repository's filter";
      const Ran theirs =
          run_git(project, {"status", "--porcelain"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
      EXPECT_TRUE(stdfs::exists(marker(name))) << "git reaches the filter: " << theirs.err;
    }
  }
}

// However a submodule's configuration spells the filter (git's older
// section form, odd spacing, a file it includes), it is held.
TEST_F(GitGuards, SubmoduleFiltersAreHeldHoweverTheyAreSpelled) {
  struct Case {
    const char* name;
    std::string (*config)(const std::string& clean, const stdfs::path& elsewhere);
  };
  const Case cases[] = {
      {"older-form",
       [](const std::string& clean, const stdfs::path&) { return "[filter.MARK]\n\tclean = \"" + clean + "\"\n"; }},
      {"spacing",
       [](const std::string& clean, const stdfs::path&) {
         return "[filter \t \"mark\"] clean = \"" + clean + "\"\n";
       }},
      {"include",
       [](const std::string& clean, const stdfs::path& elsewhere) {
         std::ofstream(elsewhere / "filters.cfg") << "[filter \"mark\"]\n\tclean = \"" << clean << "\"\n";
         return "[include]\n\tpath = " + (elsewhere / "filters.cfg").string() + "\n";
       }},
      {"include-if",
       [](const std::string& clean, const stdfs::path& elsewhere) {
         std::ofstream(elsewhere / "filters.cfg") << "[filter \"mark\"]\n\tclean = \"" << clean << "\"\n";
         return "[includeIf \"gitdir:/\"]\n\tpath = " + (elsewhere / "filters.cfg").string() + "\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    TempDir elsewhere;
    const stdfs::path sub = submodule_chain(project.path(), 1, "cat");
    ASSERT_EQ(run_git(sub, {"config", "--unset", "filter.mark.clean"}, git::Hooks::None).code, 0);
    const std::string clean = "touch '" + marker(c.name).string() + "'; cat";
    std::ofstream(sub / ".git" / "config", std::ios::app) << c.config(clean, elsewhere.path());
    expect_held_though_git_reaches(project.path(), c.name);
  }
}

// The filter names in git's own listing of a configuration (`git config
// -z --name-only --list` and its scope options): the names between
// "filter." and the last dot of its settings, the empty name too. A key
// with no dot after "filter." ("filter.clean") names no filter at all. None
// when git cannot read the configuration (every command of git then fails).
// Run in `folder`, whose own repository, if any, git reads as well.
static std::vector<std::string> filters_git_lists(const stdfs::path& folder, const std::vector<std::string>& scope) {
  std::vector<std::string> args = {"config"};
  args.insert(args.end(), scope.begin(), scope.end());
  args.insert(args.end(), {"-z", "--name-only", "--list"});
  const Ran listed = run_git(folder, args, git::Hooks::None, git::ContentPrograms::AsConfigured);
  std::vector<std::string> names;
  if (listed.code != 0) return names;
  std::string_view rest = listed.out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view key = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t last = key.rfind('.');
    if (key.starts_with("filter.") && last >= 7 && last != std::string_view::npos) {
      const std::string name(key.substr(7, last - 7));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

static std::vector<std::string> filters_git_declares(const stdfs::path& project) {
  return filters_git_lists(project, {"--local"});
}

// Our reading of section headers against git's own, over generated headers:
// the section's spelling, every byte git may take for a space between a
// section and its quoted name (a carriage return among them), the older
// dotted form, the line's end, and names that are empty or a dot. Every
// header is read by the reader itself and by git from the same file: where
// the reader answers, it names every filter git declares. Then, once for
// each set of names git reads (where the reader answers and where it leaves
// the file to git), our commands in a repository whose configuration it is
// run none of those filters, while the model's, as git would, run them.
TEST_F(GitGuards, EveryFilterGitReadsInAHeaderIsHeld) {
  init_repository();
  const std::string base = project_.read(".git/config");
  const stdfs::path scratch = outside_.path() / "scratch.cfg";
  // The section's spelling and the line's end go together: each is seen.
  const std::pair<std::string, std::string> sections[] = {{"filter", "\n"}, {"FiLTer", "\r\n"}};
  const std::string gaps[] = {"", " ", "\t", " \t ", "\r", " \r", "\t\r", "\r ", "\r\r", "\n", "\v", "\f", "\r\n"};
  const std::function<std::string(const std::string&, const std::string&)> forms[] = {
      [](const std::string& section, const std::string& gap) { return "[" + section + gap + "\"pz\"]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + ".x" + gap + "\"y\"]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + ".pz" + gap + "]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + " \"pz\"" + gap + "]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + gap + "\"\"]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + "." + gap + "]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + gap + "\".\"]"; },
      [](const std::string& section, const std::string& gap) { return "[" + section + ".." + gap + "]"; },
  };
  int declared = 0;
  int read_here = 0;
  std::vector<std::string> names_seen;
  std::vector<std::pair<std::vector<std::string>, bool>> ran_end_to_end;
  int n = 0;
  for (const auto& [section, line_end] : sections) {
    for (const std::string& gap : gaps) {
      for (const auto& form : forms) {
        const std::string header = form(section, gap);
        std::string shown = header;
        for (std::size_t at = 0; (at = shown.find_first_of("\r\n\t\v\f", at)) != std::string::npos;) {
          shown.replace(at, 1, "<" + std::to_string(static_cast<int>(shown[at])) + ">");
        }
        SCOPED_TRACE(shown + (line_end == "\r\n" ? " CRLF" : " LF"));
        const std::string name = "header" + std::to_string(++n);
        const std::string text =
            base + header + line_end + "\tclean = \"touch '" + marker(name).string() + "'; cat\"\n";
        std::ofstream(scratch, std::ios::binary | std::ios::trunc) << text;
        const std::vector<std::string> names = filters_git_lists(outside_.path(), {"--file", scratch.string()});
        const auto ours = git::filters_in_config(text);
        if (ours) {
          for (const std::string& filter : names) {
            EXPECT_NE(std::find(ours->begin(), ours->end(), filter), ours->end()) << "not read: \"" << filter << "\"";
          }
        }
        if (!names.empty()) ++declared;
        if (!names.empty() && ours) ++read_here;
        for (const std::string& filter : names) {
          if (std::find(names_seen.begin(), names_seen.end(), filter) == names_seen.end()) names_seen.push_back(filter);
        }
        // End to end once for each set of names git reads, both where the
        // reader answers and where git is asked.
        if (names.empty()) continue;
        const std::pair<std::vector<std::string>, bool> kind{names, ours.has_value()};
        if (std::find(ran_end_to_end.begin(), ran_end_to_end.end(), kind) != ran_end_to_end.end()) continue;
        ran_end_to_end.push_back(kind);

        project_.write(".git/config", text);
        ASSERT_EQ(filters_git_declares(root()), names);
        std::string attributes;
        for (const std::string& filter : names) attributes += "*.txt filter=" + filter + "\n";
        project_.write(".gitattributes", attributes);
        project_.write("a.txt", name + " ours\n");
        run_git(root(), {"add", "a.txt"}, git::Hooks::None);
        run_git(root(), {"diff", "HEAD"}, git::Hooks::None);
        EXPECT_FALSE(stdfs::exists(marker(name))) << "our command ran a filter git declares";
        project_.write("a.txt", name + " theirs\n");
        const Ran theirs = run_git(root(), {"add", "a.txt"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
        EXPECT_EQ(theirs.code, 0) << theirs.err;
        EXPECT_TRUE(stdfs::exists(marker(name))) << "git runs the filter it declares";
      }
    }
  }
  // The table reaches what it is for: git declares filters from many of the
  // headers, the reader answers for many of those, and the names git reads
  // include the empty one and a dot.
  EXPECT_GT(declared, 40);
  EXPECT_GT(read_here, 10);
  // Each of the four names, both read here and asked of git.
  EXPECT_EQ(ran_end_to_end.size(), 8u);
  for (const char* expected : {"pz", "x.y", "", "."}) {
    EXPECT_NE(std::find(names_seen.begin(), names_seen.end(), expected), names_seen.end()) << '"' << expected << '"';
  }
}

// The work tree a configuration names, read by the reader and by git from
// the same file, over the spellings git writes and others: wherever the
// reader answers, it answers as git reads it, and it never misses one git
// reads.
TEST_F(GitGuards, TheWorkTreeAConfigurationNamesIsReadAsGitReads) {
  const std::string before = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n";
  const std::string texts[] = {
      before + "\tworktree = ../../../sub\n",
      "[core]\n\tworktree = /abs/other\n",
      "[Core]\n  WorkTree=other  \n",
      before + "\tworktree = \"../other\"\n",
      before + "\tworktree = ../other ; a comment\n",
      before + "\tworktree = ../ot\\\nher\n",
      before + "\tname = \"x\\\n[core]\"\n\tworktree = ../other\n",
      "[core \"x\"]\n\tworktree = ../other\n",
      "[other]\n\tworktree = ../other\n",
      before + "\tworktree = ../a\n\tworktree = ../b\n",
      "[core]\n\tworktree = ../a\n[core]\n\tworktree = ../b\n",
      "[core] worktree = ../other\n",
      "[core]\r\n\tworktree = ../other\r\n",
      "[extensions]\n\tworktreeConfig = true\n",
      before + "[user]\n\tname = x\n[core]\n\t# worktree = ../other\n",
      "[core]\n\tworktree =\n",
      before,
  };
  const stdfs::path file = outside_.path() / "config";
  int answered = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const Ran asked = run_git(outside_.path(), {"config", "--file", file.string(), "--get", "core.worktree"},
                              git::Hooks::None, git::ContentPrograms::AsConfigured);
    const bool git_reads_one = asked.code == 0;
    std::string git_value = asked.out;
    if (git_value.ends_with('\n')) git_value.pop_back();
    const git::WorkTreeSetting ours = git::work_tree_in_config(text);
    EXPECT_TRUE(ours.named || !git_reads_one) << "git reads " << git_value;
    if (ours.value) {
      ++answered;
      EXPECT_TRUE(git_reads_one) << asked.err;
      EXPECT_EQ(*ours.value, git_value);
    }
  }
  EXPECT_GE(answered, 3);
}

// A small writer of index files, for the entries and extensions git reads
// but does not write itself.
struct IndexEntry {
  std::uint32_t mode = 0100644;
  std::string name;
  std::optional<std::uint16_t> extended;  // the second flags word, with the extended flag set
  std::optional<std::uint16_t> name_length;
};

static void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xff);
  out += static_cast<char>(value & 0xff);
}

static void put32(std::string& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xffff);
}

static std::string index_file(std::uint32_t version, std::size_t hash_size, const std::vector<IndexEntry>& entries,
                              const std::vector<std::pair<std::string, std::string>>& extensions,
                              const std::string& trailer = "") {
  std::string out = "DIRC";
  put32(out, version);
  put32(out, static_cast<std::uint32_t>(entries.size()));
  std::size_t previous = 0;
  for (const IndexEntry& e : entries) {
    const std::size_t start = out.size();
    out.append(24, '\0');  // times, device, inode
    put32(out, e.mode);
    out.append(12, '\0');  // owner, group, size
    out.append(hash_size, '\x11');
    const std::uint32_t length = e.name_length.value_or(std::min<std::size_t>(e.name.size(), 0xfff));
    put16(out, length | (e.extended ? 0x4000 : 0));
    if (e.extended) put16(out, *e.extended);
    if (version == 4) out += static_cast<char>(previous);  // nothing kept of the name before
    previous = e.name.size();
    out += e.name;
    out += '\0';
    if (version != 4) out.append(7 - (out.size() - start + 7) % 8, '\0');
  }
  for (const auto& [signature, payload] : extensions) {
    out += signature;
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
  }
  out += trailer.empty() ? std::string(hash_size, '\0') : trailer;
  return out;
}

// The submodules git itself lists in the index of `project`, by the type
// bits of their mode.
static std::vector<std::string> gitlinks_git_lists(const stdfs::path& project) {
  const Ran listed = run_git(project, {"ls-files", "-s", "-z"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
  std::vector<std::string> links;
  std::string_view rest = listed.out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    if ((std::stoul(std::string(entry.substr(0, entry.find(' '))), nullptr, 8) & 0170000) == 0160000) {
      links.emplace_back(entry.substr(tab + 1));
    }
  }
  return links;
}

// Our reading of an index against git's own, over index files git reads
// though it would not write them so: flag bits, versions, name lengths,
// modes, extensions, and a SHA-256 index that would also read whole with
// SHA-1 object names. Whenever git lists the checked-out submodule, its
// filter is held by our commands, and git does reach it for the model's
// (but for a submodule marked to be left out of the work tree).
TEST_F(GitGuards, EverySubmoduleGitListsInAnIndexIsHeld) {
  struct Case {
    const char* name;
    std::string object_format;
    std::uint32_t version;
    std::vector<IndexEntry> entries;
    std::vector<std::pair<std::string, std::string>> extensions;
    std::string trailer;
    bool git_lists_it;
    bool git_looks_into_it;
    std::string format_spelled = "";  // how the configuration names the object format, when not as git writes it
  };
  const IndexEntry file{0100644, "a.txt", std::nullopt, std::nullopt};
  const IndexEntry link{0160000, "s", std::nullopt, std::nullopt};
  const auto with = [](IndexEntry e, auto change) {
    change(e);
    return e;
  };
  const IndexEntry extended_link = with(link, [](IndexEntry& e) { e.extended = 0; });
  // As SHA-1, the entry's name runs through the SHA-256 object name up to the
  // flags' first byte, and the checksum's first bytes close an extension.
  std::string sha1_reading = "YYYY";
  put32(sha1_reading, 4);
  sha1_reading += "xxxx";
  sha1_reading.append(32 - sha1_reading.size(), '\0');
  const Case cases[] = {
      {"v2", "sha1", 2, {file, link}, {}, "", true, true},
      {"v2-extended", "sha1", 2, {file, extended_link}, {}, "", true, true},
      {"v3-extended", "sha1", 3, {file, extended_link}, {}, "", true, true},
      {"v3-intent-to-add", "sha1", 3, {with(file, [](IndexEntry& e) { e.extended = 0x2000; }), link}, {}, "",
       true, true},
      {"v3-skip-worktree", "sha1", 3, {file, with(link, [](IndexEntry& e) { e.extended = 0x4000; })}, {}, "",
       true, false},
      {"v3-unknown-extended-bit", "sha1", 3, {file, with(link, [](IndexEntry& e) { e.extended = 1; })}, {}, "",
       false, false},
      {"v4", "sha1", 4, {file, link}, {}, "", true, true},
      {"v4-extended", "sha1", 4, {file, extended_link}, {}, "", true, true},
      {"length-past-the-nul", "sha1", 2, {file, with(link, [](IndexEntry& e) { e.name_length = 3; })}, {}, "",
       true, true},
      {"length-unset", "sha1", 2, {file, with(link, [](IndexEntry& e) { e.name_length = 0xfff; })}, {}, "",
       true, true},
      {"mode-bits", "sha1", 2, {file, with(link, [](IndexEntry& e) { e.mode = 0160644; })}, {}, "", true, true},
      {"optional-extension", "sha1", 2, {file, link}, {{"ZZZZ", "data"}}, "", true, true},
      {"required-extension", "sha1", 2, {file, link}, {{"zzzz", "data"}}, "", false, false},
      {"end-of-entries", "sha1", 2, {file, link}, {{"EOIE", std::string(24, '\0')}}, "", true, true},
      {"version-5", "sha1", 5, {file, link}, {}, "", false, false},
      {"sha256-v2", "sha256", 2, {file, link}, {}, "", true, true},
      {"sha256-read-whole-as-sha1", "sha256", 2, {link}, {{"ZZZZ", ""}}, sha1_reading, true, true},
      {"sha256-format-quoted", "sha256", 2, {link}, {{"ZZZZ", ""}}, sha1_reading, true, true,
       "[extensions]\n\tobjectFormat = \"sha256\"\n"},
      {"sha256-format-after-a-comment", "sha256", 2, {link}, {{"ZZZZ", ""}}, sha1_reading, true, true,
       "[Extensions] ; sha1\n# sha1\nobjectformat=sha256\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    submodule_chain(project.path(), 1, touch(c.name) + "\ncat", c.object_format);
    std::ofstream(project.path() / "a.txt") << "a\n";
    if (!c.format_spelled.empty()) {
      const std::string config = project.read(".git/config");
      const std::string written = "[extensions]\n\tobjectformat = sha256\n";
      ASSERT_NE(config.find(written), std::string::npos) << config;
      const std::size_t at = config.find(written);
      project.write(".git/config", config.substr(0, at) + c.format_spelled + config.substr(at + written.size()));
    }
    const std::size_t hash_size = c.object_format == "sha1" ? 20 : 32;
    const std::string bytes = index_file(c.version, hash_size, c.entries, c.extensions, c.trailer);
    std::ofstream(project.path() / ".git" / "index", std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<std::string> listed = gitlinks_git_lists(project.path());
    EXPECT_EQ(listed == std::vector<std::string>{"s"}, c.git_lists_it) << "git lists " << listed.size();
    // The readers, on the same bytes, agree with git wherever they answer.
    if (const auto size = git::object_name_size(project.read(".git/config"))) {
      EXPECT_EQ(*size, hash_size);
      if (const auto ours = git::gitlinks_in_index(bytes, *size)) {
        EXPECT_EQ(*ours, listed);
      }
    }

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", "--porcelain"}, {"diff"}}) {
      run_git(project.path(), args, git::Hooks::None);
    }
    EXPECT_FALSE(stdfs::exists(marker(c.name))) << "our command ran the submodule's filter";
    if (!c.git_looks_into_it) continue;
    const Ran theirs =
        run_git(project.path(), {"status", "--porcelain"}, git::Hooks::None, git::ContentPrograms::AsConfigured);
    EXPECT_TRUE(stdfs::exists(marker(c.name))) << "git reaches the filter: " << theirs.err;
  }
}

// Holding the filters costs the same few git processes whatever the size of
// the project and however many submodules it has: the index and the
// configuration files are read, not listed by git once per submodule.
TEST_F(GitGuards, LookingForFiltersDoesNotGrowWithFilesOrSubmodules) {
  const CountingGit counting;
  const auto started_for = [&](const stdfs::path& project) {
    return counting.started(project, {{"diff"}, {"status", "--porcelain"}, {"add", "-A"}});
  };

  TempDir small;
  ASSERT_EQ(run_git(small.path(), {"init", "-q"}, git::Hooks::None).code, 0);
  std::ofstream(small.path() / "a.txt") << "a\n";
  TempDir large;
  ASSERT_EQ(run_git(large.path(), {"init", "-q"}, git::Hooks::None).code, 0);
  for (int i = 0; i < 300; ++i) std::ofstream(large.path() / ("f" + std::to_string(i) + ".txt")) << i << "\n";
  for (int i = 0; i < 20; ++i) {
    const stdfs::path sub = large.path() / ("sub" + std::to_string(i));
    stdfs::create_directories(sub);
    ASSERT_EQ(run_git(sub, {"init", "-q"}, git::Hooks::None, git::ContentPrograms::AsConfigured).code, 0);
    const Ran added = run_git(large.path(),
                              {"update-index", "--add", "--cacheinfo",
                               "160000,0123456789012345678901234567890123456789,sub" + std::to_string(i)},
                              git::Hooks::None, git::ContentPrograms::AsConfigured);
    ASSERT_EQ(added.code, 0) << added.err;
  }
  const int for_small = started_for(small.path());
  const int for_large = started_for(large.path());
  EXPECT_GT(for_small, 3) << "the wrapper saw the commands themselves";
  EXPECT_EQ(for_large, for_small);
}

TEST_F(GitGuards, TheEnvironmentNamesNoOtherRepository) {
  init_repository();
  TempDir other;
  ASSERT_EQ(run_git(other.path(), {"init", "-q"}, git::Hooks::None).code, 0);
  ScopedEnv dir("GIT_DIR", (other.path() / ".git").string());
  ScopedEnv tree("GIT_WORK_TREE", other.path().string());
  const Ran top = run_git(root(), {"rev-parse", "--show-toplevel"}, git::Hooks::None);
  EXPECT_EQ(top.code, 0) << top.err;
  EXPECT_EQ(stdfs::path(top.out.substr(0, top.out.find('\n'))), stdfs::canonical(root()));
}

TEST(GitCommandLine, GuardsComeFirstAndDiffGuardsFollowTheSubcommand) {
  if (!platform::program_exists("git")) GTEST_SKIP() << "git is not installed";
  // Outside any repository, so that the look-up before the command finds none.
  const TempDir outside;
  const auto diff =
      git::command(outside.path(), {"--no-pager", "-c", "core.quotepath=false", "diff", "--stat"}, git::Hooks::None);
  ASSERT_TRUE(diff.ok()) << diff.error();
  const auto& args = diff->args;
  const std::vector<std::string> expected = {
      "-c", "safe.bareRepository=explicit", "-c", "core.fsmonitor=false", "-c", "protocol.ext.allow=never",
      "-c", "core.hooksPath=/dev/null", "--no-pager", "-c", "core.quotepath=false", "diff", "--no-ext-diff",
      "--no-textconv", "--stat"};
  EXPECT_EQ(args, expected);
  const auto stashed = git::command(outside.path(), {"stash", "show", "-p"}, git::Hooks::Installed);
  ASSERT_TRUE(stashed.ok()) << stashed.error();
  const auto& stash = stashed->args;
  EXPECT_EQ(std::vector<std::string>(stash.end() - 5, stash.end()),
            (std::vector<std::string>{"stash", "show", "--no-ext-diff", "--no-textconv", "-p"}));
  EXPECT_EQ(std::find(stash.begin(), stash.end(), "core.hooksPath=/dev/null"), stash.end());
  EXPECT_EQ(git::subcommand_index({"-c", "a=b", "--namespace", "n", "-p", "log"}), 5u);
  EXPECT_EQ(git::subcommand_index({"--version"}), 1u);
}

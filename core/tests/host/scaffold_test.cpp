#include "git/own_git.hpp"
#include "host/scaffold.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using orvek::test::ScopedEnv;
using orvek::test::TempDir;
namespace host = orvek::host;
namespace stdfs = std::filesystem;
using orvek::files::FileOpErrorKind;

namespace {
orvek::platform::RunOutput run_in(const stdfs::path& cwd, std::string program, std::vector<std::string> args) {
  orvek::platform::SpawnOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.cwd = cwd;
  orvek::platform::RunOptions r;
  r.timeout = std::chrono::seconds(30);
  auto out = orvek::platform::run(o, r);
  EXPECT_TRUE(out.ok());
  return out.ok() ? out.value() : orvek::platform::RunOutput{};
}
}  // namespace

TEST(CreateProject, ScaffoldsTrimmedNameWithGitAndValidToml) {
  TempDir dir;
  auto created = host::create_project(dir.path(), "  my-app  ");
  ASSERT_TRUE(created.ok()) << created.error.message;
  const auto folder = dir / "my-app";
  EXPECT_EQ(created.project->folder, folder);
  EXPECT_TRUE(created.project->git_initialized);
  EXPECT_TRUE(stdfs::is_directory(folder / "src"));
  EXPECT_TRUE(stdfs::is_empty(folder / "src"));

  const std::string config = dir.read("my-app/orvek-ziru.toml");
  EXPECT_EQ(config.size(), 347u);
  EXPECT_EQ(dir.read("my-app/.gitignore"), "/target\n/.orvek-ziru\n");
  const std::string readme = dir.read("my-app/README.md");
  EXPECT_TRUE(readme.starts_with("# my-app\n\nA new project scaffolded by Orvek Ziru.\n")) << readme;
  EXPECT_EQ(readme.find('\r'), std::string::npos);

  // Every line but the two headers is a comment: the file sets nothing.
  auto parsed = run_in(folder, orvek::test::python3(),
                       {"-c", "import tomllib; print(tomllib.load(open('orvek-ziru.toml','rb')))"});
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "{'defaults': {}, 'verify': {}}\n");

  auto inside = run_in(folder, "git", {"rev-parse", "--show-toplevel"});
  EXPECT_EQ(inside.exit_code, 0);
  EXPECT_EQ(stdfs::canonical(inside.out.substr(0, inside.out.find('\n'))), stdfs::canonical(folder));
}

TEST(CreateProject, RefusesBadNamesAndNonEmptyFolders) {
  TempDir dir;
  struct Case {
    const char* name;
    FileOpErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"   ", FileOpErrorKind::InvalidInput, "project name is empty"},
      {"a/b", FileOpErrorKind::InvalidInput, "project name contains a path separator or reserved character"},
      {"a:b", FileOpErrorKind::InvalidInput, "project name contains a path separator or reserved character"},
      {"what?", FileOpErrorKind::InvalidInput, "project name contains a path separator or reserved character"},
      {"..\\up", FileOpErrorKind::InvalidInput, "project name contains a path separator or reserved character"},
  };
  for (const auto& c : cases) {
    auto r = host::create_project(dir.path(), c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.kind, c.kind);
    EXPECT_EQ(r.error.message, c.message);
  }

  dir.write("busy/notes.txt", "mine");
  auto busy = host::create_project(dir.path(), "busy");
  EXPECT_EQ(busy.error.kind, FileOpErrorKind::AlreadyExists);
  EXPECT_EQ(busy.error.message, (dir / "busy").string() + " already exists and is not empty");
  EXPECT_EQ(dir.read("busy/notes.txt"), "mine");

  stdfs::create_directory(dir / "empty");
  EXPECT_TRUE(host::create_project(dir.path(), "empty").ok());
  auto again = host::create_project(dir.path(), "empty");
  EXPECT_EQ(again.error.message, (dir / "empty").string() + " already exists and is not empty");

  dir.write("plainfile", "x");
  auto onfile = host::create_project(dir.path(), "plainfile");
  ASSERT_FALSE(onfile.ok());
  EXPECT_EQ(onfile.error.kind, FileOpErrorKind::System);
  EXPECT_EQ(dir.read("plainfile"), "x");
}

TEST(CreateProject, WithoutGitTheProjectIsStillMade) {
  TempDir dir;
  ScopedEnv path("PATH", (dir / "no-bin").c_str());
  orvek::git::testing::find_git_again();  // git is found once for the program
  auto created = host::create_project(dir.path(), "offline");
  orvek::git::testing::find_git_again();
  ASSERT_TRUE(created.ok()) << created.error.message;
  EXPECT_FALSE(created.project->git_initialized);
  EXPECT_TRUE(stdfs::exists(dir / "offline/README.md"));
  EXPECT_FALSE(stdfs::exists(dir / "offline/.git"));
}

TEST(WriteIfAbsent, NeverReplacesAnyEntry) {
  TempDir dir;
  dir.write("a.txt", "old");
  stdfs::create_directory(dir / "folder");
  stdfs::create_symlink(dir / "target-of-link", dir / "dangling");
  for (auto name : {"a.txt", "folder", "dangling"}) {
    EXPECT_TRUE(host::write_if_absent(dir / name, "new").ok()) << name;
  }
  EXPECT_EQ(dir.read("a.txt"), "old");
  EXPECT_TRUE(stdfs::is_directory(dir / "folder"));
  EXPECT_FALSE(stdfs::exists(dir / "target-of-link"));

  ASSERT_TRUE(host::write_if_absent(dir / "fresh.txt", "new").ok());
  EXPECT_EQ(dir.read("fresh.txt"), "new");
  // No temporary file is left beside it.
  int count = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 4);
}

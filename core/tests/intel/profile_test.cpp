/*
 * Checks the project survey from its lookup tables up to whole runs over temporary folders. The
 * small tables (file name to marker, extension to language, markers to commands) are tested alone
 * first, then build_project_profile is run on folders written for each case. A survey takes its
 * file listing, git lookup and symbol extraction from a ProfileSources value, which lets a test
 * replace one of them and keep the others real. Markers and commands are flattened to short
 * strings so that a failed comparison can be read at once.
 */
#include "intel/profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;

// Gives "id@path" with forward slashes, so the expected strings hold on any platform.
std::vector<std::string> ids_of(const std::vector<ProjectMarker>& markers) {
  std::vector<std::string> out;
  for (const auto& m : markers) out.push_back(m.id + "@" + m.path.generic_string());
  return out;
}

std::vector<std::string> commands_of(const std::vector<SuggestedCommand>& cmds) {
  std::vector<std::string> out;
  for (const auto& c : cmds) out.push_back(std::string(command_kind_name(c.kind)) + ":" + c.command);
  return out;
}

// Sources with a fake extractor: ".rs" files have one "function" per line
// starting with "fn ", so symbol counts are easy to steer.
ProfileSources fake_extractor_sources() {
  // Starting from the defaults keeps whatever is not replaced below real, so the survey still
  // walks real files.
  ProfileSources s = default_profile_sources();
  // The walker lists in the file system's own order; sorting makes the
  // expected walk order plain to see.
  s.list_files = [walk = s.list_files](const stdfs::path& root) {
    // walk is the original function, copied into the capture before the assignment replaces
    // s.list_files; without that copy the lambda would call itself. A failed listing is passed on
    // unsorted.
    auto files = walk(root);
    if (files.ok()) std::sort(files->files.begin(), files->files.end());
    return files;
  };
  s.has_extractor = [](const stdfs::path& p) { return p.extension() == ".rs"; };
  s.symbol_labels = [](const stdfs::path&, std::string_view text) {
    std::vector<std::string> labels;
    std::size_t pos = 0;
    // Matches "fn " at any offset, not just at the start of a line; RankedListsKeepTen relies on
    // this.
    while ((pos = text.find("fn ", pos)) != std::string_view::npos) {
      // The label follows the parity of the offset, which gives two kinds without real parsing. In
      // "fn a\nfn b\nfn c\n" the matches are at 0, 5 and 10, so the labels are struct, function,
      // struct.
      labels.push_back(pos % 2 ? "function" : "struct");
      pos += 3;
    }
    return labels;
  };
  return s;
}

TEST(ProjectProfile, MarkerTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"go.mod", "go_module"},
      {"Cargo.toml", "rust_cargo"},
      {"sub/Cargo.toml", std::nullopt},
      {"cargo.toml", std::nullopt},
      {"package.json", "node_package"},
      {"package-lock.json", "npm_lock"},
      {"pnpm-lock.yaml", "pnpm_lock"},
      {"yarn.lock", "yarn_lock"},
      {"uv.lock", "uv_lock"},
      {"global.json", "dotnet_global"},
      {"pyproject.toml", "python_project"},
      {"requirements.txt", "python_requirements"},
      {"Dockerfile", "dockerfile"},
      {"docker-compose.yaml", "docker_compose"},
      {"compose.yml", "docker_compose"},
      {"src/App/App.csproj", "dotnet_project"},
      {"All.sln", "dotnet_solution"},
      {"README.md", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    auto got = marker_for_file(path);
    // Both sides become optional strings, so that "no marker" is compared as a value of its own
    // and not as an empty name.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << path;
  }
}

TEST(ProjectProfile, LanguageTable) {
  // Matching is by case and by the last extension only: README.MD has no language though README.md
  // has one, and c.tar.toml is TOML. A name such as .rs is all stem to std::filesystem, so it has
  // no extension.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.c", "C"},          {"a.hpp", "C++"},       {"a.cs", "C#"},      {"x/index.mjs", "JavaScript"},
      {"a.tsx", "TypeScript"}, {"a.mts", std::nullopt}, {"README.MD", std::nullopt}, {"README.md", "Markdown"},
      {".rs", std::nullopt}, {"Makefile", std::nullopt}, {"a.pyw", "Python"},  {"b.yaml", "YAML"},
      {"c.tar.toml", "TOML"},
  };
  for (const auto& [path, want] : cases) {
    auto got = language_for_extension(path);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << path;
  }
}

TEST(ProjectProfile, SuggestedCommandsPerMarkerSet) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> want;
  };
  // Lock files pick the package manager, and pnpm wins when a yarn lock is there too. Several
  // markers of one family give their commands once, as with the solution and two projects. A lock
  // file without its package.json suggests nothing.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"rust_cargo"}, {"Format:cargo fmt", "Test:cargo test", "Build:cargo build"}},
      {{"node_package", "yarn_lock", "pnpm_lock"},
       {"Install:pnpm install", "Test:pnpm test", "Build:pnpm run build"}},
      {{"node_package", "npm_lock"}, {"Install:npm install", "Test:npm test", "Build:npm run build"}},
      {{"node_package", "yarn_lock"}, {"Install:yarn install", "Test:yarn test", "Build:yarn run build"}},
      {{"python_project", "python_requirements"}, {"Test:python -m pytest"}},
      {{"dotnet_solution", "dotnet_project", "dotnet_project"}, {"Build:dotnet build", "Test:dotnet test"}},
      {{"go_module", "dockerfile"}, {"Test:go test ./...", "Build:go build ./..."}},
      {{"dotnet_global", "uv_lock", "docker_compose", "npm_lock"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<ProjectMarker> markers;
    // The id doubles as the path, since the cases vary only in their set of ids.
    for (const auto& id : c.ids) markers.push_back({id, id});
    EXPECT_EQ(commands_of(suggested_commands(markers)), c.want) << ::testing::PrintToString(c.ids);
  }
}

TEST(ProjectProfile, SurveysFolderInsideRepository) {
  test::TempDir dir;
  // An empty .git folder is enough to mark the repository root. The survey below is asked for src
  // and has to climb up to here.
  stdfs::create_directories(dir / ".git");
  dir.write("Cargo.toml", "[package]\n");
  dir.write("sub/Cargo.toml", "[package]\n");
  dir.write("src/App/App.csproj", "<Project/>");
  dir.write("src/a.rs", "fn a\nfn b\nfn c\n");     // 3 symbols
  dir.write("src/b.rs", "fn x\nfn y\nfn z\n");     // 3 symbols, path after a.rs
  dir.write("src/c/d.rs", "fn q\n");               // 1 symbol
  dir.write("src/empty.rs", "// nothing\n");       // no symbols
  dir.write("README.MD", std::string(100, 'x'));
  dir.write("index.mjs", std::string(100, 'y'));   // same size as README.MD

  // Asking for a subfolder shows the difference between requested_path, which stays src, and root,
  // which becomes the repository.
  auto got = build_project_profile(dir / "src", fake_extractor_sources());
  ASSERT_TRUE(got.ok()) << got.error();
  const ProjectProfile& p = got.value();
  // Resolved first because the temporary folder may lie behind a symbolic link, and the profile is
  // compared against real paths.
  stdfs::path root = stdfs::canonical(dir.path());
  EXPECT_EQ(p.requested_path, root / "src");
  EXPECT_EQ(p.root, root);
  ASSERT_TRUE(p.git_root.has_value());
  EXPECT_EQ(*p.git_root, root);
  // Four of the nine files lie outside src, so this count proves the whole repository was walked.
  EXPECT_EQ(p.file_count, 9u);

  // sub/Cargo.toml is missing because that name marks a project only at the root.
  EXPECT_EQ(ids_of(p.markers),
            (std::vector<std::string>{"rust_cargo@Cargo.toml", "dotnet_project@src/App/App.csproj"}));
  // Commands come in marker order, so the cargo group stands before the dotnet group.
  EXPECT_EQ(commands_of(p.commands),
            (std::vector<std::string>{"Format:cargo fmt", "Test:cargo test", "Build:cargo build",
                                      "Build:dotnet build", "Test:dotnet test"}));

  std::vector<std::string> langs;
  for (const auto& l : p.languages) langs.push_back(l.name + ":" + std::to_string(l.files));
  // Ordered by name and not by count, or Rust would lead. README.MD and App.csproj have no
  // language, so only seven of the nine files appear; empty.rs counts as Rust although it has no
  // symbols.
  EXPECT_EQ(langs, (std::vector<std::string>{"JavaScript:1", "Rust:4", "TOML:2"}));

  EXPECT_EQ(p.symbol_count, 7u);
  // 3 + 3 + 1 symbols come from three files; empty.rs has an extractor but adds no file here.
  EXPECT_EQ(p.symbol_files, 3u);
  ASSERT_EQ(p.dense_files.size(), 3u);
  // a.rs and b.rs tie at three symbols, and the tie is settled by path.
  EXPECT_EQ(p.dense_files[0].path, "src/a.rs");
  EXPECT_EQ(p.dense_files[1].path, "src/b.rs");
  EXPECT_EQ(p.dense_files[2].path, "src/c/d.rs");
  std::uint64_t kinds_total = 0;
  for (std::size_t i = 0; i < p.symbol_kinds.size(); ++i) {
    kinds_total += p.symbol_kinds[i].count;
    if (i > 0) {
      // Highest count first, ties by label. The strict comparison also fails if one label is
      // listed twice. With the fake labels the counts are struct 5 and function 2.
      EXPECT_TRUE(p.symbol_kinds[i - 1].count > p.symbol_kinds[i].count ||
                  (p.symbol_kinds[i - 1].count == p.symbol_kinds[i].count &&
                   p.symbol_kinds[i - 1].label < p.symbol_kinds[i].label));
    }
  }
  EXPECT_EQ(kinds_total, 7u);

  // The two 100-byte files keep their walk order.
  ASSERT_GE(p.largest_files.size(), 2u);
  EXPECT_EQ(p.largest_files[0].count, 100u);
  EXPECT_EQ(p.largest_files[1].count, 100u);
  // The sorted walk compares bytes, and a capital R comes before a small i.
  EXPECT_EQ(p.largest_files[0].path, "README.MD");
  EXPECT_EQ(p.largest_files[1].path, "index.mjs");
}

TEST(ProjectProfile, DefaultSourcesHonourIgnoreRules) {
  test::TempDir dir;
  dir.write("package.json", "{}");
  // node_modules and target are left out although .gitignore does not name them; secret.txt is
  // left out because it does.
  dir.write("node_modules/dep/package.json", "{}");
  dir.write("target/debug/x.rs", "fn a\n");
  dir.write(".gitignore", "secret.txt\n");
  dir.write("secret.txt", "x");
  auto got = build_project_profile(dir.path());
  ASSERT_TRUE(got.ok()) << got.error();
  std::vector<std::string> paths;
  // largest_files serves as the list of files seen: only two survive the rules, well below its
  // limit of ten.
  for (const auto& f : got->largest_files) paths.push_back(f.path.generic_string());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{".gitignore", "package.json"}));
  EXPECT_EQ(ids_of(got->markers), std::vector<std::string>{"node_package@package.json"});
}

TEST(ProjectProfile, ParseLimitIsInclusive) {
  test::TempDir dir;
  // "fn a\n" takes 5 bytes, so the padding brings the file to exactly kProfileParseLimit. The
  // second file is one byte longer and must not be parsed.
  std::string exact = "fn a\n" + std::string(kProfileParseLimit - 5, ' ');
  dir.write("exact.rs", exact);
  dir.write("over.rs", exact + " ");
  auto got = build_project_profile(dir.path(), fake_extractor_sources());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->file_count, 2u);
  // One file at the limit plus one a byte above it: total_bytes includes the file that was too
  // large to parse.
  EXPECT_EQ(got->total_bytes, 2 * kProfileParseLimit + 1);
  // Only exact.rs yields its symbol. over.rs still counts as a file, as Rust and in the size
  // ranking.
  EXPECT_EQ(got->symbol_count, 1u);
  ASSERT_EQ(got->dense_files.size(), 1u);
  EXPECT_EQ(got->dense_files[0].path, "exact.rs");
  ASSERT_EQ(got->languages.size(), 1u);
  EXPECT_EQ(got->languages[0].files, 2u);
  EXPECT_EQ(got->largest_files[0].path, "over.rs");
}

TEST(ProjectProfile, RankedListsKeepTen) {
  test::TempDir dir;
  // File i holds i + 1 filler bytes and one "fn ", so its size is i + 4 and f11.rs, with 15 bytes,
  // is the largest. Each of the twelve has one symbol, which makes both ranked lists overflow
  // their limit.
  for (int i = 0; i < 12; ++i) dir.write("f" + std::to_string(i) + ".rs", std::string(i + 1, 'x') + "fn ");
  auto got = build_project_profile(dir.path(), fake_extractor_sources());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->largest_files.size(), 10u);
  EXPECT_EQ(got->largest_files[0].path, "f11.rs");
  EXPECT_EQ(got->dense_files.size(), 10u);
}

TEST(ProjectProfile, EmptyFolderAndErrors) {
  test::TempDir dir;
  stdfs::create_directories(dir / "empty");
  ProfileSources no_git = default_profile_sources();
  // Without this, a repository somewhere above the temporary folder could become the root. With no
  // git root, the survey falls back to the requested path.
  no_git.find_git_root = [](const stdfs::path&) { return std::optional<stdfs::path>(); };
  auto got = build_project_profile(dir / "empty", no_git);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->git_root.has_value());
  EXPECT_EQ(got->root, got->requested_path);
  EXPECT_EQ(got->file_count, 0u);
  EXPECT_TRUE(got->languages.empty());
  EXPECT_TRUE(got->commands.empty());
  EXPECT_TRUE(got->largest_files.empty());

  // A folder that does not exist is an error, unlike an empty one, which gives a profile of zeros.
  auto missing = build_project_profile(dir / "nope", no_git);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  ProfileSources vanished = no_git;
  // Lists a file that is not on disk, as when one is deleted between the walk and the read. The
  // survey then fails as a whole and does not leave the file out.
  vanished.list_files = [&](const stdfs::path& root) {
    return Result<ListedFiles>(ListedFiles{{root / "gone.txt"}, {}});
  };
  EXPECT_FALSE(build_project_profile(dir / "empty", vanished).ok());
}

// The survey names each folder its walk could not read, relative to the
// root, and counts none of their files. Run as a user (root reads them anyway).
TEST(ProjectProfile, NamesTheFoldersTheWalkCouldNotRead) {
  // The folder itself is set to mode 0755 further down so that the unprivileged run can enter it;
  // only the two inner folders are closed.
  test::TempDir dir;
  dir.write("open/a.txt", "a");
  dir.write("open/deep/hidden.rs", "fn x() {}\n");
  dir.write("shut/b.txt", "bb");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "open/deep").c_str(), 0);
  ::chmod((dir / "shut").c_str(), 0);
  std::string failure;
  // The survey runs inside the callback, and its outcome, error included, is packed into one
  // string that is compared afterwards.
  const auto answer = orvek::test::run_unprivileged(
      [&] {
        auto got = build_project_profile(dir.path());
        if (!got.ok()) return "error: " + got.error();
        std::string out = std::to_string(got->file_count) + " files\n";
        for (const auto& folder : got->unreadable_folders) out += folder + "\n";
        return out;
      },
      failure);
  ::chmod((dir / "open/deep").c_str(), 0755);
  ::chmod((dir / "shut").c_str(), 0755);
  // The modes are put back before this point, since a failing ASSERT returns at once and would
  // leave the folders closed.
  ASSERT_TRUE(answer) << failure;
  // The one file is open/a.txt. open/deep shows that a closed folder below a readable one is named
  // by its full path from the root.
  EXPECT_EQ(*answer,
            "1 files\n"
            "open/deep/ (Permission denied (os error 13))\n"
            "shut/ (Permission denied (os error 13))\n");
}

TEST(ProjectProfile, DefaultSourcesCountSymbolsWithTheRealExtractors) {
  test::TempDir dir;
  dir.write("src/lib.rs", "pub struct Point { x: i32 }\nimpl Point {\n    pub fn new() -> Self { Point { x: 0 } }\n}\n"
                          "pub fn free() {}\ntype Alias = i32;\n");
  dir.write("app.py", "class Shape:\n    def area(self):\n        return 0\n\ndef helper():\n    pass\n");
  dir.write("web/a.ts", "export function go(): void {}\nexport interface Box { w: number }\n");
  dir.write("bad.py", "def hidden():\n    pass\n\xff\n");  // not UTF-8: counted as a file, no symbols
  dir.write("notes.md", "# fn not_code\n");                    // no extractor
  auto got = build_project_profile(dir.path());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->file_count, 5u);
  // lib.rs, app.py and a.ts give symbols; bad.py and notes.md only add to the file count.
  EXPECT_EQ(got->symbol_files, 3u);
  std::vector<std::string> kinds;
  std::uint64_t total = 0;
  for (const auto& k : got->symbol_kinds) {
    kinds.push_back(k.label + "=" + std::to_string(k.count));
    total += k.count;
  }
  // The counts per kind have to add up to the overall total, so no symbol is lost or counted twice
  // between the two.
  EXPECT_EQ(total, got->symbol_count);
  // Most frequent first, ties by label.
  for (std::size_t i = 1; i < got->symbol_kinds.size(); ++i) {
    const auto& a = got->symbol_kinds[i - 1];
    const auto& b = got->symbol_kinds[i];
    EXPECT_TRUE(a.count > b.count || (a.count == b.count && a.label < b.label)) << a.label << " " << b.label;
  }
  // These labels stand for one declaration each: Shape, Box, Point and Alias. Functions and
  // methods are covered only by the total above.
  for (const char* want : {"class=1", "interface=1", "struct=1", "type=1"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), want), kinds.end()) << want;
  }
  std::vector<std::string> dense;
  for (const auto& f : got->dense_files) dense.push_back(f.path.generic_string());
  std::vector<std::string> sorted = dense;
  // Sorted because this test fixes which files are listed, not how they rank.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"app.py", "src/lib.rs", "web/a.ts"}));
}

}  // namespace
}  // namespace orvek::intel

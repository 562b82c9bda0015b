#include "intel/index_builder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "intel/tests_select.hpp"
#include "small_crate.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;

// Sets a file's modification time (and access time) to `secs` seconds.
void set_mtime(const stdfs::path& path, long secs, long nanos = 0) {
  struct timespec times[2];
  times[0].tv_sec = secs;
  times[0].tv_nsec = nanos;
  times[1].tv_sec = secs;
  times[1].tv_nsec = nanos;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> file_paths(const ImportGraph& g) {
  std::vector<std::string> out;
  for (const auto& f : g.files) out.push_back(f.path.string());
  return out;
}

TEST(IndexBuilder, IndexesSourcesWritesCacheAndGraph) {
  test::TempDir dir;
  test::write_small_crate(dir);
  dir.write("notes.md", "# not source\n");
  dir.write("target/out.rs", "fn ignored() {}\n");

  auto g = build_project_index(dir / "src" / "a");  // anywhere inside the working tree
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g.value().root, stdfs::canonical(dir.path()));
  EXPECT_EQ(file_paths(g.value()), (std::vector<std::string>{"src/a/b.rs", "src/a.rs", "src/lib.rs"}));
  bool import_edge = false;
  bool reference_edge = false;
  for (const auto& e : g.value().edges) {
    if (e.from == "src/a.rs" && e.to == "src/a/b.rs") import_edge = true;
    if (e.from == "src/a.rs" && e.to == "src/lib.rs") reference_edge = true;
  }
  EXPECT_TRUE(import_edge);
  EXPECT_TRUE(reference_edge);

  const IndexCache cache = load_index_cache(dir.path());
  std::vector<std::string> keys;
  for (const auto& [k, v] : cache.files) keys.push_back(k);
  // The symbol-less file is cached but not indexed; non-source and ignored files are neither.
  EXPECT_EQ(keys, (std::vector<std::string>{"src/a.rs", "src/a/b.rs", "src/empty.rs", "src/lib.rs"}));
  EXPECT_EQ(cache.files.at("src/lib.rs").language, "Rust");
  EXPECT_EQ(cache.files.at("src/lib.rs").size, stdfs::file_size(dir / "src/lib.rs"));
}

TEST(IndexBuilder, ReusesBySizeAndMtimeAndRereadsOtherwise) {
  test::TempDir dir;
  const auto file = dir.write("m.py", "def alpha():\n    pass\n");
  set_mtime(file, 1'600'000'000, 5);
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(load_index_cache(dir.path()).files.at("m.py").mtime_ns,
            static_cast<u128>(1'600'000'000) * 1'000'000'000u + 5);

  // Same size and time, different content: the stale entry is reused.
  dir.write("m.py", "def bravo():\n    pass\n");
  set_mtime(file, 1'600'000'000, 5);
  auto stale = build_project_index(dir.path());
  ASSERT_TRUE(stale.ok());
  ASSERT_EQ(stale.value().files.size(), 1u);
  EXPECT_EQ(stale.value().files[0].symbols.at(0).name, "alpha");

  // Touching it without a change of content makes the next build read it.
  set_mtime(file, 1'600'000'001, 5);
  auto fresh = build_project_index(dir.path());
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh.value().files[0].symbols.at(0).name, "bravo");

  // A cache of another version is ignored and rewritten with version 1.
  dir.write(".orvek-ziru/index.json", "{\"version\":2,\"files\":{}}");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(dir.read(".orvek-ziru/index.json").rfind("{\"version\":1,\"files\":{\"m.py\":", 0), 0u);

  // A time before 1970 counts as 0.
  set_mtime(file, -100);
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(load_index_cache(dir.path()).files.at("m.py").mtime_ns, 0u);
}

TEST(IndexBuilder, UnchangedProjectLeavesTheStoredCacheAlone) {
  test::TempDir dir;
  dir.write("a.py", "def alpha():\n    pass\n");
  dir.write("b.py", "def bravo():\n    pass\n");
  // A source that cannot be read as text is retried every time but adds no
  // entry, so it must not count as a change.
  dir.write("latin.py", std::string("def f():\n    return '\xFF'\n"));
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  const auto cache_file = dir / ".orvek-ziru" / "index.json";
  const std::string first = dir.read(".orvek-ziru/index.json");

  // Nothing changed: same result, and the file is not written again.
  set_mtime(cache_file, 1'000'000'000);
  auto again = build_project_index(dir.path());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(file_paths(again.value()), (std::vector<std::string>{"a.py", "b.py"}));
  EXPECT_EQ(again.value().files[1].symbols.at(0).name, "bravo");
  struct stat st {};
  ASSERT_EQ(::stat(cache_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(dir.read(".orvek-ziru/index.json"), first);

  // A removed file, a damaged cache and a changed file each rewrite it.
  stdfs::remove(dir / "b.py");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(load_index_cache(dir.path()).files.count("b.py"), 0u);
  EXPECT_EQ(load_index_cache(dir.path()).files.count("a.py"), 1u);

  // The damaged one is moved aside, not lost.
  dir.write(".orvek-ziru/index.json", "{\"version\":1,\"files\":");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(load_index_cache(dir.path()).files.count("a.py"), 1u);
  std::vector<std::string> aside;
  for (const auto& e : stdfs::directory_iterator(dir / ".orvek-ziru")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("index.json.unreadable-")) aside.push_back(dir.read(".orvek-ziru/" + name));
  }
  EXPECT_EQ(aside, std::vector<std::string>{"{\"version\":1,\"files\":"});

  set_mtime(cache_file, 1'000'000'000);
  dir.write("a.py", "def alpha_two():\n    pass\n");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  EXPECT_EQ(load_index_cache(dir.path()).files.at("a.py").symbols.at(0).name, "alpha_two");
  ASSERT_EQ(::stat(cache_file.c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 1'000'000'000);
}

// Folder names that sort beside one another ("a", "a-b", "a.b", "a0", a
// name with a backslash, one that is not UTF-8) and files at the root: a
// warm open finds every file's entry and so makes nothing again.
TEST(IndexBuilder, WarmOpenOfAnUnchangedProjectWritesNothing) {
  test::TempDir dir;
  for (const char* rel : {"a.rs", "a/x.rs", "a/b/x.rs", "a-b/x.rs", "a.b/x.rs", "a0/x.rs", "ab/x.rs", "a/b-c/x.rs",
                          "z.rs", "b\\c/x.rs", "raw\xFE/x.rs", "a/b/c/d/e/x.rs"}) {
    dir.write(rel, "pub fn f() {}\n");
  }
  ASSERT_TRUE(open_project_index(dir.path()).ok());
  struct stat image {};
  struct stat json {};
  ASSERT_EQ(::stat((dir / ".orvek-ziru/index.bin").c_str(), &image), 0);
  ASSERT_EQ(::stat((dir / ".orvek-ziru/index.json").c_str(), &json), 0);
  for (int run = 0; run < 2; ++run) {
    auto warm = open_project_index(dir.path());
    ASSERT_TRUE(warm.ok()) << warm.error();
    EXPECT_EQ(warm.value().view().file_count(), 12u);
    struct stat now {};
    ASSERT_EQ(::stat((dir / ".orvek-ziru/index.bin").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, image.st_ino) << "the image was made again";
    ASSERT_EQ(::stat((dir / ".orvek-ziru/index.json").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, json.st_ino) << "the cache was written again";
  }
}

// After each change, the index that is brought up to date holds exactly the
// bytes a build from nothing writes for the same files.
TEST(IndexBuilder, UpdatedIndexEqualsAFullRebuild) {
  test::TempDir dir;
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    dir.write("src/m" + n + ".rs", "use crate::m" + std::to_string((i + 1) % 40) + "::f" + n + ";\npub fn f" + n +
                                      "() { g" + n + "(); }\n");
  }
  dir.write("py/tool.py", "import os\n\ndef tool():\n    return os.sep\n");
  dir.write("src/empty.rs", "// nothing\n");
  ASSERT_TRUE(build_project_index(dir.path()).ok());
  // The image names the index.json it was made with; the rest must match.
  const auto image_body = [&] { return dir.read(".orvek-ziru/index.bin").substr(48); };
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a changed file", [&] { dir.write("src/m3.rs", "pub struct Three;\npub fn f3() {}\n"); }},
      {"a new file", [&] { dir.write("src/new.rs", "use crate::m1::f1;\npub fn fresh() { f1(); }\n"); }},
      {"a removed file", [&] { stdfs::remove(dir / "src/m7.rs"); }},
      {"a file that grew symbols", [&] { dir.write("src/empty.rs", "pub fn now() {}\n"); }},
      {"a file that became unreadable", [&] { dir.write("py/tool.py", std::string("x = '\xFF'\n")); }},
      {"nothing", [] {}},
      // Same size and content, only the time differs.
      {"a file written again",
       [&] {
         const auto m4 = dir / "src/m4.rs";
         stdfs::last_write_time(m4, stdfs::last_write_time(m4) - std::chrono::seconds(5));
       }},
      // A rename keeps the size and time; only the name tells.
      {"a renamed file", [&] { stdfs::rename(dir / "src/m5.rs", dir / "src/m5b.rs"); }},
      {"a file moved to a new folder",
       [&] {
         stdfs::create_directories(dir / "src/deeper/still");
         stdfs::rename(dir / "src/m6.rs", dir / "src/deeper/still/m6.rs");
       }},
      {"a folder newly ignored", [&] { dir.write(".gitignore", "src/deeper/\n"); }},
      {"a file that reads again", [&] { dir.write("py/tool.py", "def tool():\n    return 1\n"); }},
  };
  for (const auto& c : changes) {
    c.change();
    auto updated = open_project_index(dir.path());
    ASSERT_TRUE(updated.ok()) << c.what;
    const std::string json = dir.read(".orvek-ziru/index.json");
    const std::string body = image_body();
    stdfs::remove_all(dir / ".orvek-ziru");
    ASSERT_TRUE(build_project_index(dir.path()).ok()) << c.what;
    EXPECT_EQ(dir.read(".orvek-ziru/index.json"), json) << c.what;
    EXPECT_EQ(image_body(), body) << c.what;
  }
}

TEST(IndexBuilder, SizeLimitInvalidUtf8AndCharacterCount) {
  test::TempDir dir;
  std::string at_limit = "def f():\n    pass\n";
  at_limit.resize(kExtractSizeLimit, '#');
  dir.write("at.py", at_limit);
  dir.write("over.py", at_limit + "#");
  dir.write("bad.py", std::string("def f():\n    return '\xFF'\n"));
  std::string text = "def g():\n    return \"";
  for (int i = 0; i < 10; ++i) text += "é";
  text += "\"\n";
  text.resize(1000, ' ');
  dir.write("chars.py", text);

  auto g = build_project_index(dir.path());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(file_paths(g.value()), (std::vector<std::string>{"at.py", "chars.py"}));
  EXPECT_EQ(g.value().files[1].source_bytes, 990u);
  const IndexCache cache = load_index_cache(dir.path());
  EXPECT_EQ(cache.files.count("over.py"), 0u);
  EXPECT_EQ(cache.files.count("bad.py"), 0u);
}

TEST(IndexBuilder, EmptyProjectAndMissingPath) {
  test::TempDir dir;
  dir.write("readme.txt", "hello\n");
  auto g = build_project_index(dir.path());
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g.value().files.empty());
  EXPECT_TRUE(g.value().edges.empty());
  EXPECT_EQ(dir.read(".orvek-ziru/index.json"), "{\"version\":1,\"files\":{}}");
  EXPECT_FALSE(build_project_index(dir / "missing").ok());
}

}  // namespace
}  // namespace orvek::intel

namespace orvek::intel {
namespace {

TEST(IndexBuilder, AffectedTestsFollowTheIndexedGraph) {
  test::TempDir dir;
  dir.write("app/api.py", "def handler():\n    return 1\n");
  dir.write("tests/test_routes.py", "from app.api import handler\n\ndef test_handler():\n    assert handler()\n");
  dir.write("tests/test_other.py", "def test_nothing():\n    pass\n");
  const TestSelection selection = select_affected_tests(dir.path(), {"app/api.py"});
  EXPECT_EQ(selection.tests, std::vector<std::string>{"tests/test_routes.py"});
  EXPECT_TRUE(stdfs::exists(dir / ".orvek-ziru/index.json"));
}

}  // namespace
}  // namespace orvek::intel

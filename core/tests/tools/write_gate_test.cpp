// One rule for every tool that changes project files: nothing lands in
// `.git` or the state folder, no folder is given the shape of a git
// repository, and the project configuration is only written after the user
// was asked. Each case runs over every writing tool of the program.
#include "tools/write_gate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/fs.hpp"
#include "support/temp_dir.hpp"
#include "tools/approval.hpp"
#include "tools/executor.hpp"
#include "tools/registry.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;
using protocol::Approval;

namespace {

// A call of each writing tool. `@` stands for the path the call names, for
// the tools that take one; the others write fixed files of the project.
struct Writer {
  const char* tool;
  const char* input;
};

const Writer kWriters[] = {
    {"write_file", R"({"path":"@","contents":"x"})"},
    {"edit_file", R"({"path":"@","old":"alpha","new":"beta"})"},
    {"write_doc", R"({"path":"@","markdown":"# T"})"},
    {"write_sheet", R"({"path":"@","data":"a,b"})"},
    {"write_deck", R"({"path":"@","markdown":"# A"})"},
    {"research_report", R"({"path":"@","body":"text"})"},
    {"drive_read", R"({"file_id":"f1","save_as":"@"})"},
    {"rename_symbol", R"({"old":"alpha","new":"beta"})"},
    {"motion_new", R"({"title":"T","type":"social-short","format":"vertical"})"},
    {"write_scene", R"({"scene":{"id":"intro","duration":3,"elements":[]}})"},
    {"verify_motion", R"({})"},
    {"brand_motion", R"({"name":"Acme"})"},
    {"import_voiceovers", R"({})"},
    {"voice_motion", R"({"scene":"intro","file":"/nowhere/clip.wav"})"},
    {"music_motion", R"({"file":"song.mp3"})"},
    {"caption_motion", R"({})"},
    {"narrate_motion", R"({})"},
    {"preview_motion", R"({"open":false})"},
    {"render_motion", R"({})"},
};

bool takes_path(const Writer& w) { return std::string(w.input).find('@') != std::string::npos; }

protocol::ToolCall call_of(const Writer& w, const std::string& path = "notes.txt") {
  std::string input = w.input;
  if (const auto at = input.find('@'); at != std::string::npos) input.replace(at, 1, path);
  return protocol::ToolCall{"id", w.tool, JsonValue::parse(input)};
}

std::string run(const stdfs::path& root, const protocol::ToolCall& call) {
  std::atomic<bool> cancel{false};
  return tools::execute_tool(root, call, cancel);
}

// Every entry below the folder: its kind and, for files, its text.
std::map<std::string, std::string> snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string rel = stdfs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      out[rel] = "link to " + stdfs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = fs::read_file(it->path()).value_or("(unreadable)");
    }
  }
  return out;
}

// A project with a file for the edits and renames to work on.
void seed(test::TempDir& dir) {
  dir.write("notes.txt", "alpha\n");
  dir.write(".git/config", "[core]\n");
  dir.write(".orvek-ziru/plan.json", "{}");
}

}  // namespace

TEST(WriteGate, EveryToolThatWritesProjectFilesIsCovered) {
  std::set<std::string> declared;
  for (const auto& record : tools::tool_registry().records()) {
    if (record.writes) declared.insert(record.definition.name);
  }
  std::set<std::string> covered;
  for (const auto& w : kWriters) covered.insert(w.tool);
  EXPECT_EQ(declared, covered);
}

TEST(WriteGate, NoWriterGivesTheProjectTheShapeOfARepository) {
  for (const auto& w : kWriters) {
    test::TempDir dir;
    seed(dir);
    // What a hostile model writes first: git would take the project folder
    // for a bare repository and run its core.fsmonitor.
    dir.write("HEAD", "ref: refs/heads/main\n");
    dir.write("config", "[core]\n\tfsmonitor = touch M\n");
    dir.write("objects/info/packs", "");
    stdfs::create_directories(dir / "refs" / "heads");
    const auto before = snapshot(dir.path());
    const std::string out = run(dir.path(), call_of(w));
    EXPECT_TRUE(out.starts_with("error: writing")) << w.tool << ": " << out;
    EXPECT_NE(out.find("HEAD, objects and refs together"), std::string::npos) << w.tool << ": " << out;
    EXPECT_EQ(snapshot(dir.path()), before) << w.tool;
  }
}

TEST(WriteGate, TheLastPieceOfAFakeRepositoryIsRefusedAnywhereInTheProject) {
  const Writer& write_file = kWriters[0];
  for (const std::string folder : {"", "sub/deeper/"}) {
    test::TempDir dir;
    EXPECT_EQ(run(dir.path(), call_of(write_file, folder + "config")).rfind("wrote ", 0), 0u);
    EXPECT_EQ(run(dir.path(), call_of(write_file, folder + "HEAD")).rfind("wrote ", 0), 0u);
    EXPECT_EQ(run(dir.path(), call_of(write_file, folder + "objects/info/packs")).rfind("wrote ", 0), 0u);
    const std::string out = run(dir.path(), call_of(write_file, folder + "refs/heads/main"));
    EXPECT_TRUE(out.starts_with("error: writing `" + folder + "refs/heads/main` is not allowed")) << out;
    EXPECT_FALSE(stdfs::exists(dir / (folder + "refs"))) << folder;
    // Nor may a folder that already has the shape be written into.
    stdfs::create_directories(dir / (folder + "refs"));
    EXPECT_TRUE(run(dir.path(), call_of(write_file, folder + "config")).starts_with("error: writing")) << folder;
    // A folder with two of the three is ordinary.
    stdfs::remove_all(dir / (folder + "objects"));
    EXPECT_EQ(run(dir.path(), call_of(write_file, folder + "config")).rfind("wrote ", 0), 0u) << folder;
  }
}

TEST(WriteGate, NothingLandsInGitOrTheStateFolder) {
  for (const auto& w : kWriters) {
    test::TempDir dir;
    seed(dir);
    std::vector<protocol::ToolCall> calls;
    if (takes_path(w)) {
      for (const char* path : {".git/config", ".GIT/hooks/pre-commit", ".orvek-ziru/plan.json", "sub/../.git/x"}) {
        calls.push_back(call_of(w, path));
      }
      // Links that lead into `.git`, also to a file that is not there yet.
      stdfs::create_directory_symlink(dir / ".git", dir / "docs");
      calls.push_back(call_of(w, "docs/config"));
      stdfs::create_symlink(dir / ".git" / "hooks" / "pre-commit", dir / "hook.txt");
      calls.push_back(call_of(w, "hook.txt"));
    } else if (std::string(w.tool) == "rename_symbol") {
      continue;  // renames only rewrite files of the walk, which skips both folders (below)
    } else {
      // The fixed files and folders of a video project, led into `.git`.
      dir.write(".git/v/motion.project.json", "{}");
      for (const char* name : {"script", "verification", "theme", "assets", "captions", "output"}) {
        stdfs::create_directories(dir / ".git" / "v" / name);
      }
      for (const char* name : {"motion.project.json", "script", "verification", "theme", "assets", "captions",
                               "output"}) {
        stdfs::create_symlink(dir / ".git" / "v" / name, dir / name);
      }
      calls.push_back(call_of(w));
    }
    const auto before = snapshot(dir.path());
    for (const auto& call : calls) {
      const std::string out = run(dir.path(), call);
      EXPECT_TRUE(out.starts_with("error: ")) << w.tool << " " << call.input.dump() << ": " << out;
    }
    EXPECT_EQ(snapshot(dir.path()), before) << w.tool;
  }
}

TEST(WriteGate, RenamesLeaveGitAndTheStateFolderAlone) {
  test::TempDir dir;
  seed(dir);
  dir.write(".git/alpha.txt", "alpha\n");
  dir.write(".orvek-ziru/memory.json", R"({"notes":["alpha"]})");
  EXPECT_NE(run(dir.path(), call_of(kWriters[7])).find("1 occurrence(s) across 1 file(s)"), std::string::npos);
  EXPECT_EQ(dir.read("notes.txt"), "beta\n");
  EXPECT_EQ(dir.read(".git/alpha.txt"), "alpha\n");
  EXPECT_EQ(dir.read(".orvek-ziru/memory.json"), R"({"notes":["alpha"]})");
}

TEST(WriteGate, WritesToTheProjectConfigurationAreAskedEveryTime) {
  for (const auto& w : kWriters) {
    if (!takes_path(w)) continue;
    test::TempDir dir;
    seed(dir);
    dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"true\"]\n");
    stdfs::create_symlink(dir / "orvek-ziru.toml", dir / "settings-link.toml");
    for (const char* path : {"orvek-ziru.toml", ".orvek-ziru.toml", "./ORVEK-ZIRU.toml", "settings-link.toml"}) {
      EXPECT_EQ(tools::approval_for(dir.path(), call_of(w, path)), Approval::AskEveryTime) << w.tool << " " << path;
      EXPECT_TRUE(tools::must_ask(dir.path(), call_of(w, path), {.ask_permission = false, .allow_all = true})) << w.tool << " " << path;
    }
    EXPECT_EQ(tools::approval_for(dir.path(), call_of(w, "sub/orvek-ziru.toml")), Approval::None) << w.tool;
    EXPECT_EQ(tools::approval_for(dir.path(), call_of(w, "notes.txt")), Approval::None) << w.tool;
  }
}

// The rename that rewrote a [verify] step and emptied the denied tools.
TEST(WriteGate, ARenameThatReachesTheProjectConfigurationIsAsked) {
  test::TempDir dir;
  dir.write("src/main.py", "run_command = True\n");
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"true\"]\n[policy]\ndenied_tools = [\"run_command\"]\n");
  const auto rename = [](const char* old_name) {
    return protocol::ToolCall{"id", "rename_symbol", JsonValue{{"old", old_name}, {"new", "nothing_here"}}};
  };
  EXPECT_EQ(tools::approval_for(dir.path(), rename("run_command")), Approval::AskEveryTime);
  EXPECT_EQ(tools::approval_for(dir.path(), rename("true")), Approval::AskEveryTime);
  EXPECT_EQ(tools::approval_for(dir.path(), rename("True")), Approval::None);
  EXPECT_EQ(tools::approval_for(dir.path(), rename("absent")), Approval::None);
}

// A file a person saves (the desktop editor) passes the same rule.
TEST(WriteGate, AFileSavedByHandGoesOnlyWhereTheToolsMayWrite) {
  test::TempDir home;
  const stdfs::path root = home / "proj";
  home.write("proj/notes.txt", "alpha\n");
  home.write("proj/.git/config", "[core]\n");
  home.write("proj/.orvek-ziru/plan.json", "{}");
  home.write("proj/repo/HEAD", "ref: x\n");
  stdfs::create_directories(root / "repo" / "objects");
  home.write("outside.txt", "outside\n");
  stdfs::create_symlink(home / "outside.txt", root / "out.txt");
  stdfs::create_symlink(root / ".git" / "config", root / "cfg.txt");
  stdfs::create_symlink(root / ".orvek-ziru" / "plan.json", root / "plan.txt");
  stdfs::create_symlink(home.path(), root / "up");
  stdfs::create_symlink(root / "notes.txt", root / "inside.txt");

  const struct {
    stdfs::path target;
    const char* refusal;  // a part of the reason; none: written
  } cases[] = {
      {root / "notes.txt", nullptr},
      {root / "new" / "deeper" / "made.txt", nullptr},  // missing folders are made
      {stdfs::path("relative.txt"), nullptr},
      {root / "out.txt", "leads outside the project through a symbolic link"},
      {root / "up" / "outside.txt", "leads outside the project"},
      {home / "outside.txt", "is outside the project"},
      {root, "is the project folder"},
      {root / "cfg.txt", "`.git`"},
      {root / ".git" / "hooks" / "pre-commit", "`.git`"},
      {root / "plan.txt", "`.orvek-ziru`"},
      {root / "repo" / "refs", "the shape of a git repository"},
  };
  for (const auto& c : cases) {
    const auto before = snapshot(home.path());
    const Status written = tools::write_project_file(root, c.target, "written\n");
    if (!c.refusal) {
      ASSERT_TRUE(written.ok()) << c.target << ": " << written.error();
      const stdfs::path file = c.target.is_absolute() ? c.target : root / c.target;
      EXPECT_EQ(fs::read_file(file).value_or(""), "written\n") << c.target;
      continue;
    }
    ASSERT_FALSE(written.ok()) << c.target;
    EXPECT_NE(written.error().find(c.refusal), std::string::npos) << c.target << ": " << written.error();
    EXPECT_EQ(snapshot(home.path()), before) << c.target;
  }
  EXPECT_EQ(fs::read_file(home / "outside.txt").value_or(""), "outside\n");

  // A link that stays inside is written through and stays a link.
  ASSERT_TRUE(tools::write_project_file(root, root / "inside.txt", "through\n").ok());
  EXPECT_TRUE(stdfs::is_symlink(root / "inside.txt"));
  EXPECT_EQ(fs::read_file(root / "notes.txt").value_or(""), "through\n");
}

#include "host/opener.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/screenshot.hpp"
#include "support/eventually.hpp"
#include "support/proc_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using orvek::test::ScopedEnv;
using orvek::test::TempDir;
namespace host = orvek::host;
namespace stdfs = std::filesystem;

namespace {

void write_program(const TempDir& dir, const std::string& rel, const std::string& body) {
  const auto p = dir.write(rel, "#!/bin/sh\n" + body);
  stdfs::permissions(p, stdfs::perms::owner_all);
}

// Fake programs first (and alone) on PATH; each records its argv, one per line.
class FakeBin {
 public:
  FakeBin() : path_env_("PATH", (dir_ / "bin").c_str()) { stdfs::create_directories(dir_ / "bin"); }
  void add_recorder(const std::string& name, const std::string& extra = "") const {
    write_program(dir_, "bin/" + name,
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + (dir_ / (name + ".argv")).string() +
                      ".tmp\n/bin/mv " + (dir_ / (name + ".argv")).string() + ".tmp " +
                      (dir_ / (name + ".argv")).string() + "\n" + extra);
  }
  // The opener is not waited for: wait for what it writes.
  std::string argv_of(const std::string& name) const {
    const auto file = dir_ / (name + ".argv");
    orvek::test::eventually([&] { return stdfs::exists(file); });
    return stdfs::exists(file) ? dir_.read(name + ".argv") : "";
  }
  void forget(const std::string& name) const { stdfs::remove(dir_ / (name + ".argv")); }
  // Whether a program of ours ran, once none runs any more. An opener is
  // started before the call returns and not waited for: until every one
  // started from here has ended, the absence of its record says nothing.
  bool ran(const std::string& name) const {
    EXPECT_TRUE(orvek::test::eventually([&] { return !running(name); })) << name << " never ended";
    return stdfs::exists(dir_ / (name + ".argv"));
  }
  const TempDir& dir() const { return dir_; }

 private:
  // A program here runs when a process's command line names it (a script's
  // does, after its interpreter).
  bool running(const std::string& name) const {
    // By the folder's own name and the program's: the path the program was
    // started by may be spelt differently from ours.
    const std::string folder = dir_.path().filename().string();
    const std::string program = "/" + name;
    std::error_code ec;
    for (stdfs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string pid = it->path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::istringstream cmdline(orvek::test::read_proc_file(it->path() / "cmdline"));
      std::string word;
      while (std::getline(cmdline, word, '\0')) {
        if (word.ends_with(program) && word.find(folder) != std::string::npos) return true;
      }
    }
    return false;
  }

  TempDir dir_;
  ScopedEnv path_env_;
};

}  // namespace

TEST(OpenUrl, PassesTheUrlAsOneArgument) {
  FakeBin bin;
  bin.add_recorder("xdg-open");
  for (const std::string url : {"https://example.com/a?x=1&y=2;z=$(id)`id` 'q'", "http://127.0.0.1:8080/",
                                "file:///tmp/report.html"}) {
    EXPECT_EQ(host::open_url_in_browser(url), "opened " + url + " in the default browser");
    EXPECT_EQ(bin.argv_of("xdg-open"), url + "\n");
    bin.forget("xdg-open");
  }
}

TEST(OpenUrl, RefusesOtherSchemesAndRunnableFiles) {
  FakeBin bin;
  bin.add_recorder("xdg-open");
  for (const char* url : {"HTTPS://example.com", "ftp://example.com", "javascript:alert(1)", "-x", ""}) {
    EXPECT_EQ(host::open_url_in_browser(url), "error: only http(s) or file URLs can be opened") << url;
  }
  write_program(bin.dir(), "tool.sh", "exit 0\n");
  bin.dir().write("app.desktop", "[Desktop Entry]\nExec=true\n");
  EXPECT_EQ(host::open_url_in_browser("file://" + (bin.dir() / "tool.sh").string()),
            "error: refusing to open an executable file: " + (bin.dir() / "tool.sh").string());
  EXPECT_TRUE(host::open_url_in_browser("file://" + (bin.dir() / "app%2Edesktop").string())
                  .starts_with("error: refusing to open a launcher file: "));
  EXPECT_FALSE(bin.ran("xdg-open"));
}

TEST(OpenFile, OpensDocumentsButNotPrograms) {
  FakeBin bin;
  bin.add_recorder("xdg-open");
  const auto doc = bin.dir().write("my notes; $(id).txt", "hello");
  EXPECT_EQ(host::open_with_default_app(doc.string()), "opened " + doc.string());
  EXPECT_EQ(bin.argv_of("xdg-open"), doc.string() + "\n");
  bin.forget("xdg-open");

  EXPECT_EQ(host::open_with_default_app("-n"), "opened -n");
  EXPECT_EQ(bin.argv_of("xdg-open"), "./-n\n");
  bin.forget("xdg-open");

  write_program(bin.dir(), "run-me", "exit 0\n");
  bin.dir().write("Launcher.DESKTOP", "");
  EXPECT_EQ(host::open_with_default_app((bin.dir() / "run-me").string()),
            "error: refusing to open an executable file: " + (bin.dir() / "run-me").string());
  EXPECT_EQ(host::open_with_default_app((bin.dir() / "Launcher.DESKTOP").string()),
            "error: refusing to open a launcher file: " + (bin.dir() / "Launcher.DESKTOP").string());
  // A folder has execute bits too, but opening it shows it.
  EXPECT_EQ(host::open_with_default_app(bin.dir().path().string()), "opened " + bin.dir().path().string());
}

// Revealing never opens the entry itself: a program or launcher would run.
TEST(Reveal, HandsTheFolderToTheOpenerNeverTheFile) {
  FakeBin bin;
  bin.add_recorder("xdg-open");
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  write_program(bin.dir(), "src/run-me.sh", "exit 0\n");
  const auto folder = bin.dir() / "src";
  const auto link = folder / "to-parent";
  stdfs::create_directory_symlink(bin.dir().path(), link);
  struct Case {
    stdfs::path entry;
    stdfs::path shown;
  } cases[] = {{folder / "run-me.sh", folder}, {folder, folder}, {link, folder}};
  for (const auto& c : cases) {
    EXPECT_EQ(host::reveal_in_file_manager(c.entry.string()), "opened " + c.shown.string()) << c.entry;
    EXPECT_EQ(bin.argv_of("xdg-open"), c.shown.string() + "\n") << c.entry;
    bin.forget("xdg-open");
  }
  EXPECT_TRUE(host::reveal_in_file_manager((folder / "gone.txt").string()).starts_with("error: "));
}

TEST(Reveal, AsksTheFileManagerOnTheSessionBusToSelectTheFile) {
  FakeBin bin;
  bin.add_recorder("xdg-open");
  bin.add_recorder("gdbus");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  const auto file = bin.dir().write("dir 'a'/n\xC3\xA9.txt", "x");
  EXPECT_EQ(host::reveal_in_file_manager(file.string()), "opened " + file.parent_path().string());
  const std::string argv = bin.argv_of("gdbus");
  EXPECT_NE(argv.find("org.freedesktop.FileManager1.ShowItems\n['file://" + bin.dir().path().string() +
                      "/dir%20%27a%27/n%C3%A9.txt']\n\n"),
            std::string::npos)
      << argv;
  EXPECT_FALSE(bin.ran("xdg-open"));

  // No file manager answers: the folder opens instead.
  bin.add_recorder("gdbus", "exit 1\n");
  EXPECT_EQ(host::reveal_in_file_manager(file.string()), "opened " + file.parent_path().string());
  EXPECT_EQ(bin.argv_of("xdg-open"), file.parent_path().string() + "\n");
}

// The opener's own failure (no file manager for folders) is told, not
// reported as opened; one that keeps running counts as opened.
TEST(Reveal, AnOpenerThatFailsIsAnError) {
  FakeBin bin;
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  const auto folder = bin.dir() / "bin";
  bin.add_recorder("xdg-open", "echo 'no method available' >&2\nexit 3\n");
  EXPECT_EQ(host::reveal_in_file_manager(folder.string()),
            "error: the file manager could not be opened for " + folder.string() + " (exit code 3)");
  bin.add_recorder("xdg-open", "exec /bin/sleep 7\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host::reveal_in_file_manager(folder.string()), "opened " + folder.string());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(OpenFile, MissingOpenerIsAnError) {
  FakeBin bin;  // nothing on PATH
  EXPECT_TRUE(host::open_with_default_app("/tmp").starts_with("error: ")) << host::open_with_default_app("/tmp");
  EXPECT_TRUE(host::open_url_in_browser("https://x.invalid").starts_with("error: could not open browser: "));
}

TEST(Screenshot, CapturesWithImportOrFfmpegIntoStateFolder) {
  TempDir project;
  FakeBin bin;
  ScopedEnv display("DISPLAY", ":7");
  EXPECT_EQ(host::take_screenshot(project.path()),
            "error: no screen capture program found (install ImageMagick or ffmpeg)");

  // ffmpeg writes its last argument.
  bin.add_recorder("ffmpeg", "for last; do :; done; printf png > \"$last\"\n");
  std::string answer = host::take_screenshot(project.path());
  ASSERT_TRUE(answer.starts_with("saved screenshot to ")) << answer;
  const std::string file = answer.substr(20);
  EXPECT_EQ(stdfs::path(file).parent_path(), project / ".orvek-ziru/screenshots");
  EXPECT_TRUE(stdfs::path(file).filename().string().starts_with("shot-"));
  EXPECT_EQ(project.read(".orvek-ziru/screenshots/" + stdfs::path(file).filename().string()), "png");
  // The program writes into a private folder of its own, cleared afterwards.
  const std::string argv = bin.argv_of("ffmpeg");
  const std::string prefix = "-loglevel\nerror\n-y\n-f\nx11grab\n-i\n:7\n-frames:v\n1\n";
  ASSERT_TRUE(argv.starts_with(prefix)) << argv;
  const stdfs::path captured = argv.substr(prefix.size(), argv.size() - prefix.size() - 1);
  EXPECT_FALSE(captured.string().starts_with(project.path().string())) << captured;
  EXPECT_FALSE(stdfs::exists(captured.parent_path())) << captured;

  // ImageMagick's import is preferred when present; its error text is shown.
  bin.add_recorder("import", "echo '  import: unable to open X server  ' >&2\nexit 1\n");
  EXPECT_EQ(host::take_screenshot(project.path()), "error: import: unable to open X server");
  const std::string import_argv = bin.argv_of("import");
  EXPECT_TRUE(import_argv.starts_with("-window\nroot\n/")) << import_argv;
  EXPECT_EQ(import_argv.find(project.path().string()), std::string::npos) << import_argv;

  ScopedEnv no_display("DISPLAY", nullptr);
  EXPECT_EQ(host::take_screenshot(project.path()), "error: no display to capture (DISPLAY is not set)");
}

// Links planted under the names the coming captures will take, pointing
// at a file outside the project and at one inside it: the capture program
// never gets such a name, and the picture takes a name nobody holds.
TEST(Screenshot, NeverWritesThroughAPlantedName) {
  TempDir project, outside;
  FakeBin bin;
  ScopedEnv display("DISPLAY", ":7");
  bin.add_recorder("ffmpeg", "for last; do :; done; printf png > \"$last\"\n");
  outside.write("victim.txt", "outside bytes");
  project.write("src/main.c", "int main(void) { return 0; }\n");
  project.write(".orvek-ziru/screenshots/.keep", "");
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  const auto shots = project / ".orvek-ziru/screenshots";
  for (long long t = now - 1; t < now + 120; ++t) {
    const std::string stem = "shot-" + std::to_string(t);
    stdfs::create_symlink(outside / "victim.txt", shots / (stem + ".png"));
    stdfs::create_symlink(project / "src/main.c", shots / (stem + "-2.png"));
  }
  const std::string answer = host::take_screenshot(project.path());
  ASSERT_TRUE(answer.starts_with("saved screenshot to ")) << answer;
  const stdfs::path file = answer.substr(20);
  EXPECT_EQ(file.parent_path(), shots);
  EXPECT_TRUE(file.filename().string().ends_with("-3.png")) << file;
  EXPECT_FALSE(stdfs::is_symlink(stdfs::symlink_status(file)));
  EXPECT_EQ(project.read(".orvek-ziru/screenshots/" + file.filename().string()), "png");
  EXPECT_EQ(outside.read("victim.txt"), "outside bytes");
  EXPECT_EQ(project.read("src/main.c"), "int main(void) { return 0; }\n");
}

// The screenshots folder swapped for a link to a folder outside: nothing
// there is offered as the project's capture.
TEST(Screenshot, AScreenshotsFolderThatLeadsOutIsNotListed) {
  TempDir project, outside;
  outside.write("shot-1700000000.png", "png");
  stdfs::create_directories(project / ".orvek-ziru");
  stdfs::create_directory_symlink(outside.path(), project / ".orvek-ziru/screenshots");
  EXPECT_EQ(host::list_screenshots(project.path()), std::vector<stdfs::path>{});
}

TEST(Screenshot, ListsPngCapturesNewestFirst) {
  TempDir project;
  EXPECT_TRUE(host::list_screenshots(project.path()).empty());
  for (auto name : {"shot-1700000001.png", "shot-1700000000.png", "notes.txt", "SHOT.PNG", ".png", "a.b.png"}) {
    project.write(std::string(".orvek-ziru/screenshots/") + name, "");
  }
  const auto dir = project / ".orvek-ziru/screenshots";
  EXPECT_EQ(host::list_screenshots(project.path()),
            (std::vector<stdfs::path>{dir / "shot-1700000001.png", dir / "shot-1700000000.png", dir / "a.b.png"}));
}

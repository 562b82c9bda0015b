#include "host/page_camera.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "base/fs.hpp"
#include "host/browser.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "support/python.hpp"
#include "support/stand_in_browser.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;

namespace {

stdfs::path script(const test::TempDir& dir, const char* name, const std::string& body) {
  const auto path = dir.write(name, "#!/bin/sh\necho $$ > \"$0.pid\"\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string file_address(const stdfs::path& p) { return "file://" + p.string(); }

// The colour of one pixel of a PNG, through ffmpeg.
std::string pixel(const std::string& png) {
  platform::SpawnOptions spawn;
  spawn.program = "ffmpeg";
  spawn.args = {"-v", "error", "-f", "png_pipe", "-i", "pipe:0", "-vf", "crop=1:1:5:5", "-f", "rawvideo",
                "-pix_fmt", "rgb24", "-"};
  platform::RunOptions run;
  run.stdin_data = png;
  run.timeout = std::chrono::seconds(30);
  auto out = platform::run(spawn, run);
  return out.ok() ? out->out : std::string();
}

bool has_profile(const stdfs::path& folder) {
  for (const auto& e : stdfs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".profile-")) return true;
  }
  return false;
}

}  // namespace

TEST(PageCamera, OneBrowserPhotographsPageAfterPageAtTheSetSize) {
  const auto real = host::find_browser();
  if (!real) GTEST_SKIP() << "no browser installed (scripts/setup installs chromium)";
  test::TempDir dir;
  const auto red = dir.write("red.html", "<body style='margin:0;background:#ff0000'></body>");
  const auto blue = dir.write("blue.html", "<body style='margin:0;background:#0000ff'></body>");
  const auto browser = script(dir, "browser", "echo started >> \"$0.starts\"\nexec '" + real->string() + "' \"$@\"");
  {
    host::CameraSetup setup{64, 48, dir.path(), false};
    host::PageCamera camera(browser, setup);
    const bool decode = platform::program_exists("ffmpeg");
    for (const auto& [page, colour] : {std::pair{red, std::string("\xff\x00\x00", 3)},
                                       std::pair{blue, std::string("\x00\x00\xff", 3)},
                                       std::pair{red, std::string("\xff\x00\x00", 3)}}) {
      const auto shot = camera.photograph(file_address(page), std::chrono::seconds(60), {});
      ASSERT_EQ(shot.end, host::Shot::End::Taken) << shot.message;
      EXPECT_EQ(host::png_size(shot.png), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
      if (decode) {
        EXPECT_EQ(pixel(shot.png), colour) << page;
      }
    }
    EXPECT_EQ(dir.read("browser.starts"), "started\n");

    // A page that cannot be opened ends the camera: the browser and its
    // profile are gone, and it answers every later call the same way.
    const auto missing = camera.photograph(file_address(dir / "missing.html"), std::chrono::seconds(60), {});
    EXPECT_EQ(missing.end, host::Shot::End::Failed);
    EXPECT_EQ(missing.message, "the page could not be opened: net::ERR_FILE_NOT_FOUND");
    EXPECT_FALSE(has_profile(dir.path()));
    EXPECT_FALSE(platform::is_process_alive(std::stoi(dir.read("browser.pid"))));
    EXPECT_EQ(camera.photograph(file_address(red), std::chrono::seconds(60), {}).message, missing.message);
  }
  EXPECT_EQ(dir.read("browser.starts"), "started\n");
}

// A busy browser sometimes keeps a picture request waiting until the next
// one arrives. The stand-in does it every time and marks each picture with
// the page it shows, so a picture of an earlier page cannot pass unnoticed.
TEST(PageCamera, AsksAgainForAPictureTheBrowserHoldsBack) {
  if (!platform::program_exists(test::python3())) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  host::PageCamera camera(test::write_stand_in_browser(dir), host::CameraSetup{64, 48, dir.path(), false});
  for (const char* page : {"red.html", "blue.html", "red.html"}) {
    const auto shot = camera.photograph(file_address(dir / page), std::chrono::seconds(30), {});
    ASSERT_EQ(shot.end, host::Shot::End::Taken) << page << ": " << shot.message;
    EXPECT_NE(shot.png.find(std::string("page") + '\0' + page), std::string::npos) << page;
  }
}

// Several pages of one browser at work at once: each picture shows its own
// page, though they finish out of order (held-back pictures come a second
// late, "quick" ones at once), and no page is opened before the gate lets it.
TEST(PageCamera, SeveralPagesPhotographDifferentPicturesAtOnce) {
  if (!platform::program_exists(test::python3())) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const auto browser = test::write_stand_in_browser(dir);
  const std::vector<std::string> names = {"0.html", "1-quick.html", "2-quick.html", "3.html",
                                          "4-quick.html", "5.html", "6-quick.html"};
  std::vector<std::string> urls;
  for (const auto& name : names) urls.push_back(file_address(dir / name));
  std::vector<std::size_t> finished;
  std::vector<std::string> pictures(names.size());
  // The gate lets pictures below `allowed` begin: one more each time the
  // camera waits, and three beyond those finished.
  std::size_t allowed = 0, waits = 0;
  host::PageCamera camera(browser, host::CameraSetup{64, 48, dir.path(), false});
  const auto end = camera.photograph_all(
      urls, 3, std::chrono::seconds(30), {},
      [&](std::size_t n, bool wait) {
        if (wait) {
          ++waits;
          allowed = std::max(allowed, n + 1);
        }
        return n < allowed;
      },
      [&](std::size_t n, std::string png) {
        const std::string log = dir.read("browser.log");
        EXPECT_LE(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), allowed);
        finished.push_back(n);
        pictures.at(n) = std::move(png);
        allowed = std::max(allowed, finished.size() + 3);
      });
  ASSERT_EQ(end.end, host::Shot::End::Taken) << end.message;
  ASSERT_EQ(finished.size(), names.size());
  EXPECT_FALSE(std::is_sorted(finished.begin(), finished.end()));
  for (std::size_t n = 0; n < names.size(); ++n) {
    EXPECT_NE(pictures[n].find("page" + std::string(1, '\0') + names[n]), std::string::npos) << names[n];
    EXPECT_EQ(host::png_size(pictures[n]), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
  }
  EXPECT_GE(waits, 1u);
  // Opened in order, spread over three pages, each when the gate allowed it.
  std::istringstream log(dir.read("browser.log"));
  std::set<std::string> sessions;
  std::vector<std::string> opened;
  for (std::string session, page; log >> session >> page;) {
    sessions.insert(session);
    opened.push_back(page);
  }
  EXPECT_EQ(opened, names);
  EXPECT_EQ(sessions.size(), 3u);
}

// A picture the browser is slow to give is asked for again while another page
// goes on: the other page's answers, numbered between the two requests, are
// its own and never taken for the slow page's picture.
TEST(PageCamera, AnswersBetweenRepeatedPictureRequestsStayWithTheirPage) {
  if (!platform::program_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const std::vector<std::string> names = {"0-slow.html", "1-quick.html", "2-latefonts-quick.html"};
  std::vector<std::string> urls;
  for (const auto& name : names) urls.push_back(file_address(dir / name));
  std::vector<std::string> pictures(names.size());
  host::PageCamera camera(test::write_stand_in_browser(dir), host::CameraSetup{64, 48, dir.path(), false});
  const auto end = camera.photograph_all(
      urls, 2, std::chrono::seconds(30), {}, [](std::size_t, bool) { return true; },
      [&](std::size_t n, std::string png) { pictures.at(n) = std::move(png); });
  ASSERT_EQ(end.end, host::Shot::End::Taken) << end.message;
  for (std::size_t n = 0; n < names.size(); ++n) {
    EXPECT_NE(pictures[n].find("page" + std::string(1, '\0') + names[n]), std::string::npos) << names[n];
  }
}

// A page's first picture is begun before the commands that set the page up
// are answered; a refusal of any of them still fails the picture.
TEST(PageCamera, ARefusedSettingUpStepFailsThePicture) {
  if (!platform::program_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const auto browser = test::write_stand_in_browser(dir);
  for (const std::string method : {"Emulation.setDeviceMetricsOverride", "Page.setLifecycleEventsEnabled"}) {
    dir.write("browser.refuse", method);
    host::PageCamera camera(browser, host::CameraSetup{64, 48, dir.path(), false});
    const auto shot = camera.photograph(file_address(dir / "quick.html"), std::chrono::seconds(30), {});
    EXPECT_EQ(shot.end, host::Shot::End::Failed) << method;
    EXPECT_EQ(shot.message, "the browser refused a step: refused " + method);
    EXPECT_TRUE(shot.png.empty()) << method;
  }
}

// Browsers that cannot be driven this way: told apart from one that hangs,
// and never left running.
TEST(PageCamera, ABrowserThatEndsHangsOrIsCancelledIsStopped) {
  test::TempDir dir;
  std::atomic<bool> raised{true};
  struct Case {
    const char* name;
    std::string body;
    bool cancel;
    host::Shot::End end;
    std::chrono::seconds limit{30};  // long enough for a busy machine, unless the case is the limit
  };
  const Case cases[] = {
      {"ends", "echo 'no display' >&2; exit 0", false, host::Shot::End::Unanswered},
      {"hangs", "sleep 600", false, host::Shot::End::TimedOut, std::chrono::seconds(2)},
      {"cancelled", "sleep 600", true, host::Shot::End::Stopped},
      {"mumbles", "printf 'not json\\000' >&4; exit 0", false, host::Shot::End::Failed},
  };
  for (const Case& c : cases) {
    const auto browser = script(dir, c.name, c.body);
    host::PageCamera camera(browser, host::CameraSetup{64, 48, dir.path(), false});
    const auto begin = std::chrono::steady_clock::now();
    const auto shot = camera.photograph(file_address(dir / "page.html"), c.limit,
                                        platform::StopFlags{c.cancel ? &raised : nullptr, nullptr});
    EXPECT_EQ(shot.end, c.end) << c.name << ": " << shot.message;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(40)) << c.name;
    const auto pid = fs::read_file(dir / (std::string(c.name) + ".pid"));
    if (pid.ok()) {
      EXPECT_FALSE(platform::is_process_alive(std::stoi(pid.value()))) << c.name;
    }
    EXPECT_FALSE(has_profile(dir.path())) << c.name;
  }
}

TEST(PageCamera, ReadsThePictureSizeFromAPngHeader) {
  const std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38", 24);
  EXPECT_EQ(host::png_size(header), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  EXPECT_FALSE(host::png_size(header.substr(0, 23)));
  EXPECT_FALSE(host::png_size("GIF89a" + header.substr(6)));
}

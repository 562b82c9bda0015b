#include "host/page_camera.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "host/browser.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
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
      if (decode) EXPECT_EQ(pixel(shot.png), colour) << page;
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
// one arrives. This stand-in does it every time and marks each picture with
// the page it shows, so a picture of an earlier page cannot pass unnoticed.
TEST(PageCamera, AsksAgainForAPictureTheBrowserHoldsBack) {
  if (!platform::program_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const auto browser = dir.write("browser", R"py(#!/usr/bin/env python3
import base64, json, os, struct, sys, zlib
size = next(a for a in sys.argv if a.startswith("--window-size="))
width, height = (int(v) for v in size.split("=")[1].split(","))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def picture(page):
    rows = b"".join(b"\0" + b"\x80" * 3 * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"tEXt", b"page\0" + page.encode()) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
def say(message):
    os.write(4, json.dumps(message).encode() + b"\0")
pending, held, page, loads = b"", None, "", 0
while True:
    data = os.read(3, 65536)
    if not data:
        break
    pending += data
    while b"\0" in pending:
        text, pending = pending.split(b"\0", 1)
        ask = json.loads(text)
        answer = {"id": ask["id"], "result": {}, "sessionId": ask.get("sessionId")}
        method = ask["method"]
        if method == "Target.getTargets":
            answer["result"] = {"targetInfos": [{"targetId": "T", "type": "page"}]}
        elif method == "Target.attachToTarget":
            answer["result"] = {"sessionId": "S"}
        elif method == "Runtime.evaluate":
            answer["result"] = {"result": {"type": "boolean", "value": True}}
        elif method == "Page.navigate":
            loads += 1
            page = os.path.basename(ask["params"]["url"])
            answer["result"] = {"frameId": "T", "loaderId": "L%d" % loads}
            say(answer)
            answer = {"method": "Page.lifecycleEvent", "sessionId": "S",
                      "params": {"frameId": "T", "loaderId": "L%d" % loads, "name": "load"}}
        elif method == "Page.captureScreenshot":
            answer["result"] = {"data": base64.b64encode(picture(page)).decode()}
            held, answer = answer, held
        if answer:
            say(answer)
)py");
  ::chmod(browser.c_str(), 0755);
  host::PageCamera camera(browser, host::CameraSetup{64, 48, dir.path(), false});
  for (const char* page : {"red.html", "blue.html", "red.html"}) {
    const auto shot = camera.photograph(file_address(dir / page), std::chrono::seconds(30), {});
    ASSERT_EQ(shot.end, host::Shot::End::Taken) << page << ": " << shot.message;
    EXPECT_NE(shot.png.find(std::string("page") + '\0' + page), std::string::npos) << page;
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
    if (pid.ok()) EXPECT_FALSE(platform::is_process_alive(std::stoi(pid.value()))) << c.name;
    EXPECT_FALSE(has_profile(dir.path())) << c.name;
  }
}

TEST(PageCamera, ReadsThePictureSizeFromAPngHeader) {
  const std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38", 24);
  EXPECT_EQ(host::png_size(header), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  EXPECT_FALSE(host::png_size(header.substr(0, 23)));
  EXPECT_FALSE(host::png_size("GIF89a" + header.substr(6)));
}

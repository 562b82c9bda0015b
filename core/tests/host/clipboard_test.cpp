// Copying to the clipboard through whichever tool is on PATH.
#include "host/clipboard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::host {
namespace {

void script(const std::filesystem::path& path, const std::string& body) {
  ASSERT_TRUE(fs::write_file_atomic(path, "#!/bin/sh\n" + body).ok());
  ::chmod(path.c_str(), 0755);
}

TEST(Clipboard, FirstWorkingToolTakesTheText) {
  test::TempDir dir;
  script(dir.path() / "xclip", "exit 1\n");  // present but failing: on to the next
  script(dir.path() / "xsel", "cat > \"$(dirname \"$0\")/copied\"\n");
  test::ScopedEnv path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ASSERT_TRUE(copy_to_clipboard("héllo\nworld").ok());
  EXPECT_EQ(fs::read_file(dir.path() / "copied").value(), "héllo\nworld");
}

// A tool that is there but fails (xclip without a display) says so and why,
// which is another problem than having no tool at all.
TEST(Clipboard, AToolThatFailsIsNamedWithItsReason) {
  test::TempDir dir;
  script(dir.path() / "xclip", "echo \"Error: Can't open display: (null)\" >&2\necho second line >&2\nexit 1\n");
  script(dir.path() / "xsel", "exit 3\n");
  test::ScopedEnv path("PATH", dir.path().c_str());
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const Status copied = copy_to_clipboard("x");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "xclip failed: Error: Can't open display: (null); xsel failed: exit code 3");
}

TEST(Clipboard, NoToolNamesWhatWasTriedAndAHint) {
  test::TempDir dir;
  {
    // Nothing at all on PATH, not even a package manager: no hint.
    test::ScopedEnv path("PATH", dir.path().c_str());
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    const Status copied = copy_to_clipboard("x");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), "no clipboard tool found (tried wl-copy, xclip, xsel)");
  }
  {
    script(dir.path() / "apt-get", "exit 0\n");
    script(dir.path() / "dnf", "exit 0\n");
    test::ScopedEnv path("PATH", dir.path().c_str());
    test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const Status copied = copy_to_clipboard("x");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(),
              "no clipboard tool found (tried xclip, xsel) — install one with: sudo apt-get install -y xclip");
  }
}

}  // namespace
}  // namespace orvek::host

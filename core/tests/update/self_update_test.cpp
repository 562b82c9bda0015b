/*
 * Checks the separate steps of the self-updater on small inputs: picking a digest out of a
 * checksum list, handling the files around an install, and judging a download address. The
 * functions are called one by one, not chained into an update, and no case opens a connection.
 * Cases that need files make their own temporary folder, so the tests can run in any order.
 */
#include "update/self_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace orvek::update {
namespace {

const std::string kDigest = "3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7";

TEST(ChecksumForFile, FindsTheListedDigest) {
  struct Case {
    const char* name;
    std::string sums;
    std::string wanted;
    std::optional<std::string> expected;
  };
  // A line splits at its first white space, and the rest, without leading blanks, must equal the
  // wanted name exactly. For `  444  app.tar.gz` the split comes at position 0, which leaves `444
  // app.tar.gz` as the name, so nothing matches.
  const Case cases[] = {
      {"two blanks", kDigest + "  app.tar.gz\n", "app.tar.gz", kDigest},
      {"binary-mode asterisk does not match", kDigest + " *app.tar.gz\n", "app.tar.gz", std::nullopt},
      {"upper case kept", "ABCDEF  app.tar.gz\n", "app.tar.gz", "ABCDEF"},
      {"windows line ends", "111  other.tar.gz\r\n222  app.tar.gz\r\n", "app.tar.gz", "222"},
      {"tab separated", "333\tapp.tar.gz", "app.tar.gz", "333"},
      {"indented digest splits at its first character", "  444  app.tar.gz\n", "app.tar.gz", std::nullopt},
      {"first match wins", "555  app.tar.gz\n666  app.tar.gz\n", "app.tar.gz", "555"},
      {"name must be exact", "777  app.tar.gz.sig\n888  App.tar.gz\n", "app.tar.gz", std::nullopt},
      {"line without white space ignored", "app.tar.gz\n999 app.tar.gz", "app.tar.gz", "999"},
      {"empty list", "", "app.tar.gz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checksum_for_file(c.sums, c.wanted), c.expected) << c.name;
}

TEST(FindFileRecursive, SearchesNestedFoldersForFilesOnly) {
  test::TempDir dir;
  dir.write("readme.txt", "x");
  std::filesystem::create_directories(dir / "orvek-ziru" / "inner");  // a folder with the wanted name
  dir.write("release-9.9.9/bin/orvek-ziru", "program");
  const auto found = find_file_recursive(dir.path(), "orvek-ziru");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir / "release-9.9.9/bin/orvek-ziru");
  EXPECT_FALSE(find_file_recursive(dir.path(), "ORVEK-ZIRU").has_value());
  // A starting folder that does not exist gives no result rather than an exception.
  EXPECT_FALSE(find_file_recursive(dir / "missing", "orvek-ziru").has_value());
}

TEST(Sha256ForUpdate, DigestsAFile) {
  test::TempDir dir;
  const auto file = dir.write("a.bin", "abc");
  const auto digest = sha256_for_update(file);
  ASSERT_TRUE(digest.ok()) << digest.error();
  // The well-known SHA-256 test value for the three bytes `abc`, in lower-case hex.
  EXPECT_EQ(digest.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha256_for_update(dir / "missing.bin").ok());
}

TEST(RecordInstalledVersion, OverwritesOnlyAnExistingRecord) {
  test::TempDir dir;
  record_installed_version("9.9.9", dir / "installed-version");
  EXPECT_FALSE(std::filesystem::exists(dir / "installed-version"));
  dir.write("installed-version", "0.1.23\n");
  // The text is replaced whole, and the function adds the line end itself.
  record_installed_version("9.9.9", dir / "installed-version");
  EXPECT_EQ(dir.read("installed-version"), "9.9.9\n");
}

TEST(RemoveUpdateLeftovers, DeletesOnlyTheOldCopies) {
  test::TempDir dir;
  remove_update_leftovers(dir.path());  // nothing there: no complaint
  dir.write("orvek-ziru.old", "old");
  dir.write("orvek-code-ui.old", "old");
  dir.write("orvek-ziru", "current");
  dir.write("notes.old", "keep");
  // `notes.old` must survive: removal goes by fixed names, not by the `.old` ending.
  remove_update_leftovers(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "orvek-ziru.old"));
  EXPECT_FALSE(std::filesystem::exists(dir / "orvek-code-ui.old"));
  EXPECT_TRUE(std::filesystem::exists(dir / "orvek-ziru"));
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.old"));
}

TEST(DownloadBaseAllowed, HttpsOrLoopbackOnly) {
  struct Case {
    const char* base;
    bool allowed;
  };
  const Case cases[] = {
      {"https://orvekziru.com/download", true},
      {"HTTPS://example.com", true},
      {"http://127.0.0.1:8000", true},
      {"http://localhost:9000/site", true},
      {"http://[::1]:8000", true},
      {"http://example.com/download", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.0.0.1@example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///tmp/site", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_base_allowed(c.base), c.allowed) << c.base;
}

TEST(CurrentExeDir, IsTheTestProgramsFolder) {
  const auto dir = current_exe_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.value()));
  // `/proc/self/exe` is the Linux link to the running program, so this check needs Linux.
  EXPECT_TRUE(std::filesystem::exists(dir.value() / std::filesystem::read_symlink("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace orvek::update

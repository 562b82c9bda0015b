/*
 * Runs the update command against a release site on loopback and a temporary install folder.
 * `publish` lays out the site as plain files: the latest version, the list of archives, the
 * archive itself and its checksums. `run` then serves that folder, points ORVEK_DOWNLOAD_URL at it
 * and calls `update_command`. A test therefore publishes first, puts the old programs into `bin`,
 * runs, and finally looks at the messages and at what lies in `bin`. The last two tests go without
 * the fixture because they need an address that is refused or does not answer.
 */
#include "update_cmd.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/update_check.hpp"
#include "platform/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"
#include "update/self_update.hpp"

namespace orvek::console {
namespace {

namespace fsys = std::filesystem;

using orvek::test::ScopedEnv;

// `ok` is what the command returned and does not mean that something was installed: it is also
// true when the version is current, not yet published or just checked.
struct Outcome {
  bool ok;
  std::string out;
  std::string err;
};

// Gives an empty string when the digest cannot be had, rather than ending the test.
std::string sha256_of(const fsys::path& file) {
  auto digest = update::sha256_for_update(file);
  return digest.ok() ? digest.value() : std::string();
}

// A release site on loopback with one release, and an install folder.
class UpdateCommand : public ::testing::Test {
 protected:
  // `files` pairs a path inside the archive with its content. With `listed` false the archive is
  // still built but left out of files.json, and `listed_hash` takes the place of the true digest
  // in SHA256SUMS. Publishing the same version again replaces what was there.
  void publish(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files,
               bool listed = true, std::optional<std::string> listed_hash = std::nullopt) {
    site.write("latest.json", "{\"version\": \"" + version + "\", \"notes\": \"x\"}");
    const std::string archive = host::archive_name(version);
    // This write also creates the folder of the version, so it has to come before tar, which does
    // not create the folder its archive goes into.
    site.write(version + "/files.json", listed ? "[\"" + archive + "\"]" : "[]");
    test::TempDir content;
    std::vector<std::string> args = {"-czf", (site / (version + "/" + archive)).string(), "-C",
                                     content.path().string()};
    // The archive holds a file that is no program in every case, so the installer has to pick out
    // the ones it knows.
    content.write("README", "release");
    args.push_back("README");
    for (const auto& [rel, body] : files) {
      content.write(rel, body);
      args.push_back(rel);
    }
    platform::SpawnOptions tar;
    tar.program = "tar";
    tar.args = args;
    auto r = platform::run(tar);
    // ASSERT_TRUE leaves just this function, before the checksums are written; the calling test
    // goes on. It also requires that the function return void.
    ASSERT_TRUE(r.ok() && r->exit_code == 0);
    const std::string hash = listed_hash ? *listed_hash : sha256_of(site / (version + "/" + archive));
    // The first line belongs to another archive, so the hash has to be looked up by file name and
    // not taken from the top.
    site.write(version + "/SHA256SUMS", "0000  other.tar.gz\n" + hash + "  " + archive + "\n");
  }

  // Server and environment variable last for this one call, so a test may run the command several
  // times. The targets keep both the programs and the version record inside `bin`.
  Outcome run(bool check_only) {
    test::WebServer server(site.path());
    EXPECT_TRUE(server.ok());
    ScopedEnv base("ORVEK_DOWNLOAD_URL", server.url(""));
    std::ostringstream out, err;
    const bool ok = update_command(check_only, out, err, UpdateTargets{bin.path(), bin / "installed-version"});
    return {ok, out.str(), err.str()};
  }

  test::TempDir site;
  test::TempDir bin;
};

TEST_F(UpdateCommand, CurrentVersionNeedsNothing) {
  // An archive for this version is on offer, so it is the equal version that stops the update and
  // not a lack of files.
  publish(host::kCurrentVersion, {{"orvek-ziru", "new"}});
  const auto r = run(false);
  EXPECT_TRUE(r.ok);
  // The installed version is spelled out in the expected texts, so a change of
  // `host::kCurrentVersion` has to be followed here and in the tests below.
  EXPECT_EQ(r.out, "Installed: 0.1.23\nAvailable: 0.1.23\n\nYou are on the current version.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(UpdateCommand, UnpublishedReleaseIsReportedWithOrWithoutCheck) {
  // Archive and checksum are on the site, yet the empty list in files.json is what decides.
  publish("9.9.9", {{"orvek-ziru", "new"}}, /*listed=*/false);
  for (bool check : {true, false}) {
    bin.write("orvek-ziru", "old");
    const auto r = run(check);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out,
              "Installed: 0.1.23\nAvailable: 9.9.9\n\nVersion 9.9.9 has not been published for "
              "x86_64-unknown-linux-gnu yet.\n");
    EXPECT_EQ(bin.read("orvek-ziru"), "old");
  }
}

TEST_F(UpdateCommand, CheckOnlyInstallsNothing) {
  publish("9.9.9", {{"orvek-ziru", "new"}});
  bin.write("orvek-ziru", "old");
  const auto r = run(true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "Installed: 0.1.23\nAvailable: 9.9.9\n\nRun `orvek-ziru update` to install it.\n");
  EXPECT_EQ(bin.read("orvek-ziru"), "old");
  // The flag counts at any position but only as the exact word: neither "--checks" nor "check"
  // will do.
  EXPECT_TRUE(parse_update_check_only({"--verbose", "--check"}));
  EXPECT_FALSE(parse_update_check_only({"--checks", "check"}));
}

TEST_F(UpdateCommand, InstallsBothProgramsAndKeepsTheOldAside) {
  // An upper-case listed hash still matches; the programs lie in a versioned sub-folder.
  test::TempDir probe;
  publish("9.9.9", {{"orvek-code-9.9.9/orvek-ziru", "new ziru"}, {"orvek-code-9.9.9/orvek-code-ui", "new ui"}});
  const std::string archive = host::archive_name("9.9.9");
  std::string upper = sha256_of(site / ("9.9.9/" + archive));
  // The cast to unsigned char is needed because `toupper` is undefined for negative values, which
  // a plain char can have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Replaces the list that `publish` wrote, so this call has to come after it.
  site.write("9.9.9/SHA256SUMS", upper + "  " + archive + "\n");

  bin.write("orvek-ziru", "old ziru");
  // A leftover from an earlier update must not block this one: it is overwritten by the program
  // now being replaced.
  bin.write("orvek-ziru.old", "from an earlier update");
  bin.write("installed-version", "0.1.23\n");
  const auto r = run(false);
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out, "Installed: 0.1.23\nAvailable: 9.9.9\n\n  Downloading " + archive +
                       "…\n  Verifying the download…\n  Unpacking…\n  Installed orvek-ziru\n  Installed "
                       "orvek-code-ui\n\nUpdated to 9.9.9 in " +
                       bin.path().string() + ".\nRestart any running Orvek Ziru windows to pick it up.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bin.read("orvek-ziru"), "new ziru");
  EXPECT_EQ(bin.read("orvek-code-ui"), "new ui");
  EXPECT_EQ(bin.read("orvek-ziru.old"), "old ziru");
  EXPECT_FALSE(fsys::exists(bin / "orvek-code-ui.old"));  // first install: nothing to move aside
  EXPECT_FALSE(fsys::exists(bin / "orvek-ziru.new"));
  EXPECT_EQ(bin.read("installed-version"), "9.9.9\n");
  const auto perms = fsys::status(bin / "orvek-ziru").permissions();
  EXPECT_NE(perms & fsys::perms::owner_exec, fsys::perms::none);
}

// One way for an install to fail. `message` is just the start of the expected text, since what
// follows, such as the actual digest or the system's reason, varies.
struct FailureCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::optional<std::string> listed_hash;
  bool block_ui_move;  // a folder in the way of "orvek-code-ui.old"
  std::string message;
};

TEST_F(UpdateCommand, FailedInstallsKeepTheOldPrograms) {
  // 64 characters are the length of a SHA-256 digest in hex, so it is the value that fails and not
  // the form.
  const std::string bad_hash(64, 'a');
  const FailureCase cases[] = {
      {"checksum mismatch", {{"orvek-ziru", "new"}}, bad_hash, false,
       "checksum mismatch — refusing to install\n  expected " + bad_hash + "\n  got      "},
      {"no programs in the archive", {{"other/tool", "x"}}, std::nullopt, false,
       "the archive contained no Orvek Ziru binaries"},
      {"second program cannot be moved aside", {{"orvek-ziru", "new"}, {"orvek-code-ui", "new ui"}}, std::nullopt,
       true, "could not move the old orvek-code-ui aside: "},
  };
  for (const auto& c : cases) {
    publish("9.9.9", c.files, true, c.listed_hash);
    bin.write("orvek-ziru", "old ziru");
    bin.write("orvek-code-ui", "old ui");
    // A folder with something in it cannot be replaced by renaming a file onto it, so the old
    // orvek-code-ui cannot be moved aside. As orvek-ziru comes first in the install order, the
    // checks below also require that its old content be back.
    if (c.block_ui_move) bin.write("orvek-code-ui.old/keep", "x");
    bin.write("installed-version", "0.1.23\n");
    const auto r = run(false);
    EXPECT_FALSE(r.ok) << c.name;
    // `rfind` with position 0 looks at the very start and nowhere else, so this tests for a prefix
    // without searching the rest.
    EXPECT_EQ(r.err.rfind("\nUpdate failed: " + c.message, 0), 0u) << c.name << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("\nYour existing installation has not been changed.\n")) << c.name << ": " << r.err;
    EXPECT_EQ(bin.read("orvek-ziru"), "old ziru") << c.name;
    EXPECT_EQ(bin.read("orvek-code-ui"), "old ui") << c.name;
    EXPECT_FALSE(fsys::exists(bin / "orvek-ziru.new")) << c.name;
    EXPECT_FALSE(fsys::exists(bin / "orvek-code-ui.new")) << c.name;
    EXPECT_EQ(bin.read("installed-version"), "0.1.23\n") << c.name;
    fsys::remove_all(bin / "orvek-code-ui.old");
  }
}

TEST(UpdateCommandSite, PlainHttpSiteIsRefused) {
  test::TempDir bin;
  ScopedEnv base("ORVEK_DOWNLOAD_URL", "http://downloads.example.com");
  std::ostringstream out, err;
  EXPECT_FALSE(update_command(false, out, err, UpdateTargets{bin.path(), bin / "v"}));
  // There is no "Available" line because the command stops before it has learned of a version.
  EXPECT_EQ(out.str(), "Installed: 0.1.23\n");
  EXPECT_EQ(err.str(), "Could not check for updates: the download site must use https: http://downloads.example.com\n");
}

TEST(UpdateCommandSite, UnreachableSiteFailsTheCheck) {
  test::TempDir bin;
  // The test counts on nothing listening on this port, so that the connection fails without a
  // network. The system's reason may differ, hence the check of the beginning alone.
  ScopedEnv base("ORVEK_DOWNLOAD_URL", "http://127.0.0.1:9");
  std::ostringstream out, err;
  EXPECT_FALSE(update_command(true, out, err, UpdateTargets{bin.path(), bin / "v"}));
  EXPECT_EQ(err.str().rfind("Could not check for updates: ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace orvek::console

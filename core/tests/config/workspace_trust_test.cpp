/*
 * Checks which linked folders a project may use: some are refused outright, and the rest count
 * only once the user has confirmed them. Two records work together here, the project's own
 * workspace.json, which a repository can carry, and linked-repos.json in the user's configuration
 * folder, which holds the confirmations per project. The fixture places both under temporary
 * folders by way of APPDATA and HOME. Tests add links through the normal call, or plant them
 * straight into the project's file, and then compare what is listed with what is trusted.
 */
#include "config/workspace_trust.hpp"

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "config/workspace.hpp"
#include "env_guard.hpp"
#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// A private configuration folder and home folder for each test.
class LinkTrustTest : public ::testing::Test {
 protected:
  // The variables must point at the temporary folders before a test calls the code, since the
  // refusals and the record's path depend on them. The settings folder itself is not created here,
  // only the home and project folders.
  void SetUp() override {
    env_.set("APPDATA", (config_ / "cfg").string());
    env_.set("HOME", (home_ / "me").string());
    env_.unset("USERPROFILE");
    stdfs::create_directories(home_ / "me");
    stdfs::create_directories(project());
  }
  stdfs::path project() const { return home_ / "me/proj"; }
  // Writes the project's list without going through add_linked_repo, so no confirmation is
  // recorded, as when the file arrives with a repository.
  void plant(const std::string& json) const { home_.write("me/proj/.orvek-ziru/workspace.json", json); }
  static std::string repos_json(const std::vector<Repo>& repos) { return render_workspace(Workspace{repos}); }

  test::EnvGuard env_;
  TempDir config_;
  TempDir home_;
};

TEST_F(LinkTrustTest, FoldersThatMayNeverBeLinked) {
  stdfs::create_directories(home_ / "me/src/api");
  stdfs::create_directories(config_ / "cfg/orvek-ziru/voice");
  stdfs::create_directory_symlink(home_ / "me", home_ / "me-link");
  struct Case {
    stdfs::path folder;
    const char* refusal;  // null when it may be linked
  };
  // Folders are judged by where they lead, so a trailing slash, a link or ".." does not hide the
  // home folder. From home_/me/proj, "../../me/proj/.." climbs to home_, goes down to me/proj and
  // ends at me. A folder that does not exist yet may be linked, and "cfg-other" shows that sharing
  // the first letters of "cfg" does not count as being inside it.
  const Case cases[] = {
      {"/", "that is the root of the file system"},
      {"//.", "that is the root of the file system"},
      {home_ / "me", "that is your home folder"},
      {home_ / "me/", "that is your home folder"},
      {home_ / "me-link", "that is your home folder"},
      {home_ / "me/src/..", "that is your home folder"},
      {"../../me/proj/..", "that is your home folder"},  // relative to the project
      {home_.path(), "it holds your home folder"},
      {config_ / "cfg", "it holds the settings folder, where your keys are kept"},
      {config_ / "cfg/orvek-ziru", "it holds the settings folder, where your keys are kept"},
      {config_ / "cfg/orvek-ziru/voice", "it is inside the settings folder, where your keys are kept"},
      {home_ / "me/src/api", nullptr},
      {home_ / "me/src/not-there-yet", nullptr},
      {config_ / "cfg-other", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // The refusal is asked for directly and then met again through add_linked_repo, whose error
    // puts it after " cannot be linked: ".
    EXPECT_EQ(link_target_refusal(link_target(project(), c.folder.string())),
              c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
    auto linked = add_linked_repo(project(), c.folder);
    EXPECT_EQ(linked.ok(), c.refusal == nullptr);
    if (c.refusal) {
      EXPECT_NE(linked.error().find(" cannot be linked: " + std::string(c.refusal)), std::string::npos)
          << linked.error();
    }
  }
  // Only the three rows without a refusal were stored, and linking them through the normal call
  // confirmed them as well.
  EXPECT_EQ(load_workspace(project()).repos.size(), 3u);
  EXPECT_EQ(trusted_workspace(project()).repos.size(), 3u);
}

TEST_F(LinkTrustTest, OnlyLinksMadeHereAreTrusted) {
  stdfs::create_directories(home_ / "me/src/api");
  stdfs::create_directories(home_ / "me/.ssh");
  const std::string api = (home_ / "me/src/api").string();
  const std::string ssh = (home_ / "me/.ssh").string();
  ASSERT_TRUE(add_linked_repo(project(), api).ok());

  // The project's file gains links nobody made here.
  plant(repos_json({{"api", api}, {"keys", ssh}, {"all", "/"}, {"me", (home_ / "me").string()}}));
  const Workspace listed = load_workspace(project());
  // The answers come in the order of the listed repos. A refused folder is reported as Refused
  // rather than Unconfirmed, so "/" and the home folder differ from "keys", which merely lacks a
  // confirmation.
  EXPECT_EQ(linked_repo_trust(project(), listed),
            (std::vector<LinkTrust>{LinkTrust::Confirmed, LinkTrust::Unconfirmed, LinkTrust::Refused,
                                    LinkTrust::Refused}));
  EXPECT_EQ(trusted_workspace(project()).repos, (std::vector<Repo>{{"api", api}}));
  EXPECT_EQ(resolve_repo_root(project(), "keys"), std::nullopt);
  EXPECT_EQ(resolve_repo_root(project(), ssh), std::nullopt);
  EXPECT_EQ(resolve_repo_root(project(), "api"), stdfs::path(api));

  // The confirmation belongs to this project: another one naming the same
  // folder gets nothing from it.
  const stdfs::path other = home_ / "me/other";
  home_.write("me/other/.orvek-ziru/workspace.json", repos_json({{"api", api}}));
  EXPECT_TRUE(trusted_workspace(other).repos.empty());

  // Confirmed here, reached through another path to the same project.
  stdfs::create_directory_symlink(project(), home_ / "me/proj-link");
  // The project is recognised by the folder its path leads to, so the confirmation holds through
  // the link as well.
  EXPECT_EQ(trusted_workspace(home_ / "me/proj-link").repos, (std::vector<Repo>{{"api", api}}));

  // The confirmed folder swapped for a link elsewhere is no longer the folder confirmed.
  stdfs::rename(api, home_ / "me/src/api-old");
  // The path's text is unchanged and still listed, but it now leads to .ssh. The match therefore
  // has to be made on the resolved folder, not on the text alone.
  stdfs::create_directory_symlink(ssh, api);
  EXPECT_TRUE(trusted_workspace(project()).repos.empty());
}

TEST_F(LinkTrustTest, TheRecordIsPrivateAndUnlinkingForgets) {
  stdfs::create_directories(home_ / "me/src/api");
  const std::string api = (home_ / "me/src/api").string();
  ASSERT_TRUE(add_linked_repo(project(), api).ok());
  ASSERT_TRUE(add_linked_repo(project(), api + "/").ok());  // another text for the same folder
  const stdfs::path record = confirmed_links_path();
  EXPECT_EQ(record, config_ / "cfg/orvek-ziru/linked-repos.json");
  EXPECT_EQ(test::mode_of(record), 0600u);
  EXPECT_EQ(test::mode_of(record.parent_path()), 0700u);
  // Projects are keyed by their canonical path. The two texts linked above name one folder, so the
  // record holds it once.
  EXPECT_EQ(*fs::read_file(record), "{\n  \"projects\": {\n    \"" + stdfs::canonical(project()).string() +
                                        "\": [\n      \"" + api + "\"\n    ]\n  }\n}");

  // The other text still names the folder: it stays trusted.
  ASSERT_TRUE(remove_linked_repo(project(), api).ok());
  EXPECT_EQ(trusted_workspace(project()).repos.size(), 1u);
  ASSERT_TRUE(remove_linked_repo(project(), api + "/").ok());
  // With the last text gone the confirmation goes too, and the project's key is dropped rather
  // than left with an empty list. Planting the same link again then brings no trust back.
  EXPECT_EQ(*fs::read_file(record), "{\n  \"projects\": {}\n}");
  plant(repos_json({{"api", api}}));
  EXPECT_TRUE(trusted_workspace(project()).repos.empty());

  // Confirming again trusts it again.
  ASSERT_TRUE(confirm_linked_repo(project(), api).ok());
  EXPECT_EQ(trusted_workspace(project()).repos.size(), 1u);
}

TEST_F(LinkTrustTest, ADamagedRecordTrustsNothingAndIsKeptAside) {
  stdfs::create_directories(home_ / "me/src/api");
  const std::string api = (home_ / "me/src/api").string();
  ASSERT_TRUE(add_linked_repo(project(), api).ok());
  // This is valid JSON of the wrong shape, a number where a folder's path belongs. The project's
  // own file still lists the link, so the loss of trust comes from the record alone.
  config_.write("cfg/orvek-ziru/linked-repos.json", "{\"projects\": {\"x\": [1]}}");
  EXPECT_TRUE(trusted_workspace(project()).repos.empty());

  // Confirming starts a fresh record, and the damaged one is kept under another name, once in all.
  ASSERT_TRUE(confirm_linked_repo(project(), api).ok());
  EXPECT_EQ(trusted_workspace(project()).repos.size(), 1u);
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(config_ / "cfg/orvek-ziru")) {
    if (e.path().filename().string().starts_with("linked-repos.json.unreadable-")) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace orvek::config

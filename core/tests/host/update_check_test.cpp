#include "host/update_check.hpp"

#include <gtest/gtest.h>

#include "support/web_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using orvek::test::WebServer;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;
namespace host = orvek::host;

TEST(Versions, ParsedAsNumbersAndCompared) {
  EXPECT_EQ(host::parse_version("  v0.2.0-beta.1 "), (std::vector<std::uint64_t>{0, 2, 0}));
  EXPECT_EQ(host::parse_version("vv1.x.3+build"), (std::vector<std::uint64_t>{1, 0, 3}));
  EXPECT_EQ(host::parse_version(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(host::parse_version("1.99999999999999999999"), (std::vector<std::uint64_t>{1, 0}));
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"0.1.24", "0.1.23", true},   {"0.1.23", "0.1.23", false}, {"0.1.23.1", "0.1.23", true},
      {"0.1.23.0", "0.1.23", false}, {"0.1.9", "0.1.23", false}, {"V0.2.0", "0.1.23", true},
      {"v0.2.0-beta.1", "0.1.23", true}, {"0.1.22", "0.1.23", false}, {"1", "0.9.9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(host::version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Manifest, VersionKeyReadTextually) {
  struct Case {
    const char* body;
    const char* version;  // nullptr: no version
  };
  const Case cases[] = {
      {R"({"version":"0.1.23"})", "0.1.23"},
      {"{ \"version\" \t:\n \"v0.2.0-beta.1\" }", "v0.2.0-beta.1"},
      {R"({"version": "a\"b"})", "a\\"},
      {R"({"version": 24})", nullptr},
      {R"({"name": "x"})", nullptr},
      {R"({"version" "1"})", nullptr},
      {R"({"version": "0.1.9" , "version": "9.9.9"})", "0.1.9"},
      {R"({"version": 1, "other": {"version": "9.9.9"}})", nullptr},  // only the first key counts
  };
  for (const auto& c : cases) {
    auto r = host::manifest_version(c.body);
    if (c.version) {
      ASSERT_TRUE(r.ok()) << c.body;
      EXPECT_EQ(r.value(), c.version);
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error(), "the release manifest had no version");
    }
  }
}

TEST(DownloadBase, OverrideTrimmedOfSlashesAndBlankIgnored) {
  {
    ScopedEnv env("ORVEK_DOWNLOAD_URL", "http://mirror.example/download//");
    EXPECT_EQ(host::download_base(), "http://mirror.example/download");
  }
  ScopedEnv env("ORVEK_DOWNLOAD_URL", "   ");
  const std::string builtin = host::download_base();
  EXPECT_TRUE(builtin.starts_with("https://")) << builtin;
  EXPECT_TRUE(builtin.ends_with("/download")) << builtin;
}

class UpdateSite : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<WebServer>(site_.path());
    if (!server_->ok()) GTEST_SKIP() << "python3 test server did not start";
  }
  TempDir site_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(UpdateSite, NewerReleaseListedOrNot) {
  ScopedEnv env("ORVEK_DOWNLOAD_URL", server_->url("/dl//").c_str());
  site_.write("dl/latest.json", R"({"version": "0.1.24", "notes": "x"})");
  site_.write("dl/0.1.24/files.json", R"(["orvek-code-0.1.24-x86_64-unknown-linux-gnu.tar.gz", "SHA256SUMS"])");
  auto info = host::fetch_update_info();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->latest, "0.1.24");
  EXPECT_TRUE(info->newer);
  EXPECT_TRUE(info->archive_listed);
  EXPECT_EQ(info->archive, "orvek-code-0.1.24-x86_64-unknown-linux-gnu.tar.gz");
  EXPECT_EQ(info->archive_url, server_->url("/dl/0.1.24/orvek-code-0.1.24-x86_64-unknown-linux-gnu.tar.gz"));
  EXPECT_EQ(info->checksums_url, server_->url("/dl/0.1.24/SHA256SUMS"));

  site_.write("dl/0.1.24/files.json", R"(["orvek-code-0.1.24-x86_64-pc-windows-msvc.zip"])");
  info = host::fetch_update_info();
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->archive_listed);

  site_.write("dl/latest.json", R"({"version":"0.1.23"})");  // no files.json for it: counts as listed
  info = host::fetch_update_info();
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->newer);
  EXPECT_TRUE(info->archive_listed);
}

TEST_F(UpdateSite, MissingManifestAndMissingVersion) {
  ScopedEnv env("ORVEK_DOWNLOAD_URL", server_->url("/none").c_str());
  auto info = host::fetch_update_info();
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error(), "could not reach " + server_->url("/none/latest.json"));

  site_.write("dl/latest.json", R"({"version": 24})");
  ScopedEnv env2("ORVEK_DOWNLOAD_URL", server_->url("/dl").c_str());
  info = host::fetch_update_info();
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error(), "the release manifest had no version");

  auto body = host::curl_get_text(server_->url("/dl/latest.json"));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body.value(), R"({"version": 24})");
}

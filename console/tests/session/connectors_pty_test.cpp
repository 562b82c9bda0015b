// /connectors connect google in the real console program on a
// pseudo-terminal: the browser is a stand-in `xdg-open` on PATH that follows
// the sign-in address back to the program's loopback listener, and the model
// server stands in for the connector service.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/fs.hpp"
#include "config/settings.hpp"
#include "connectors/google_connection.hpp"
#include "program_pty.hpp"
#include "support/python.hpp"

namespace orvek::console {
namespace {

using test::ProgramPty;

// Comes back to the redirect address with a code and the state it was given,
// as Google does once the user agreed; keeps the address it was opened with.
// Its first line names the interpreter when it is written.
constexpr const char* kAgreeingBrowser = R"(import sys, urllib.parse, urllib.request, pathlib
url = sys.argv[1]
pathlib.Path(__file__).with_name("opened").write_text(url)
query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
back = query["redirect_uri"][0] + "/?state=" + query["state"][0] + "&code=4%2F0Axyz&scope=email"
urllib.request.urlopen(back, timeout=30).read()
)";

struct ConnectProject : test::ConsoleProject {
  test::TempDir bin;

  explicit ConnectProject(const char* browser) {
    config::Settings settings;
    settings.providers["local"] = {config::ProviderKind::Anthropic, server.base_url(), "", "test-model"};
    settings.providers["orvek"] = {config::ProviderKind::OpenAi, config::kManagedBaseUrl,
                                   "orvek_live_abcdefghijklmnopqrstuvwxyz0123", ""};
    settings.active_provider = "local";
    EXPECT_TRUE(config::write_settings_file(dir.path() / "cfg" / "orvek-ziru" / "settings.toml", settings).ok());
    const auto opener = bin.write("xdg-open", "#!" + test::python3() + "\n" + browser);
    ::chmod(opener.c_str(), 0755);
  }

  std::map<std::string, std::string> env() const {
    auto e = ConsoleProject::env();
    e["ORVEK_API_BASE"] = server.base_url();
    e["PATH"] = bin.path().string() + ":" + std::getenv("PATH");
    return e;
  }
};

TEST(ConnectorsProgram, ConnectsThroughTheBrowserAndShowsTheConnection) {
  ConnectProject s(kAgreeingBrowser);
  s.server.push_reply("/connectors/google/config", 200, R"({"client_id":"cid.apps","scopes":["openid","email"]})");
  s.server.push_reply("/connectors/google/token", 200,
                      R"({"refresh_token":"r-1","access_token":"a-1","expires_in":3599,"email":"me@example.com"})");
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("/connectors connect google"));
  ASSERT_TRUE(program.expect("Connecting Google (Drive and Gmail). It will be able to:"));
  ASSERT_TRUE(program.expect("Opening your browser to sign in…"));
  ASSERT_TRUE(program.expect("✔ connected as me@example.com"));
  ASSERT_TRUE(program.send_at_prompt("/connect"));
  ASSERT_TRUE(program.expect("● Google (Drive and Gmail) as me@example.com"));
  ASSERT_TRUE(program.expect("connected 20"));
  EXPECT_EQ(program.leave(), 0);

  const std::string opened = fs::read_file(s.bin.path() / "opened").value_or("");
  EXPECT_TRUE(opened.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.apps&redirect_uri="))
      << opened;
  const auto stored = connectors::load_google_connection_from(s.dir.path() / "cfg" / "orvek-ziru" / "connections.json");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->refresh_token, "r-1");
  std::string token_body;
  for (const auto& r : s.server.requests())
    if (r.path == "/connectors/google/token") token_body = r.body;
  EXPECT_NE(token_body.find(R"("code":"4/0Axyz")"), std::string::npos) << token_body;
}

TEST(ConnectorsProgram, CtrlCEndsTheWaitForTheBrowserAndTheSessionGoesOn) {
  ConnectProject s("#!/bin/sh\nexit 0\n");
  s.server.push_reply("/connectors/google/config", 200, R"({"client_id":"cid"})");
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("/connectors connect"));
  ASSERT_TRUE(program.expect("Opening your browser to sign in…"));
  program.type("\x03");
  ASSERT_TRUE(program.expect("the sign-in was cancelled"));
  ASSERT_TRUE(program.send_at_prompt("/connectors"));
  ASSERT_TRUE(program.expect("○ Google (Drive and Gmail) — not connected"));
  EXPECT_EQ(program.leave(), 0);
}

}  // namespace
}  // namespace orvek::console

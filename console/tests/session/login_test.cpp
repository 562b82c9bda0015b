// /login: where the token is stored, how the device wait ends, and a real
// device-code sign-in against a small fake site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>

#include "capture_io.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "login_cmd.hpp"
#include "repl.hpp"
#include "support/model_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using Kind = provider::DevicePoll::Kind;
using Clock = std::chrono::steady_clock;

const std::string kToken = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

struct Fake {
  std::string screen;
  Terminal term{false, io()};
  ReplState state;
  std::deque<provider::DevicePoll> polls;
  Clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::optional<config::Settings> saved;
  std::string save_error;
  std::uint64_t expires_in = 600, interval = 5;
  std::optional<std::string> password = std::string("secret");
  std::vector<std::string> opened;

  TerminalIo io() { return testing::capture_io(screen); }

  LoginServices services() {
    LoginServices s;
    s.start_device = [this]() -> Result<provider::DeviceStart> {
      return provider::DeviceStart{"dev", "ABCD-1234", "https://site.test/activate?c=1", expires_in, interval};
    };
    s.poll_device = [this](std::string_view code) {
      EXPECT_EQ(code, "dev");
      if (polls.empty()) return provider::DevicePoll{};
      auto next = polls.front();
      polls.pop_front();
      return next;
    };
    s.password_sign_in = [](std::string_view email, std::string_view pw) -> Result<provider::SignedIn> {
      if (pw != "secret") return make_error("Invalid email or password.");
      return provider::SignedIn{kToken, "https://api.test", provider::Account{std::string(email), "", ""}};
    };
    s.read_password = [this](std::string_view) -> Result<std::string> {
      if (!password) return make_error("no terminal");
      return *password;
    };
    s.open_browser = [this](const std::string& url) { opened.push_back(url); };
    s.save_settings = [this](const config::Settings& settings) -> Status {
      if (!save_error.empty()) return make_error(save_error);
      saved = settings;
      return {};
    };
    s.now = [this] { return now; };
    s.sleep = [this](std::chrono::milliseconds wait) {
      sleeps.push_back(wait);
      now += wait;
      return true;
    };
    return s;
  }
};

provider::DevicePoll approved(std::string name) {
  provider::DevicePoll p;
  p.kind = Kind::Approved;
  p.signed_in = {kToken, "https://api.test", provider::Account{"ada@example.com", std::move(name), "Org"}};
  return p;
}

config::ProviderSettings entry(std::string base) {
  config::ProviderSettings p;
  p.base_url = std::move(base);
  p.model = "m";
  return p;
}

TEST(Login, DeviceCodeStoresTheTokenInTheRightEntry) {
  struct Case {
    const char* label;
    std::map<std::string, config::ProviderSettings> providers;
    std::optional<std::string> active;
    std::string name;
    std::string want_entry;
    std::string want_active;
    std::string want_label;
  } cases[] = {
      {"no entries: the preset is added and made active", {}, std::nullopt, "", "orvek", "orvek", "ada@example.com"},
      {"two managed entries: the first by name",
       {{"b-managed", entry("orvek://managed")}, {"a-managed", entry(" ORVEK://MANAGED ")}},
       "b-managed", "Ada", "a-managed", "b-managed", "ada@example.com · Ada"},
      {"an unrelated entry named orvek is replaced",
       {{"orvek", entry("https://elsewhere.test")}, {"openai", entry("https://api.openai.com/v1")}},
       "openai", "", "orvek", "openai", "ada@example.com"},
  };
  for (auto& c : cases) {
    Fake f;
    f.state.settings.providers = c.providers;
    f.state.settings.active_provider = c.active;
    f.polls = {provider::DevicePoll{}, provider::DevicePoll{Kind::Failed, {}, "network down"}, approved(c.name)};
    const auto result = account_command(f.term, f.state, "   ", f.services());
    ASSERT_TRUE(result.ok()) << c.label << ": " << result.error();
    EXPECT_EQ(result.value(), c.want_label) << c.label;
    EXPECT_EQ(f.sleeps.size(), 3u) << c.label << ": a failed poll does not end the wait";
    ASSERT_TRUE(f.saved.has_value()) << c.label;
    EXPECT_EQ(f.saved->providers.at(c.want_entry).api_key, kToken) << c.label;
    EXPECT_TRUE(config::is_managed_base(f.saved->providers.at(c.want_entry).base_url)) << c.label;
    EXPECT_EQ(f.saved->active_provider, c.want_active) << c.label;
    EXPECT_EQ(f.state.settings, *f.saved) << c.label;
    EXPECT_EQ(f.opened, std::vector<std::string>{"https://site.test/activate?c=1"});
    EXPECT_NE(f.screen.find("  Enter this code at "), std::string::npos);
    EXPECT_NE(f.screen.find("      ABCD-1234\n"), std::string::npos);
    EXPECT_NE(f.screen.find("  waiting for approval… (Ctrl-C to give up)\n"), std::string::npos);
  }
}

TEST(Login, DeviceWaitEndings) {
  struct Case {
    const char* label;
    std::uint64_t expires_in, interval;
    std::deque<provider::DevicePoll> polls;
    bool give_up;
    std::string error;
    std::size_t sleeps;
  } cases[] = {
      {"denied", 600, 5, {provider::DevicePoll{Kind::Denied, {}, {}}}, false,
       "the request was rejected in the browser", 1},
      {"expired by the site", 600, 5, {provider::DevicePoll{Kind::Expired, {}, {}}}, false,
       "that code expired — try /login again", 1},
      // 30 seconds are raised to 60, and an interval of 0 polls every second.
      {"deadline", 30, 0, {}, false, "that code expired — try /login again", 61},
      {"Ctrl-C", 600, 5, {}, true, "sign-in given up — nothing was stored", 1},
  };
  for (auto& c : cases) {
    Fake f;
    f.expires_in = c.expires_in;
    f.interval = c.interval;
    f.polls = c.polls;
    LoginServices services = f.services();
    if (c.give_up) {
      services.sleep = [&f](std::chrono::milliseconds w) {
        f.sleeps.push_back(w);
        return false;
      };
    }
    const auto result = account_command(f.term, f.state, "", services);
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.error) << c.label;
    EXPECT_EQ(f.sleeps.size(), c.sleeps) << c.label;
    if (c.interval == 0) {
      EXPECT_EQ(f.sleeps.front(), std::chrono::seconds(1));
    }
    EXPECT_FALSE(f.saved.has_value()) << c.label;
    EXPECT_TRUE(f.state.settings.providers.empty()) << c.label;
  }
}

TEST(Login, PasswordSignIn) {
  {
    Fake f;
    const auto result = account_command(f.term, f.state, "  ada@example.com ", f.services());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "ada@example.com");
    EXPECT_EQ(f.state.settings.providers.at("orvek").api_key, kToken);
    EXPECT_TRUE(f.opened.empty());
  }
  {
    Fake f;
    f.password = "wrong";
    const auto result = account_command(f.term, f.state, "ada@example.com", f.services());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid email or password.");
    EXPECT_FALSE(f.saved.has_value());
  }
  {
    Fake f;
    f.password.reset();
    const auto result = account_command(f.term, f.state, "ada@example.com", f.services());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "could not read the password: no terminal");
  }
  {
    Fake f;
    f.save_error = "disk full";
    const auto result = account_command(f.term, f.state, "ada@example.com", f.services());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "signed in, but settings could not be saved: disk full");
    EXPECT_EQ(f.state.settings.providers.at("orvek").api_key, kToken) << "kept in memory for the session";
  }
}

TEST(Login, ActivationAddress) {
  EXPECT_EQ(activation_address("https://orvek.example"), "orvek.example/activate");
  EXPECT_EQ(activation_address("http://127.0.0.1:8080/base"), "127.0.0.1:8080/activate");
}

using orvek::test::ScopedEnv;

TEST(Login, DeviceCodeAgainstAFakeSiteWritesAPrivateSettingsFile) {
  test::TempDir dir;
  test::ModelServer site;
  ScopedEnv site_url("ORVEK_SITE_URL", site.base_url().c_str());
  ScopedEnv appdata("APPDATA", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
  site.push_reply("/api/device/start", 200,
                  R"({"deviceZiru":"dev-9","userZiru":"WXYZ-9876","verificationUrlComplete":"https://site.test/a",)"
                  R"("expiresIn":600,"interval":0})");
  site.push_reply("/api/device/poll", 200, R"({"status":"pending"})");
  site.push_reply("/api/device/poll", 200,
                  R"({"status":"approved","token":")" + kToken +
                      R"(","apiBase":"https://api.test/v1","account":{"email":"ada@example.com","name":"Ada","organization":""}})");

  std::string screen;
  Terminal term(false, testing::capture_io(screen));
  ReplState state;
  LoginServices services = real_login_services();
  services.open_browser = [](const std::string&) {};  // no browser in a test
  const auto result = account_command(term, state, "", services);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "ada@example.com · Ada");
  EXPECT_NE(screen.find("WXYZ-9876"), std::string::npos);

  const auto path = dir.path() / "cfg" / "orvek-ziru" / "settings.toml";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const config::Settings stored = config::read_settings_file(path);
  ASSERT_TRUE(stored.providers.count("orvek"));
  EXPECT_EQ(stored.providers.at("orvek").api_key, kToken);
  EXPECT_EQ(stored.active_provider, "orvek");
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("dev-9"), std::string::npos);
}

}  // namespace
}  // namespace orvek::console

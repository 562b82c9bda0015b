// /connectors and /connect: the status view, the sign-in through a scripted
// browser against a loopback stand-in for the connector service, and the
// disconnect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "../session/capture_io.hpp"
#include "base/fs.hpp"
#include "config/settings.hpp"
#include "connect_cmd.hpp"
#include "connectors/google_connection.hpp"
#include "support/model_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using test::ScopedEnv;

constexpr const char* kKey = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

// The value of `key` in the URL's query, percent-decoded.
std::string query_value(const std::string& url, const std::string& key) {
  // The name is matched together with the separator before it and the '=' after it, so looking for
  // "state" cannot hit the tail of a longer name. '?' is tried first, for a parameter that opens
  // the query, then '&'.
  const auto at = url.find((url.find('?' + key + '=') != std::string::npos ? '?' : '&') + key + '=');
  if (at == std::string::npos) return "";
  // `at` is the position of the separator, so the 2 covers that character and the '='.
  const auto start = at + key.size() + 2;
  // For the last parameter no '&' follows: find gives npos, the subtraction still leaves a huge
  // length, and substr cuts it to the end of the URL.
  const std::string raw = url.substr(start, url.find('&', start) - start);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Two characters must follow the '%'; a cut-off escape such as "%2" at the very end is copied
    // as it stands.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      // "%2F" becomes stoi("2F", 16) = 47, which is '/'. Two characters that are not hex digits
      // make stoi throw, which fails the test.
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      // With the loop's own ++i this steps over all three characters of the escape.
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// Sends one request line to http://127.0.0.1:PORT and reads the answer.
std::string visit(const std::string& redirect, const std::string& query) {
  // The port is what follows the last ':', so the address must name one; stoi stops at the first
  // character that is not a digit, such as a closing '/'.
  const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  // The query goes into the request line untouched, so a caller has to pass it percent-encoded
  // already, as in "code=4%2F0Axyz".
  const std::string request = "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reading ends when the other side closes the connection (0) or on an error (-1). The answer's
  // length is not looked at, so this call blocks for as long as the listener keeps the connection
  // open.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// Everything one run of the command touches: the service, the configuration folder, the
// environment, the captured output and the browser. The order of the members matters: `home` and
// `server` come before the variables built from them, and `text` before the terminal that is
// handed it.
struct Fixture {
  test::ModelServer server;  // the connector service's stand-in
  test::TempDir home;
  ScopedEnv appdata{"APPDATA", home.path().string()};
  ScopedEnv api_base{"ORVEK_API_BASE", server.base_url()};
  ScopedEnv env_key{"ORVEK_API_KEY", nullptr};
  std::string text;
  Terminal term{false, testing::capture_io(text)};
  std::thread browser;
  std::string opened_url;

  // Destroying a std::thread that is still joinable ends the whole process, so the visit is waited
  // for here, before the members go. A test that opened no browser has nothing to join.
  ~Fixture() {
    if (browser.joinable()) browser.join();
  }

  // Stores two accounts and picks the active one. By default the other provider is active, so a
  // connect that still sends kKey shows the key was taken from the managed entry and not from the
  // active one.
  void sign_in(bool managed_active = false) {
    config::Settings settings;
    settings.providers["orvek"] = {config::ProviderKind::OpenAi, config::kManagedBaseUrl, kKey, ""};
    // Another provider's key must never reach the connector service.
    settings.providers["other"] = {config::ProviderKind::Anthropic, "https://api.example.com", "sk-other", ""};
    settings.active_provider = managed_active ? "orvek" : "other";
    // An exception fails the test at once; an ASSERT in this helper would return from the helper
    // alone and let the test run on without settings.
    if (!config::save_settings(settings).ok()) throw std::runtime_error("settings");
  }

  // A browser that comes back to the redirect with `query` (STATE stands for
  // the state it was given); `result` is what opening the browser answered.
  ConnectServices browser_returning(std::string query, std::string result = "opened",
                                    std::function<void()> before = {}) {
    ConnectServices services;
    services.wait_limit = std::chrono::seconds(60);
    // The query, result and hook are copied because the callback runs after this method has
    // returned. `this` is not, so the Fixture must outlive the services it hands out.
    services.open_browser = [this, query, result, before](const std::string& url) {
      opened_url = url;
      std::string q = query;
      // Five is the length of "STATE", and the first one is replaced. A query without the word
      // goes out as written, which is how the forged case returns a state that the command did not
      // issue.
      if (const auto at = q.find("STATE"); at != std::string::npos) q.replace(at, 5, query_value(url, "state"));
      const std::string redirect = query_value(url, "redirect_uri");
      // The visit blocks until it is answered, so it gets a thread of its own and the callback can
      // return meanwhile. Assigning over a thread that is still joinable would end the process, so
      // one Fixture can open one browser.
      browser = std::thread([redirect, q, before] {
        if (before) before();
        (void)visit(redirect, q);
      });
      // The visit is under way whatever `result` says. With an error text this plays a user who
      // pastes the printed address into a browser by hand.
      return result;
    };
    return services;
  }

  std::vector<std::string> lines() const {
    return testing::finished_lines(text);
  }
};

// The head of the output once a sign-in gets going, blank lines included. It is compared line for
// line, so a change of wording in the command has to be made here too.
const std::vector<std::string> kIntroduction{
    "",
    "  Connecting Google (Drive and Gmail). It will be able to:",
    "    · create files in your Drive, and open ones you pick",
    "    · read your mail and write drafts",
    "    · never send an email without you confirming it",
    "",
};

std::vector<std::string> with_introduction(std::vector<std::string> rest) {
  std::vector<std::string> out = kIntroduction;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(ConnectorsCommand, TheStatusShowsTheStoredConnection) {
  // " status " has spaces around it on purpose: the argument must be trimmed before it is matched.
  // Each word gets a new Fixture, so no output carries over.
  for (const char* arg : {"", "list", " status "}) {
    Fixture f;
    connectors_command(f.term, arg);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"  ○ Google (Drive and Gmail) — not connected", "",
                                                   "  /connectors connect google    ·    /connectors disconnect google"}))
        << arg;
  }
  Fixture f;
  connectors::Connection c{"r", "a", 1, "me@example.com", "2026-01-02 03:04:05Z"};
  // The connection is written to the store directly, without a sign-in, so the view is checked on
  // what it reads back.
  ASSERT_TRUE(connectors::save_google_connection({c}).ok());
  connectors_command(f.term, "");
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"  ● Google (Drive and Gmail) as me@example.com",
                                                 "      connected 2026-01-02 03:04:05Z", "",
                                                 "  /connectors connect google    ·    /connectors disconnect google"}));
}

TEST(ConnectorsCommand, ConnectsThroughTheBrowserAndStoresTheGrantInPlaceOfTheOldOne) {
  Fixture f;
  f.sign_in();
  // A grant is already stored, so the checks at the end show that it was replaced and not kept.
  connectors::Connection old{"old-refresh", "old", 1, "old@example.com", "2020-01-01 00:00:00Z"};
  ASSERT_TRUE(connectors::save_google_connection({old}).ok());
  f.server.push_reply("/connectors/google/config",
                      200, R"({"client_id":"cid.apps","scopes":["openid","email","https://x/drive.file"]})");
  f.server.push_reply("/connectors/google/token", 200,
                      R"({"refresh_token":"r-new","access_token":"a-new","expires_in":3599,"email":"me@example.com"})");
  // The code comes back percent-encoded and with a parameter the command has no use for; the token
  // request must carry it decoded once, as "4/0Axyz".
  connectors_command(f.term, "connect google", f.browser_returning("state=STATE&code=4%2F0Axyz&scope=email"));

  EXPECT_EQ(f.lines(), with_introduction({"  Opening your browser to sign in…", "  ✔ connected as me@example.com"}));
  // The address asks Google for this client, these scopes and a redirect to this machine.
  EXPECT_TRUE(f.opened_url.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.apps&redirect_uri="
                                       "http%3A%2F%2F127.0.0.1%3A"))
      << f.opened_url;
  // The scopes are joined by spaces and then encoded as one value: a space becomes %20, ':' %3A
  // and '/' %2F.
  EXPECT_NE(f.opened_url.find("&response_type=code&scope=openid%20email%20https%3A%2F%2Fx%2Fdrive.file&access_type="
                              "offline&prompt=consent&state="),
            std::string::npos)
      << f.opened_url;

  const auto requests = f.server.requests();
  // One request for the configuration and one for the token, in that order; the indexes below rely
  // on it.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.header("authorization").value_or(""), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].json()["code"], "4/0Axyz");
  // OAuth wants the redirect address of the token request to be the one the sign-in page was
  // given, port included.
  EXPECT_EQ(requests[1].json()["redirect_uri"], query_value(f.opened_url, "redirect_uri"));

  const auto stored = connectors::load_google_connection();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->refresh_token, "r-new");
  EXPECT_EQ(stored->account, "me@example.com");
}

// The replies are as bare as they may be: no scopes in the configuration and no email with the
// token, so the closing line falls back to "your Google account". The parameters also come back in
// the other order, code before state.
TEST(ConnectorsCommand, WithoutABrowserTheAddressIsPrintedAndTheWaitGoesOn) {
  Fixture f;
  f.sign_in(true);
  f.server.push_reply("/connectors/google/config", 200, R"({"client_id":"cid"})");
  f.server.push_reply("/connectors/google/token", 200, R"({"refresh_token":"r"})");
  connectors_command(f.term, "connect",
                     f.browser_returning("code=c&state=STATE", "error: could not open browser: no xdg-open"));
  // The printed address must equal the one given to the browser, whole and on a line of its own,
  // or pasting it would not work.
  EXPECT_EQ(f.lines(), with_introduction({"  Could not open a browser. Paste this to sign in:", "    " + f.opened_url,
                                          "  ✔ connected as your Google account"}));
}

TEST(ConnectorsCommand, FailuresAreReportedAndNothingIsStored) {
  struct Case {
    std::string name;
    bool signed_in;
    std::string config_reply;
    std::string browser_query;
    std::string error;
  };
  // The cases follow the course of a sign-in, each stopping a step later than the one before or at
  // the returned query. An empty config_reply means that no reply is queued.
  const Case cases[] = {
      {"no account", false, "", "", "connecting needs an Orvek account — run /login first"},
      {"not configured", true, R"({"scopes":[]})", "",
       "connectors are not configured on this server yet — ask whoever runs it to set the Google credentials"},
      {"declined", true, R"({"client_id":"cid"})", "error=access_denied&state=STATE",
       "sign-in was declined (access_denied)"},
      {"forged", true, R"({"client_id":"cid"})", "code=c&state=forged",
       "the sign-in did not come back from the page we opened"},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.signed_in) f.sign_in();
    if (!c.config_reply.empty()) f.server.push_reply("/connectors/google/config", 200, c.config_reply);
    connectors_command(f.term, "connect google", f.browser_returning(c.browser_query));
    ASSERT_FALSE(f.lines().empty());
    // The last line alone is compared, because what is printed before it depends on how far the
    // case got.
    EXPECT_EQ(f.lines().back(), "  " + c.error) << c.name;
    EXPECT_FALSE(connectors::load_google_connection().has_value()) << c.name;
    if (!c.signed_in) {
      EXPECT_TRUE(f.server.requests().empty()) << "nothing is asked without an account";
    }
    // No request may reach the token address: neither a refusal nor a code with the wrong state is
    // exchanged for a grant.
    for (const auto& r : f.server.requests()) EXPECT_EQ(r.path, "/connectors/google/config") << c.name;
  }
}

TEST(ConnectorsCommand, AGrantThatCannotBeStoredIsReported) {
  Fixture f;
  f.sign_in();
  f.server.push_reply("/connectors/google/config", 200, R"({"client_id":"cid"})");
  f.server.push_reply("/connectors/google/token", 200, R"({"refresh_token":"r"})");
  // While the browser is away, the configuration folder becomes a file.
  const auto folder = f.home.path() / "orvek-ziru";
  // The hook runs before the redirect is visited, so the key has already been read and the
  // configuration fetched by then. A plain file now bears the folder's name, so nothing can be
  // created beneath it and the save has to fail.
  connectors_command(f.term, "connect google", f.browser_returning("code=c&state=STATE", "opened", [folder] {
                       std::filesystem::remove_all(folder);
                       (void)fs::write_file_atomic(folder, "in the way", 0600);
                     }));
  // What follows the colon is the reason for the failure and is left open here.
  EXPECT_TRUE(f.lines().back().starts_with("  could not save the connection: ")) << f.text;
}

TEST(ConnectorsCommand, DisconnectAndUnknownSubcommands) {
  Fixture f;
  connectors::Connection c{"r", "a", 1, "me@example.com", "2026-01-02 03:04:05Z"};
  ASSERT_TRUE(connectors::save_google_connection({c}).ok());
  // Without a service name the command takes the one there is, Google.
  connectors_command(f.term, "disconnect");
  EXPECT_EQ(f.lines(),
            std::vector<std::string>{"  Disconnected Google (Drive and Gmail). The token is gone from this machine — to "
                                     "withdraw the grant entirely, remove Orvek Ziru at "
                                     "https://myaccount.google.com/permissions."});
  EXPECT_FALSE(connectors::load_google_connection().has_value());

  for (const char* arg : {"connect drive", "remove google", "disconnect drive"}) {
    // The same Fixture serves all three arguments, so the text of the previous round has to go
    // first.
    f.text.clear();
    connectors_command(f.term, arg);
    // The answer repeats the first word alone: "connect drive" gives "connect". A known verb with
    // an unknown service is thus reported like an unknown verb.
    const std::string sub(std::string_view(arg).substr(0, std::string_view(arg).find(' ')));
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"  don't know how to " + sub,
                                                   "  /connectors · /connectors connect google · /connectors "
                                                   "disconnect google"}))
        << arg;
  }
}

}  // namespace
}  // namespace orvek::console

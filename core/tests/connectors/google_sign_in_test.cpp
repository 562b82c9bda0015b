/*
 * Follows a Google sign-in from fetching the client configuration, through the browser's redirect
 * to a loopback port, to trading the code for a connection, and then covers disconnecting.
 * GoogleFake plays the service, and plain sockets play the browser while the wait runs on another
 * thread. The steps hand their data on as values: configuration and state go into the address, the
 * redirect must bring that state back with a code, and the exchange returns a connection without
 * storing it.
 */
#include "connectors/google_sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "google_fake.hpp"
#include "support/fake_curl.hpp"

namespace orvek {
namespace {

using connectors::AuthConfig;
using platform::LoopbackListener;

// A browser stand-in: connects to the port, sends `request` and reads the
// answer until the listener closes the connection.
std::string browse(std::uint16_t port, const std::string& request, bool half_close = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection is reported as text and not as a test failure, because sign_in_with
  // expects exactly this once the listener is gone.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Closing the sending side tells the listener that no more will come, while the answer can still
  // be read. Without it, the browser looks like one that stalled in the middle of its request.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  // Zero means that the listener closed the connection and a negative value is an error; both end
  // the loop with whatever has arrived.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

std::string page_text(const std::string& answer) {
  const auto start = answer.find("<p style=\"font-size:18px\">");
  const auto end = answer.find("</p>");
  if (start == std::string::npos || end == std::string::npos) return "(no page)";
  // 26 is the length of the opening paragraph tag searched for above, so the two must change
  // together.
  return answer.substr(start + 26, end - start - 26);
}

// Opens a listener, starts the wait on it and sends the browser's requests
// one after another; the wait's result and each answer.
struct SignInRun {
  // Starts as an error, so a run whose wait gave no result cannot pass for a success.
  Result<std::string> result = make_error("not run");
  std::vector<std::string> answers;
};
SignInRun sign_in_with(const std::vector<std::string>& requests, const std::string& state = "S",
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto listener = LoopbackListener::open();
  EXPECT_TRUE(listener.ok());
  // The port is read before the wait starts, since the other thread moves the listener away.
  const std::uint16_t port = listener.value().port().value();
  // The listener and the state are captured by reference, so this function must not return before
  // the wait is over.
  auto waiting = std::async(std::launch::async, [&listener, &state, limit] {
    return connectors::await_sign_in_redirect(std::move(listener.value()), state, {.limit = limit});
  });
  SignInRun run;
  // Requests go out strictly in turn: browse returns only when its connection has been closed, so
  // the answers line up with the requests by index.
  for (const auto& request : requests) run.answers.push_back(browse(port, request));
  // Collecting the result first makes sure the wait has ended before the port is tried again.
  run.result = waiting.get();
  // The listener never outlives the wait.
  EXPECT_EQ(browse(port, "GET / HTTP/1.1\r\n"), "(no connection)");
  return run;
}

TEST(ConnectorConfig, AsksTheServiceWithTheKeyAndReadsOnlyAUsableReply) {
  struct Case {
    int status;
    std::string body;
    std::optional<AuthConfig> config;
  };
  // Scopes may be left out and unknown keys are ignored, but the client id is required. A plain
  // array is read by position, id first and scopes second. A repeated key, scopes given as text,
  // or anything after the object makes the reply unusable, and all such replies give the same
  // message as a server error.
  const Case cases[] = {
      {200, R"({"client_id":"abc"})", AuthConfig{"abc", {}}},
      {200, R"({"client_id":"abc","scopes":["s1","s2"],"other":1})", AuthConfig{"abc", {"s1", "s2"}}},
      {200, R"(["abc",["s1"]])", AuthConfig{"abc", {"s1"}}},
      {200, R"({"scopes":["s1"]})", std::nullopt},
      {200, R"({"client_id":"a","client_id":"b"})", std::nullopt},
      {200, R"({"client_id":"abc","scopes":"s1"})", std::nullopt},
      {200, R"({"client_id":"abc"} x)", std::nullopt},
      {500, "Internal Server Error", std::nullopt},
  };
  for (const auto& c : cases) {
    test::GoogleFake fake;
    fake.reply("/connectors/google/config", c.body, c.status);
    auto config = connectors::fetch_connector_config(test::kAccountKey);
    if (c.config) {
      ASSERT_TRUE(config.ok()) << c.body << ": " << config.error();
      EXPECT_EQ(config.value(), *c.config) << c.body;
    } else {
      ASSERT_FALSE(config.ok()) << c.body;
      EXPECT_EQ(config.error(), connectors::kNotConfiguredMessage) << c.body;
    }
    const auto request = fake.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/connectors/google/config");
    EXPECT_EQ(request.header("authorization").value_or(""), std::string("Bearer ") + test::kAccountKey);
  }
}

TEST(ConnectorConfig, AnUnreachableServiceIsNotMistakenForAnUnconfiguredOne) {
  test::TempDir home;
  test::ScopedEnv appdata("APPDATA", home.path().string());
  // Port 1 is privileged: no test server of a neighbouring test can be
  // listening there, as could happen on a port that was free a moment ago.
  test::ScopedEnv base("ORVEK_API_BASE", "http://127.0.0.1:1");
  // A refused connection has its own message, so a network problem does not read as a service that
  // lacks Google support.
  EXPECT_EQ(connectors::fetch_connector_config(test::kAccountKey).error(), "could not reach the connector service");
  // This replaces the address above; plain http to another host is turned down with a message
  // about https.
  test::ScopedEnv clear("ORVEK_API_BASE", "http://connectors.example.com");
  EXPECT_NE(connectors::fetch_connector_config(test::kAccountKey).error().find("must use https"), std::string::npos);
}

TEST(SignInState, IsHexWithTheProcessIdLastAndDiffersEachTime) {
  const std::string a = connectors::random_state_token();
  const std::string b = connectors::random_state_token();
  // Sixteen hex digits that vary are followed by sixteen for the process id.
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  char pid[17];
  // Sixteen digits and the final NUL fill the buffer exactly. A process id of 4242, for example,
  // is written as 0000000000001092.
  std::snprintf(pid, sizeof pid, "%016llx", static_cast<unsigned long long>(::getpid()));
  EXPECT_EQ(a.substr(16), pid);
  // Only the first halves are compared, because the second half is the same for both tokens in one
  // process.
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
}

TEST(SignInAddress, EncodesEveryValueAndKeepsTheKeysInOrder) {
  // The accented letter is two bytes in UTF-8, and each is escaped on its own; the tilde is left
  // as it is.
  EXPECT_EQ(connectors::percent_encode_query("a b/\u00e9~"), "a%20b%2F%C3%A9~");
  const AuthConfig config{"id 1.apps", {"openid", "https://www.googleapis.com/auth/drive.file", "email"}};
  // The scopes are joined with a space before encoding, which gives the %20 between them. Offline
  // access with the consent prompt asks Google for a refresh token even when the account has
  // agreed before.
  EXPECT_EQ(connectors::authorization_url(config, "http://127.0.0.1:5678", "0123abcd"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id%201.apps&redirect_uri=http%3A%2F%2F127.0.0.1%"
            "3A5678&response_type=code&scope=openid%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file%20email&"
            "access_type=offline&prompt=consent&state=0123abcd");
}

TEST(SignInRedirect, TheRightStateBringsTheDecodedCodeBack) {
  auto run = sign_in_with({"GET /?state=S&code=4%2F0A+x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
  ASSERT_TRUE(run.result.ok()) << run.result.error();
  // In a query, %2F stands for a slash and "+" for a space, so "4%2F0A+x" is read as "4/0A x".
  EXPECT_EQ(run.result.value(), "4/0A x");
  const std::string& answer = run.answers.at(0);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: "))
      << answer;
  EXPECT_EQ(page_text(answer), "Connected. You can close this tab and go back to Orvek Ziru.");
  EXPECT_TRUE(answer.ends_with("</p></body>"));
}

TEST(SignInRedirect, ADeclineOrAForeignStateEndsTheSignIn) {
  struct Case {
    std::string line;
    std::string page;
    std::string error;
  };
  // An error is looked at before anything else: the first case also carries a code and the right
  // state, the second a foreign state, and both count as declined. The state is compared exactly,
  // so "s" does not match "S", and a request with no state, such as one for an icon, ends the
  // sign-in too.
  const Case cases[] = {
      {"GET /?code=c&state=S&error=access_denied HTTP/1.1\r\n",
       "You declined. Nothing was connected \u2014 you can close this tab.", "sign-in was declined (access_denied)"},
      {"GET /?error=access%20denied&state=other HTTP/1.1\r\n",
       "You declined. Nothing was connected \u2014 you can close this tab.", "sign-in was declined (access denied)"},
      {"GET /favicon.ico HTTP/1.1\r\n", "Something went wrong with the sign-in. Close this tab and try again.",
       "the sign-in did not come back from the page we opened"},
      {"GET /?state=s&code=c HTTP/1.1\r\n", "Something went wrong with the sign-in. Close this tab and try again.",
       "the sign-in did not come back from the page we opened"},
  };
  for (const auto& c : cases) {
    auto run = sign_in_with({c.line});
    ASSERT_FALSE(run.result.ok()) << c.line;
    EXPECT_EQ(run.result.error(), c.error);
    const std::string& answer = run.answers.at(0);
    EXPECT_EQ(page_text(answer), c.page);
    // The length counts bytes: the em dash is three.
    const auto length_at = answer.find("content-length: ") + 16;
    // The number is read up to the line break that follows it.
    const std::size_t length = std::stoul(answer.substr(length_at));
    // The search finds the start of the blank line's four bytes, so they are taken off as well to
    // leave only the body.
    EXPECT_EQ(length, answer.size() - answer.find("\r\n\r\n") - 4) << answer;
  }
}

TEST(SignInRedirect, RequestsWithoutACodeOrUnreadableOnesDoNotEndTheWait) {
  // The first three carry the right state but no usable code: it is absent, empty, or under an
  // escaped key that is not decoded to "code". The fourth holds a byte that is not UTF-8. The wait
  // has to outlast all four for the fifth to bring its result.
  auto run = sign_in_with({
      "GET /?state=S HTTP/1.1\r\n",
      "GET /?state=S&code= HTTP/1.1\r\n",
      "GET /?state=S&co%64e=x HTTP/1.1\r\n",
      "GET /?state=S&code=\xff HTTP/1.1\r\n",
      "GET /?code=a%zz%4&state=S&code=b%zz%4 HTTP/1.1\r\n",
  });
  ASSERT_TRUE(run.result.ok()) << run.result.error();
  // A key given twice keeps its last value; an incomplete escape stays as written.
  EXPECT_EQ(run.result.value(), "b%zz%4");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page_text(run.answers.at(i)), "No code came back. Close this tab and try again.");
  // Unlike the three before it, this connection is closed without a page.
  EXPECT_EQ(run.answers.at(3), "") << "a line that is not UTF-8 gets no answer";
}

TEST(SignInRedirect, EndsAtItsDeadlineOrWhenCancelled) {
  // Nobody comes back.
  auto quiet = sign_in_with({}, "S", std::chrono::milliseconds(300));
  // No request is sent, so only the limit of 300 milliseconds can end this wait.
  EXPECT_EQ(quiet.result.error(), connectors::kSignInTimedOut);

  // A peer that connects and never finishes its line does not hold the wait.
  auto listener = LoopbackListener::open();
  const std::uint16_t port = listener.value().port().value();
  auto waiting = std::async(std::launch::async, [&listener] {
    return connectors::await_sign_in_redirect(std::move(listener.value()), "S",
                                              {.limit = std::chrono::milliseconds(500)});
  });
  // The sending side stays open and the line has no end, so browse blocks here until the listener
  // closes the connection at its deadline.
  const std::string silent = browse(port, "GET /?state=S", false);
  EXPECT_EQ(waiting.get().error(), connectors::kSignInTimedOut);
  // The unfinished line already held the right state, yet it is not answered with a page.
  EXPECT_EQ(silent, "");

  std::atomic<bool> cancel{false};
  auto other = LoopbackListener::open();
  auto cancelled = std::async(std::launch::async, [&other, &cancel] {
    return connectors::await_sign_in_redirect(std::move(other.value()), "S", {.cancel = &cancel});
  });
  // The flag may be set before or after the other thread begins to wait, and the result must be
  // the same in both orders. The flag outlives the wait because get() is called before it goes out
  // of scope.
  cancel = true;
  EXPECT_EQ(cancelled.get().error(), connectors::kSignInCancelled);
}

TEST(CodeExchange, SendsTheCodeAndRedirectAndBuildsTheConnection) {
  test::GoogleFake fake;
  fake.reply("/connectors/google/token",
             R"({"refresh_token":"r1","access_token":"a1","expires_in":120,"email":"me@example.com"})");
  // The product's own clock: time() reads a coarser one, which can still show
  // the last second after the exchange has read the next.
  const auto before = static_cast<std::uint64_t>(unix_seconds_now());
  auto connection = connectors::exchange_connector_code(test::kAccountKey, "4/0A x", "http://127.0.0.1:5678");
  // Together with the reading before the call, this brackets the moment at which the 120 seconds
  // were added.
  const auto after = static_cast<std::uint64_t>(unix_seconds_now());
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_EQ(connection.value().refresh_token, "r1");
  EXPECT_EQ(connection.value().access_token, "a1");
  EXPECT_EQ(connection.value().account, "me@example.com");
  EXPECT_GE(connection.value().expires_at, before + 120);
  EXPECT_LE(connection.value().expires_at, after + 120);
  // The value is the current time and cannot be known beforehand, so only the length of its format
  // is checked.
  EXPECT_EQ(connection.value().connected_at.size(), std::string("2026-01-02 03:04:05Z").size());
  // Nothing is stored by the exchange itself.
  EXPECT_FALSE(connectors::load_google_connection().has_value());

  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/connectors/google/token");
  EXPECT_EQ(request.header("authorization").value_or(""), std::string("Bearer ") + test::kAccountKey);
  EXPECT_EQ(request.header("content-type").value_or(""), "application/json");
  // The code is sent in its decoded form, with the slash and the space, and the redirect address
  // is the one passed in.
  EXPECT_EQ(request.body, R"({"code":"4/0A x","redirect_uri":"http://127.0.0.1:5678"})");
}

TEST(CodeExchange, RefusesRepliesWithoutALastingGrant) {
  const std::string lasting =
      "Google did not return a lasting token. Remove Orvek Ziru at https://myaccount.google.com/permissions and "
      "connect again.";
  struct Case {
    std::string body;
    std::string error;
  };
  // These replies all arrive with status 502, so the body alone decides the message. An access
  // token without a refresh token is not enough, since it could not be renewed later; an empty
  // refresh token counts as a missing one. The service's own error is passed on here without the
  // reconnect advice that a renewal adds.
  const Case cases[] = {
      {R"({"error":{"message":"invalid_grant"}})", "invalid_grant"},
      {R"({"refresh_token":"","access_token":"a"})", lasting},
      {R"({"access_token":"a"})", lasting},
      {"<html>bad gateway</html>", "the connector service replied unexpectedly"},
  };
  for (const auto& c : cases) {
    test::GoogleFake fake;
    fake.reply("/connectors/google/token", c.body, 502);
    auto connection = connectors::exchange_connector_code(test::kAccountKey, "c", "http://127.0.0.1:1");
    ASSERT_FALSE(connection.ok()) << c.body;
    EXPECT_EQ(connection.error(), c.error);
  }
  // A lifetime given as text counts as an hour.
  test::GoogleFake fake;
  // The access token and the email are left out too: only the refresh token is needed for success,
  // and the account is then empty.
  fake.reply("/connectors/google/token", R"({"refresh_token":"r","expires_in":"120"})");
  const auto before = static_cast<std::uint64_t>(::time(nullptr));
  auto connection = connectors::exchange_connector_code(test::kAccountKey, "c", "http://127.0.0.1:1");
  ASSERT_TRUE(connection.ok());
  EXPECT_GE(connection.value().expires_at, before + 3600);
  EXPECT_EQ(connection.value().account, "");
}

TEST(CodeExchange, NeitherKeyNorCodeShowsOnCurlsCommandLine) {
  test::GoogleFake fake;
  // Besides its arguments, this script keeps what it reads from standard input, so the test can
  // tell where the code went.
  test::FakeCurl curl(R"(echo "$@" >> "$FAKE_DIR/args"; cat > "$FAKE_DIR/stdin"; echo '{"refresh_token":"r"}')");
  ASSERT_TRUE(connectors::exchange_connector_code(test::kAccountKey, "secret-code-123", "http://127.0.0.1:1").ok());
  const std::string args = fs::read_file(curl.dir().path() / "args").value();
  EXPECT_EQ(args.find(test::kAccountKey), std::string::npos) << args;
  EXPECT_EQ(args.find("secret-code-123"), std::string::npos) << args;
  // The code has to turn up in the input; otherwise its absence from the arguments could just mean
  // that it was never sent.
  EXPECT_NE(fs::read_file(curl.dir().path() / "stdin").value().find("secret-code-123"), std::string::npos);
}

TEST(Disconnect, WritesTheEntryAsNullWhetherOrNotOneWasStored) {
  const std::string report =
      "Disconnected Google (Drive and Gmail). The token is gone from this machine \u2014 to withdraw the grant "
      "entirely, remove Orvek Ziru at https://myaccount.google.com/permissions.";
  // Both starting points must end in the same report and the same file, so disconnecting twice
  // does no harm.
  for (bool connected : {true, false}) {
    test::GoogleFake fake;
    if (connected) fake.connect();
    auto done = connectors::disconnect_google();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done.value(), report);
    EXPECT_EQ(fs::read_file(connectors::connections_path()).value(), "{\n  \"google\": null\n}");
    EXPECT_TRUE(fake.requests().empty()) << "nothing is sent anywhere";
  }
  test::TempDir home;
  // A regular file takes the place of the configuration folder, so nothing can be created beneath
  // it. Unlike a folder without write permission, this also fails when the tests run as root.
  const auto blocker = home.write("not-a-folder", "x");
  test::ScopedEnv appdata("APPDATA", blocker.string());
  auto failed = connectors::disconnect_google();
  ASSERT_FALSE(failed.ok());
  // Only the start is compared, because the rest of the message depends on the system's own error.
  EXPECT_TRUE(failed.error().starts_with("could not update connections: ")) << failed.error();
}

}  // namespace
}  // namespace orvek

/*
 * Checks how the Google connection is kept in connections.json, when a stored access token is
 * reused or renewed, and which service addresses are accepted. GoogleFake gives a test its own
 * configuration folder and a loopback server. The renewal tests store a connection, queue a reply
 * or stand in for curl, and then ask for a token; several load the file again to see what was
 * kept. Expiry times are compared with clock readings taken around the call, since the exact
 * second is not known.
 */
#include "connectors/google_connection.hpp"

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "google_fake.hpp"
#include "support/fake_curl.hpp"
#include "support/file_mode.hpp"

namespace orvek {
namespace {

using connectors::Connection;
using connectors::Connections;

using test::mode_of;

TEST(GoogleConnection, IsWrittenInItsFixedLayoutPrivatelyAndReadBack) {
  test::GoogleFake fake;
  // The quote inside the refresh token makes the expected text below depend on correct JSON
  // escaping.
  const Connection c{"r\"1", "a", 42, "me@example.com", "2026-01-02 03:04:05Z"};
  ASSERT_TRUE(connectors::save_google_connection(Connections{c}).ok());
  const auto path = connectors::connections_path();
  EXPECT_EQ(path, fake.home.path() / "orvek-ziru" / "connections.json");
  // The text is compared byte for byte, so a change in key order, indentation or the missing final
  // line break fails here.
  EXPECT_EQ(fs::read_file(path).value(),
            "{\n  \"google\": {\n    \"refresh_token\": \"r\\\"1\",\n    \"access_token\": \"a\",\n"
            "    \"expires_at\": 42,\n    \"account\": \"me@example.com\",\n"
            "    \"connected_at\": \"2026-01-02 03:04:05Z\"\n  }\n}");
  // The file holds tokens, so both it and its folder must be open to the owner alone.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(connectors::load_google_connection(), c);
  EXPECT_TRUE(connectors::google_connected());

  // An empty set overwrites the entry with null; the file itself stays.
  ASSERT_TRUE(connectors::save_google_connection(Connections{}).ok());
  EXPECT_EQ(fs::read_file(path).value(), "{\n  \"google\": null\n}");
  EXPECT_FALSE(connectors::google_connected());
}

TEST(GoogleConnection, OnlyAWellFormedGrantCounts) {
  struct Case {
    const char* text;
    bool connected;
  };
  // A grant needs refresh_token and connected_at, while unknown keys are ignored. The expiry may
  // reach the largest unsigned 64-bit value but not be negative or a fraction. A wrong type in an
  // optional field, a repeated key or text after the object rejects the whole entry, not just that
  // field.
  const Case cases[] = {
      {R"({"google":{"refresh_token":"r","connected_at":"t"}})", true},
      {R"({"other":1,"google":{"refresh_token":"r","connected_at":"t","extra":[1]}})", true},
      {R"({"google":{"refresh_token":"r","connected_at":"t","expires_at":18446744073709551615}})", true},
      {R"({"google":{"connected_at":"t"}})", false},
      {R"({"google":{"refresh_token":"r"}})", false},
      {R"({"google":{"refresh_token":"r","connected_at":"t","expires_at":-1}})", false},
      {R"({"google":{"refresh_token":"r","connected_at":"t","expires_at":1.5}})", false},
      {R"({"google":{"refresh_token":"r","connected_at":"t","account":7}})", false},
      {R"({"google":{"refresh_token":"r","refresh_token":"s","connected_at":"t"}})", false},
      {R"({"google":{"refresh_token":"r","connected_at":"t"}} x)", false},
      {R"({"google":null})", false},
      {R"([{"refresh_token":"r","connected_at":"t"}])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::parse_google_connection(c.text).has_value(), c.connected) << c.text;
  const auto defaults = connectors::parse_google_connection(R"({"google":{"refresh_token":"r","connected_at":"t"}})");
  // Left-out fields become empty strings and an expiry of 0.
  EXPECT_EQ(*defaults, (Connection{"r", "", 0, "", "t"}));
}

TEST(GoogleConnection, AnUnreadableFileIsMovedAsideBeforeItIsReplaced) {
  test::GoogleFake fake;
  const auto path = connectors::connections_path();
  ASSERT_TRUE(fs::write_file_atomic(path, "{ not json").ok());
  ASSERT_TRUE(connectors::save_google_connection(Connections{}).ok());
  bool kept = false;
  // The rest of the moved file's name is not fixed, so the folder is searched by prefix and the
  // old content is compared to prove that nothing was lost.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    if (entry.path().filename().string().starts_with("connections.json.unreadable-"))
      kept = fs::read_file(entry.path()).value() == "{ not json";
  EXPECT_TRUE(kept);
  (void)fs::take_moved_aside();
}

TEST(GoogleAccessToken, AFreshTokenIsUsedWithoutAskingTheService) {
  test::GoogleFake fake;
  fake.connect(true, "fresh");
  EXPECT_EQ(connectors::google_access_token(test::kAccountKey).value(), "fresh");
  // The empty request list shows that the token came from the file and not from a renewal.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(GoogleAccessToken, AnExpiredTokenIsRenewedAndStored) {
  test::GoogleFake fake;
  fake.connect(false, "old");
  // The refresh token in this reply must not replace the stored one, which is checked below as
  // "refresh-1".
  fake.reply("/connectors/google/refresh", R"({"access_token":"new","expires_in":120,"refresh_token":"ignored"})");
  // The renewal reads the clock somewhere between these two readings, so the stored expiry must
  // lie between before + 120 and after + 120.
  const auto before = static_cast<std::uint64_t>(unix_seconds_now());
  EXPECT_EQ(connectors::google_access_token(test::kAccountKey).value(), "new");
  const auto after = static_cast<std::uint64_t>(unix_seconds_now());
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + test::kAccountKey);
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"refresh_token":"refresh-1"})");
  // Loading again proves that the new token reached the file and was not merely returned.
  const auto stored = connectors::load_google_connection();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "new");
  EXPECT_EQ(stored->refresh_token, "refresh-1");
  EXPECT_EQ(stored->connected_at, "2026-01-02 03:04:05Z");
  EXPECT_GE(stored->expires_at, before + 120);
  EXPECT_LE(stored->expires_at, after + 120);
}

TEST(GoogleAccessToken, RenewalFailuresSayWhatHappened) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  };
  // A reply that cannot be parsed gives the general message whatever its status, even 200 with an
  // empty body. An error message from the service is passed on with advice to reconnect. A
  // readable reply whose token is empty or absent has a message of its own.
  const Case cases[] = {
      {502, "<html>bad gateway</html>", "the connector service replied unexpectedly"},
      {200, "", "the connector service replied unexpectedly"},
      {400, R"({"error":{"message":"invalid_grant"}})",
       "invalid_grant \u2014 the connection may have been withdrawn; reconnect with /connectors connect google"},
      {200, R"({"access_token":""})", "the connector service did not return an access token"},
      {200, R"({"expires_in":5})", "the connector service did not return an access token"},
  };
  for (const auto& c : cases) {
    test::GoogleFake fake;
    fake.connect(false);
    fake.reply("/connectors/google/refresh", c.body, c.status);
    auto token = connectors::google_access_token(test::kAccountKey);
    ASSERT_FALSE(token.ok()) << c.body;
    EXPECT_EQ(token.error(), c.error);
    EXPECT_EQ(connectors::load_google_connection()->access_token, "tok-1");  // nothing written
  }
  // Nothing was stored in this fake, so the call fails for lack of a connection and not because of
  // a bad reply.
  test::GoogleFake none;
  EXPECT_EQ(connectors::google_access_token(test::kAccountKey).error(),
            "no Google account is connected \u2014 run /connectors connect google");
}

TEST(GoogleAccessToken, ALifetimeThatIsNotACountMeansAnHour) {
  test::GoogleFake fake;
  fake.connect(false);
  // The lifetime is text and not a number, so it is not read as 120 seconds; 3600 is used instead.
  fake.reply("/connectors/google/refresh", R"({"access_token":"new","expires_in":"120"})");
  const auto before = static_cast<std::uint64_t>(::time(nullptr));
  ASSERT_TRUE(connectors::google_access_token(test::kAccountKey).ok());
  // Only the lower bound is checked: a start time read slightly early makes it looser, never
  // wrong.
  EXPECT_GE(connectors::load_google_connection()->expires_at, before + 3600);
}

TEST(GoogleAccessToken, NeitherKeyNorRefreshTokenShowsOnCurlsCommandLine) {
  test::GoogleFake fake;
  fake.connect(false);
  // The script notes its arguments, reads its input to the end so the writer does not meet a
  // closed pipe, and prints a reply with a token.
  test::FakeCurl curl(R"(echo "$@" >> "$FAKE_DIR/args"; cat > /dev/null; echo '{"access_token":"n"}')");
  ASSERT_EQ(connectors::google_access_token(test::kAccountKey).value(), "n");
  const std::string args = fs::read_file(curl.dir().path() / "args").value();
  EXPECT_EQ(args.find(test::kAccountKey), std::string::npos) << args;
  EXPECT_EQ(args.find("refresh-1"), std::string::npos) << args;
  // Finding the address shows that the arguments really were recorded; without it, the two
  // absences above would also hold for an empty command line.
  EXPECT_NE(args.find("/connectors/google/refresh"), std::string::npos) << args;
}

TEST(ConnectorApiBase, RefusesToSendTheKeyInTheClearOffThisMachine) {
  test::ScopedEnv base("ORVEK_API_BASE", "http://api.example.com//");
  EXPECT_FALSE(connectors::connector_api_base().ok());
  // Plain http is accepted for the loopback address, and both trailing slashes are removed so that
  // a path can be appended.
  test::ScopedEnv local("ORVEK_API_BASE", "http://127.0.0.1:9//");
  EXPECT_EQ(connectors::connector_api_base().value(), "http://127.0.0.1:9");
  // Each later ScopedEnv replaces the value set before it, so the order of these declarations
  // matters.
  test::ScopedEnv secure("ORVEK_API_BASE", "https://api.example.com/");
  EXPECT_EQ(connectors::connector_api_base().value(), "https://api.example.com");
}

}  // namespace
}  // namespace orvek

/*
 * Covers the Google request layer: helpers that encode text and turn error replies into messages,
 * and GET and PATCH calls made against a fake HTTP server. Replies are set per path on the fake
 * before the calls, and its recorded requests are then read back in the order they were sent. The
 * environment override of the API base is checked last.
 */
#include "connectors/google_transport.hpp"

#include <gtest/gtest.h>

#include "google_fake.hpp"

namespace orvek {
namespace {

TEST(GoogleTransport, PercentEncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(connectors::percent_encode("a b/\u00e9~"), "a%20b%2F%C3%A9~");
  EXPECT_EQ(connectors::percent_encode(""), "");
  EXPECT_EQ(connectors::percent_encode("Az09-._+&="), "Az09-._%2B%26%3D");
}

TEST(GoogleTransport, ErrorRepliesBecomeTheTextTheAgentSees) {
  const std::string hint =
      " \u2014 the connected account did not grant this. Run /connectors disconnect google, then connect again to "
      "re-consent.";
  struct Case {
    const char* reply;
    std::optional<std::string> text;
  };
  // An object with an error key always yields a text here, with a fixed sentence when error is a
  // string or null; without that key, or for a reply that is no object, the result is nullopt. The
  // hint follows a PERMISSION_DENIED status or the message about scopes, so "Insufficient quota"
  // goes without it.
  const Case cases[] = {
      {R"({"error":{"message":"File not found: x.","status":"NOT_FOUND","code":404}})", "File not found: x."},
      {R"({"error":{"status":"PERMISSION_DENIED"}})", "Google rejected the request" + hint},
      {R"({"error":{"message":"Request had insufficient authentication scopes.","status":"X"}})",
       "Request had insufficient authentication scopes." + hint},
      {R"({"error":{"message":"Insufficient quota","status":"X"}})", "Insufficient quota"},
      {R"({"error":"invalid_grant"})", "Google rejected the request"},
      {R"({"error":null})", "Google rejected the request"},
      {R"({"error":{"message":""}})", ""},
      {R"([1,2])", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"files":[]})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(connectors::google_error_text(JsonValue::parse(c.reply)), c.text) << c.reply;
}

TEST(GoogleTransport, SendsTheTokenAndJudgesTheReply) {
  test::GoogleFake fake;
  fake.reply("/x", R"({"ok":true})");
  fake.reply("/y", "");
  fake.reply("/z", "<html>proxy</html>", 502);
  fake.reply("/w", R"({"error":{"message":"nope"}})", 403);
  const std::string base = fake.server.base_url();
  EXPECT_EQ(connectors::google_get("tok", base + "/x").value(), JsonValue::parse(R"({"ok":true})"));
  EXPECT_EQ(connectors::google_get("tok", base + "/y").error(), "Google replied unexpectedly");
  EXPECT_EQ(connectors::google_get("tok", base + "/z").error(), "Google replied unexpectedly");
  EXPECT_EQ(connectors::google_send("tok", "PATCH", base + "/w", R"({"a":1})").error(), "nope");
  const auto requests = fake.requests();
  // Stops the test on a wrong count, since the indexing below would run past the end. The PATCH is
  // index 3, after three GETs.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
  EXPECT_EQ(requests[3].method, "PATCH");
  EXPECT_EQ(requests[3].header("content-type"), "application/json");
  EXPECT_EQ(requests[3].body, R"({"a":1})");
}

TEST(GoogleTransport, AnUnreachableHostIsSaidPlainly) {
  // A port nothing listens on: the model server's, once it is gone.
  std::string url;
  {
    test::ModelServer server;
    url = server.base_url() + "/x";
  }
  EXPECT_EQ(connectors::google_get("tok", url).error(), "could not reach Google");
}

TEST(GoogleTransport, TheTestBaseIsHonouredOnlyWhereItIsSafe) {
  {
    // The block ends this override before the next one is set.
    test::ScopedEnv base("ORVEK_GOOGLE_API_BASE", "http://evil.example.com");
    EXPECT_EQ(connectors::drive_api_base(), "https://www.googleapis.com/drive/v3");
    EXPECT_EQ(connectors::gmail_api_base(), "https://gmail.googleapis.com/gmail/v1/users/me");
  }
  test::ScopedEnv base("ORVEK_GOOGLE_API_BASE", "http://127.0.0.1:8/");
  EXPECT_EQ(connectors::drive_upload_base(), "http://127.0.0.1:8/upload/drive/v3");
}

}  // namespace
}  // namespace orvek

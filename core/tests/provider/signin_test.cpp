/*
 * Exercises sign-in over HTTP: resolving the site address, posting JSON through a curl process,
 * the device start and poll calls, the password login, and reading back the saved account key.
 * Most tests queue a canned reply on a loopback server, make one call, then compare the parsed
 * result or the start of its error and sometimes the request the server recorded. Environment
 * variables steer the code under test, so the scoped overrides must be in place before the call
 * they affect.
 */
#include "provider/signin.hpp"

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "support/model_server.hpp"
#include "support/fake_curl.hpp"
#include "support/scoped_cwd.hpp"

using namespace orvek;
using namespace orvek::provider;
using test::ModelServer;
using test::ScopedEnv;
using Kind = DevicePoll::Kind;

namespace {

// Pasted unescaped into JSON bodies below, so it must hold no quote or backslash. It must also be
// a key that managed_account_key accepts, unlike "not-a-token".
const std::string kToken = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

// A fake sign-in site on the loopback server.
struct Site {
  // Must stay declared before env, whose initializer asks the server for its address. The added
  // slash makes requests through Site depend on the trimming in site_base_url.
  ModelServer server;
  ScopedEnv env{"ORVEK_SITE_URL", (server.base_url() + "/").c_str()};
};

}  // namespace

TEST(SignIn, SiteBaseUrl) {
  struct Case {
    const char* env;
    std::string base;
  } cases[] = {
      {nullptr, "https://orvekziru.com"},
      {"   ", "https://orvekziru.com"},
      {"", "https://orvekziru.com"},
      {"http://site.test/", "http://site.test"},
      {"http://site.test///", "http://site.test"},
      {"http://site.test/ ", "http://site.test/ "},
  };
  for (const Case& c : cases) {
    ScopedEnv env("ORVEK_SITE_URL", c.env);
    EXPECT_EQ(site_base_url(), c.base) << (c.env ? c.env : "(unset)");
  }
}

TEST(SignIn, PostSiteJsonKeepsThePasswordOffTheCommandLine) {
  // The fake curl keeps its arguments and input and answers a body without a status.
  test::FakeCurl curl(R"(printf '%s\n' "$@" > "$FAKE_DIR/args"; cat > "$FAKE_DIR/stdin"; printf '{"ok":1}')");
  ScopedEnv env("ORVEK_SITE_URL", "http://site.test");
  auto reply = post_site_json("/api/app/login", JsonValue{{"email", "a@b.c"}, {"password", "hunter2 secret"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), (SiteReply{0, "{\"ok\":1}"}));  // no status arrived
  // The fake writes one argument per line, so "-H\ncontent-type: ..." proves that the flag and its
  // value were passed as two neighbouring arguments.
  const std::string args = curl.dir().read("args");
  EXPECT_EQ(args.find("hunter2"), std::string::npos);  // the password never is an argument
  EXPECT_NE(args.find("-H\ncontent-type: application/json\n"), std::string::npos) << args;
  EXPECT_NE(args.find("-H\norigin: http://site.test\n"), std::string::npos) << args;
  // With "@-" curl reads the body from standard input, which is how the password stays out of the
  // argument list. The address comes last.
  EXPECT_TRUE(args.ends_with("--data-binary\n@-\nhttp://site.test/api/app/login\n")) << args;
  EXPECT_EQ(curl.dir().read("stdin"), R"({"email":"a@b.c","password":"hunter2 secret"})");
}

TEST(SignIn, PostSiteJsonGivesAnyStatusAsAReply) {
  Site site;
  // Replies are queued per path and used in order: the first post gets 201, the second 503.
  site.server.push_reply("/api/app/login", 201, "{\"ok\":1}");
  site.server.push_reply("/api/app/login", 503, "busy");
  auto created = post_site_json("/api/app/login", JsonValue::object());
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.value(), (SiteReply{201, "{\"ok\":1}"}));
  auto busy = post_site_json("/api/app/login", JsonValue::object());
  // A 503 is still an ok() result here, because post_site_json fails only when no reply could be
  // had. Turning a status into an error is left to its callers.
  ASSERT_TRUE(busy.ok()) << busy.error();
  EXPECT_EQ(busy.value(), (SiteReply{503, "busy"}));
  EXPECT_EQ(site.server.requests().at(0).header("content-type"), std::optional<std::string>("application/json"));
}

TEST(SignIn, TransportFailures) {
  {
    ScopedEnv env("ORVEK_SITE_URL", "http://127.0.0.1:1/");
    auto reply = start_device_login();
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("could not reach http://127.0.0.1:1: curl: (7)")) << reply.error();
    // Polling has no separate error result: a transport failure comes back inside DevicePoll, as
    // Failed with the message in error.
    const DevicePoll poll = poll_device_login("dev");
    EXPECT_EQ(poll.kind, Kind::Failed);
    EXPECT_TRUE(poll.error.starts_with("could not reach ")) << poll.error;
  }
  // With PATH naming only an empty directory, curl cannot be started at all, which gives a
  // different message from a failed connection.
  test::TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  auto reply = sign_in_with_password("a", "b");
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("could not run curl: ")) << reply.error();
}

TEST(SignIn, DeviceStart) {
  Site site;
  // The unknown member "extra" must be ignored, so the site can add fields without breaking the
  // client.
  site.server.push_reply("/api/device/start", 200,
                         R"({"deviceZiru":"dev-1","userZiru":"ABCD-EFGH","verificationUrlComplete":"https://s/v?c=1",)"
                         R"("expiresIn":600,"interval":5,"extra":[1]})");
  auto start = start_device_login();
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_EQ(start.value(), (DeviceStart{"dev-1", "ABCD-EFGH", "https://s/v?c=1", 600, 5}));
  const auto requests = site.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // The origin header carries the address without the slash that Site appended.
  EXPECT_EQ(requests[0].header("origin"), site.server.base_url());

  struct Case {
    int status;
    const char* body;
    // Only the start is compared, as parse errors go on with a column number. For statuses other
    // than 200 the body's "error" text is the whole message, or "Sign-in failed (500)." when there
    // is none.
    const char* error_start;
  } cases[] = {
      {200, R"({"deviceZiru":"d","userZiru":"u","verificationUrlComplete":"v","expiresIn":600,"interval":5.5})",
       "unexpected reply from the server: invalid type: floating point `5.5`, expected u64 at line 1 column "},
      {200, R"({"deviceZiru":"d","userZiru":"u","verificationUrlComplete":"v","interval":5})",
       "unexpected reply from the server: missing field `expiresIn` at line 1 column "},
      {200, R"({"deviceZiru":"d","userZiru":"u","verificationUrlComplete":"v","expiresIn":-1,"interval":5})",
       "unexpected reply from the server: invalid value: integer `-1`, expected u64 at line 1 column "},
      {200, R"(["d","u","v",600])", "unexpected reply from the server: invalid length 4, expected struct DeviceStart"},
      {200, R"({"deviceZiru":5,"userZiru":"u","verificationUrlComplete":"v","expiresIn":1,"interval":5})",
       "unexpected reply from the server: invalid type: integer `5`, expected"},
      {503, R"({"error":"Down for maintenance"})", "Down for maintenance"},
      {500, "", "Sign-in failed (500)."},
  };
  for (const Case& c : cases) {
    site.server.push_reply("/api/device/start", c.status, c.body);
    auto r = start_device_login();
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
  // The positional form is read like the object.
  site.server.push_reply("/api/device/start", 200, R"(["d","u","v",600,5])");
  auto positional = start_device_login();
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value(), (DeviceStart{"d", "u", "v", 600, 5}));
}

TEST(SignIn, DevicePollOutcomes) {
  Site site;
  // Left without its closing brace, so that a case can end it with "}" and the last check can
  // append an account first.
  const std::string approved = R"({"status":"approved","token":")" + kToken + R"(","apiBase":"https://api.test/v1")";
  // On a 200, anything but the exact lower-case status "approved" counts as pending, even an array
  // or an empty object. On 403, 404 and 410 the status code decides alone: a 403 whose body says
  // "approved" is still Denied.
  struct Case {
    int status;
    std::string body;
    Kind kind;
    std::string error;
  } cases[] = {
      {200, R"({"status":"pending"})", Kind::Pending, ""},
      {200, R"({})", Kind::Pending, ""},
      {200, R"([1,2])", Kind::Pending, ""},
      {200, R"({"status":"APPROVED","token":"t","apiBase":"b"})", Kind::Pending, ""},
      {200, approved + "}", Kind::Approved, ""},
      {200, R"({"status":"approved","apiBase":"b"})", Kind::Failed,
       "unexpected reply from the server: missing field `token`"},
      {200, "not json", Kind::Failed, "unexpected reply from the server: "},
      {403, R"({"status":"approved"})", Kind::Denied, ""},
      {404, "", Kind::Expired, ""},
      {410, "gone", Kind::Expired, ""},
      {500, R"({"error":"Database unavailable"})", Kind::Failed, "Database unavailable"},
      {500, "", Kind::Failed, "Sign-in failed (500)."},
  };
  for (const Case& c : cases) {
    site.server.push_reply("/api/device/poll", c.status, c.body);
    const DevicePoll poll = poll_device_login("dev-1");
    EXPECT_EQ(poll.kind, c.kind) << c.status << " " << c.body;
    EXPECT_TRUE(poll.error.starts_with(c.error)) << poll.error;
    if (c.kind == Kind::Approved) {
      // An approval without an account member still carries a default Account, whereas the null
      // account in PasswordSignIn gives nullopt.
      EXPECT_EQ(poll.signed_in, (SignedIn{kToken, "https://api.test/v1", Account{}}));
    }
  }
  EXPECT_EQ(site.server.requests().back().body, R"({"deviceZiru":"dev-1"})");

  site.server.push_reply("/api/device/poll", 200,
                         approved + R"(,"account":{"email":"a@b.c","name":"Ann","organization":"Org"}})");
  EXPECT_EQ(poll_device_login("dev-1").signed_in.account, (Account{"a@b.c", "Ann", "Org"}));
}

TEST(SignIn, PasswordSignIn) {
  Site site;
  // Open-ended like approved above: each use adds its own members and the closing brace.
  const std::string base = R"({"token":")" + kToken + R"(","apiBase":"https://api.test/v1")";
  site.server.push_reply("/api/app/login", 200, base + R"(,"plan":"pro","account":null})");
  auto ok = sign_in_with_password("ann@example.com", "p\"a ss");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), (SignedIn{kToken, "https://api.test/v1", std::nullopt}));
  // The quote in the password must arrive escaped, or the body would no longer be valid JSON.
  EXPECT_EQ(site.server.requests().back().body, R"({"email":"ann@example.com","password":"p\"a ss"})");

  // A repeated field, text after the object and an incomplete account are all refused, though the
  // unknown "plan" above is not. An "error" that is an empty string is used as it stands, while a
  // number there falls back to the general message.
  struct Case {
    int status;
    std::string body;
    std::string error_start;
  } cases[] = {
      {200, R"({"token":"a","token":"b","apiBase":"x"})",
       "unexpected reply from the server: duplicate field `token` at line 1 column "},
      {200, base + "} x", "unexpected reply from the server: "},
      {200, base + R"(,"account":{"email":"e","name":"n"}})",
       "unexpected reply from the server: missing field `organization`"},
      {401, R"({"error":""})", ""},
      {401, R"({"error":"Wrong e-mail or password."})", "Wrong e-mail or password."},
      {401, R"({"error":42})", "Sign-in failed (401)."},
  };
  for (const Case& c : cases) {
    site.server.push_reply("/api/app/login", c.status, c.body);
    auto r = sign_in_with_password("a", "b");
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    // Messages for other statuses have no position at the end, so they are compared whole. Without
    // this the empty message would prove nothing, since every string starts with "".
    if (c.status != 200) {
      EXPECT_EQ(r.error(), c.error_start);
    }
  }
}

TEST(SignIn, ManagedAccountKey) {
  test::TempDir home;
  ScopedEnv appdata("APPDATA", home.path().c_str());
  // The variable is unset and the working directory is empty, so the key can come only from the
  // settings saved in each round.
  ScopedEnv env_key("ORVEK_API_KEY", nullptr);
  test::TempDir cwd_dir;  // no .env file around
  // Declared after cwd_dir, so it is destroyed first, while that directory still exists.
  test::ScopedCwd in_cwd_dir(cwd_dir.path());

  struct Case {
    const char* active;
    const char* managed_key;  // nullptr: no managed entry
    bool ok;
  } cases[] = {
      {"orvek", kToken.c_str(), true},
      {"openai", kToken.c_str(), true},  // another provider active: still the managed key
      {"openai", nullptr, false},        // never the other provider's key
      {nullptr, "   ", false},
      {"orvek", "not-a-token", false},
  };
  for (const Case& c : cases) {
    // Fresh settings each round, so a managed entry from an earlier case cannot carry over.
    config::Settings settings;
    if (c.active) settings.active_provider = c.active;
    // Always present with its own key, so falling back to the active provider would show up as
    // "sk-openai" or as an unexpected success.
    settings.providers["openai"] = {config::ProviderKind::OpenAi, "https://api.openai.com/v1", "sk-openai", "gpt"};
    if (c.managed_key)
      settings.providers["orvek"] = {config::ProviderKind::OpenAi, config::kManagedBaseUrl, c.managed_key, ""};
    // managed_account_key takes no arguments, so the settings have to be on disk before it is
    // called.
    ASSERT_TRUE(config::save_settings(settings).ok());
    auto key = managed_account_key();
    // Stops the test on a mismatch, because the lines below read value() or error() according to
    // c.ok. A missing entry, a blank key and a malformed one all give the same message.
    ASSERT_EQ(key.ok(), c.ok) << (c.managed_key ? c.managed_key : "(none)");
    if (c.ok)
      EXPECT_EQ(key.value(), kToken);
    else
      EXPECT_EQ(key.error(), std::string(kNoAccountKeyMessage));
  }
}

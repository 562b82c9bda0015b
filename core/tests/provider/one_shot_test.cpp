/*
 * Checks how one prompt becomes a finished reply: first a provider is chosen from the saved
 * settings or the environment, then a streamed request is made with that choice. resolve_provider
 * yields a ProviderChoice or a sentence for the user, request_for builds a small request around a
 * choice, and stream_completion returns a TurnResult holding a reply or a typed error. The request
 * tests talk either to a ModelServer with scripted turns or to a FakeCurl, whose shell script
 * plays the part of curl so that exit codes, silence and hangs can be staged. Environment
 * variables belong to the whole process, so each block that resolves a provider builds its own
 * ConfigHome.
 */
#include "provider/one_shot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/settings.hpp"
#include "support/model_server.hpp"
#include "support/fake_curl.hpp"

using namespace orvek;
using namespace orvek::provider;
using protocol::TokenUsage;
using test::ModelServer;
using test::ScopedEnv;
using test::ScriptedTurn;
using test::TempDir;

namespace {

// A streamed text reply in these fragments.
ScriptedTurn pieces(std::vector<std::string> fragments) {
  ScriptedTurn t;
  t.text = std::move(fragments);
  return t;
}

// A private configuration folder holding `settings` (nothing written when none).
class ConfigHome {
 public:
  explicit ConfigHome(std::optional<config::Settings> settings = std::nullopt,
                      const char* anthropic_key = nullptr)
      : appdata_("APPDATA", dir_.path().c_str()),
        orvek_key_("ORVEK_API_KEY", nullptr),
        anthropic_("ANTHROPIC_API_KEY", anthropic_key) {
    // The members are built before this body runs, so APPDATA already names the temporary folder
    // when the settings are saved.
    if (settings) {
      // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
      // cannot be used in a constructor.
      EXPECT_TRUE(config::save_settings(*settings).ok());
    }
  }

 private:
  // Must stay the first member: members are initialised in the order of declaration, and appdata_
  // reads dir_.path(). Destruction runs the other way, so the folder outlives the variable that
  // points to it.
  TempDir dir_;
  ScopedEnv appdata_;
  ScopedEnv orvek_key_;
  ScopedEnv anthropic_;
};

// The name is used both as the key of the entry and as the active name, so the two match. A test
// that wants an active name without an entry clears the providers afterwards.
config::Settings with_active(const std::string& name, config::ProviderSettings entry) {
  config::Settings s;
  s.providers[name] = std::move(entry);
  s.active_provider = name;
  return s;
}

// The model comes from the choice, so what was resolved is what gets sent. The system prompt and
// the limit of 50 are fixed values that the body checks look for.
ChatRequest request_for(const ProviderChoice& choice) {
  ChatRequest r;
  r.model = choice.model;
  r.messages.push_back({"user", "hi"});
  r.system = "be brief";
  r.max_tokens = 50;
  return r;
}

}  // namespace

// Walks through five situations, each in its own folder: a local entry without a key, a remote one
// with a blank key, the managed address without a key, an active name that matches nothing, and no
// configuration at all.
TEST(ResolveProvider, ChoosesActiveEntryFallbackOrExplains) {
  config::ProviderSettings local{config::ProviderKind::OpenAi, "http://127.0.0.1:8898/v1", "", "qwen"};
  // A key made only of spaces counts as none, so this entry ends in an error although the field is
  // not empty.
  config::ProviderSettings remote{config::ProviderKind::Anthropic, "https://models.example.com", "  ", "m1"};
  // This address has its own error wording, which leaves the address out, unlike the message for
  // other remote entries.
  config::ProviderSettings managed{config::ProviderKind::OpenAi, "orvek://managed", "", "m2"};
  const std::string no_provider =
      "No provider configured. Set one up in the desktop app's Settings — a local engine like "
      "http://127.0.0.1:8898/v1 needs no key — or export ANTHROPIC_API_KEY.";
  {
    ConfigHome home(with_active("local", local));
    auto c = resolve_provider(std::nullopt);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c.value().base_url, local.base_url);
    EXPECT_EQ(c.value().api_key, "");
    EXPECT_EQ(c.value().kind, config::ProviderKind::OpenAi);
    EXPECT_EQ(c.value().model, "qwen");
    // An empty override is still the model asked for.
    EXPECT_EQ(resolve_provider(std::string()).value().model, "");
  }
  {
    ConfigHome home(with_active("remote", remote));
    auto c = resolve_provider(std::nullopt);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(),
              "The active provider (https://models.example.com) has no API key. Add one in Settings, or point it "
              "at a local engine such as http://127.0.0.1:8898/v1, which needs none.");
  }
  {
    ConfigHome home(with_active("orvek", managed));
    auto c = resolve_provider(std::nullopt);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), "The active provider has no Orvek API key. Add one in Settings.");
  }
  {
    // The active name points at no entry: the environment's key is used,
    // untrimmed, with the default model unless overridden.
    config::Settings s = with_active("gone", local);
    s.providers.clear();
    // This entry would work if it were active, but a saved provider is not picked up merely
    // because it is there.
    s.providers["other"] = local;
    ConfigHome home(s, " sk-env ");
    auto c = resolve_provider(std::nullopt);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value().base_url, "https://api.anthropic.com");
    EXPECT_EQ(c.value().api_key, " sk-env ");
    EXPECT_EQ(c.value().kind, config::ProviderKind::Anthropic);
    EXPECT_EQ(c.value().model, "claude-opus-4-8");
    EXPECT_EQ(resolve_provider(std::string("x")).value().model, "x");
  }
  {
    // An empty ANTHROPIC_API_KEY is no key, so with no saved settings either there is nothing to
    // fall back on.
    ConfigHome home(std::nullopt, "");
    auto c = resolve_provider(std::nullopt);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), no_provider);
  }
}

// A loopback host needs no key, whether it is written as localhost or 127.0.0.1. Elsewhere a key
// of spaces and tabs is treated like a missing one.
TEST(NeedsApiKey, LocalNeverRemoteOnlyWhenBlank) {
  EXPECT_FALSE(needs_api_key({"http://localhost:1234/v1", "", config::ProviderKind::OpenAi}));
  EXPECT_FALSE(needs_api_key({"http://127.0.0.1:8898/v1", " ", config::ProviderKind::OpenAi}));
  EXPECT_TRUE(needs_api_key({"https://api.anthropic.com", " \t", config::ProviderKind::Anthropic}));
  EXPECT_FALSE(needs_api_key({"https://api.anthropic.com", "k", config::ProviderKind::Anthropic}));
}

// One exchange covers both directions: the scripted turn tests how the stream is read, and the
// request recorded by the server tests how the body and headers were written.
TEST(StreamCompletion, CollectsTextAndUsageInBothFormats) {
  for (const auto kind : {config::ProviderKind::Anthropic, config::ProviderKind::OpenAi}) {
    SCOPED_TRACE(config::provider_kind_name(kind));
    ModelServer server;
    // The last fragment is empty and must add nothing: "Hel", "lo" and "" join to "Hello".
    server.push(pieces({"Hel", "lo", ""}).usage(12, 3));
    const bool openai = kind == config::ProviderKind::OpenAi;
    // A loopback base with a key: the key must still reach the server as a header.
    ProviderChoice choice{openai ? server.openai_base_url() : server.base_url(), "sk-secret", kind, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.reply().text, "Hello");
    EXPECT_EQ(r.reply().usage.input, 12u);
    EXPECT_EQ(r.reply().usage.output, 3u);

    const auto requests = server.requests();
    // A successful reply must not be requested again. The assertion also guards requests[0] below.
    ASSERT_EQ(requests.size(), 1u);
    const JsonValue body = requests[0].json();
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["max_tokens"], 50);
    EXPECT_EQ(body.contains("stream_options"), openai);
    if (openai) {
      EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-secret");
      // The system prompt is the first message in this format, while the Anthropic body keeps it
      // in a list of text blocks under its own key.
      EXPECT_EQ(body["messages"][0]["role"], "system");
    } else {
      EXPECT_EQ(requests[0].header("x-api-key"), "sk-secret");
      EXPECT_EQ(body["system"][0]["text"], "be brief");
    }
  }
}

// A process's arguments can be read by other processes on many systems, so the key has to travel
// another way. The script writes its arguments to a file, one per line, and then fails.
TEST(StreamCompletion, KeyNeverAppearsInCurlArguments) {
  test::FakeCurl curl("printf '%s\\n' \"$@\" > \"$FAKE_DIR/args\"\nexit 7\n");
  ProviderChoice choice{"http://127.0.0.1:9", "sk-very-secret", config::ProviderKind::Anthropic, "m"};
  TurnResult r = stream_completion(choice, request_for(choice));
  ASSERT_FALSE(r.ok());
  const std::string args = curl.dir().read("args");
  // -K makes curl read further options from a file or descriptor. Finding it also shows that the
  // arguments were really recorded, without which the next check would pass on an empty text.
  EXPECT_NE(args.find("-K"), std::string::npos);
  EXPECT_EQ(args.find("sk-very-secret"), std::string::npos);
}

// Every case here ends as a Message; the Io kind is covered by the retry test below.
TEST(StreamCompletion, FailuresBecomeMessagesOrIoErrors) {
  struct Case {
    const char* name;
    ScriptedTurn turn;
    ProviderError::Kind kind;
    std::string text;
  };
  ScriptedTurn broken = ScriptedTurn::say("partial");
  // Text arrives before the error event, so a partly received reply must still end as a failure.
  broken.stream_error = "overloaded right now";
  const Case cases[] = {
      {"error body", ScriptedTurn::http_error(401, R"({"error":{"message":"bad key"}})"),
       ProviderError::Kind::Message, "bad key"},
      {"error event after text", broken, ProviderError::Kind::Message, "overloaded right now"},
      // A refusal whose body says nothing names its status and address.
      {"empty refusal", ScriptedTurn::http_error(401, ""), ProviderError::Kind::Message,
       "HTTP 401 from @/chat/completions"},
      {"empty object", ScriptedTurn::http_error(401, "{}"), ProviderError::Kind::Message,
       "HTTP 401 from @/chat/completions"},
      {"plain text", ScriptedTurn::http_error(500, "Internal Server Error\n"), ProviderError::Kind::Message,
       "HTTP 500 from @/chat/completions: Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelServer server;
    server.push(c.turn);
    ProviderChoice choice{server.openai_base_url(), "", config::ProviderKind::OpenAi, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    std::string want = c.text;
    // The server's address is known only once it runs, so '@' marks its place in the expected
    // text. Texts without '@' are compared as written.
    if (const auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, server.openai_base_url());
    EXPECT_EQ(r.error().text, want);
  }
}

// The key is checked before a process is launched. The script would create the file "ran", so its
// absence shows that curl was not started.
TEST(StreamCompletion, BlankKeyForRemoteEndpointStartsNothing) {
  test::FakeCurl curl("touch \"$FAKE_DIR/ran\"\n");
  ProviderChoice choice{"https://api.anthropic.com", "  ", config::ProviderKind::Anthropic, "m"};
  TurnResult r = stream_completion(choice, request_for(choice));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProviderError::Kind::Message);
  EXPECT_EQ(r.error().text, "no API key configured for this provider");
  EXPECT_FALSE(curl.exists("ran"));
}

// A failed transfer is repeated only while nothing has arrived, since a second run after output
// could deliver the same text twice.
TEST(StreamCompletion, RetriesSilentTransportFailuresOnlyBeforeAnyOutput) {
  {
    // Times out three times without a byte: three attempts, then the error.
    test::FakeCurl curl("echo x >> \"$FAKE_DIR/count\"\necho 'timed out' >&2\nexit 28\n");
    ProviderChoice choice{"http://127.0.0.1:9/v1", "", config::ProviderKind::OpenAi, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ProviderError::Kind::Io);
    EXPECT_EQ(r.error().text, "curl request failed: timed out");
    // Each run of the script appends one line, so three lines mean three attempts.
    EXPECT_EQ(curl.dir().read("count"), "x\nx\nx\n");
  }
  {
    test::FakeCurl curl("echo x >> \"$FAKE_DIR/count\"\necho 'data: {}'\nexit 28\n");
    ProviderChoice choice{"http://127.0.0.1:9/v1", "", config::ProviderKind::OpenAi, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    ASSERT_FALSE(r.ok());
    // The same exit code as above, but one data line came first. Even an empty object counts as
    // output, so there is no second attempt.
    EXPECT_EQ(curl.dir().read("count"), "x\n");
  }
  {
    // A clean exit without any output: the server hung up without a reply.
    test::FakeCurl curl("cat > /dev/null\n");
    ProviderChoice choice{"http://127.0.0.1:9/v1", "", config::ProviderKind::OpenAi, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    ASSERT_FALSE(r.ok());
    // Curl itself reported no failure here, so the error is a Message and not Io.
    EXPECT_EQ(r.error().kind, ProviderError::Kind::Message);
    EXPECT_EQ(r.error().text, "the model server closed the connection without sending a reply");
  }
  {
    // Only "[DONE]": an empty reply, not a failure.
    test::FakeCurl curl("cat > /dev/null\necho 'data: [DONE]'\n");
    ProviderChoice choice{"http://127.0.0.1:9/v1", "", config::ProviderKind::OpenAi, "m"};
    TurnResult r = stream_completion(choice, request_for(choice));
    // The end marker shows that the server did finish, which sets this case apart from the silent
    // one above.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.reply().text, "");
    EXPECT_EQ(r.reply().usage, TokenUsage{});
  }
}

TEST(StreamCompletion, CancelEndsTheRequestAtOnce) {
  // The script reads the request body to its end and then stays silent for 300 seconds, so the
  // call cannot rely on output arriving to notice the flag.
  test::FakeCurl curl("cat > /dev/null\nsleep 300\n");
  ProviderChoice choice{"http://127.0.0.1:9/v1", "", config::ProviderKind::OpenAi, "m"};
  // Written by one thread and read during the call in another, hence atomic. The options hold only
  // a pointer to it, so it has to outlive the call.
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  CompletionOptions options;
  options.cancel = &cancel;
  const auto started = std::chrono::steady_clock::now();
  TurnResult r = stream_completion(choice, request_for(choice), options);
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable terminates the program.
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "the model request was cancelled");
  // The flag goes up after 200 milliseconds. The limit of 120 seconds leaves room for a slow
  // machine yet stays well below the script's 300.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120)) << "the request ran to its end";
}

/*
 * Checks how an endpoint becomes request addresses and headers, how local and OpenAI hosts are
 * recognised, and how a local server is asked for its context window. ORVEK_API_BASE steers the
 * managed entry, so tests that depend on it pin it with ScopedEnv. The probe is run against a
 * loopback server, a scripted curl and a dead port.
 */
#include "provider/endpoint.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/model_server.hpp"
#include "support/fake_curl.hpp"
#include "config/model_catalog.hpp"

using namespace orvek;
using namespace orvek::provider;

using test::ScopedEnv;

TEST(Endpoint, ManagedEntryResolvesToOpenAiFormat) {
  // Keeps a value in the developer's own environment from changing the expected base.
  ScopedEnv env("ORVEK_API_BASE", nullptr);
  // The managed address is recognised despite outer spaces and capitals, and its declared kind is
  // overridden, because that service speaks the OpenAI format.
  ProviderEndpoint managed{" Orvek://Managed ", "ok_secret", ProviderKind::Anthropic};
  ProviderEndpoint resolved = resolve_endpoint(managed);
  EXPECT_EQ(resolved.kind, ProviderKind::OpenAi);
  EXPECT_EQ(resolved.base_url, config::kBuiltInManagedApiBase);
  EXPECT_EQ(resolved.api_key, "ok_secret");
  EXPECT_EQ(request_url(resolved.kind, resolved.base_url), std::string(config::kBuiltInManagedApiBase) + "/chat/completions");
  EXPECT_EQ(request_headers(resolved.kind, resolved.api_key)[1].first, "authorization");
}

TEST(Endpoint, ApiBaseFromEnvironment) {
  {
    ScopedEnv env("ORVEK_API_BASE", "  http://10.0.0.5:9000/v1//  ");
    EXPECT_EQ(resolve_api_base("orvek://managed"), "http://10.0.0.5:9000/v1");
  }
  {
    ScopedEnv env("ORVEK_API_BASE", " \t ");
    EXPECT_EQ(resolve_api_base("orvek://managed"), config::kBuiltInManagedApiBase);
  }
  {
    ScopedEnv env("ORVEK_API_BASE", "\xff\xfe");  // not valid UTF-8: counts as unset
    EXPECT_EQ(resolve_api_base("orvek://managed"), config::kBuiltInManagedApiBase);
  }
  // For any other base the variable is ignored and the text comes back untouched, spaces and
  // slashes included.
  ScopedEnv env("ORVEK_API_BASE", "http://elsewhere");
  EXPECT_EQ(resolve_api_base(" http://127.0.0.1:8080/v1/// "), " http://127.0.0.1:8080/v1/// ");
  ProviderEndpoint plain{"https://api.anthropic.com/", "k", ProviderKind::Anthropic};
  EXPECT_EQ(resolve_endpoint(plain), plain);
}

TEST(Endpoint, RequestUrls) {
  // An OpenAI base already ends in /v1, while for Anthropic the version is part of the path that
  // is added.
  EXPECT_EQ(request_url(ProviderKind::OpenAi, "http://127.0.0.1:8080/v1///"), "http://127.0.0.1:8080/v1/chat/completions");
  EXPECT_EQ(request_url(ProviderKind::Anthropic, "https://api.anthropic.com/"), "https://api.anthropic.com/v1/messages");
}

TEST(Endpoint, Headers) {
  using H = Headers;
  // A blank key sends no key header at all, and for Anthropic the version header goes with it.
  EXPECT_EQ(request_headers(ProviderKind::OpenAi, "  \t"), (H{{"content-type", "application/json"}}));
  EXPECT_EQ(request_headers(ProviderKind::Anthropic, ""), (H{{"content-type", "application/json"}}));
  // The key is not trimmed, hence the two spaces after Bearer.
  EXPECT_EQ(request_headers(ProviderKind::OpenAi, " sk-1"),
            (H{{"content-type", "application/json"}, {"authorization", "Bearer  sk-1"}}));
  EXPECT_EQ(request_headers(ProviderKind::Anthropic, "sk-ant"),
            (H{{"content-type", "application/json"}, {"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}}));
}

TEST(Endpoint, LocalEndpointDetection) {
  struct Case {
    const char* base;
    bool local;
  } cases[] = {
      {"http://LOCALHOST:11434/v1", true}, {"localhost:8080", true},         {"http://app.localhost", true},
      {"http://0.0.0.0:8000", true},       {"http://[::1]:1234", true},      {"http://127.10.0.1", true},
      {"  http://127.0.0.1:8080/v1 ", true}, {"https://localhost/", true},   {"http://127.1", false},
      {"http://192.168.1.5:8080", false},  {"http://127.0.0.1234", false},  {"http://::1", false},
      {"http://localhost.example.com", false}, {"http://127.0.0.1.nip.io", false}, {"https://api.openai.com/v1", false},
      {"orvek://managed", false},          {"", false},                      {"http://[::1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_endpoint(c.base), c.local) << c.base;
}

TEST(Endpoint, OpenAiHost) {
  EXPECT_TRUE(is_openai_host("https://api.openai.com/v1"));
  EXPECT_TRUE(is_openai_host(" HTTPS://API.OPENAI.COM/v1/ "));
  // A prefix test would accept this host, so the full name has to be compared.
  EXPECT_FALSE(is_openai_host("https://api.openai.com.evil.example/v1"));
  EXPECT_FALSE(is_openai_host("https://openrouter.ai/api/v1"));
}

TEST(Endpoint, PropsUrl) {
  // One lower-case "/v1" at the end is dropped after the slashes: "/V1" stays, and "/v1/v1" loses
  // only its last part.
  EXPECT_EQ(props_url("http://localhost:8080/v1/"), "http://localhost:8080/props");
  EXPECT_EQ(props_url("http://localhost:8080/V1"), "http://localhost:8080/V1/props");
  EXPECT_EQ(props_url("http://localhost:8080"), "http://localhost:8080/props");
  EXPECT_EQ(props_url("http://localhost:8080/v1/v1"), "http://localhost:8080/v1/props");
}

TEST(Endpoint, ProbeReadsContextWindowFromLocalServer) {
  test::ModelServer server;
  // The added slash makes the probe cope with a base that is not in its shortest form.
  ProviderEndpoint endpoint{server.openai_base_url() + "/", "", ProviderKind::OpenAi};
  struct Case {
    std::optional<std::string> props;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {R"({"default_generation_settings":{"n_ctx":8192}})", 8192},
      {R"({"default_generation_settings":{"n_ctx":0}})", std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":4096.5}})", std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":-5}})", std::nullopt},
      {R"({"default_generation_settings":{"n_ctx":"8192"}})", std::nullopt},
      {R"({"default_generation_settings":{}})", std::nullopt},
      {"not json", std::nullopt},
      {std::nullopt, std::nullopt},  // 404 with a JSON body that has no n_ctx
  };
  for (const Case& c : cases) {
    server.set_props(c.props);
    EXPECT_EQ(probe_local_context_window(endpoint), c.want) << c.props.value_or("(404)");
  }
  const auto requests = server.requests();
  // One request for each row shows that an unusable answer is not asked for again.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].path, "/props");
  EXPECT_EQ(requests[0].method, "GET");
}

TEST(Endpoint, ProbeAsksOnlyLocalServersAndIgnoresExitCode) {
  // The script prints a usable body and then exits with 22, curl's code for an HTTP error, so
  // reading 32768 shows that the body counts and the exit code does not.
  test::FakeCurl curl(R"(echo "$@" >> "$FAKE_DIR/args"
printf '{"default_generation_settings":{"n_ctx":32768}}'
exit 22
)");
  // The remote probe has to come first, since the local one creates the args file whose absence is
  // checked next.
  EXPECT_EQ(probe_local_context_window({"https://api.example.com/v1", "", ProviderKind::OpenAi}), std::nullopt);
  EXPECT_FALSE(curl.exists("args"));
  EXPECT_EQ(probe_local_context_window({"http://localhost:9/v1", "", ProviderKind::OpenAi}), 32768u);
  const std::string args = curl.dir().read("args");
  EXPECT_NE(args.find(" --max-time 3 "), std::string::npos) << args;
  EXPECT_TRUE(args.ends_with(" http://localhost:9/props\n")) << args;
}

TEST(Endpoint, ProbeOfDeadServerGivesNone) {
  // Nothing is expected to listen on port 1, so the refused connection must end as nullopt.
  EXPECT_EQ(probe_local_context_window({"http://127.0.0.1:1/v1", "", ProviderKind::OpenAi}), std::nullopt);
}

TEST(Endpoint, RedactsManagedBase) {
  // Letter case is ignored and only the address itself is replaced, so "/chat" stays. The rows
  // below cover two addresses in a row, one that is a letter short, and bytes that are not UTF-8,
  // which pass through unchanged.
  EXPECT_EQ(redact_managed_base("cannot reach Orvek://Managed/chat"), "cannot reach the Orvek model service/chat");
  EXPECT_EQ(redact_managed_base("orvek://managedorvek://MANAGED"), "the Orvek model servicethe Orvek model service");
  EXPECT_EQ(redact_managed_base("orvek://manage"), "orvek://manage");
  EXPECT_EQ(redact_managed_base("caf\xc3\xa9 \xff"), "caf\xc3\xa9 \xff");
}

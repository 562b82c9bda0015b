/*
 * Carries one model turn from the key check to the parsed reply. send_model_turn wraps run_turn so
 * that every failure text passes through the redaction before it is returned. The request is built
 * once and sent again unchanged by the retry loop; failed curl exits may go round again, while a
 * completed exchange ends the turn as a reply or an error. The calling thread is held throughout,
 * pauses between attempts included.
 */
#include "provider/model_turn.hpp"

#include <thread>

#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "net/client.hpp"
#include "provider/json_path.hpp"
#include "provider/model_request.hpp"
#include "provider/reply_parse.hpp"
#include "provider/request_body.hpp"

namespace orvek::provider {

bool is_retryable_curl_exit(int code) {
  switch (code) {
    // Failures on the way to or from the server, such as name lookup (6), connecting (7) or a
    // timeout (28), which may pass by themselves. Other codes end the turn at the first failure.
    case 6: case 7: case 16: case 18: case 28: case 35: case 52: case 55: case 56: case 92: return true;
    default: return false;
  }
}

namespace {

TurnResult run_turn(const ProviderEndpoint& endpoint, const std::string& model, std::uint64_t max_tokens,
                    const std::optional<std::string>& system, const std::vector<protocol::AgentMessage>& history,
                    const std::vector<protocol::ToolDefinition>& tools) {
  // Takes the configured address, before resolve_endpoint replaces a managed one.
  const std::optional<std::string> composed = config::compose_system_prompt(endpoint.base_url, system);
  if (!is_local_endpoint(endpoint.base_url) && utf8::trim(endpoint.api_key).empty())
    return ProviderError::message(std::string(kNoApiKeyMessage));

  // From here URL, headers and body all use the resolved kind. Mixing in endpoint.kind could send
  // an Anthropic body to the managed service, which is addressed in the OpenAI format.
  const ProviderEndpoint resolved = resolve_endpoint(endpoint);
  const std::string url = request_url(resolved.kind, resolved.base_url);
  const Headers headers = request_headers(resolved.kind, resolved.api_key);
  JsonValue body_json = agent_request_body(resolved.kind, model, max_tokens, composed, history, tools);
  adapt_body_to_endpoint(body_json, resolved);
  const std::string body = json::compact(body_json);

  // parse_reply needs the names to recognise tool calls that a model wrote into its text.
  std::vector<std::string> tool_names;
  for (const auto& tool : tools) tool_names.push_back(tool.name);

  // No deadline: only curl's connect limit applies to a model turn.
  const net::Request request = model_request(url, headers, body);
  std::string last_stderr;
  for (int attempt = 0;; ++attempt) {
    auto output = net::fetch(request);
    if (!output.ok()) return ProviderError::io(output.error());
    const net::Response& out = output.value();
    // A run that did not complete is not tried again, whatever its exit code.
    if (out.ending != net::Ending::Completed) return ProviderError::io("curl request failed: " + out.error);
    if (out.curl_exit != 0) {
      last_stderr = std::string(utf8::trim(utf8::decode_lossy(out.error)));
      // Attempts count from 0: the first failure waits 400 ms, the second 800 ms, and the third is
      // returned as the error.
      if (attempt <= 1 && is_retryable_curl_exit(out.curl_exit)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 * (attempt + 1)));
        continue;
      }
      return ProviderError::io("curl request failed: " + last_stderr);
    }
    // Parsed before the status is looked at, because the checks below let a body with
    // "/error/message" pass. parse_reply then turns that message into the error, so it must stay
    // the last step.
    auto parsed = json::parse_value(out.body);
    // A refusal that carries no error message: its other message, else its status.
    if (is_refusal(out.status) && (!parsed.ok() || !string_at(parsed.value(), "/error/message")))
      return ProviderError::message(refusal_text(out.status, url, out.body));
    if (!parsed.ok())
      return ProviderError::message("unexpected response (not JSON): " + parsed.error() + "\n" +
                                    utf8::decode_lossy(out.body));
    // A refused request (4xx/5xx) is told apart from a reply by its body, as
    // servers that wrap errors in a 200 need anyway.
    if (looks_like_error_body(resolved.kind, parsed.value()) && !string_at(parsed.value(), "/error/message"))
      return ProviderError::message(error_text_from_body(out.body));
    return parse_reply(resolved.kind, parsed.value(), tool_names);
  }
}

}  // namespace

TurnResult send_model_turn(const ProviderEndpoint& endpoint, const std::string& model, std::uint64_t max_tokens,
                           const std::optional<std::string>& system,
                           const std::vector<protocol::AgentMessage>& history,
                           const std::vector<protocol::ToolDefinition>& tools) {
  return redact_provider_error(run_turn(endpoint, model, max_tokens, system, history, tools), endpoint.api_key);
}

}  // namespace orvek::provider

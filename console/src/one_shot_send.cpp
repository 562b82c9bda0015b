/*
 * Carries a one-shot command from choosing its provider to reporting its token use. The provider
 * is resolved first, curl may then be started early for it, and send_one_shot streams the request
 * through that process or without one. The early start and the send build their options in the
 * same helper, so both watch the process-wide interrupt flag. Notices and provider failures go to
 * the caller's err stream.
 */
#include "one_shot_send.hpp"

#include "platform/interrupt.hpp"
#include "session/notices.hpp"
#include "terminal.hpp"

namespace orvek::console {

Result<provider::ProviderChoice> one_shot_provider(const std::optional<std::string>& model, std::ostream& err) {
  std::vector<std::string> held;
  auto choice = one_shot_provider_held(model, held);
  print_held_notices(held, err);
  return choice;
}

Result<provider::ProviderChoice> one_shot_provider_held(const std::optional<std::string>& model,
                                                        std::vector<std::string>& held) {
  // Resolving comes before the notices are taken, because it is the step that may move a settings
  // file aside and give rise to one.
  auto choice = provider::resolve_provider(model);
  for (auto& line : session::take_file_notices({})) held.push_back(std::move(line));
  return choice;
}

void print_held_notices(const std::vector<std::string>& held, std::ostream& err) {
  // Notices from the work in between are taken now and printed ahead of the held ones.
  for (const auto& line : session::take_file_notices({})) err << strip_control_sequences(line) << "\n";
  for (const auto& line : held) err << strip_control_sequences(line) << "\n";
}

provider::ChatRequest one_shot_request(std::string model, std::string system, std::string prompt,
                                       std::uint64_t max_tokens) {
  provider::ChatRequest request;
  request.model = std::move(model);
  request.messages.push_back(protocol::ChatMessage{"user", std::move(prompt)});
  request.system = std::move(system);
  request.max_tokens = max_tokens;
  return request;
}

namespace {

provider::CompletionOptions one_shot_options() {
  provider::CompletionOptions options;
  options.cancel = &platform::interrupt_flag();
  return options;
}

}  // namespace

std::optional<net::StartedFetch> start_one_shot(const provider::ProviderChoice& choice) {
  return provider::start_completion(choice, one_shot_options());
}

Result<std::optional<provider::ModelReply>> send_one_shot(const provider::ProviderChoice& choice,
                                                          const provider::ChatRequest& request, std::ostream& err,
                                                          net::StartedFetch* started) {
  // A null started leaves the send without an early process.
  provider::CompletionOptions options = one_shot_options();
  options.started = started;
  provider::TurnResult result = provider::stream_completion(choice, request, options);
  if (!result.ok()) {
    const provider::ProviderError& e = result.error();
    // Callers have two levels to check: an I/O failure is an error result, while other failures
    // are printed here and give a successful result holding no reply.
    if (e.kind == provider::ProviderError::Kind::Io) return make_error(e.text);
    err << strip_control_sequences(e.text) << "\n";
    return std::optional<provider::ModelReply>();
  }
  return std::optional<provider::ModelReply>(std::move(result.reply()));
}

void print_token_line(const provider::ModelReply& reply, std::ostream& err) {
  // Usage counts as missing only when both numbers are zero; 0 in and 12 out is still printed.
  if (reply.usage.input != 0 || reply.usage.output != 0)
    err << "\n[tokens: " << reply.usage.input << " in / " << reply.usage.output << " out]\n";
}

}  // namespace orvek::console

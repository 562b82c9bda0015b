#pragma once
// Sending one request of `ask` or `edit` (and of an edit's repairs) and
// reporting how it went, the same way for each.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "provider/one_shot.hpp"
#include "provider/reply.hpp"
#include "provider/request_body.hpp"

namespace orvek::console {

// The provider of a one-shot command (`resolve_provider`). A settings file
// that could not be read was moved aside on the way: `err` says why and where.
Result<provider::ProviderChoice> one_shot_provider(const std::optional<std::string>& model, std::ostream& err);

// The same in two steps, for a command that settles its provider before other
// work that may move files aside: the settings' notices are held...
Result<provider::ProviderChoice> one_shot_provider_held(const std::optional<std::string>& model,
                                                        std::vector<std::string>& held);
// ...and printed later, after those of the work in between, so that every
// notice comes where and in the order one_shot_provider would have given it.
void print_held_notices(const std::vector<std::string>& held, std::ostream& err);

provider::ChatRequest one_shot_request(std::string model, std::string system, std::string prompt,
                                       std::uint64_t max_tokens);

// curl for send_one_shot's request to `choice`, started ahead of the request
// so that its start-up overlaps the work that makes the prompt. Nothing when
// it cannot be started early; the send then starts its own.
std::optional<net::StartedFetch> start_one_shot(const provider::ProviderChoice& choice);

// Streams the request (through `started` when given); Ctrl-C cancels it. A
// local I/O failure is an error for the "Error: " line; the provider's own
// failure is printed to `err` and gives no reply.
Result<std::optional<provider::ModelReply>> send_one_shot(const provider::ProviderChoice& choice,
                                                          const provider::ChatRequest& request, std::ostream& err,
                                                          net::StartedFetch* started = nullptr);

// "[tokens: I in / O out]" when the reply reported its usage.
void print_token_line(const provider::ModelReply& reply, std::ostream& err);

}  // namespace orvek::console

#pragma once
// Sending one request of `ask` or `edit` (and of an edit's repairs) and
// reporting how it went, the same way for each.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "base/result.hpp"
#include "provider/one_shot.hpp"
#include "provider/reply.hpp"
#include "provider/request_body.hpp"

namespace orvek::console {

// The provider of a one-shot command (`resolve_provider`). A settings file
// that could not be read was moved aside on the way: `err` says why and where.
Result<provider::ProviderChoice> one_shot_provider(const std::optional<std::string>& model, std::ostream& err);

provider::ChatRequest one_shot_request(std::string model, std::string system, std::string prompt,
                                       std::uint64_t max_tokens);

// Streams the request; Ctrl-C cancels it. A local I/O failure is an error for
// the "Error: " line; the provider's own failure is printed to `err` and gives
// no reply.
Result<std::optional<provider::ModelReply>> send_one_shot(const provider::ProviderChoice& choice,
                                                          const provider::ChatRequest& request, std::ostream& err);

// "[tokens: I in / O out]" when the reply reported its usage.
void print_token_line(const provider::ModelReply& reply, std::ostream& err);

}  // namespace orvek::console

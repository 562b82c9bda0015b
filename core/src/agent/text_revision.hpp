#pragma once
// Rewriting a text by the user's instruction with one model request, as the
// review of a draft offers.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "provider/endpoint.hpp"

namespace orvek::agent {

inline constexpr std::string_view kRevisionSystemText =
    "You revise text for the person you are working with. Apply their instruction to the text they give you and "
    "return ONLY the revised text: no preamble, no explanation, no quotation marks around it, no subject line, no "
    "sign-off that was not already there. Keep their language, their names and their facts unless the instruction "
    "says otherwise.";

// The user message of the request.
std::string revision_request(std::string_view instruction, std::string_view text);

// The reply without the wrapping a model tends to add: the request's
// "<<<"/">>>" markers, a code fence with its language line, quotation marks.
std::string clean_revision_reply(std::string_view reply);

// The revised text, or the provider's error, a cut-off or an empty reply as an error.
Result<std::string> revise_text(const provider::ProviderEndpoint& endpoint, const std::string& model,
                                std::string_view instruction, std::string_view text);

}  // namespace orvek::agent

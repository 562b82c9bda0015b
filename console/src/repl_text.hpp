#pragma once
#include "slash.hpp"  // edit_distance
// Small text rules of the interactive session: how a typed line is cleaned,
// how a command is shortened for listings, the prompt of each surface, the
// short yes/no answers, and the edit distance behind "did you mean".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/agent_mode.hpp"
#include "session/run.hpp"

namespace orvek::console {

// Leading U+FEFF characters removed, then Unicode white space trimmed at both ends.
std::string clean_input_line(std::string_view text);

// The first line, trimmed; 73 characters or more become the first 71 and "…".
std::string command_summary(std::string_view command);


// "› ", "work › ", "motion › " or "chat › ".
std::string_view surface_prompt(protocol::AgentMode surface);

// After a reply that asked a question: y/yes and n/no (any ASCII case) become
// the full answers; anything else is none and the line runs as typed.
std::optional<std::string> short_answer(std::string_view cleaned);

using session::ends_with_question;

}  // namespace orvek::console

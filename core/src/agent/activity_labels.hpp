#pragma once
// The one-line label by which every tool call is shown to the user: an emoji,
// a blank and a phrase with the call's main argument.
#include <string>

#include "protocol/conversation.hpp"

namespace orvek::agent {

// Reads only the call's name and input; never fails. An unknown name is shown
// bare, an empty name gives an empty label. Arguments are not shortened
// (except the notes of remember and note_finding): front ends fit the line.
std::string tool_call_label(const protocol::ToolCall& call);

}  // namespace orvek::agent

#pragma once
// The four modes a request runs in; the mode picks the system prompt, the
// tool set and the conversation file.
#include <cstdint>

namespace orvek::protocol {

enum class AgentMode : std::uint8_t { Ziru = 0, Work = 1, Motion = 2, Chat = 3 };

}  // namespace orvek::protocol

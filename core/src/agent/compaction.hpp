#pragma once
// Keeping a conversation within the model's context window without counting
// tokens: a byte estimate of the history, and dropping whole older exchanges
// when it is over budget.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/conversation.hpp"

namespace orvek::agent {

// Bytes of the texts the model is sent: user texts and Base64 images,
// assistant texts with each call's name and compact input, result contents.
std::uint64_t estimate_message_size(const protocol::AgentMessage& message);
std::uint64_t estimate_history_size(const std::vector<protocol::AgentMessage>& messages);

// window × 28 / 10: compaction starts above it.
std::uint64_t history_budget(std::uint64_t context_window);
// window × 16 / 10: compaction keeps exchanges while within it.
std::uint64_t compaction_target(std::uint64_t context_window);

// Drops whole older groups (a call turn travels with its results) until the
// rest fits `target`: the oldest group and the newest always stay, and so does
// the group holding the message at `pinned` (the current request). Returns the
// pinned message's new position. Moves messages; copies no text.
std::optional<std::size_t> compact_history(std::vector<protocol::AgentMessage>& history, std::uint64_t target,
                                           std::optional<std::size_t> pinned = std::nullopt);

}  // namespace orvek::agent

#pragma once
// The settings' spending caps: how much one conversation and one calendar
// day may cost before a request is refused or a run is stopped.
#include <cstdint>
#include <optional>

#include "config/settings.hpp"

namespace orvek::session {

// Dollars spent so far.
struct Spend {
  double conversation = 0;
  double today = 0;
};

struct CapReached {
  enum class Cap : std::uint8_t { Conversation, Day };
  Cap cap = Cap::Conversation;
  double limit = 0;
  double spent = 0;
  bool operator==(const CapReached&) const = default;
};

// The first cap `spent` has reached, the conversation's before the day's. A
// cap of 0 or less never counts.
std::optional<CapReached> cap_reached(const config::Budget& caps, Spend spent);

}  // namespace orvek::session

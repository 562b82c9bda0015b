/*
 * Compares spending with the two optional caps.
 */
#include "session/budget.hpp"

namespace orvek::session {

namespace {

// Spending equal to the cap counts as reached: with a limit of 5, 4.99 passes and 5.00 does not.
bool reached(const std::optional<double>& limit, double spent) { return limit && *limit > 0 && spent >= *limit; }

}  // namespace

std::optional<CapReached> cap_reached(const config::Budget& caps, Spend spent) {
  if (reached(caps.session_limit, spent.conversation))
    return CapReached{CapReached::Cap::Conversation, *caps.session_limit, spent.conversation};
  if (reached(caps.daily_limit, spent.today)) return CapReached{CapReached::Cap::Day, *caps.daily_limit, spent.today};
  return std::nullopt;
}

}  // namespace orvek::session

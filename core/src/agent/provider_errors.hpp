#pragma once
// How a run ends when its model turn fails: a spent usage allowance pauses it
// with a note on when it comes back; anything else fails it with the
// provider's own text.
#include <string>
#include <string_view>
#include <vector>

#include "config/service_hosts.hpp"
#include "protocol/run_events.hpp"

namespace orvek::agent {

// The managed service's account dashboard, written without a scheme.
inline constexpr std::string_view kAccountDashboard = config::kServiceDashboard;

// Whether the text reports a usage limit (quota, daily limit, allowance).
bool is_allowance_error(std::string_view error_text);
// "⏸ Today's allowance is used …" or the monthly form.
std::string allowance_message(std::string_view error_text);
// The outcome of a run whose model turn failed, history and totals handed back.
protocol::RunOutcome finish_on_provider_error(std::string error_text, std::vector<protocol::AgentMessage> history,
                                              const protocol::TokenUsage& totals);

}  // namespace orvek::agent

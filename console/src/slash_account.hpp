#pragma once
// Account and usage commands: who is signed in, sign-out, session spend and
// the managed daily allowance.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "config/service_hosts.hpp"
#include "provider/allowance.hpp"
#include "provider/reply.hpp"

namespace orvek::console {

// The managed service's dashboard, written without a scheme.
inline constexpr std::string_view kDashboardAddress = config::kServiceDashboard;

// 999 → "999", 1999 → "1k", 1500000 → "1.5M".
std::string format_count_console(std::uint64_t count);

// First 4 and last 4 characters around "…"; a token under 12 characters
// shows only "…", so the mask never gives most of a short token away.
std::string mask_token(std::string_view token);

// The allowance lines of /usage, styled: the dashboard line when the
// allowance is unknown, the "no daily cap" line, or the used-of-limit line
// (yellow from 80 % on, followed by the top-up line).
std::vector<std::string> allowance_lines(bool color, bool truecolor, const std::optional<provider::Allowance>& allowance);

// The whole /usage answer. `query` is asked with the active key when the
// active entry is the managed service's and has one, so tests can answer
// without the network.
std::vector<std::string> usage_lines(bool color, bool truecolor, const config::Settings& settings,
                                     const protocol::TokenUsage& session_tokens,
                                     const std::function<std::optional<provider::Allowance>(std::string_view)>& query);

// "  $0.0123 this session".
std::string cost_line(bool color, double session_cost);

// /whoami: the first managed entry's state.
std::vector<std::string> whoami_lines(bool color, bool truecolor, const config::Settings& settings);

// /logout: empties every managed entry's stored key. Returns whether there was one.
bool forget_managed_keys(config::Settings& settings);

}  // namespace orvek::console

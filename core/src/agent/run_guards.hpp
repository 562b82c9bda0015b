#pragma once
// The decisions a run makes when the model stops calling tools (has it really
// finished?), when it keeps calling them (is it making progress?), and when a
// reply is cut at the output limit; with the exact texts each one sends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "agent/plan.hpp"
#include "provider/reply.hpp"

namespace orvek::agent {

inline constexpr std::size_t kMaxNudges = 3;
inline constexpr std::size_t kMaxPlanNudges = 2;
inline constexpr std::size_t kMaxCarryOns = 30;
inline constexpr std::size_t kMaxCutStreak = 3;

// SipHash-1-3 (zero key) over each call's name and compact input, each text
// followed by a 0xFF byte.
std::uint64_t call_fingerprint(const std::vector<protocol::ToolCall>& calls);
// Turns that only poll (app_logs, task_status) may repeat 12 times, others 2.
std::size_t repeat_threshold(const std::vector<protocol::ToolCall>& calls);

// SipHash-1-3 of `bytes` under the given key.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// Tool names the model wrote out as JSON ("name": "…") instead of calling,
// that no offered tool has; in order found, without repeats.
std::vector<std::string> written_out_tool_names(std::string_view reply_text, const std::vector<std::string>& offered);

// Whether a reply was cut at the output limit.
bool is_output_limit_stop(std::string_view stop_reason);
// Removes the calls whose arguments did not arrive whole; their names, from
// the highest position down.
std::vector<std::string> drop_malformed_calls(provider::ModelReply& reply);

std::string output_limit_pause_text(std::uint64_t limit);
std::string output_limit_notice(std::size_t streak);
std::string continuation_note(std::uint64_t limit, const std::vector<std::string>& dropped);

std::string missing_tool_notice(const std::vector<std::string>& names);
std::string missing_tool_request(const std::vector<std::string>& names, const std::vector<std::string>& offered);

inline constexpr std::string_view kReviewNotice = "— reviewing my work against the request —";
std::string review_hint(const std::filesystem::path& project_root, bool wrote_files, protocol::AgentMode mode);
std::string self_review_request(std::string_view request, std::string_view hint, std::string_view snapshot);

std::string plan_nudge_notice(std::size_t plan_nudges);
std::string plan_nudge_request(const std::vector<std::string_view>& titles, std::string_view snapshot);
std::string carry_on_notice(std::size_t steps_left, std::size_t carry_ons);
std::string carry_on_request(const std::vector<std::string_view>& titles);
inline constexpr std::string_view kNoProgressReason =
    "and it stopped making progress — nothing was written and no step completed since it last carried on";
std::string carry_on_limit_reason(std::size_t carry_ons);
std::string outstanding_steps_text(std::string_view reply_text, std::string_view reason,
                                   const std::vector<std::string_view>& titles);

inline constexpr std::string_view kPlanningStallNotice = "⚠ Planning without building — asking for the first real step.";
std::string planning_stall_request(std::string_view first_unfinished);
inline constexpr std::string_view kRepeatStallNotice = "⚠ You seem to be repeating yourself — trying a different approach.";
extern const std::string_view kRepeatStallRequest;

// What the project looks like for telling whether a carry-on achieved anything.
struct ProgressFingerprint {
  std::uint64_t file_count = 0;
  std::uint64_t newest_mtime = 0;
  std::size_t done_steps = 0;
  bool operator==(const ProgressFingerprint&) const = default;
};
ProgressFingerprint progress_fingerprint(const std::filesystem::path& project_root, const protocol::Plan& plan);

}  // namespace orvek::agent

#pragma once
// The composer's decisions and texts, computed from plain values so the
// widgets only draw them: the narrow layout, hints and button labels, the
// side panel's composer height, attachment names and marks, thumbnails, the
// context and budget lines, and the budget test the send step shares.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "session/attachments.hpp"
#include "config/settings.hpp"
#include "provider/usage_log.hpp"
#include "session/budget.hpp"
#include "transcript_texts.hpp"

namespace orvek::desktop::conversation {

inline constexpr float kNarrowWidth = 380;
inline constexpr float kComposeMinHeight = 96;
inline constexpr float kComposeMaxHeight = 460;
inline constexpr float kComposeDefaultHeight = 196;

inline constexpr std::string_view kAttachButton = "📎 Attach";
inline constexpr std::string_view kAttachTooltip =
    "Attach screenshots, PDFs, Word/Excel files — drag them in, or paste a screenshot straight into the message box "
    "with Ctrl+V";
inline constexpr std::string_view kAttachDialogTitle = "Attach files";
inline constexpr std::string_view kRemoveTooltip = "Remove";
inline constexpr std::string_view kNoProviderHint = "No provider — add one in Settings.";
inline constexpr std::string_view kNoModel = "no model";
inline constexpr std::string_view kNoActiveProviderName = "(none)";
inline constexpr std::string_view kRetryButton = "⟲ Retry";
inline constexpr std::string_view kRetryTooltip = "Send the last message again";
inline constexpr std::string_view kDismissButton = "✕";
inline constexpr std::string_view kDismissTooltip = "Dismiss";
inline constexpr std::string_view kAllowanceHint =
    "Your allowance resets at midnight UTC. A larger plan or a top-up raises it now —";
inline constexpr std::string_view kAllowanceLink = "see plans";
inline constexpr std::string_view kSettingsToggle = "⚙";
inline constexpr std::string_view kSettingsToggleTooltip = "Model, context and agent mode";
inline constexpr std::string_view kAgentMark = "· agent";

bool is_narrow(float available_width);
// The side panel's composer area: 196 until chosen, always within 96…460.
float compose_height(float stored);
std::string_view composer_hint(bool agent_mode, bool narrow);
std::string_view send_button_label(bool agent_mode);
// The text box leaves 78 points and one spacing for the button; at least 90.
float composer_box_width(float available_width, float item_spacing);
// The allowance hint follows a notice that speaks of the daily limit.
bool notice_wants_allowance_hint(std::string_view notice);
bool retry_offered(std::string_view last_request, bool busy);

// Attachments.
std::string attachment_shown_name(const std::filesystem::path& path);
std::string_view attachment_icon(session::AttachmentKind kind);
std::string_view attachment_explanation(session::AttachmentKind kind);
// The path, a line feed and the kind's explanation.
std::string attachment_tooltip(const std::filesystem::path& path, session::AttachmentKind kind);
// A picture scaled to the largest size within 240 × 150 (small ones grow).
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// The context line.
std::uint64_t context_percent(std::uint64_t tokens, std::uint64_t window);
Tone context_tone(std::uint64_t percent);
std::string context_text(std::uint64_t tokens, std::uint64_t window, std::uint64_t percent);
std::string cached_label(std::uint64_t cache_read_tokens);
std::string cost_label(double conversation_cost, bool model_has_prices);
using provider::cache_saving;
std::string session_text(std::uint64_t input_with_cache, std::uint64_t output, std::string_view cached,
                         std::string_view cost);
std::string cache_saved_text(double saving);
std::string last_request_text(std::uint64_t input_with_cache, std::uint64_t output);

// Budgets: why a new request may not start, or a run was stopped (the
// session decides which cap is reached).
std::string budget_text(const session::CapReached& cap);
std::optional<std::string> budget_reason(const config::Budget& budget, double conversation_cost, double spent_today);
// "Budget: session $1.00 / $5.00 · today $2.00 / $10.00", none without limits.
std::optional<std::string> budget_line(const config::Budget& budget, double conversation_cost, double spent_today);
std::string agent_notice(std::string_view run_folder, bool continuing);

}  // namespace orvek::desktop::conversation

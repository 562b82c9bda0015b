/*
 * Computes the composer's wording, sizes and tones from its arguments alone, keeping no state
 * between calls. Dollar amounts are formatted by money and token counts by format_count. The
 * percentage that context_percent gives is what context_tone and context_text expect as input. For
 * budgets, budget_reason lets session::cap_reached decide and has budget_text word the result,
 * while budget_line shows the limits that are set whether or not they are reached.
 */
#include "composer_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/utf8.hpp"

namespace orvek::desktop::conversation {

namespace {

// `format` must hold exactly one conversion for a double; its other text is copied. The result is
// cut at 63 bytes, so longer wording has to be appended outside it.
std::string money(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

bool is_narrow(float available_width) { return available_width < kNarrowWidth; }

float compose_height(float stored) {
  // Written as a negation so that NaN takes the default along with zero and negative values;
  // std::clamp would let NaN through. A stored 50 becomes 96, 600 becomes 460.
  if (!(stored > 0)) return kComposeDefaultHeight;
  return std::clamp(stored, kComposeMinHeight, kComposeMaxHeight);
}

std::string_view composer_hint(bool agent_mode, bool narrow) {
  if (agent_mode) return narrow ? "Build…" : "Describe what to build…  (Enter to send, Shift+Enter for a new line)";
  return narrow ? "Message…" : "Message…  (Enter to send, Shift+Enter for a new line)";
}

std::string_view send_button_label(bool agent_mode) { return agent_mode ? "Build" : "Send"; }

float composer_box_width(float available_width, float item_spacing) {
  // With a spacing of 8, a width of 400 leaves 314; a width of 150 would leave 64 and gets 90.
  return std::max(90.0f, available_width - 78.0f - item_spacing);
}

// An exact, case-sensitive match: a notice that words the limit differently gets no hint.
bool notice_wants_allowance_hint(std::string_view notice) { return notice.find("daily limit") != std::string_view::npos; }

bool retry_offered(std::string_view last_request, bool busy) { return !last_request.empty() && !busy; }

std::string attachment_shown_name(const std::filesystem::path& path) {
  // A path that ends in a separator has no file name and is shown whole.
  std::string name = path.has_filename() ? path.filename().string() : path.string();
  // Decoded before counting and cutting, so the limit is in characters and the cut cannot split
  // one. A name of 22 characters stays whole; one of 23 keeps 21 and gains the ellipsis.
  name = utf8::decode_lossy(name);
  if (utf8::char_count(name) <= 22) return name;
  return std::string(utf8::take_chars(name, 21)) + "…";
}

std::string_view attachment_icon(session::AttachmentKind kind) {
  switch (kind) {
    case session::AttachmentKind::Image:
      return "🖼";
    case session::AttachmentKind::Document:
      return "📄";
    default:
      return "⚠";
  }
}

std::string_view attachment_explanation(session::AttachmentKind kind) {
  switch (kind) {
    case session::AttachmentKind::Image:
      return "sent to the model as an image";
    case session::AttachmentKind::Document:
      return "text extracted into your message";
    default:
      return "unsupported file type — it will be skipped";
  }
}

std::string attachment_tooltip(const std::filesystem::path& path, session::AttachmentKind kind) {
  return utf8::decode_lossy(path.string()) + "\n" + std::string(attachment_explanation(kind));
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // A zero side would make the scale infinite and the product NaN, which has no valid conversion
  // to an integer.
  if (width == 0 || height == 0) return {1, 1};
  // The smaller ratio makes both sides fit: 480 × 600 has ratios 0.5 and 0.25 and becomes 120 ×
  // 150.
  const double scale = std::min(240.0 / width, 150.0 / height);
  const auto side = [scale](std::uint32_t v) {
    // A very flat picture would round to nothing: 2400 × 2 scales by 0.1, and its height of 0.2 is
    // raised to 1.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * scale)));
  };
  return {side(width), side(height)};
}

std::uint64_t context_percent(std::uint64_t tokens, std::uint64_t window) {
  if (window == 0) return 0;
  // Multiplying by 100 would wrap around here, so the largest value stands in for the product.
  if (tokens > std::numeric_limits<std::uint64_t>::max() / 100) return std::numeric_limits<std::uint64_t>::max() / window;
  // Rounds down and is not capped: 849 of 1,000 gives 84, still below the error tone, and 1,500 of
  // 1,000 gives 150.
  return tokens * 100 / window;
}

Tone context_tone(std::uint64_t percent) {
  if (percent >= 85) return Tone::Error;
  if (percent >= 60) return Tone::Warning;
  return Tone::Weak;
}

std::string context_text(std::uint64_t tokens, std::uint64_t window, std::uint64_t percent) {
  return "context " + format_count(tokens) + " / " + format_count(window) + " (" + std::to_string(percent) + "%)";
}

std::string cached_label(std::uint64_t cache_read_tokens) {
  return cache_read_tokens > 0 ? " · " + format_count(cache_read_tokens) + " cached" : std::string();
}

std::string cost_label(double conversation_cost, bool model_has_prices) {
  // A cost already counted is shown even when the model has no prices. At zero cost, a model with
  // prices adds nothing and one without shows "n/a".
  if (conversation_cost > 0) return money(" · $%.4f", conversation_cost);
  return model_has_prices ? std::string() : std::string(" · $ n/a");
}

std::string session_text(std::uint64_t input_with_cache, std::uint64_t output, std::string_view cached,
                         std::string_view cost) {
  // `cached` and `cost` bring their own leading separator or are empty, as cached_label and
  // cost_label return them, so none is added here.
  return "session " + format_count(input_with_cache) + " in · " + format_count(output) + " out" + std::string(cached) +
         std::string(cost);
}

std::string cache_saved_text(double saving) { return money("cache saved ~$%.4f", saving); }

std::string last_request_text(std::uint64_t input_with_cache, std::uint64_t output) {
  return "last " + format_count(input_with_cache) + " / " + format_count(output);
}

std::string budget_text(const session::CapReached& cap) {
  // Only the conversation's cap suggests a new chat; the daily text offers just the settings.
  if (cap.cap == session::CapReached::Cap::Conversation) {
    return money("session budget of $%.2f", cap.limit) + money(" reached ($%.2f spent)", cap.spent) +
           " — raise it in Settings or start a New chat";
  }
  return money("daily budget of $%.2f", cap.limit) + money(" reached ($%.2f today)", cap.spent) +
         " — raise it in Settings";
}

std::optional<std::string> budget_reason(const config::Budget& budget, double conversation_cost, double spent_today) {
  const auto cap = session::cap_reached(budget, {.conversation = conversation_cost, .today = spent_today});
  if (!cap) return std::nullopt;
  return budget_text(*cap);
}

std::optional<std::string> budget_line(const config::Budget& budget, double conversation_cost, double spent_today) {
  std::string parts;
  // Tests whether a limit is set, not its value, so a limit of zero still shows as "$0.00".
  if (budget.session_limit) {
    parts = money("session $%.2f", conversation_cost) + money(" / $%.2f", *budget.session_limit);
  }
  if (budget.daily_limit) {
    // The separator is added only after a session part, so a daily limit alone starts right after
    // "Budget: ".
    if (!parts.empty()) parts += " · ";
    parts += money("today $%.2f", spent_today) + money(" / $%.2f", *budget.daily_limit);
  }
  if (parts.empty()) return std::nullopt;
  return "Budget: " + parts;
}

std::string agent_notice(std::string_view run_folder, bool continuing) {
  std::string text = "Agent mode: files will be written into " + std::string(run_folder);
  if (continuing) text += "  ·  continuing this project (New chat to start fresh)";
  return text;
}

}  // namespace orvek::desktop::conversation

/*
 * Turns conversation state and attachment paths into plain values ready to draw. Costs become a
 * line with a tone, and each path becomes a chip in the same order as the list.
 */
#include "app/composer_view.hpp"

#include <system_error>

#include "base/fs.hpp"
#include "session/attachments.hpp"
#include "session/budget.hpp"

namespace orvek::desktop {

namespace conv = conversation;

std::optional<ComposerBudget> composer_budget(const conv::ConversationState& state) {
  // Both sums are taken once and feed the text as well as the cap check, so the line and its
  // colour rest on the same figures.
  const double spent = conv::conversation_cost(state);
  const double today = conv::spent_today(state);
  std::optional<std::string> line = conv::budget_line(state.settings.budget, spent, today);
  if (!line) return std::nullopt;
  const bool over = session::cap_reached(state.settings.budget, {.conversation = spent, .today = today}).has_value();
  return ComposerBudget{.text = std::move(*line), .tone = over ? conv::Tone::Error : conv::Tone::Weak};
}

namespace {

std::optional<std::string> read_picture(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before reading, so an oversized picture is never loaded into memory; a
  // failed size query ends here too.
  if (ec || size > session::kImageAttachmentLimit) return std::nullopt;
  Result<std::string> bytes = fs::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::vector<AttachmentChip> attachment_chips(const std::vector<std::filesystem::path>& attachments) {
  std::vector<AttachmentChip> chips;
  chips.reserve(attachments.size());
  for (const std::filesystem::path& path : attachments) {
    const session::AttachmentKind kind = session::attachment_kind(path);
    AttachmentChip chip;
    chip.name = conv::attachment_shown_name(path);
    chip.label = std::string(conv::attachment_icon(kind)) + " " + chip.name;
    chip.tooltip = conv::attachment_tooltip(path, kind);
    // When the read fails the chip is still added, just without a picture.
    if (kind == session::AttachmentKind::Image) chip.picture = read_picture(path);
    chips.push_back(std::move(chip));
  }
  return chips;
}

}  // namespace orvek::desktop

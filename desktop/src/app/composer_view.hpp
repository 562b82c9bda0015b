#pragma once
// What the composer shows that takes a decision or a file: the budget line
// with its colour, and each attachment's chip with the picture its thumbnail
// is drawn from. The widget only draws these.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conversation/composer_texts.hpp"
#include "app/conversation/conversation_state.hpp"

namespace orvek::desktop {

// The budget line under the composer: Error once a cap is reached, Weak
// before; none while no cap is set.
struct ComposerBudget {
  std::string text;
  conversation::Tone tone = conversation::Tone::Weak;
};
std::optional<ComposerBudget> composer_budget(const conversation::ConversationState& state);

// One attachment as its chip shows it.
struct AttachmentChip {
  std::string name;     // the shown name
  std::string label;    // the kind's mark and the shown name
  std::string tooltip;  // the path and what is sent of it
  // A picture's bytes, for its thumbnail; none for a document, or a picture
  // that cannot be read or is over the size a picture may be sent at.
  std::optional<std::string> picture;
};
// Read on the window's thread when the list changes: a picture is read only
// up to the size it may be sent at, so the read stays short.
std::vector<AttachmentChip> attachment_chips(const std::vector<std::filesystem::path>& attachments);

}  // namespace orvek::desktop

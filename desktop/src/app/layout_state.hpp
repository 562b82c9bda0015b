#pragma once
// The window's frame: which screen and which tab of the Ziru screen show,
// the panels beside the editor and their sizes, the look, and which
// collapsible sections are open.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvek::desktop {

enum class Screen : std::uint8_t { Ziru = 0, Settings = 1, Chat = 2, Usage = 3, Workflows = 4, Work = 5, Motion = 6 };
enum class CentralTab : std::uint8_t { Editor = 0, Output = 1, Diff = 2, Run = 3, Problems = 4 };

struct LayoutState {
  bool dark_mode = true;
  Screen screen = Screen::Ziru;
  CentralTab central_tab = CentralTab::Editor;
  bool explorer_open = true;
  bool chat_beside_editor = true;
  float chat_width = 0;
  float compose_height = 0;
  // The Ziru and Chat screens show one explorer: a width dragged on either
  // is the width on both. 0 until the user drags one; each screen then
  // starts at its own default.
  int explorer_width = 0;
  bool welcome_dismissed = false;
  // The Ziru screen's Agent mode while Work or Motion, which always run the
  // agent, are shown: it comes back with the Ziru screen.
  std::optional<bool> ziru_agent_mode;
  // Which collapsible sections are open, by their identity (a folder's path,
  // a section's title): what a reload or a new list keeps, and what a new
  // title starts afresh.
  std::map<std::string, bool> sections_open;
};

// Whether the collapsible section `id` is open; `first` until it is toggled.
bool section_open(const LayoutState& layout, const std::string& id, bool first);
void set_section_open(LayoutState& layout, const std::string& id, bool open);

}  // namespace orvek::desktop

#pragma once
// The welcome screen's texts, its two groups of starter tasks and what a
// click on one of them does.
#include <array>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace orvek::desktop {

struct StarterTask {
  const char* id;
  const char* icon;
  const char* title;
  const char* description;
  const char* estimate;
  const char* prompt;
  bool needs_folder;
};

using StarterGroup = std::array<StarterTask, 3>;
const StarterGroup& project_starters();
const StarterGroup& fresh_folder_starters();

struct WelcomeTexts {
  const char* heading;
  const char* title;
  const char* body;
};
// The group and texts shown: the project's while its tree is loaded.
const StarterGroup& shown_starters(const App& app);
WelcomeTexts welcome_texts(const App& app);
inline constexpr const char* kWelcomeFooter =
    "Every run takes a checkpoint first, so anything it does is one click to undo.";

struct WelcomeChoice {
  bool open_folder = false;
  bool skip = false;
  std::optional<std::size_t> starter;
};
// Carries out one frame's choice, in the fixed order.
void apply_welcome_choice(App& app, const StarterGroup& group, const WelcomeChoice& choice);
void start_starter_task(App& app, const StarterGroup& group, std::size_t index);

// A usable provider: the managed entry with a key, else the active entry.
bool has_usable_provider(const App& app);

}  // namespace orvek::desktop

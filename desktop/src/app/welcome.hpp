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
const StarterGroup& shown_starters(const ProjectState& project);
WelcomeTexts welcome_texts(const App& app);
WelcomeTexts welcome_texts(const ProjectState& project);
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

// What the welcome screen asks of the rest of the program: opening a folder,
// leaving for the editor, starting a run with the shown group's task.
struct WelcomeActions {
  virtual ~WelcomeActions() = default;
  virtual void apply(const WelcomeChoice& choice) = 0;
};

// The welcome screen's choices carried out on the App with the group it shows.
class AppWelcomeActions final : public WelcomeActions {
 public:
  explicit AppWelcomeActions(App& app) : app_(app) {}
  void apply(const WelcomeChoice& choice) override { apply_welcome_choice(app_, shown_starters(app_), choice); }

 private:
  App& app_;
};

// A usable provider: the managed entry with a key, else the active entry.
bool has_usable_provider(const App& app);

}  // namespace orvek::desktop

/*
 * Supplies the welcome screen's texts and starter tasks and carries out what was clicked there.
 * Whether a project tree is loaded decides both the wording and the group of tasks, so the two
 * agree. A chosen task passes through up to two gates, a folder and then a usable provider, and
 * either can end the attempt. Past them the prompt is placed in the composer, agent mode is turned
 * on, the chat screen is shown and the message is sent through a hook. All state lives in the App;
 * the groups themselves are constant.
 */
#include "app/welcome.hpp"

#include "app/project.hpp"
#include "config/provider_keys.hpp"

namespace orvek::desktop {

// Built on the first call and kept until the program ends, so callers may hold the reference
// across frames. None of these tasks sets `needs_folder`: shown_starters offers this group only
// while a project tree is loaded.
const StarterGroup& project_starters() {
  static const StarterGroup group{{
      {"explain", "\U0001F5FA", "Explain this codebase", "A map of how it fits together, and where you'd make a change",
       "~2 min",
       "Read this project and explain it to someone joining the team today. Do not change any files.\n\n"
       "Cover: what it does, how it is laid out, the handful of files that matter most and why, how to build and "
       "test it, and anything surprising a newcomer would trip over.\n\n"
       "Then finish with one concrete example: pick a plausible small feature and say exactly which files you would "
       "touch and in what order. Cite real paths throughout — no guessing.",
       false},
      {"readme", "📄", "Write an accurate README", "A README grounded in the real code, not a template", "~4 min",
       "Write or rewrite this project's README so it is actually true.\n\n"
       "Read the code first — the real build and test commands, the real entry points, the real dependencies. Do "
       "not describe features that do not exist, and do not leave placeholders.\n\n"
       "Cover what it is, how to run it, how to test it, and how the pieces fit. Keep it short enough that somebody "
       "reads all of it.\n\n"
       "When you are done, re-read the README against the code and fix anything that does not match.",
       false},
      {"tests", "✅", "Add tests where it's riskiest", "New passing tests over the logic most likely to break", "~6 min",
       "Find the part of this project with the most logic and the least test coverage, and add real tests for it.\n\n"
       "Pick the code where a mistake would actually hurt — parsing, money, permissions, state transitions, edge "
       "cases in a hot path. Say why you chose it before you write anything.\n\n"
       "Follow the testing style already in the project. Cover the awkward cases, not just the happy path.\n\n"
       "Then run the test suite and make sure everything passes before you tell me you are done.",
       false},
  }};
  return group;
}

// The counterpart for when no tree is loaded. Each task here creates files, so each sets
// `needs_folder`, which makes start_starter_task ask for a folder before anything is sent.
const StarterGroup& fresh_folder_starters() {
  static const StarterGroup group{{
      {"dashboard", "📊", "Build a dashboard that runs",
       "A working page with a sortable table and a chart, open in your browser", "~5 min",
       "Build me a single-page dashboard, and prove it works.\n\n"
       "First create a realistic sample CSV — about 40 rows of monthly sales by region and product, with a few messy "
       "values so it is not toy data.\n\n"
       "Then build one HTML page that loads it and shows a sortable table plus a bar chart. No frameworks, no CDNs, "
       "no build step — plain HTML, CSS and JavaScript in files I can read.\n\n"
       "Then serve it, open it in my browser, and check the page actually rendered the table and the chart before "
       "you tell me it is finished.",
       true},
      {"explainer", "🎬", "Make a 30-second explainer", "A scene-by-scene video you can scrub through and re-edit",
       "~6 min",
       "Make me a 30-second explainer video about why verified AI output beats trusted AI output.\n\n"
       "Use the hand-drawn sketch style. Four or five scenes: the problem, why it bites, what verification looks "
       "like, and a closing line.\n\n"
       "Write narration for each scene and generate captions from it.\n\n"
       "Then verify the project and fix anything it reports — especially text that will not fit its box — and open "
       "the preview so I can watch it.",
       true},
      {"report", "📑", "Turn numbers into a report", "A real .xlsx with live formulas and a .docx that reads well",
       "~5 min",
       "Build me a small financial pack from scratch.\n\n"
       "Invent a plausible 12-month revenue and cost dataset for a small software company and put it in a real "
       "spreadsheet — one sheet for the data, one for a summary. Use live formulas for the totals and margins, not "
       "pasted numbers, and add a chart.\n\n"
       "Then write a two-page document that explains what the numbers show: the trend, the months that stand out, "
       "and what I should worry about.\n\n"
       "Finally, re-open both files and check the content is really there before you finish.",
       true},
  }};
  return group;
}

const StarterGroup& shown_starters(const App& app) { return shown_starters(app.project); }

// Tests the same `file_tree` as welcome_texts. If one of the two conditions changes, the other
// must follow, or the heading would describe tasks that are not on screen.
const StarterGroup& shown_starters(const ProjectState& project) {
  return project.file_tree ? project_starters() : fresh_folder_starters();
}

WelcomeTexts welcome_texts(const App& app) { return welcome_texts(app.project); }

WelcomeTexts welcome_texts(const ProjectState& project) {
  if (project.file_tree) {
    return {"START HERE", "Let it do something real",
            "Pick one. It reads your project first, does the work, and shows you the diff — nothing lands without "
            "your say-so."};
  }
  return {"WELCOME TO ORVEK ZIRU", "See it work in five minutes",
          "Pick one and watch it plan, build and check its own work. Open a project of your own any time instead."};
}

// A key on the first managed entry settles the answer at once, whichever provider is active. With
// no managed entry, or with one whose key resolves to empty text, the answer depends on whether
// there are active provider settings.
bool has_usable_provider(const App& app) {
  for (const auto& [name, entry] : app.conversation.settings.providers) {
    if (!config::is_managed_base(entry.base_url)) continue;
    if (!config::resolve_api_key(entry).empty()) return true;
    break;  // only the first managed entry counts
  }
  return config::active_provider_settings(app.conversation.settings) != nullptr;
}

// `index` counts within the group that was on screen. Each group holds three tasks, so 0 to 2 are
// valid and `at` throws std::out_of_range for 3 or more, before any state has changed.
void start_starter_task(App& app, const StarterGroup& group, std::size_t index) {
  const StarterTask& task = group.at(index);
  // A loaded project satisfies `needs_folder`, so the dialog appears only when there is no tree to
  // work in.
  if (task.needs_folder && !app.project.file_tree) {
    std::optional<std::filesystem::path> folder;
    if (app.hooks.pick_folder) folder = app.hooks.pick_folder("Choose an empty folder for Orvek Ziru to work in");
    // Reached empty-handed when the dialog was cancelled or no folder hook is set. The welcome
    // screen stays as it was, because nothing has been written to the App yet.
    if (!folder) return;
    request_open_project(app, *folder);
    // The switch waits for an answer (unsaved tabs, a run in flight): the
    // task is not started in the project being left.
    if (app.project.pending_project) return;
  }
  // Comes after the folder step, so a folder opened just above stays open while the user is sent
  // to Settings. The task is not remembered: after signing in it has to be picked again.
  if (!has_usable_provider(app)) {
    app.project.status = "Sign in first — Settings → Orvek account — so the models are available.";
    go_to_screen(app, Screen::Settings);
    return;
  }
  // The send hook receives nothing but the App, so the prompt, the agent mode and the screen must
  // all be set before it is called. Setting the composer text replaces whatever was typed there.
  app.layout.welcome_dismissed = true;
  app.project.status = std::string("Starting: ") + task.title + " (" + task.id + ")";
  app.conversation.composer_text = task.prompt;
  app.conversation.agent_mode = true;
  app.layout.screen = Screen::Chat;
  if (app.hooks.send_message) app.hooks.send_message(app);
}

// One choice can carry several wishes, handled as folder, skip, then task. `group` is fixed by the
// caller before the folder opens: AppWelcomeActions evaluates shown_starters first, so an index
// still means the task that was clicked even if opening the folder loads a tree and changes which
// group would be shown.
void apply_welcome_choice(App& app, const StarterGroup& group, const WelcomeChoice& choice) {
  if (choice.open_folder && app.hooks.pick_folder) {
    if (auto folder = app.hooks.pick_folder("")) request_open_project(app, *folder);
  }
  if (choice.skip) app.layout.welcome_dismissed = true;
  if (choice.starter) start_starter_task(app, group, *choice.starter);
}

}  // namespace orvek::desktop

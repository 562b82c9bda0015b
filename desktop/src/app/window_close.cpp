/*
 * Decides what stands between a click on the window's close button and the window going away.
 * Unsaved settings and tabs are gathered into one question and can be saved together, a run in
 * flight is asked about and stopped, and failed conversation saves are turned into a last choice.
 * The functions return their answer as a bool or as texts and leave the closing itself to the
 * caller, while what is still awaited is kept in `app.project`.
 */
#include "app/window_close.hpp"

#include "app/conversation_bridge.hpp"
#include "app/editor_tabs.hpp"
#include "app/settings_form.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

bool close_needs_question(const App& app) { return !unsaved_settings(app).empty() || !unsaved_tabs(app).empty(); }

CloseQuestion close_question(const App& app) {
  const auto settings = unsaved_settings(app);
  const auto tabs = unsaved_tabs(app);
  CloseQuestion out;
  for (const auto& tab : tabs) out.files += (out.files.empty() ? "" : "\n") + utf8::decode_lossy(tab.string());
  // No unsaved tabs means Settings is the only subject, so its own wording and button are used.
  // Called with nothing unsaved this branch would still run, hence close_needs_question first.
  if (tabs.empty()) {
    out.question = unsaved_settings_question(settings);
    out.save = kSaveSettingsButton;
    return out;
  }
  std::string sections;
  for (const auto& s : settings) sections += (sections.empty() ? "" : ", ") + s;
  out.question = settings.empty() ? std::string("Your changes to these files are not saved.")
                                  : "Your changes to Settings (" + sections + ") and to these files are not saved.";
  out.question += " Save them before closing?";
  out.save = "Save all";
  return out;
}

bool close_save_all(App& app) {
  // Settings are saved first, and a failure returns before any tab is written. When no settings
  // are unsaved, the short circuit skips the save altogether.
  if (!unsaved_settings(app).empty() && !save_settings_screen(app)) {
    // The reason stands beside the screen's Save.
    app.layout.screen = Screen::Settings;
    return false;
  }
  if (!save_all_tabs(app)) {
    app.layout.screen = Screen::Ziru;
    app.layout.central_tab = CentralTab::Editor;
    return false;
  }
  return true;
}

bool close_waits_for_run(App& app) {
  if (!app.conversation.busy) return false;
  // The stop was already agreed to, so a further close only repeats the status and does not raise
  // the question again.
  if (app.project.close_after_run) {
    app.project.status = kClosingAfterRun;
    return true;
  }
  // The close is the question now: a switch asked before it is let go.
  stay_here(app);
  app.project.pending_close = true;
  return true;
}

bool stop_run_for_close(App& app) {
  if (!app.conversation.busy) return true;
  // Read before the stop, so the test describes the reply as it was in flight and not what
  // stopping left behind.
  const bool plain_reply = !app.conversation.agent_rx;
  stop_from_app(app);
  if (plain_reply) {
    // A plain reply stopped anywhere else stays on screen to be stored
    // later; the closing window is its last chance.
    auto& transcript = app.conversation.transcript;
    // A reply stopped before its first word leaves an empty assistant entry at the end; it is
    // dropped so that no blank answer is stored.
    if (!transcript.empty() && transcript.back().role == "assistant" && transcript.back().content.empty())
      transcript.pop_back();
    save_mode_session(app);
  }
  // Asked afresh, since the stop may have ended the work at once or only requested it.
  if (!app.conversation.busy) return true;
  app.project.status = kClosingAfterRun;
  return false;
}

CloseChoice failed_saves_choice(const std::vector<FailedSave>& failed) {
  CloseChoice out{"Conversation not saved", {}, {}, kCloseAnyway, kKeepWindowOpen};
  for (const FailedSave& f : failed) {
    out.question += (out.question.empty() ? "" : "\n") + std::string("Could not save the conversation in ") +
                    utf8::decode_lossy(f.file.string()) + ": " + f.error;
  }
  out.details = failed.size() == 1 ? "It is still in this window. Free some space or mend the folder, then close "
                                     "again — or close anyway and lose it."
                                   : "They are still in this window. Free some space or mend the folders, then "
                                     "close again — or close anyway and lose them.";
  return out;
}

}  // namespace orvek::desktop

#pragma once
// The conversation library joined to the App: the App answers its questions
// (folders, the file tree, the editor, the status bar), its send step is the
// App's, and the run's channels wake the window.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/conversation/conversation_state.hpp"
#include "app/drains.hpp"

namespace orvek::desktop {

inline constexpr const char* kConversationStillLoading =
    "The conversation is still being read — send again in a moment.";

class SpeechReader;

class AppConversationHost : public conversation::ConversationHost {
 public:
  explicit AppConversationHost(App& app) : app_(app) {}
  std::string project_path() const override;
  std::string work_folder() const override;
  protocol::AgentMode screen_mode() const override;
  void save_mode_session() override;
  void save_new_conversation() override;
  void set_status(std::string text) override;
  void reload_file_tree(conversation::RunFileScan scan) override;
  void request_tree_reload() override;
  conversation::FileLister file_lister() const override;
  void drop_diff_cache() override;
  // The window shows the state after every wake and every click; nothing to do.
  void request_repaint() override {}
  void reload_unedited_files() override;

 private:
  App& app_;
};

// The send step over the App; afterwards the new request's channel wakes the
// window whenever its thread sends or ends.
void send_message_from_app(App& app);
// The same with work done on the run's thread once the checkpoint is taken
// (conversation::send_message).
void send_message_from_app(App& app, std::function<void(conversation::ui::Prepared&)> after_checkpoint);
// Connects the receivers the App holds to its wake hook, and knocks once so
// nothing a thread sent before that is left waiting.
void connect_request_wake(App& app);

// The agent run's messages since the last look, applied to the App.
void drain_agent_run(App& app, Repaint& repaint);
// The plain chat reply's chunks, its end or its error, as the run's
// channel delivers them.
void drain_chat_run(App& app, Repaint& repaint);

// The window is closing: a run waiting for permission is declined, the run
// with everything it started is stopped, a streaming reply is let go, a
// background job that can be cancelled is, and the
// worker threads get `limit` to end (those stuck in an outside program are
// let go). True when every thread ended.
inline constexpr std::chrono::milliseconds kCloseWait{10'000};
bool close_requests(App& app, std::chrono::milliseconds limit = kCloseWait);

// What the transcript's buttons ask of the rest of the program: a line back
// in the composer, a line sent again and a reply read aloud all go through
// the conversation's host, and a send wakes the window.
struct TranscriptActions {
  virtual ~TranscriptActions() = default;
  virtual void edit(const std::string& content) = 0;
  virtual void send_again(const std::string& content) = 0;
  // Reads `content` aloud on `reader`, or says why it cannot.
  virtual void read_aloud(const std::string& content, SpeechReader& reader) = 0;
  // A reader whose reading wakes the window when it ends.
  virtual std::unique_ptr<SpeechReader> make_reader() = 0;
};

// The transcript's actions as the conversation carries them out on the App.
class AppTranscriptActions final : public TranscriptActions {
 public:
  explicit AppTranscriptActions(App& app) : app_(app) {}
  void edit(const std::string& content) override;
  void send_again(const std::string& content) override;
  void read_aloud(const std::string& content, SpeechReader& reader) override;
  std::unique_ptr<SpeechReader> make_reader() override;

 private:
  App& app_;
};

// Run controls and the permission prompt's answer over the App. New chat
// while a plain reply streams asks first, on the switch bar: the reply and
// the conversation would go with it.
void new_chat_from_app(App& app);
// "Stop and start a new chat": the question's yes.
void confirmed_new_chat(App& app);
void stop_from_app(App& app);
void continue_from_app(App& app);

// What the composer asks of the rest of the program: the run controls, the
// send, the provider and model choices (saved with the settings), the
// attachments, the context window's probe and the folder a run works in.
struct ComposerActions {
  virtual ~ComposerActions() = default;
  virtual void send() = 0;
  virtual void new_chat() = 0;
  virtual void stop() = 0;
  virtual void continue_run() = 0;
  virtual void retry() = 0;
  virtual void choose_provider(const std::string& name) = 0;
  virtual void choose_model(const std::string& id) = 0;
  virtual void attach(const std::filesystem::path& path) = 0;
  // The active provider's context window, never waiting (0 when unknown).
  virtual std::uint64_t context_window() = 0;
  // The folder an agent run works in.
  virtual std::string run_folder() = 0;
};

// The composer's actions as the conversation carries them out on the App.
class AppComposerActions final : public ComposerActions {
 public:
  explicit AppComposerActions(App& app) : app_(app) {}
  void send() override;
  void new_chat() override { new_chat_from_app(app_); }
  void stop() override { stop_from_app(app_); }
  void continue_run() override { continue_from_app(app_); }
  void retry() override;
  void choose_provider(const std::string& name) override;
  void choose_model(const std::string& id) override;
  void attach(const std::filesystem::path& path) override;
  std::uint64_t context_window() override;
  std::string run_folder() override;

 private:
  App& app_;
};

}  // namespace orvek::desktop

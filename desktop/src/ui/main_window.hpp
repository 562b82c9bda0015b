#pragma once
// The main window: a frame that assembles the top bar, the project-switch
// bar, the screens (each with its own update), the composer, the status bar
// and the hosted windows over them. It shows the `App` and turns
// clicks, keys, drops and pastes into the state's operations; after each one
// it shows the state again. Background work wakes it through a queued call,
// so an idle window does no work at all.
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSizePolicy>
#include <atomic>
#include <memory>
#include <mutex>

#include "app/app.hpp"
#include "app/conversation_bridge.hpp"
#include "app/created_files.hpp"
#include "app/explorer.hpp"
#include "app/jobs.hpp"
#include "app/motion_view.hpp"
#include "app/research_view.hpp"
#include "app/settings_form.hpp"
#include "app/usage_view.hpp"
#include "app/window_close.hpp"
#include "app/work_view.hpp"
#include "app/workflows_screen.hpp"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace orvek::desktop::ui {

class ExplorerPanel;
class ChatScreen;
class ComposerBox;
class ActionBarJobs;
class SettingsView;
class UsageView;
class WorkflowsScreen;
class WorkPanel;
class ResearchPanel;
class MotionPanel;
class WindowDialogs;
class ZiruScreen;

// Where background threads knock; cut when the window goes.
struct WakeTarget {
  std::mutex mu;
  QPointer<QObject> window;
  // One queued look at a time: a reply streaming in sends many pieces, and
  // one look takes all that arrived.
  std::atomic<bool> queued{false};
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(App& app, QWidget* parent = nullptr);
  ~MainWindow() override;

  App& app() { return app_; }
  // Shows the whole state; called after every operation.
  void show_state();

 public slots:
  // Takes in what background work sent, then shows the state.
  void on_wake();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(class QDragEnterEvent* event) override;
  void dropEvent(class QDropEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;
  void showEvent(class QShowEvent* event) override;
  // Asks first while Settings or editor tabs hold unsaved changes, then
  // while a run or a reply is in flight; stays open while a conversation
  // save fails, unless told to close anyway.
  void closeEvent(class QCloseEvent* event) override;

 private:
  using Act = std::function<void(const std::function<void()>&)>;
  void install_hooks();
  void install_file_pickers();
  QWidget* build_top_bar();
  QWidget* build_project_field(QWidget* top);
  QWidget* build_screen_buttons(QWidget* top);
  QWidget* build_switch_bar();
  QWidget* build_screens(QWidget* central);
  QWidget* build_composer(QWidget* central);
  QWidget* build_status_bar();
  QWidget* placeholder(const QString& text);
  void answer_close_question();
  void ask_close_choice(const CloseChoice& choice, std::function<void()> go);
  // The answers of one close, forgotten when the window stays.
  void forget_close_answers();
  // Closes once a stop the close asked for has ended the run.
  void follow_close();
  void act(const std::function<void()>& op);
  void show_top_bar();
  void show_screens();
  void show_status_bar();
  bool paste_image_from_clipboard();

  App& app_;
  // What the screens ask of the rest of the program, carried out on `app_`.
  AppUsageActions usage_actions_;
  AppWorkflowsActions workflows_actions_;
  AppResearchActions research_actions_;
  AppWorkActions work_actions_;
  AppMotionActions motion_actions_;
  AppExplorerActions explorer_actions_;
  AppActionBarActions action_bar_actions_;
  AppSettingsActions settings_actions_;
  AppComposerActions composer_actions_;
  AppTranscriptActions transcript_actions_;
  AppCreatedFilesActions files_actions_;
  std::shared_ptr<WakeTarget> wake_;
  bool applied_dark_ = true;
  bool first_show_ = true;
  // The answers of the close under way: the unsaved question, and a failed
  // save let go with Close anyway.
  bool unsaved_answered_ = false;
  bool close_anyway_ = false;

  // top bar
  QLineEdit* project_edit_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* settings_btn_ = nullptr;
  QPushButton* usage_btn_ = nullptr;
  QPushButton* workflows_btn_ = nullptr;
  QPushButton* chat_btn_ = nullptr;
  QPushButton* work_btn_ = nullptr;
  QPushButton* motion_btn_ = nullptr;
  QPushButton* back_btn_ = nullptr;
  QToolButton* theme_btn_ = nullptr;
  QWidget* action_bar_ = nullptr;
  QPushButton* new_project_btn_ = nullptr;
  ActionBarJobs* action_jobs_ = nullptr;
  // project-switch bar
  QWidget* switch_bar_ = nullptr;
  QLabel* switch_label_ = nullptr;
  QPushButton* switch_save_ = nullptr;
  QPushButton* switch_go_ = nullptr;
  // screens
  QStackedWidget* screens_ = nullptr;
  QWidget* screen_pages_[7] = {};
  ZiruScreen* ziru_ = nullptr;
  ExplorerPanel* chat_explorer_ = nullptr;  // beside the Chat screen
  // composer (Chat, Work, Motion)
  QWidget* composer_ = nullptr;
  ComposerBox* composer_box_ = nullptr;
  // the conversation: the Chat screen and the panel beside the editor
  ChatScreen* chat_screen_ = nullptr;
  ChatScreen* work_screen_ = nullptr;
  ChatScreen* motion_screen_ = nullptr;
  SettingsView* settings_view_ = nullptr;
  UsageView* usage_view_ = nullptr;
  WorkflowsScreen* workflows_screen_ = nullptr;
  WorkPanel* work_panel_ = nullptr;
  ResearchPanel* research_panel_ = nullptr;
  MotionPanel* motion_panel_ = nullptr;
  // status bar
  QLabel* status_label_ = nullptr;
  QLabel* cursor_label_ = nullptr;
  QLabel* file_label_ = nullptr;
  // hosted windows
  WindowDialogs* dialogs_ = nullptr;
};

// Makes the window icon from the program's mark.
QIcon mark_icon();

}  // namespace orvek::desktop::ui

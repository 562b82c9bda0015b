#pragma once
// The Ziru screen: the explorer, the tab strip with its Editor, Output, Diff,
// Run and Problems pages, and the conversation beside the editor, in one
// splitter whose widths follow the window and the user's drags.
#include <QList>
#include <QObject>
#include <QSizePolicy>
#include <functional>

#include "app/app.hpp"
#include "app/conversation_bridge.hpp"
#include "app/editor_tabs.hpp"
#include "app/project.hpp"
#include "app/explorer.hpp"
#include "app/problems.hpp"
#include "app/review.hpp"
#include "app/run_tab.hpp"
#include "app/welcome.hpp"

class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace orvek::desktop::ui {

class ChatSidePanel;
class EditorPanel;
class ExplorerPanel;
class ProblemsView;
class ReviewView;
class RunView;
class WelcomeView;

class ZiruScreen : public QObject {
  Q_OBJECT
 public:
  using Act = std::function<void(const std::function<void()>&)>;
  // `window` holds the screen's widgets and tells its width; `act` runs an
  // operation and shows the state; `changed` shows it after the side panel's own.
  ZiruScreen(App& app, QWidget* window, Act act, std::function<void()> changed);

  QWidget* page() const;
  // Shows the screen's part of the state; `on_ziru` when the screen is the one shown.
  void show_state(bool on_ziru);
  // Gives the conversation beside the editor its width for the window's.
  void place_chat_panel();

 private:
  QWidget* build_center();
  QWidget* build_tab_strip(QWidget* center);
  QWidget* build_editor_page(QWidget* parent);
  void build_review(QWidget* parent);
  void build_problems(QWidget* parent);
  void build_tab_pages(QWidget* center);
  void hold_shown_page_width();
  void show_tab_pages(bool on_ziru);
  void splitter_moved();
  void follow_explorer_width();

  App& app_;
  QWidget* window_;
  Act act_;
  std::function<void()> changed_;
  AppRunTabActions run_actions_;
  AppProblemsActions problems_actions_;
  AppWelcomeActions welcome_actions_;
  AppReviewActions review_actions_;
  AppExplorerActions explorer_actions_;
  AppEditorActions editor_actions_;
  AppTranscriptActions transcript_actions_;
  AppComposerActions composer_actions_;
  AppLayoutActions layout_actions_;
  bool initial_sizes_ = false;
  QSplitter* split_ = nullptr;
  ExplorerPanel* explorer_ = nullptr;
  ChatSidePanel* chat_side_ = nullptr;
  QToolButton* explorer_toggle_ = nullptr;
  QToolButton* chat_toggle_ = nullptr;
  QToolButton* tabs_[5] = {};
  QStackedWidget* tab_pages_ = nullptr;
  QList<QSizePolicy::Policy> page_policies_;  // each tab page's own, while it is shown
  QStackedWidget* editor_page_ = nullptr;
  WelcomeView* welcome_ = nullptr;
  EditorPanel* editor_panel_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  ReviewView* review_ = nullptr;
  RunView* run_view_ = nullptr;
  ProblemsView* problems_view_ = nullptr;
};

}  // namespace orvek::desktop::ui

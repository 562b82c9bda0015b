#pragma once
// The right-hand panel of the Chat screen: the run's plan with each step's
// state, and the files the run created, live, with a coloured preview of the
// selected one and a way to open it in the editor.
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/conversation/conversation_state.hpp"
#include "app/created_files.hpp"
#include "app/layout_state.hpp"

class QLabel;
class QListWidget;
class QProgressBar;
class QTimer;
class QVBoxLayout;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace orvek::desktop::ui {

class CreatedFilesView : public QWidget {
  Q_OBJECT
 public:
  // Shows the plan and files of `conversation` (whose selected file a click
  // changes) in the theme of `layout`; opening a file goes through `actions`.
  CreatedFilesView(conversation::ConversationState& conversation, const LayoutState& layout,
                   CreatedFilesActions& actions, QWidget* parent);
  void show_state();
  std::function<void()> changed;

 private:
  QWidget* build_plan();
  void show_plan();
  // The active steps' marks at the pulse's current opacity.
  void pulse();
  QWidget* build_selected_row();
  conversation::ConversationState& conversation_;
  const LayoutState& layout_;
  CreatedFilesActions& actions_;
  QWidget* plan_box_ = nullptr;
  QToolButton* plan_head_ = nullptr;
  QWidget* plan_body_ = nullptr;
  QLabel* plan_goal_ = nullptr;
  QProgressBar* plan_progress_ = nullptr;
  QVBoxLayout* plan_steps_ = nullptr;
  // One row per step: its mark and its title.
  struct StepRow {
    QWidget* row;
    QLabel* mark;
    QLabel* title;
  };
  std::vector<StepRow> step_rows_;
  std::vector<QLabel*> pulsing_marks_;
  // Runs only while a step is active.
  QTimer* pulse_timer_ = nullptr;
  QElapsedTimer clock_;
  QLabel* heading_ = nullptr;
  QLabel* spinner_ = nullptr;
  QLabel* empty_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<std::string> shown_files_;  // the paths the rows show
  QWidget* selected_row_ = nullptr;
  QLabel* selected_path_ = nullptr;
  QLabel* selected_lines_ = nullptr;
  QPushButton* open_ = nullptr;
  QTextEdit* preview_ = nullptr;
  // What the preview shows, so it is only coloured again when that changes.
  std::string shown_path_, shown_contents_;
  bool shown_dark_ = true;
};

}  // namespace orvek::desktop::ui

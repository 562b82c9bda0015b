#pragma once
// The action bar: opening a folder, the buttons the window hands in (such
// as "✨ New project…"), the recent projects, the background jobs whose
// reports fill the Output and Problems tabs, the audit log and the context
// query. Its row wraps when the window is narrow.
#include <QWidget>
#include <functional>
#include <vector>

#include "app/conversation/conversation_state.hpp"
#include "app/jobs.hpp"
#include "app/project_state.hpp"

class QLineEdit;
class QMenu;
class QPushButton;

namespace orvek::desktop::ui {

class ActionBarJobs : public QWidget {
  Q_OBJECT
 public:
  // Shows the query of `project`, which the field writes back, and the
  // recent projects of `conversation`; buttons go through `actions`.
  // `act` runs an operation on the state and shows the window again;
  // `after_open` stand between "📂 Open…" and the recent projects.
  ActionBarJobs(ProjectState& project, const conversation::ConversationState& conversation, ActionBarActions& actions,
                std::function<void(const std::function<void()>&)> act, QWidget* parent,
                const std::vector<QWidget*>& after_open = {});
  void show_state();

 private:
  void fill_recent();

  ProjectState& project_;
  const conversation::ConversationState& conversation_;
  ActionBarActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QPushButton* open_;
  QPushButton* recent_;
  QMenu* recent_menu_;
  QLineEdit* query_;
};

}  // namespace orvek::desktop::ui

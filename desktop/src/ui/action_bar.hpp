#pragma once
// The action bar's controls beside "✨ New project…": opening a folder, the
// recent projects, the background jobs whose reports fill the Output and
// Problems tabs, the audit log and the context query.
#include <QWidget>
#include <functional>

#include "app/app.hpp"

class QLineEdit;
class QMenu;
class QPushButton;

namespace orvek::desktop::ui {

class ActionBarJobs : public QWidget {
  Q_OBJECT
 public:
  // `act` runs an operation on the state and shows the window again.
  ActionBarJobs(App& app, std::function<void(const std::function<void()>&)> act, QWidget* parent);
  // "📂 Open…", which stands first in the bar, before "✨ New project…".
  QPushButton* open_button() const { return open_; }
  void show_state();

 private:
  void fill_recent();

  App& app_;
  std::function<void(const std::function<void()>&)> act_;
  QPushButton* open_;
  QPushButton* recent_;
  QMenu* recent_menu_;
  QLineEdit* query_;
};

}  // namespace orvek::desktop::ui

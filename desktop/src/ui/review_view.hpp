#pragma once
// The Diff tab: the summary of uncommitted changes with Refresh, Keep and
// Revert all, possible secrets, the checkpoints to roll back to and the diff
// itself; or, outside a git work tree, the offer to start one.
#include <QWidget>
#include <string>
#include <vector>

#include "app/app.hpp"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvek::desktop::ui {

class ReviewView : public QWidget {
  Q_OBJECT
 public:
  explicit ReviewView(QWidget* parent);
  void show_state(const App& app);
 signals:
  void refresh();
  void keep();
  void test_changes();
  void revert_all();
  void restore(const QString& hash);
  void git_init();

 private:
  QStackedWidget* pages_;
  QLabel* summary_;
  QLabel* added_;
  QLabel* removed_;
  QLabel* message_;
  QLabel* secrets_;
  QToolButton* checkpoints_toggle_;
  QWidget* checkpoints_box_;
  QVBoxLayout* checkpoint_rows_;
  std::vector<std::string> shown_hashes_;
  QLabel* no_changes_;
  QPlainTextEdit* diff_;
  QLabel* init_message_;
};

}  // namespace orvek::desktop::ui

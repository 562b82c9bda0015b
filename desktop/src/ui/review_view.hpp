#pragma once
// The Diff tab: the summary of uncommitted changes with its buttons, the
// possible secrets, the checkpoints to roll back to, the changed files with
// their line counts and the diff itself; or, outside a git work tree, the
// offer to start one.
#include <QWidget>
#include <string>
#include <vector>

#include "app/app.hpp"

class QFont;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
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
  // The checkpoint section was opened or closed; `title` is its identity.
  void checkpoints_toggled(const QString& title, bool open);

 private:
  QWidget* build_repository_page();
  QHBoxLayout* build_header(QWidget* repo, const QFont& mono);
  void build_checkpoints(QWidget* repo, QVBoxLayout* col);
  QWidget* build_no_repository_page();
  void fill_checkpoints(const App& app);
  void fill_changes(const agent::UncommittedChanges& changes);

  QStackedWidget* pages_;
  QLabel* summary_;
  QLabel* added_;
  QLabel* removed_;
  QPushButton* buttons_[4] = {};
  QLabel* message_;
  QLabel* secrets_heading_;
  QLabel* secrets_;
  QToolButton* checkpoints_toggle_;
  QWidget* checkpoints_box_;
  QVBoxLayout* checkpoint_rows_;
  std::vector<std::string> shown_hashes_;
  std::vector<QPushButton*> restore_buttons_;
  QWidget* no_changes_;
  QTextEdit* changes_;
  std::string shown_diff_;
  std::vector<std::string> shown_status_;
  bool shown_dark_ = false;
  QPushButton* init_button_;
  QLabel* init_message_;
};

}  // namespace orvek::desktop::ui

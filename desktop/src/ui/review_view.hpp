#pragma once
// The Diff tab: the summary of uncommitted changes with its buttons, the
// possible secrets, the checkpoints to roll back to, the changed files with
// their line counts and the diff itself; or, outside a git work tree, the
// offer to start one.
#include <QWidget>
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/layout_state.hpp"
#include "app/review.hpp"
#include "app/review_state.hpp"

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
  // Shows `review`, with the theme and open sections of `layout`; its
  // buttons go through `actions`.
  ReviewView(const ReviewState& review, const LayoutState& layout, ReviewActions& actions,
             std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 private:
  QWidget* build_repository_page();
  QWidget* build_header(QWidget* repo, const QFont& mono);
  void build_checkpoints(QWidget* repo, QVBoxLayout* col);
  QWidget* build_no_repository_page();
  void fill_checkpoints();
  void fill_changes(const agent::UncommittedChanges& changes);
  // The changed files and the diff as lines, laid out a page at a time: a
  // diff of thousands of files would hold the window while it is laid out
  // whole. "Show more" adds the next page.
  QString change_line(std::size_t at) const;
  void show_change_lines(std::size_t count);

  const ReviewState& review_;
  const LayoutState& layout_;
  ReviewActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QStackedWidget* pages_;
  QLabel* summary_;
  QLabel* added_;
  QLabel* removed_;
  QLabel* scope_;
  QLabel* failure_;  // git's message when it could not read the changes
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
  QPushButton* more_changes_;
  std::vector<ChangeRow> change_rows_;
  std::vector<std::string_view> diff_lines_;  // of shown_diff_
  std::size_t change_lines_shown_ = 0;
  std::string shown_diff_;
  std::vector<std::string> shown_status_;
  bool shown_dark_ = false;
  QPushButton* init_button_;
  QLabel* init_message_;
};

}  // namespace orvek::desktop::ui

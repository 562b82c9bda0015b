/*
 * Shows the uncommitted changes of a project, with buttons to refresh, test, keep or revert them
 * and a list of checkpoints to restore. The constructor builds two pages, one for a repository and
 * one that offers git init, and leaves their contents empty. show_state then fills them from the
 * review record, and can run often because the diff and the checkpoint rows are rebuilt only when
 * they differ from what was last drawn. A long diff goes in a page at a time through
 * show_change_lines. Clicks change nothing here directly: they pass an action to act_, and the
 * result appears at a later show_state.
 */
#include "ui/review_view.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "app/review.hpp"
#include "app/theme.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/screen_parts.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace {

// A page the window lays out without a pause the user would notice.
constexpr std::size_t kChangeLinesPerPage = 1000;

std::string more_change_lines_label(std::size_t next, std::size_t left) {
  return "Show the next " + std::to_string(next) + " lines (" + std::to_string(left) + " not shown)";
}

// Only the text is escaped. The style goes in as it stands, so it must not hold text from the
// repository; the callers here build it from fixed properties and colour names.
QString span(const QString& text, const QString& style) {
  return "<span style=\"" + style + "\">" + text.toHtmlEscaped() + "</span>";
}

}  // namespace

ReviewView::ReviewView(const ReviewState& review, const LayoutState& layout, ReviewActions& actions,
                       std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), review_(review), layout_(layout), actions_(actions), act_(std::move(act)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 4, 0, 0);
  // Must exist before the two build calls below, which use it as the parent of their pages.
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);
  QWidget* repo = build_repository_page();
  QWidget* plain = build_no_repository_page();
  // The order sets the page numbers show_state selects by: 0 is the repository, 1 the offer of git
  // init.
  pages_->addWidget(repo);
  pages_->addWidget(plain);
}

QWidget* ReviewView::build_repository_page() {
  auto* repo = new QWidget(pages_);
  auto* col = new QVBoxLayout(repo);
  col->setContentsMargins(0, 0, 0, 0);
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  col->addWidget(build_header(repo, mono));
  // A project below its repository's top level: what the tab shows and
  // commits stops at the project folder.
  scope_ = plain_label({}, repo, "weak");
  scope_->setObjectName("review-scope");
  scope_->setWordWrap(true);
  col->addWidget(scope_);
  message_ = plain_label({}, repo, "weak");
  message_->setProperty("role", "review-message");
  message_->setWordWrap(true);
  col->addWidget(message_);
  // The heading in the usual font; only the hit lines below it are monospace.
  secrets_heading_ = plain_label({}, repo, "error");
  secrets_heading_->setProperty("role", "review-secrets-heading");
  secrets_heading_->setContentsMargins(0, 2, 0, 0);
  col->addWidget(secrets_heading_);
  secrets_ = plain_label({}, repo, "error");
  secrets_->setProperty("role", "review-secrets");
  secrets_->setFont(mono);
  col->addWidget(secrets_);
  build_checkpoints(repo, col);
  col->addWidget(rule(repo));
  // git's message where the changes would be, when it could not read them.
  failure_ = plain_label({}, repo, "error");
  failure_->setObjectName("review-failure");
  failure_->setWordWrap(true);
  failure_->setFont(mono);
  failure_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  failure_->setContentsMargins(0, 8, 0, 0);
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  failure_->setVisible(false);
  // The failure text, the "no changes" note and the diff each have stretch 1 and take turns in the
  // same space: for a repository's record, show_state leaves just one of them visible.
  col->addWidget(failure_, 1);
  no_changes_ = new QWidget(repo);
  auto* none_col = new QVBoxLayout(no_changes_);
  none_col->setContentsMargins(0, 8, 0, 0);
  auto* none = plain_label({}, no_changes_, "weak");
  none->setText(QString::fromUtf8(kNoChanges));
  none_col->addWidget(none);
  none_col->addStretch(1);
  col->addWidget(no_changes_, 1);
  changes_ = new QTextEdit(repo);
  changes_->setObjectName("review-diff");
  changes_->setAccessibleName("Changed files and diff");
  changes_->setReadOnly(true);
  changes_->setLineWrapMode(QTextEdit::NoWrap);
  changes_->setFont(mono);
  col->addWidget(changes_, 1);
  more_changes_ = new QPushButton(repo);
  more_changes_->setObjectName("review-more");
  more_changes_->setVisible(false);
  // Passes the new total to show, not the size of a step: with 1000 lines shown, a click asks for
  // 2000 and show_change_lines adds the difference.
  connect(more_changes_, &QPushButton::clicked, this,
          [this] { show_change_lines(change_lines_shown_ + kChangeLinesPerPage); });
  col->addWidget(more_changes_, 0, Qt::AlignLeft);

  return repo;
}

QWidget* ReviewView::build_header(QWidget* repo, const QFont& mono) {
  // The actions wrap under the totals in a narrow tab rather than being cut
  // off at its right edge.
  auto* header_row = new QWidget(repo);
  auto* header = new FlowLayout(header_row, 6, 4);
  auto* totals = new QWidget(header_row);
  auto* totals_row = group_row(totals, 6);
  summary_ = plain_label({}, totals);
  summary_->setObjectName("review-summary");
  QFont bold = summary_->font();
  bold.setBold(true);
  summary_->setFont(bold);
  added_ = plain_label({}, totals);
  added_->setObjectName("review-added");
  added_->setFont(mono);
  added_->setStyleSheet("color: " + qcolor(kSuccess).name() + ";");
  removed_ = plain_label({}, totals);
  removed_->setObjectName("review-removed");
  removed_->setFont(mono);
  removed_->setStyleSheet("color: " + qcolor(kError).name() + ";");
  totals_row->addWidget(summary_, 0, Qt::AlignVCenter);
  totals_row->addWidget(added_, 0, Qt::AlignVCenter);
  totals_row->addWidget(removed_, 0, Qt::AlignVCenter);
  header->addWidget(totals);
  header->addStretch();
  // A right-to-left group: the first button stands at the far right.
  const char* names[4] = {"review-refresh", "review-test", "review-keep", "review-revert"};
  // A button's place in buttons_ is its ReviewAction value, which show_state uses as the index.
  // The names here, the four connections below and the enum must keep the same order, or a button
  // would carry one action's words and run another. Counting down only affects where the buttons
  // stand in the row.
  for (int i = 3; i >= 0; --i) {
    buttons_[i] = new QPushButton(header_row);
    buttons_[i]->setObjectName(names[i]);
    // Shown with their words once the first record says which apply.
    buttons_[i]->setVisible(false);
    header->addWidget(buttons_[i]);
  }
  connect(buttons_[0], &QPushButton::clicked, this, [this] { act_([this] { actions_.refresh(); }); });
  connect(buttons_[1], &QPushButton::clicked, this, [this] { act_([this] { actions_.test_changes(); }); });
  connect(buttons_[2], &QPushButton::clicked, this, [this] { act_([this] { actions_.keep(); }); });
  connect(buttons_[3], &QPushButton::clicked, this, [this] { act_([this] { actions_.revert_all(); }); });
  return header_row;
}

void ReviewView::build_checkpoints(QWidget* repo, QVBoxLayout* col) {
  checkpoints_toggle_ = new QToolButton(repo);
  checkpoints_toggle_->setObjectName("review-checkpoints");
  checkpoints_toggle_->setCheckable(true);
  checkpoints_toggle_->setAutoRaise(true);
  checkpoints_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  checkpoints_toggle_->setArrowType(Qt::RightArrow);
  checkpoints_toggle_->setVisible(false);
  checkpoints_box_ = new QWidget(repo);
  checkpoint_rows_ = new QVBoxLayout(checkpoints_box_);
  checkpoint_rows_->setContentsMargins(16, 0, 0, 0);
  checkpoint_rows_->setSpacing(2);
  checkpoints_box_->setVisible(false);
  // Listens to clicked rather than toggled, because fill_checkpoints calls setChecked at each draw
  // and that must not be reported as the user's choice. The title is read at the click, so the
  // choice is filed under the count then on show. The box itself opens or closes in
  // fill_checkpoints.
  connect(checkpoints_toggle_, &QToolButton::clicked, this, [this](bool open) {
    act_([this, title = checkpoints_toggle_->text().toStdString(), open] {
      actions_.set_checkpoints_open(title, open);
    });
  });
  col->addWidget(checkpoints_toggle_, 0, Qt::AlignLeft);
  col->addWidget(checkpoints_box_);
}

QWidget* ReviewView::build_no_repository_page() {
  auto* plain = new QWidget(pages_);
  auto* pcol = new QVBoxLayout(plain);
  pcol->setContentsMargins(0, 8, 0, 0);
  auto* offer = plain_label({}, plain, "weak");
  offer->setText(QString::fromUtf8(kNotARepository));
  offer->setWordWrap(true);
  auto* init = new QPushButton("git init", plain);
  init->setObjectName("review-git-init");
  connect(init, &QPushButton::clicked, this, [this] { act_([this] { actions_.git_init(); }); });
  // Kept as a member so that show_state can disable it while git works.
  init_button_ = init;
  init_message_ = plain_label({}, plain, "weak");
  pcol->addWidget(offer);
  pcol->addSpacing(4);
  pcol->addWidget(init, 0, Qt::AlignLeft);
  pcol->addWidget(init_message_);
  pcol->addStretch(1);

  return plain;
}

// Sets the section's title and open state on each call, but rebuilds the rows only when the list
// of checkpoints has changed. An unchanged list keeps its buttons, and with them the keyboard
// focus.
void ReviewView::fill_checkpoints() {
  const QString title = q(checkpoints_title(review_.checkpoints.size()));
  // The section is known by its title: a new count starts it closed again.
  const bool open = section_open(layout_, title.toStdString(), false);
  checkpoints_toggle_->setText(title);
  checkpoints_toggle_->setVisible(!review_.checkpoints.empty());
  checkpoints_toggle_->setChecked(open);
  checkpoints_toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  checkpoints_box_->setVisible(!review_.checkpoints.empty() && open);
  std::vector<std::string> hashes;
  // Time and subject are part of the comparison because the rows show them too; the hash alone
  // would miss a change in either.
  for (const auto& c : review_.checkpoints) hashes.push_back(c.hash + c.when + c.subject);
  if (hashes == shown_hashes_) return;
  shown_hashes_ = hashes;
  parts::clear(checkpoint_rows_);
  // These pointers lead to buttons in the rows just cleared. They are dropped together, since
  // show_state goes through the list to enable and disable each button.
  restore_buttons_.clear();
  for (const auto& c : review_.checkpoints) {
    auto* row = new QWidget(checkpoints_box_);
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    auto* restore_button = new QPushButton("Restore", row);
    restore_button->setObjectName("checkpoint-restore");
    restore_button->setAccessibleName("Restore " + q(c.subject) + ", " + q(checkpoint_when(c)));
    restore_buttons_.push_back(restore_button);
    // The hash is copied for the click handler: `c` refers into the review record, which may have
    // been replaced by the time the button is pressed.
    const QString id = q(c.hash);
    connect(restore_button, &QPushButton::clicked, this,
            [this, id] { act_([this, id] { actions_.restore(id.toStdString()); }); });
    auto* when = plain_label({}, row, "weak");
    when->setText(q(checkpoint_when(c)));
    r->addWidget(restore_button);
    r->addWidget(when);
    r->addWidget(plain_label(q(c.subject), row), 1);
    checkpoint_rows_->addWidget(row);
  }
}

// Prepares the lines of a new record and draws the first page. The diff is taken from shown_diff_,
// not from `changes`, so the caller must have updated that copy first. Setting the count to 0 is
// what makes show_change_lines replace the old text instead of adding to it.
void ReviewView::fill_changes(const agent::UncommittedChanges& changes) {
  change_rows_ = change_rows(changes);
  diff_lines_ = diff_lines(shown_diff_);
  change_lines_shown_ = 0;
  show_change_lines(kChangeLinesPerPage);
}

// One line of the changes as rich text: a file's row with its counts, the
// rule between the files and the diff, or a line of the diff.
QString ReviewView::change_line(std::size_t at) const {
  // One index runs over all three parts. With 3 file rows, 0 to 2 are the rows, 3 is the rule and
  // 4 is the first line of the diff.
  if (at < change_rows_.size()) {
    const ChangeRow& row = change_rows_[at];
    QString html = span(q(row.status_line), "color:" + palette().color(QPalette::PlaceholderText).name());
    if (row.counts) {
      html += "  " + span(q(added_text(row.counts->added)), "color:" + qcolor(kSuccess).name() + ";font-size:small");
      html += " " + span(q(removed_text(row.counts->removed)), "color:" + qcolor(kError).name() + ";font-size:small");
    }
    return html;
  }
  // A rule as wide as a usual line: the view does not wrap, so a rich-text
  // rule would have no width to span.
  if (at == change_rows_.size()) return span(QString(72, QChar(0x2500)), "color:" + palette().color(QPalette::Mid).name());
  // The 1 taken off is the rule between the two lists: with 3 rows, index 4 gives 4 - 3 - 1 = 0.
  // The caller keeps `at` below the total, so no range check is made here.
  const std::string_view line = diff_lines_[at - change_rows_.size() - 1];
  const auto colour = diff_line_colour(diff_line_kind(line));
  // Plain lines take the theme's own text colour.
  return colour ? span(q(line), "color:" + qcolor(*colour).name()) : q(line).toHtmlEscaped();
}

// The first page replaces what was shown; each further one is added below
// it, where the view's place and selection stay.
void ReviewView::show_change_lines(std::size_t count) {
  // The 1 counts the rule, so the total is at least 1 even with no rows and no diff.
  const std::size_t total = change_rows_.size() + 1 + diff_lines_.size();
  const std::size_t from = change_lines_shown_;
  change_lines_shown_ = std::min(count, total);
  // The pre block keeps the indentation and line breaks of the diff, which HTML would otherwise
  // fold together. Each page gets a block of its own.
  QString html = "<pre style=\"margin:0\">";
  for (std::size_t at = from; at < change_lines_shown_; ++at) html += change_line(at) + "\n";
  html += "</pre>";
  if (from == 0) {
    changes_->setHtml(html);
  } else {
    // A separate cursor on the document does the insertion, so the view's own cursor, which holds
    // the user's selection, is not moved to the end.
    QTextCursor end(changes_->document());
    end.movePosition(QTextCursor::End);
    end.insertHtml(html);
  }
  const std::size_t left = total - change_lines_shown_;
  // With 3 files and a diff of 2500 lines the total is 2504. After the first page 1504 are left
  // and the button offers the next 1000; after the second 504 are left and it offers 504; after
  // the third none are left and it hides.
  more_changes_->setVisible(left > 0);
  if (left > 0) more_changes_->setText(q(more_change_lines_label(std::min(left, kChangeLinesPerPage), left)));
}

// Brings both pages in line with the review record and the busy state. The notice comes first,
// since it is needed on either page and also when there is no record yet. After that the method
// returns early for a missing record, for a folder that is no repository and for a failed read, so
// a step placed further down does not run in those cases.
void ReviewView::show_state() {
  // While git works the record shown stays, its actions wait, and the
  // notice says so.
  const bool busy = actions_.busy();
  const std::string notice = busy ? std::string(kWorkingStatus) : review_.message;
  init_button_->setEnabled(!busy);
  init_message_->setText(q(notice));
  init_message_->setVisible(!notice.empty());
  message_->setText(q(notice));
  message_->setVisible(!notice.empty());
  // Without a record there is nothing to act on, so the buttons are disabled and whatever was
  // drawn before is left alone. The record may be dereferenced only after this check.
  if (!review_.diff_cache) {
    for (QPushButton* b : buttons_) b->setEnabled(false);
    for (QPushButton* b : restore_buttons_) b->setEnabled(false);
    return;
  }
  const auto& changes = *review_.diff_cache;
  // A repository git could not read: its message and Refresh, nothing that
  // would act on a record that was not read.
  const bool failed = !review_.read_failure.empty();
  failure_->setText(q(review_.read_failure));
  failure_->setVisible(failed);
  if (failed) {
    // The failure is shown on the repository page whatever is_repo says, because that page holds
    // the failure text and the Refresh button.
    pages_->setCurrentIndex(0);
    summary_->setText(QString::fromUtf8(kReadFailed));
    for (QWidget* w : std::initializer_list<QWidget*>{scope_, added_, removed_, secrets_heading_, secrets_,
                                                      checkpoints_toggle_, checkpoints_box_, no_changes_, changes_,
                                                      more_changes_}) {
      w->setVisible(false);
    }
    // The next record read is drawn whole.
    shown_diff_.clear();
    shown_status_.clear();
  } else {
    pages_->setCurrentIndex(changes.is_repo ? 0 : 1);
    if (!changes.is_repo) return;
    summary_->setText(q(changes.summary));
  }
  const std::string scope = review_scope_note(changes);
  scope_->setText(q(scope));
  scope_->setVisible(!scope.empty());
  const bool changed = !changes.status_lines.empty();
  added_->setVisible(changed);
  removed_->setVisible(changed);
  // All four are hidden first because review_buttons may list fewer than four; a button left over
  // from the previous record would otherwise stay.
  for (QPushButton* b : buttons_) b->setVisible(false);
  for (const ReviewButton& b : review_buttons(changes)) {
    if (failed && b.action != ReviewAction::Refresh) continue;
    QPushButton* button = buttons_[static_cast<int>(b.action)];
    button->setText(q(b.label));
    button->setToolTip(plain_tip(q(b.tooltip)));
    // Refresh only asks for a read, which waits for the work running.
    button->setEnabled(b.enabled && (!busy || b.action == ReviewAction::Refresh));
    button->setVisible(true);
  }
  if (failed) return;
  QStringList secret_lines;
  for (const auto& hit : changes.secrets) secret_lines << q(secret_line(hit));
  secrets_heading_->setText(changes.secrets.empty() ? QString() : q(secrets_heading(changes.secrets.size())));
  secrets_heading_->setVisible(!changes.secrets.empty());
  secrets_->setText(secret_lines.join('\n'));
  secrets_->setVisible(!secret_lines.isEmpty());
  fill_checkpoints();
  // Comes after fill_checkpoints, so that buttons it has just created also follow the busy state.
  for (QPushButton* b : restore_buttons_) b->setEnabled(!busy);

  no_changes_->setVisible(!changed);
  changes_->setVisible(changed);
  // The dark mode counts as a change because the colours are written into the HTML as fixed
  // values, and a theme switch would not reach text already drawn. When nothing differs, the pages
  // the user has opened, the scroll position and the selection all stay; a redraw goes back to the
  // first page.
  if (changes.diff != shown_diff_ || changes.status_lines != shown_status_ || layout_.dark_mode != shown_dark_) {
    // Stored before fill_changes, which splits this copy into lines.
    shown_diff_ = changes.diff;
    shown_status_ = changes.status_lines;
    shown_dark_ = layout_.dark_mode;
    // Counted once per diff: the tab is drawn on every event of a run.
    const auto totals = diff_totals(changes);
    added_->setText(q(added_text(totals.added)));
    removed_->setText(q(removed_text(totals.removed)));
    fill_changes(changes);
  }
}

}  // namespace orvek::desktop::ui

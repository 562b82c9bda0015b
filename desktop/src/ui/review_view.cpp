#include "ui/review_view.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSyntaxHighlighter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/review.hpp"
#include "app/theme.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Added lines green, removed lines red, file headers accented.
class DiffColours : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    if (text.startsWith("+++") || text.startsWith("---") || text.startsWith("diff --git")) {
      setFormat(0, static_cast<int>(text.size()), qcolor(kAccent));
    } else if (text.startsWith('+')) {
      setFormat(0, static_cast<int>(text.size()), qcolor(kSuccess));
    } else if (text.startsWith('-')) {
      setFormat(0, static_cast<int>(text.size()), qcolor(kError));
    }
  }
};

QLabel* coloured(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

ReviewView::ReviewView(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 4, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);

  auto* repo = new QWidget(pages_);
  auto* col = new QVBoxLayout(repo);
  col->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  summary_ = new QLabel(repo);
  summary_->setObjectName("review-summary");
  QFont bold = summary_->font();
  bold.setBold(true);
  summary_->setFont(bold);
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  added_ = new QLabel(repo);
  added_->setFont(mono);
  added_->setStyleSheet(QString("color: rgb(%1,%2,%3);").arg(kSuccess.r).arg(kSuccess.g).arg(kSuccess.b));
  removed_ = new QLabel(repo);
  removed_->setFont(mono);
  removed_->setStyleSheet(QString("color: rgb(%1,%2,%3);").arg(kError.r).arg(kError.g).arg(kError.b));
  header->addWidget(summary_);
  header->addWidget(added_);
  header->addWidget(removed_);
  header->addStretch(1);
  auto button = [&](const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text), repo);
    b->setObjectName(name);
    header->addWidget(b);
    return b;
  };
  connect(button("⟳ Refresh", "review-refresh"), &QPushButton::clicked, this, &ReviewView::refresh);
  connect(button("🧪 Test changes", "review-test"), &QPushButton::clicked, this, &ReviewView::test_changes);
  connect(button("✓ Keep (commit)", "review-keep"), &QPushButton::clicked, this, &ReviewView::keep);
  connect(button("⟲ Revert all", "review-revert"), &QPushButton::clicked, this, &ReviewView::revert_all);
  col->addLayout(header);
  message_ = coloured(repo, "weak");
  message_->setProperty("role", "review-message");
  col->addWidget(message_);
  secrets_ = coloured(repo, "error");
  secrets_->setFont(mono);
  col->addWidget(secrets_);
  checkpoints_toggle_ = new QToolButton(repo);
  checkpoints_toggle_->setCheckable(true);
  checkpoints_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  checkpoints_toggle_->setArrowType(Qt::RightArrow);
  checkpoints_box_ = new QWidget(repo);
  checkpoint_rows_ = new QVBoxLayout(checkpoints_box_);
  checkpoint_rows_->setContentsMargins(16, 0, 0, 0);
  checkpoints_box_->setVisible(false);
  connect(checkpoints_toggle_, &QToolButton::toggled, this, [this](bool open) {
    checkpoints_box_->setVisible(open);
    checkpoints_toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  col->addWidget(checkpoints_toggle_, 0, Qt::AlignLeft);
  col->addWidget(checkpoints_box_);
  auto* line = new QFrame(repo);
  line->setFrameShape(QFrame::HLine);
  col->addWidget(line);
  no_changes_ = coloured(repo, "weak");
  no_changes_->setText(QString::fromUtf8(kNoChanges));
  col->addWidget(no_changes_);
  diff_ = new QPlainTextEdit(repo);
  diff_->setObjectName("review-diff");
  diff_->setReadOnly(true);
  diff_->setLineWrapMode(QPlainTextEdit::NoWrap);
  diff_->setFont(mono);
  new DiffColours(diff_->document());
  col->addWidget(diff_, 1);
  col->addStretch(0);

  auto* plain = new QWidget(pages_);
  auto* pcol = new QVBoxLayout(plain);
  pcol->setContentsMargins(0, 8, 0, 0);
  auto* offer = coloured(plain, "weak");
  offer->setText(QString::fromUtf8(kNotARepository));
  offer->setWordWrap(true);
  auto* init = new QPushButton("git init", plain);
  init->setObjectName("review-git-init");
  connect(init, &QPushButton::clicked, this, &ReviewView::git_init);
  init_message_ = coloured(plain, "weak");
  pcol->addWidget(offer);
  pcol->addSpacing(4);
  pcol->addWidget(init, 0, Qt::AlignLeft);
  pcol->addWidget(init_message_);
  pcol->addStretch(1);

  pages_->addWidget(repo);
  pages_->addWidget(plain);
}

void ReviewView::show_state(const App& app) {
  if (!app.diff_cache) return;
  const auto& changes = *app.diff_cache;
  pages_->setCurrentIndex(changes.is_repo ? 0 : 1);
  init_message_->setText(q(app.review_message));
  init_message_->setVisible(!app.review_message.empty());
  if (!changes.is_repo) return;

  summary_->setText(q(changes.summary));
  const auto totals = diff_totals(changes);
  const bool changed = !changes.status_lines.empty();
  added_->setText(QString("+%1").arg(totals.added));
  removed_->setText(QString("-%1").arg(totals.removed));
  added_->setVisible(changed);
  removed_->setVisible(changed);
  message_->setText(q(app.review_message));
  message_->setVisible(!app.review_message.empty());
  QStringList secret_lines;
  if (!changes.secrets.empty()) {
    secret_lines << q(secrets_heading(changes.secrets.size()));
    for (const auto& hit : changes.secrets) secret_lines << q(secret_line(hit));
  }
  secrets_->setText(secret_lines.join('\n'));
  secrets_->setVisible(!secret_lines.isEmpty());

  checkpoints_toggle_->setText(q(checkpoints_title(app.checkpoints.size())));
  checkpoints_toggle_->setVisible(!app.checkpoints.empty());
  checkpoints_box_->setVisible(!app.checkpoints.empty() && checkpoints_toggle_->isChecked());
  std::vector<std::string> hashes;
  for (const auto& c : app.checkpoints) hashes.push_back(c.hash);
  if (hashes != shown_hashes_) {
    shown_hashes_ = hashes;
    while (auto* item = checkpoint_rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& c : app.checkpoints) {
      auto* row = new QWidget(checkpoints_box_);
      auto* r = new QHBoxLayout(row);
      r->setContentsMargins(0, 0, 0, 0);
      auto* hash = new QLabel(q(c.hash), row);
      hash->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
      auto* when = new QLabel(q(c.when), row);
      when->setObjectName("weak");
      auto* restore_button = new QPushButton("Restore", row);
      const QString id = q(c.hash);
      connect(restore_button, &QPushButton::clicked, this, [this, id] { emit restore(id); });
      r->addWidget(hash);
      r->addWidget(new QLabel(q(c.subject), row), 1);
      r->addWidget(when);
      r->addWidget(restore_button);
      checkpoint_rows_->addWidget(row);
    }
  }
  no_changes_->setVisible(!changed);
  diff_->setVisible(changed);
  if (diff_->toPlainText() != q(changes.diff)) diff_->setPlainText(q(changes.diff));
}

}  // namespace orvek::desktop::ui

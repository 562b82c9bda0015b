/*
 * Draws a Work folder's research notebook above the list of created files and keeps it current.
 * show_state takes a finished read, drops it if it belongs to another folder, and asks for a new
 * one when the watch calls for it. rebuild turns the result into rows of labels and links, or
 * hides the section when there is no notebook. Source clicks and changes on disk both leave the
 * panel through act_.
 */
#include "ui/research_panel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/research_view.hpp"
#include "ui/created_files_view.hpp"
#include "ui/folder_watch.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

ResearchPanel::ResearchPanel(const WorkState& work, conversation::ConversationState& conversation,
                             const LayoutState& layout, ResearchActions& actions, ReadRunner reads,
                             std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent),
      work_(work),
      conversation_(conversation),
      actions_(actions),
      reads_(reads),
      act_(std::move(act)) {
  setObjectName("research-panel");
  // The action is empty because a change on disk needs nothing done by itself; the new read is
  // asked for in show_state, not here.
  watch_ = new FolderWatch([this] { act_([] {}); }, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(6, 4, 6, 0);
  col->setSpacing(0);
  section_ = new QWidget(this);
  auto* section_col = new QVBoxLayout(section_);
  section_col->setContentsMargins(0, 0, 0, 0);
  head_ = new QToolButton(section_);
  head_->setObjectName("research-head");
  head_->setCheckable(true);
  head_->setChecked(true);
  head_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  head_->setArrowType(Qt::DownArrow);
  head_->setAutoRaise(true);
  section_col->addWidget(head_);
  auto* scroll = new QScrollArea(section_);
  scroll->setObjectName("research-scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = new QWidget(scroll);
  body_col_ = new QVBoxLayout(body_);
  body_col_->setContentsMargins(4, 0, 4, 0);
  body_col_->setSpacing(2);
  scroll->setWidget(body_);
  section_col->addWidget(scroll, 1);
  auto* line = rule(section_);
  section_col->addSpacing(6);
  section_col->addWidget(line);
  col->addWidget(section_, 1);
  files_ = new CreatedFilesView(conversation, layout, actions_, this);
  // Both parts have stretch 1, so they share the spare height while the notebook shows. A hidden
  // section takes no room, which leaves the whole column to the files.
  col->addWidget(files_, 1);
  // Connected after setChecked(true) above, so that call does not reach this handler; the first
  // arrow is therefore set by hand to match the open state.
  connect(head_, &QToolButton::toggled, this, [this, scroll](bool open) {
    head_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    scroll->setVisible(open);
  });
  section_->setVisible(false);  // until the notebook is read
}

void ResearchPanel::showEvent(QShowEvent* event) {
  // Marked stale before show_state runs, so that showing the panel leads to a fresh read even when
  // the key is the same as last time.
  watch_->mark_stale();
  QWidget::showEvent(event);
  show_state();
}

void ResearchPanel::show_state() {
  files_->show_state();
  const std::string folder = trimmed_work_folder(work_);
  // A notebook of a folder the user has since left is not shown.
  if (auto read = read_.take(reads_); read && read->first == folder) rebuild(read->second);
  // The key changes with the folder, the number of created files and the busy state. Folder "/w"
  // with 3 files gives "/w", a line break and "3b" during a run, then "3-" once it ends, so the
  // end of a run also calls for a read.
  const std::string key = folder + "\n" + std::to_string(conversation_.created_files.size()) + (conversation_.busy ? "b" : "-");
  // Visibility is tested first, so a hidden panel neither asks the watch nor starts a read. A read
  // that had already finished was still taken above.
  if (!isVisible() || !watch_->needs_refresh(key)) return;
  QStringList paths;
  for (const auto& p : research_watch_paths(folder)) paths << q(p);
  watch_->watch(paths);
  if (read_folder_ != folder) {
    // Another folder's notebook stays up no longer than until this one is read.
    read_folder_ = folder;
    rebuild(std::nullopt);
  }
  // The folder is copied into the read and handed back with the result. The work touches no member
  // of the panel, and the check above can tell whose notebook came back.
  read_.request(reads_, [folder] { return std::make_pair(folder, load_research_section(folder)); });
}

// Empties the column and builds it anew. Without a section it returns before title_ is touched, so
// a notebook that comes back under the same title stays open or closed as the user left it.
void ResearchPanel::rebuild(const std::optional<ResearchSection>& section) {
  clear(body_col_);
  section_->setVisible(section.has_value());
  if (!section) return;
  if (section->title != title_) {
    title_ = section->title;
    head_->setText(q(title_));
    head_->setAccessibleName(q(title_));
    head_->setChecked(true);
  }
  for (const auto& topic : section->topics) {
    body_col_->addSpacing(2);
    body_col_->addWidget(label(q(topic.name), Style::Small | Style::Strong, body_, "research-topic"));
    for (const auto& f : topic.findings) {
      auto* row = new QHBoxLayout;
      row->addWidget(label(q(f.id_label), Style::Mono | Style::Weak, body_, "research-id"), 0, Qt::AlignTop);
      auto* claim = label(q(f.claim), Style::Small, body_, "research-claim");
      claim->setWordWrap(true);
      row->addWidget(claim, 1);
      body_col_->addLayout(row);
      // A finding without a source ends at its claim; a quote is drawn only beside a source.
      if (!f.source) continue;
      auto* source_row = new QHBoxLayout;
      source_row->addSpacing(22);
      auto* source = label({}, Style::Small | Style::Weak, body_, "research-source");
      source->setTextFormat(Qt::RichText);
      // Rich text takes no palette roles: the weak colour is spelled out.
      const QString weak = source->palette().color(QPalette::PlaceholderText).name();
      // The link's target is a placeholder: the handler below ignores it and uses the address it
      // captured. The short name is escaped because the label reads its text as HTML.
      source->setText("<a href=\"#\" style=\"color: " + weak + ";\">" + q(f.source_short).toHtmlEscaped() + "</a>");
      source->setToolTip(plain_tip(q(*f.source)));
      source->setAccessibleName(q(f.source_short));
      source->setFocusPolicy(Qt::TabFocus);
      source->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
      // Captures a copy of the address, since the section belongs to a read that is gone once
      // show_state returns.
      connect(source, &QLabel::linkActivated, this,
              [this, url = *f.source](const QString&) { act_([this, url] { actions_.open_source(url); }); });
      source_row->addWidget(source);
      if (f.quote_label) {
        auto* quote = label(q(*f.quote_label), Style::Small | Style::Weak | Style::Italic, body_, "research-quote");
        quote->setWordWrap(true);
        source_row->addWidget(quote, 1);
      } else {
        source_row->addStretch(1);
      }
      body_col_->addLayout(source_row);
    }
  }
  if (!section->read_often.empty()) {
    body_col_->addSpacing(4);
    body_col_->addWidget(label("Read more than twice", Style::Small | Style::Strong | Style::Weak, body_, "research-often"));
    for (const auto& line : section->read_often) {
      body_col_->addWidget(label(q(line), Style::Small | Style::Weak, body_, "research-often-line"));
    }
  }
  body_col_->addStretch(1);
}

}  // namespace orvek::desktop::ui

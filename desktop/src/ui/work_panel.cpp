/*
 * Shows one folder's entries and lets the user choose, reopen or open folders and files.
 * show_state is the centre: it refreshes the path and the recent list, takes a finished listing if
 * there is one, then decides whether to ask for another. Listings are made through the ReadRunner,
 * so one requested in a pass is picked up by a later pass. shown_folder_ records whose entries are
 * on screen.
 */
#include "ui/work_panel.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/folder_watch.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

// The work and conversation states are kept by reference and read afresh on each pass, so both
// must outlive the panel.
WorkPanel::WorkPanel(const WorkState& work, const conversation::ConversationState& conversation,
                     WorkActions& actions, ReadRunner reads, std::function<void(const std::function<void()>&)> act,
                     QWidget* parent)
    : QWidget(parent), work_(work), conversation_(conversation), actions_(actions), reads_(reads), act_(std::move(act)) {
  setObjectName("work-panel");
  // A change on disk alters nothing in the state, so it sends an empty action through act_, the
  // same way the clicks go.
  watch_ = new FolderWatch([this] { act_([] {}); }, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 4, 8, 4);
  col->setSpacing(2);
  col->addWidget(label(QString::fromUtf8(kWorkTitle), Style::Strong, this, "work-heading"));
  auto* subtitle = label(QString::fromUtf8(kWorkSubtitle), Style::Small | Style::Weak, this, "work-subtitle");
  subtitle->setWordWrap(true);
  col->addWidget(subtitle);
  col->addSpacing(6);
  auto* row = new QHBoxLayout;
  auto* choose = button(QString::fromUtf8("📂 Folder…"), "Choose any folder for Orvek Ziru Work to read and write",
                        this, "work-choose");
  auto* reveal = button(QString::fromUtf8("↗"), "Open in Explorer", this, "work-reveal", true);
  recent_ = new QComboBox(this);
  recent_->setObjectName("work-recent");
  recent_->setAccessibleName("Recent Work folders");
  recent_->setPlaceholderText("Recent");
  recent_->setFixedWidth(90);
  recent_->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
  recent_->view()->setMinimumWidth(220);
  row->addWidget(choose);
  row->addWidget(reveal);
  row->addWidget(recent_);
  row->addStretch(1);
  col->addLayout(row);
  path_ = label({}, Style::Small | Style::Weak, this, "work-path");
  path_->setWordWrap(true);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(path_);
  auto* line = rule(this);
  col->addWidget(line);
  message_ = label({}, Style::Plain, this, "work-message");
  message_->setWordWrap(true);
  col->addWidget(message_);
  entries_ = new QListWidget(this);
  entries_->setObjectName("work-entries");
  entries_->setAccessibleName("Work folder entries");
  entries_->setFrameShape(QFrame::NoFrame);
  entries_->setSelectionMode(QAbstractItemView::NoSelection);
  col->addWidget(entries_, 1);
  // Without a list (no folder yet) the rest keeps to the top.
  col->addStretch(0);
  // Nothing of the folder shows until it is listed.
  message_->setVisible(false);
  entries_->setVisible(false);

  connect(choose, &QPushButton::clicked, this, [this] { act_([this] { actions_.choose_folder(); }); });
  // activated comes only from the user, so resetting the index in show_state does not choose a
  // folder. The full text is copied out first, since the list may be rebuilt once the action has
  // run.
  connect(recent_, &QComboBox::activated, this, [this](int index) {
    const std::string text = recent_->itemData(index).toString().toStdString();
    act_([this, text] { actions_.set_folder(text); });
  });
  connect(reveal, &QPushButton::clicked, this, [this] {
    act_([this] { actions_.open(std::filesystem::path(trimmed_work_folder(work_))); });
  });
  // The path is copied out of the item before the action, as refilling the list deletes its items.
  connect(entries_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const std::filesystem::path path = path_of(item->data(Qt::UserRole).toByteArray());
    act_([this, path] { actions_.open(path); });
  });
}

// Marks the watch stale first, because show_state asks it whether to list again. isVisible() is
// already true during a show event, so that call gets past its visibility test.
void WorkPanel::showEvent(QShowEvent* event) {
  watch_->mark_stale();
  QWidget::showEvent(event);
  show_state();
}

void WorkPanel::show_state() {
  path_->setText(q(work_.folder));
  const auto recents = work_recent_entries(work_, conversation_);
  recent_->setVisible(!recents.empty());
  std::string shown;
  // Joins each text with its mark to compare lists cheaply: "/a" selected and "/b" not give
  // "/a\x1e*\n/b\x1e\n".
  for (const auto& r : recents) shown += r.text + (r.selected ? "\x1e*\n" : "\x1e\n");
  if (shown != shown_recents_) {
    // Built again only when the list changed, so an open list stays put.
    shown_recents_ = shown;
    QSignalBlocker quiet(recent_);
    recent_->clear();
    for (const auto& r : recents) {
      recent_->addItem(q(r.label), q(r.text));
      const int at = recent_->count() - 1;
      recent_->setItemData(at, plain_tip(q(r.text)), Qt::ToolTipRole);
      // A check marks the selected folder, as the current index is cleared below and cannot.
      if (r.selected) recent_->setItemData(at, Qt::Checked, Qt::CheckStateRole);
    }
  }
  if (recent_->currentIndex() != -1) {
    QSignalBlocker quiet(recent_);
    recent_->setCurrentIndex(-1);  // the face reads "Recent" whatever was chosen
  }

  const std::string folder = trimmed_work_folder(work_);
  // A listing of a folder the user has since left is not shown.
  if (auto read = read_.take(reads_); read && read->first == folder) {
    shown_folder_ = folder;
    show_listing(read->second);
  }
  // Names what calls for a new listing. For "/w" with three created files during a run it is
  // "/w\n3b"; when the run ends it turns into "/w\n3-".
  const std::string key = folder + "\n" + std::to_string(conversation_.created_files.size()) + (conversation_.busy ? "b" : "-");
  // A hidden panel stops before asking the watch and starts no listing; showEvent makes up for it.
  if (!isVisible() || !watch_->needs_refresh(key)) return;
  watch_->watch({q(folder)});
  // The task holds its own copy of the folder and touches no member, so it can run off the
  // window's thread.
  read_.request(reads_, [folder] { return std::make_pair(folder, list_work_folder(folder)); });
  // A refresh of the same folder skips this and keeps the old entries up until the new ones
  // arrive, which avoids a flicker.
  if (shown_folder_ != folder) {
    // Another folder's entries stay up no longer than until this one is listed.
    shown_folder_.reset();
    entries_->clear();
    entries_->setVisible(false);
    message_->setVisible(false);
  }
}

// Exactly one of message and list ends up visible: the two conditions below are opposites. A
// missing folder and an empty one each have their own text.
void WorkPanel::show_listing(const WorkListing& listing) {
  entries_->clear();
  if (!listing.exists) {
    message_->setText(QString::fromUtf8(kWorkFolderMissing));
    set_tone(message_, kWarning);
    message_->setProperty("weak", false);
  } else if (listing.entries.empty()) {
    message_->setText(QString::fromUtf8(kWorkFolderEmpty));
    message_->setStyleSheet("color: palette(placeholder-text);");
  }
  message_->setVisible(!listing.exists || listing.entries.empty());
  entries_->setVisible(listing.exists && !listing.entries.empty());
  for (const auto& e : listing.entries) {
    // Giving the list as parent appends the item and hands over ownership, so clear() deletes it.
    // The path travels as bytes in the item's data, since the label is only for reading.
    auto* item = new QListWidgetItem(q(e.label), entries_);
    item->setData(Qt::UserRole, path_bytes(e.path));
    if (!e.folder) item->setToolTip("Open in its default app");
  }
}

}  // namespace orvek::desktop::ui

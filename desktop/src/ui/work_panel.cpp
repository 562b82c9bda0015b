#include "ui/work_panel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

#include "app/work_view.hpp"
#include "ui/folder_watch.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

WorkPanel::WorkPanel(App& app, std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), app_(app), act_(std::move(act)) {
  setObjectName("work-panel");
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
  recent_ = button("Recent", {}, this, "work-recent");
  recent_->setFixedWidth(90);
  recent_menu_ = new QMenu(recent_);
  recent_->setMenu(recent_menu_);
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

  connect(choose, &QPushButton::clicked, this, [this] { act_([this] { choose_work_folder(app_); }); });
  connect(reveal, &QPushButton::clicked, this, [this] {
    act_([this] { open_in_default_app(app_, std::filesystem::path(trimmed_work_folder(app_))); });
  });
  connect(entries_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const std::filesystem::path path = path_of(item->data(Qt::UserRole).toByteArray());
    act_([this, path] { open_in_default_app(app_, path); });
  });
}

void WorkPanel::showEvent(QShowEvent* event) {
  watch_->mark_stale();
  QWidget::showEvent(event);
  show_state();
}

void WorkPanel::show_state() {
  path_->setText(q(app_.work_folder));
  const auto recents = work_recent_entries(app_);
  recent_->setVisible(!recents.empty());
  recent_menu_->clear();
  for (const auto& r : recents) {
    QAction* entry = recent_menu_->addAction(q(r.label));
    entry->setCheckable(true);
    entry->setChecked(r.selected);
    entry->setToolTip(plain_tip(q(r.text)));
    recent_menu_->setToolTipsVisible(true);
    connect(entry, &QAction::triggered, this, [this, text = r.text] { act_([this, text] { set_work_folder(app_, text); }); });
  }

  const std::string folder = trimmed_work_folder(app_);
  const std::string key = folder + "\n" + std::to_string(app_.created_files.size()) + (app_.busy ? "b" : "-");
  if (!isVisible() || !watch_->needs_refresh(key)) return;
  const WorkListing listing = list_work_folder(folder);
  watch_->watch({q(folder)});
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
    auto* item = new QListWidgetItem(q(e.label), entries_);
    item->setData(Qt::UserRole, path_bytes(e.path));
    if (!e.folder) item->setToolTip("Open in its default app");
  }
}

}  // namespace orvek::desktop::ui

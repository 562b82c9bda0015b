/*
 * Draws the project's file tree, the linked repositories and a small toolbar from state held by
 * reference, and turns each click into an action call run through act_. show_state is the way in:
 * it refills the repository rows, chooses between the placeholder and the tree, then lets
 * sync_rows walk down the open folders. A tree row carries its path and kind as item data, so the
 * handlers rebuild a FileNode from the row instead of pointing into the state. Both refills first
 * compare with what is already shown and replace rows only on a difference, which leaves unchanged
 * rows alone across repaints.
 */
#include "ui/explorer_panel.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/explorer.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

namespace {


// Data kept on column 0 of a row. Entry rows set the first two roles and note rows only the third;
// a role that was not set reads back as false or as an empty path.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kNoteRole = Qt::UserRole + 2;

// An icon button: its tooltip is also what assistive tools read out.
QToolButton* icon_button(const char* text, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(QString::fromUtf8(text));
  b->setToolTip(plain_tip(tip));
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  return b;
}

// The row is made without a parent; it belongs to the tree once sync_rows adds it under an item.
QTreeWidgetItem* make_row(const FileNode& node) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, q(node.is_dir ? folder_row_label(node) : file_row_label(node)));
  item->setData(0, kPathRole, path_bytes(node.path));
  item->setData(0, kFolderRole, node.is_dir);
  return item;
}

// A row that names no entry ("Loading…" under a folder being read, the
// count of the entries past those shown): it can be neither selected nor
// acted on.
QTreeWidgetItem* make_note_row(const std::string& text) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, q(text));
  item->setData(0, kNoteRole, true);
  // This replaces the default flags as a whole, so the row loses selection but is not greyed out
  // as a disabled one would be.
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

// Rows from make_row never set this role, and the invalid QVariant they return converts to false.
bool is_note_row(const QTreeWidgetItem* item) { return item->data(0, kNoteRole).toBool(); }

bool note_shows(const QTreeWidgetItem* item, const std::string& text) {
  return is_note_row(item) && item->text(0) == q(text);
}

// Compares just the kind and the path, the two values node_of reads back. A note row where an
// entry should be fails the test, because its path is empty.
bool row_shows(const QTreeWidgetItem* item, const FileNode& node) {
  return item->data(0, kFolderRole).toBool() == node.is_dir && item->data(0, kPathRole).toByteArray() == path_bytes(node.path);
}

}  // namespace

// Builds the fixed widgets once and wires them up; no state is read here, so texts, rows and
// visibility are settled only by show_state. The project, layout and actions are kept as
// references and must outlive the panel.
ExplorerPanel::ExplorerPanel(const ProjectState& project, const LayoutState& layout, ExplorerActions& actions,
                             std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : MenuHostWidget(parent), project_(project), layout_(layout), actions_(actions), act_(std::move(act)) {
  setObjectName("explorer");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(6, 6, 6, 0);
  col->setSpacing(4);

  // The title with "⟳" at the row's right end; in a narrow panel "⟳" goes
  // below rather than being squeezed.
  auto* header_row = new QWidget(this);
  auto* header = new FlowLayout(header_row, 6, 4);
  auto* title = plain_label("Explorer", header_row);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  header->addStretch();
  auto* refresh = icon_button("⟳", "Refresh", header_row);
  refresh->setObjectName("explorer-refresh");
  header->addWidget(refresh);
  col->addWidget(header_row);

  // The three buttons wrap in a narrow panel rather than being cut.
  auto* toolbar_row = new QWidget(this);
  auto* toolbar = new FlowLayout(toolbar_row, 6, 4);
  auto* new_file = new QPushButton("+ File", this);
  new_file->setObjectName("explorer-new-file");
  auto* new_folder = new QPushButton("+ Folder", this);
  new_folder->setObjectName("explorer-new-folder");
  auto* link = new QPushButton(QString::fromUtf8(kLinkButton), this);
  link->setObjectName("explorer-link");
  link->setToolTip(kLinkTooltip);
  link->setAccessibleName("Link a repository");
  link->setAccessibleDescription(kLinkTooltip);
  for (QPushButton* b : {new_file, new_folder, link}) toolbar->addWidget(b);
  col->addWidget(toolbar_row);
  col->addWidget(rule(this));

  // The rows sit in a widget of their own, so folding hides them while the toggle stays. The outer
  // widget hides the whole section, its rule included, when nothing is linked.
  repos_ = new QWidget(this);
  repos_->setObjectName("linked-repos");
  auto* repos_col = new QVBoxLayout(repos_);
  repos_col->setContentsMargins(0, 0, 0, 0);
  repos_col->setSpacing(2);
  repos_toggle_ = new QToolButton(repos_);
  repos_toggle_->setObjectName("linked-repos-toggle");
  repos_toggle_->setCheckable(true);
  repos_toggle_->setAutoRaise(true);
  repos_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  repos_col->addWidget(repos_toggle_, 0, Qt::AlignLeft);
  repo_rows_ = new QWidget(repos_);
  repo_rows_layout_ = new QVBoxLayout(repo_rows_);
  repo_rows_layout_->setContentsMargins(12, 0, 0, 0);
  repo_rows_layout_->setSpacing(0);
  repos_col->addWidget(repo_rows_);
  repos_col->addWidget(rule(repos_));
  col->addWidget(repos_);

  // The placeholder and the tree take turns in the same place; show_state shows one and hides the
  // other.
  placeholder_ = plain_label({}, this);
  placeholder_->setObjectName("weak");
  placeholder_->setProperty("role", "explorer-placeholder");
  placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  col->addWidget(placeholder_);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("explorer-tree");
  tree_->setAccessibleName("Project files");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  // Long names scroll sideways rather than being cut short.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->setFrameShape(QFrame::NoFrame);
  // Folders open and close on a click of their row, which also selects them;
  // the toolkit's own double-click and arrow handling would skip that.
  tree_->setItemsExpandable(false);
  tree_->setExpandsOnDoubleClick(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The stretch of 1 gives the tree all the spare height. When it is hidden, the spacer added
  // after it takes that height instead and keeps the placeholder up under the toolbar.
  col->addWidget(tree_, 1);
  col->addStretch(0);

  connect(refresh, &QToolButton::clicked, this, [this] { act_([this] { actions_.reload_tree(); }); });
  connect(new_file, &QPushButton::clicked, this,
          [this] { act_([this] { actions_.create_entry(FileDialogKind::NewFile); }); });
  connect(new_folder, &QPushButton::clicked, this,
          [this] { act_([this] { actions_.create_entry(FileDialogKind::NewFolder); }); });
  connect(link, &QPushButton::clicked, this, [this] { act_([this] { actions_.link_repository(); }); });
  // The button is checkable and has already flipped itself when this runs, so `open` is the state
  // the user asked for. fill_repos later sets the button again from the stored state.
  connect(repos_toggle_, &QToolButton::clicked, this,
          [this](bool open) { act_([this, open] { actions_.set_linked_repos_open(open); }); });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (is_note_row(item)) return;
    // Copy the entry out before acting: act_ shows the window again, and sync_rows may then delete
    // the row `item` points to.
    const FileNode node = node_of(item);
    act_([this, node] { actions_.click(node); });
  });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) { show_menu(at); });
}

// Gives a node with path, kind and name only; its children stay empty, so it identifies an entry
// but says nothing of a folder's contents.
FileNode ExplorerPanel::node_of(const QTreeWidgetItem* item) const {
  FileNode node;
  node.path = path_of(item->data(0, kPathRole).toByteArray());
  node.is_dir = item->data(0, kFolderRole).toBool();
  node.name = node.path.filename().string();
  return node;
}

// Applies the right click to the state first, then opens the menu for the same entry. The row may
// be deleted by that first step, so everything after it works from the copied node and never from
// `item`.
void ExplorerPanel::show_menu(const QPoint& at) {
  QTreeWidgetItem* item = tree_->itemAt(at);
  // itemAt gives null for a click on the empty area below the rows.
  if (!item || is_note_row(item)) return;
  const FileNode node = node_of(item);
  act_([this, node] { actions_.apply({right_click(node)}); });
  // Parented and named, the open menu is found under the panel by assistive
  // tools and read out with the entry it belongs to.
  QMenu menu(this);
  menu.setObjectName("explorer-menu");
  menu.setAccessibleName(q("Actions for " + node.name));
  const auto entries = node.is_dir ? folder_row_menu(node) : file_row_menu(node);
  for (const MenuEntry& e : entries) {
    // An entry without an action stands for a separator.
    if (!e.action) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(q(e.label));
    if (!e.shortcut.empty()) a->setShortcut(QKeySequence(q(e.shortcut == "Del" ? "Delete" : e.shortcut)));
    // The keys are the window's; here they are only shown.
    a->setShortcutContext(Qt::WidgetShortcut);
    // The handler captures its own copy of the action rather than a reference to the loop's entry.
    const ExplorerAction action = *e.action;
    connect(a, &QAction::triggered, this, [this, action] { act_([this, action] { actions_.apply({action}); }); });
  }
  // exec returns only once the menu has closed, which is what lets the menu live on the stack. The
  // position is in the viewport's coordinates, the same ones itemAt took above.
  menu.exec(tree_->viewport()->mapToGlobal(at));
}

// Works one level at a time: first make the child rows match, then set the indicator, expansion
// and selection of each, going down only into open folders. Replacing a level also drops the rows
// below it, and the same pass makes them again for the folders that are open.
void ExplorerPanel::sync_rows(QTreeWidgetItem* item, const FileNode& folder) {
  const auto& children = folder.children;
  // No children can mean not read yet or really empty. Only the first gets the loading row; a
  // folder that was read and is empty falls through with nothing shown or hidden, which removes a
  // loading row left from before.
  if (children.empty() && folder_loading(project_, folder.path)) {
    if (item->childCount() != 1 || !note_shows(item->child(0), kLoadingRow)) {
      qDeleteAll(item->takeChildren());
      item->addChild(make_note_row(kLoadingRow));
    }
    return;
  }
  // Caps the rows per folder and lets one note row stand for the rest. If the cap were 100, a
  // folder of 130 entries would give 100 shown, 30 hidden and 101 child rows.
  const int shown = static_cast<int>(std::min(children.size(), kFolderRowsShown));
  const std::size_t hidden = children.size() - static_cast<std::size_t>(shown);
  bool same = item->childCount() == shown + (hidden ? 1 : 0);
  // Rows are compared by position and the check stops at the first mismatch, so an entry that is
  // added, removed or moved within the shown part rebuilds this level.
  for (int i = 0; same && i < shown; ++i) same = row_shows(item->child(i), children[static_cast<std::size_t>(i)]);
  if (same && hidden) same = note_shows(item->child(shown), more_entries_row(hidden));
  if (!same) {
    // takeChildren hands the rows over to the caller, so they have to be deleted here.
    qDeleteAll(item->takeChildren());
    QList<QTreeWidgetItem*> rows;
    rows.reserve(shown + 1);
    for (int i = 0; i < shown; ++i) rows << make_row(children[static_cast<std::size_t>(i)]);
    if (hidden) rows << make_note_row(more_entries_row(hidden));
    item->addChildren(rows);
  }
  // Rows exist only below folders that were opened; a closed folder's rows
  // are made when it opens.
  for (int i = 0; i < shown; ++i) {
    QTreeWidgetItem* row = item->child(i);
    const FileNode& node = children[static_cast<std::size_t>(i)];
    if (node.is_dir) {
      const bool open = folder_open(layout_, node.path);
      // Unread, a folder may hold anything: it shows that it can open.
      row->setChildIndicatorPolicy(open ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                                        : QTreeWidgetItem::ShowIndicator);
      // The rows go in before the folder is expanded, so it opens with its contents in place.
      if (open) sync_rows(row, node);
      if (row->isExpanded() != open) row->setExpanded(open);
      // A click makes the toolkit select the folder's row; clearing it leaves the selection to the
      // file that file_row_selected names.
      if (row->isSelected()) row->setSelected(false);
    } else {
      const bool selected = file_row_selected(project_, node);
      if (row->isSelected() != selected) row->setSelected(selected);
    }
  }
}

// The title, arrow and visibility are set on every call, while the rows are rebuilt only when
// their data differs from shown_repos_. That is unset at first, so the first call with
// repositories always builds them.
void ExplorerPanel::fill_repos() {
  const auto& repos = project_.workspace.repos;
  repos_->setVisible(!repos.empty());
  if (repos.empty()) return;
  const bool open = linked_repos_open(project_, layout_);
  repos_toggle_->setText(q(linked_repos_title(repos.size())));
  // setChecked does not emit clicked, so setting the button from the state does not call the
  // action again.
  repos_toggle_->setChecked(open);
  repos_toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  repo_rows_->setVisible(open);
  std::vector<LinkedRepoRow> rows = linked_repo_rows(project_);
  if (shown_repos_ == rows) return;
  shown_repos_ = rows;
  parts::clear(repo_rows_layout_);
  for (const LinkedRepoRow& shown : rows) {
    const config::Repo& repo = shown.repo;
    auto* row = new QWidget(repo_rows_);
    row->setObjectName("linked-repo");
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(2);
    auto* open_button = icon_button("↗", q(open_repo_tooltip(repo)), row);
    open_button->setObjectName("linked-repo-open");
    auto* unlink = icon_button("✕", "Unlink", row);
    unlink->setObjectName("linked-repo-unlink");
    auto* name = plain_label(q(shown.label), row);
    name->setObjectName("linked-repo-name");
    name->setToolTip(plain_tip(q(shown.tooltip)));
    // The buttons keep their size in a narrow panel; the name gives way.
    for (QToolButton* b : {open_button, unlink}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    r->addWidget(open_button, 0, Qt::AlignVCenter);
    r->addWidget(unlink, 0, Qt::AlignVCenter);
    // `repo` points into the local vector, which is gone by the time a button is clicked, so the
    // handlers capture a copy of the path.
    const std::string path = repo.path;
    // The widgets stand in the order they are added, which puts this button between unlink and the
    // name on the rows that have it.
    if (shown.can_trust) {
      auto* trust = icon_button("✓", kTrustRepoTooltip, row);
      trust->setObjectName("linked-repo-trust");
      trust->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      r->addWidget(trust, 0, Qt::AlignVCenter);
      connect(trust, &QToolButton::clicked, this, [this, path] {
        act_([this, path] { actions_.apply_repo({RepoAction::Kind::TrustRepo, path}); });
      });
    }
    r->addWidget(name, 1, Qt::AlignVCenter);
    connect(open_button, &QToolButton::clicked, this, [this, path] {
      act_([this, path] { actions_.apply_repo({RepoAction::Kind::OpenRepo, path}); });
    });
    connect(unlink, &QToolButton::clicked, this, [this, path] {
      act_([this, path] { actions_.apply_repo({RepoAction::Kind::UnlinkRepo, path}); });
    });
    repo_rows_layout_->addWidget(row);
  }
}

// Three cases: no tree and a tree without children each show the placeholder with their own text,
// and a tree with children shows the rows.
void ExplorerPanel::show_state() {
  fill_repos();
  const bool no_tree = !project_.file_tree;
  const bool empty = project_.file_tree && project_.file_tree->children.empty();
  placeholder_->setText(no_tree ? kNoProjectTree : kEmptyProject);
  placeholder_->setVisible(no_tree || empty);
  tree_->setVisible(!no_tree && !empty);
  // A missing tree is passed as a childless folder, so the rows of a project shown earlier do not
  // stay behind in the hidden widget.
  sync_rows(tree_->invisibleRootItem(), project_.file_tree ? *project_.file_tree : FileNode{});
}

}  // namespace orvek::desktop::ui

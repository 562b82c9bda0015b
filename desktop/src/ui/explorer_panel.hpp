#pragma once
// The file explorer panel: its header and toolbar, the linked repositories
// above the tree, and the project's tree with its row menus. It draws the
// state layer's explorer and hands every click to it.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/explorer.hpp"
#include "ui/accessible_widgets.hpp"
#include "app/layout_state.hpp"
#include "app/project_state.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace orvek::desktop::ui {

class ExplorerPanel : public MenuHostWidget {
  Q_OBJECT
 public:
  // Shows the tree and linked repositories of `project` with the open
  // folders of `layout`; clicks go through `actions`. `act` carries out an
  // operation on the state and shows the window again.
  ExplorerPanel(const ProjectState& project, const LayoutState& layout, ExplorerActions& actions,
                std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 private:
  void fill_repos();
  // Makes the rows under `item` show `folder`'s children, and so on below
  // the open folders.
  void sync_rows(QTreeWidgetItem* item, const FileNode& folder);
  void show_menu(const QPoint& at);
  FileNode node_of(const QTreeWidgetItem* item) const;

  const ProjectState& project_;
  const LayoutState& layout_;
  ExplorerActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QWidget* repos_ = nullptr;
  QToolButton* repos_toggle_ = nullptr;
  QWidget* repo_rows_ = nullptr;
  QVBoxLayout* repo_rows_layout_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  std::optional<std::vector<LinkedRepoRow>> shown_repos_;
};

}  // namespace orvek::desktop::ui

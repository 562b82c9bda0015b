#pragma once
// The Work screen's left panel: heading, the Work folder row (dialog, file
// manager, recent folders), the folder's path and its entries. It lists the
// folder again, off the window's thread, when shown, when the folder changes
// on disk and when a run reports files.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/conversation/conversation_state.hpp"
#include "app/panel_read.hpp"
#include "app/work_state.hpp"
#include "app/work_view.hpp"

class QComboBox;
class QLabel;
class QListWidget;

namespace orvek::desktop::ui {

class FolderWatch;

class WorkPanel : public QWidget {
  Q_OBJECT
 public:
  // Shows the folder of `work` with the recent folders and run state of
  // `conversation`; listings run on `reads`, clicks go through `actions`.
  WorkPanel(const WorkState& work, const conversation::ConversationState& conversation, WorkActions& actions,
            ReadRunner reads, std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void show_listing(const WorkListing& listing);
  const WorkState& work_;
  const conversation::ConversationState& conversation_;
  WorkActions& actions_;
  ReadRunner reads_;
  std::function<void(const std::function<void()>&)> act_;
  FolderWatch* watch_;
  // The listings, each with the folder it was made for.
  PanelRead<std::pair<std::string, WorkListing>> read_;
  std::optional<std::string> shown_folder_;  // none while the folder's first listing is made
  // A list whose face always reads "Recent": its entries are there for the
  // keyboard and a screen reader, as a menu's are not.
  QComboBox* recent_;
  std::string shown_recents_;
  QLabel* path_;
  QLabel* message_;
  QListWidget* entries_;
};

}  // namespace orvek::desktop::ui

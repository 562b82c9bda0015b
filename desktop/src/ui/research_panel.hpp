#pragma once
// The Work screen's right panel: the Work folder's research notebook as a
// collapsing section (findings by topic, sources that open in the browser,
// pages read more than twice) above the files the run created. The notebook
// is read again, off the window's thread, when the panel is shown, when its
// file changes and when the Work folder does.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/conversation/conversation_state.hpp"
#include "app/layout_state.hpp"
#include "app/panel_read.hpp"
#include "app/research_view.hpp"
#include "app/work_state.hpp"

class QToolButton;
class QVBoxLayout;

namespace orvek::desktop::ui {

class CreatedFilesView;
class FolderWatch;

class ResearchPanel : public QWidget {
  Q_OBJECT
 public:
  // Shows the notebook of the Work folder in `work` above the files of
  // `conversation`; the reads run on `reads`, clicks go through `actions`.
  ResearchPanel(const WorkState& work, conversation::ConversationState& conversation, const LayoutState& layout,
                ResearchActions& actions, ReadRunner reads, std::function<void(const std::function<void()>&)> act,
                QWidget* parent);
  void show_state();
  CreatedFilesView* files() const { return files_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild(const std::optional<ResearchSection>& section);
  const WorkState& work_;
  const conversation::ConversationState& conversation_;
  ResearchActions& actions_;
  ReadRunner reads_;
  std::function<void(const std::function<void()>&)> act_;
  FolderWatch* watch_;
  // The notebook's reads, each with the Work folder it was read for.
  PanelRead<std::pair<std::string, std::optional<ResearchSection>>> read_;
  QWidget* section_;
  QToolButton* head_;
  QWidget* body_;
  QVBoxLayout* body_col_;
  CreatedFilesView* files_;
  std::string title_;  // the section is open again whenever its title changes
  std::string read_folder_;  // the Work folder the notebook was last asked for
};

}  // namespace orvek::desktop::ui

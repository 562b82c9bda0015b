#pragma once
// The Motion screen's left panel: the video project of the project folder
// (title, size, brand, verification, captions and voiced scenes, the scene
// list) with New video, Open, Preview, Verify, Export MP4 and Folder. The
// project is read and verified again, off the window's thread, when the
// panel is shown, when its files change and when a run reports files. The
// scene list makes its rows a screenful at a time, more as it is scrolled
// towards its end, so a project of many thousands of scenes shows at once.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/conversation/conversation_state.hpp"
#include "app/motion_view.hpp"
#include "app/project_state.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QLayout;

namespace orvek::desktop::ui {

class FolderWatch;

class MotionPanel : public QWidget {
  Q_OBJECT
 public:
  // Shows the video project open in `project`, read again as `conversation`'s
  // run writes; reads run on `reads`, buttons go through `actions`.
  MotionPanel(const ProjectState& project, const conversation::ConversationState& conversation,
              MotionActions& actions, ReadRunner reads, std::function<void(const std::function<void()>&)> act,
              QWidget* parent);
  void show_state();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SceneRow {
    QWidget* page;  // the page of rows it is made in
    QWidget* box;
    QLabel *number, *label, *detail, *narration;
    std::optional<bool> error;  // as its number's colour shows it
  };
  void show_reading();
  void show_project();
  // Whether the row's texts changed.
  bool show_scene(SceneRow& row, const MotionSceneRow& scene);
  void add_scene_rows();
  void grow_if_near_end();

  const ProjectState& project_;
  const conversation::ConversationState& conversation_;
  MotionActions& actions_;
  ReadRunner reads_;
  std::function<void(const std::function<void()>&)> act_;
  FolderWatch* watch_;
  MotionViewRead read_;
  MotionViewState view_;
  std::optional<std::string> shown_folder_;  // whose project the panel shows; none while the first read runs
  QScrollArea* scroll_;
  QLabel* no_folder_;
  QWidget* buttons_;
  QLabel* no_project_;
  QWidget* project_box_;
  QLabel *title_, *meta_, *brand_, *verdict_, *warnings_, *cues_, *voiced_, *scenes_heading_;
  QPushButton *preview_, *export_;
  QWidget* scenes_;
  QLayout* scenes_col_;
  QLabel* no_scenes_;
  std::vector<QWidget*> pages_;
  std::vector<SceneRow> rows_;
  bool placing_ = false;  // rows made that the layout has not placed yet
};

}  // namespace orvek::desktop::ui

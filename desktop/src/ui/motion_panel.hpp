#pragma once
// The Motion screen's left panel: the video project of the project folder
// (title, size, brand, verification, captions and voiced scenes, the scene
// list) with New video, Open, Preview, Verify, Export MP4 and Folder. The
// project is read and verified again when the panel is shown, when its files
// change and when a run reports files.
#include <QWidget>
#include <functional>
#include <string>

#include "app/motion_view.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvek::desktop::ui {

class FolderWatch;

class MotionPanel : public QWidget {
  Q_OBJECT
 public:
  MotionPanel(App& app, std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void show_project();
  App& app_;
  std::function<void(const std::function<void()>&)> act_;
  FolderWatch* watch_;
  MotionViewState view_;
  QLabel* no_folder_;
  QWidget* buttons_;
  QLabel* no_project_;
  QWidget* project_box_;
  QLabel *title_, *meta_, *brand_, *verdict_, *warnings_, *cues_, *voiced_, *scenes_heading_;
  QPushButton *preview_, *export_;
  QWidget* scenes_;
  QVBoxLayout* scenes_col_;
};

}  // namespace orvek::desktop::ui

#pragma once
// The Problems tab: the diagnostics of the last check, each row opening its
// file in the editor, and "⚠ Re-check".
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/problems.hpp"
#include "app/project_state.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace orvek::desktop::ui {

class ProblemsView : public QWidget {
  Q_OBJECT
 public:
  // Shows the problems of `project`; Re-check and a row's click go through `actions`.
  ProblemsView(const ProjectState& project, ProblemsActions& actions,
               std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 private:
  void open(int index);

  const ProjectState& project_;
  ProblemsActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QLabel* heading_;
  QLabel* checker_;
  QLabel* empty_;
  QListWidget* rows_;
  std::vector<std::string> shown_;
};

}  // namespace orvek::desktop::ui

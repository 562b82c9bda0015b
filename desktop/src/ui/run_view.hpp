#pragma once
// The Run tab: the start command, the preview address, the project's running
// apps with Stop, Logs and Open, the screen captures and one app's log tail.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/run_tab.hpp"
#include "app/run_tab_state.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace orvek::desktop::ui {

class RunView : public QWidget {
  Q_OBJECT
 public:
  // Shows `tab`; what it asks of the rest of the program goes through `actions`.
  RunView(RunTabState& tab, RunTabActions& actions, std::function<void(const std::function<void()>&)> act,
          QWidget* parent);
  void show_state();

 private:
  void rebuild_apps();
  void rebuild_screenshots();

  RunTabState& tab_;
  RunTabActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QLineEdit* command_;
  QLineEdit* preview_;
  QLabel* message_;
  QLabel* apps_heading_;
  QLabel* nothing_;
  QVBoxLayout* app_rows_;
  std::vector<std::string> shown_apps_;
  QLabel* shots_heading_;
  QWidget* shots_area_;
  QVBoxLayout* shot_rows_;
  std::vector<std::string> shown_shots_;
  QWidget* log_box_;
  QLabel* log_heading_;
  QPlainTextEdit* log_;
};

}  // namespace orvek::desktop::ui

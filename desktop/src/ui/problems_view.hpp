#pragma once
// The Problems tab: the diagnostics of the last check, each row opening its
// file in the editor, and "⚠ Re-check".
#include <QWidget>
#include <string>
#include <vector>

#include "app/app.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace orvek::desktop::ui {

class ProblemsView : public QWidget {
  Q_OBJECT
 public:
  explicit ProblemsView(QWidget* parent);
  void show_state(const App& app);
 signals:
  void recheck();
  // The row's index in the state's problems list.
  void open(int index);

 private:
  QLabel* heading_;
  QLabel* checker_;
  QLabel* empty_;
  QListWidget* rows_;
  std::vector<std::string> shown_;
};

}  // namespace orvek::desktop::ui

#pragma once
// The "New video" window: title, kind, format, parent folder and folder name
// of a new Motion video project.
#include "app/motion_state.hpp"
#include "app/new_video.hpp"
#include "ui/hosted_dialogs.hpp"

class QComboBox;
class QGridLayout;

namespace orvek::desktop::ui {

class NewVideoDialog : public HostedDialog {
  Q_OBJECT
 public:
  // Edits `state`'s form; the folder picker and the answers go through `actions`.
  NewVideoDialog(MotionState& state, NewVideoActions& actions, QWidget* parent);
  void show_state();

 private:
  QGridLayout* build_form();
  void follow_fields();
  MotionState& state_;
  NewVideoActions& actions_;
  QLineEdit* title_;
  QComboBox* kind_;
  QComboBox* format_;
  QLineEdit* parent_;
  QLineEdit* folder_;
  QLabel* creates_;
  QLabel* error_;
};

}  // namespace orvek::desktop::ui

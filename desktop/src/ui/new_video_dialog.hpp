#pragma once
// The "New video" window: title, kind, format, parent folder and folder name
// of a new Motion video project.
#include "ui/hosted_dialogs.hpp"

class QComboBox;
class QGridLayout;

namespace orvek::desktop::ui {

class NewVideoDialog : public HostedDialog {
  Q_OBJECT
 public:
  NewVideoDialog(App& app, QWidget* parent);
  void show_state();

 private:
  QGridLayout* build_form();
  void follow_fields();
  App& app_;
  QLineEdit* title_;
  QComboBox* kind_;
  QComboBox* format_;
  QLineEdit* parent_;
  QLineEdit* folder_;
  QLabel* creates_;
  QLabel* error_;
};

}  // namespace orvek::desktop::ui

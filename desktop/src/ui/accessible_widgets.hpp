#pragma once
// Controls that tell assistive technology what they are: a button that picks
// the page shown below it is a page tab, not a check box; a button's
// drop-down menu is found under the button while it is open (a menu is a
// window of its own, which a walk down from the main window never reaches);
// so is a panel's open context menu; a drop-down list of a form is named by
// its label, not by its value.
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace orvek::desktop::ui {

// A checkable button that stands for a page: the checked one is the page shown.
class PageTabButton : public QToolButton {
  Q_OBJECT
 public:
  explicit PageTabButton(QWidget* parent);
};

// A push button with a drop-down menu (setMenu) whose open menu is its child
// for assistive technology.
class MenuButton : public QPushButton {
  Q_OBJECT
 public:
  MenuButton(const QString& text, QWidget* parent);
};

// A panel whose context menu (a QMenu made with the panel as its parent) is
// its child for assistive technology while it is open.
class MenuHostWidget : public QWidget {
  Q_OBJECT
 public:
  explicit MenuHostWidget(QWidget* parent);
};

// A drop-down list named by its accessible name (its label); its value is
// the choice shown.
class LabelledComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit LabelledComboBox(QWidget* parent);
};

}  // namespace orvek::desktop::ui

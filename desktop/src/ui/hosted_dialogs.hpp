#pragma once
// The floating windows over the current screen. Each shows the state's
// fields and hands its buttons to the state's operations; the window's own
// close button (or Esc) is reported apart from Cancel.
#include <QDialog>
#include <functional>

#include "app/app.hpp"
#include "app/dialogs.hpp"
#include "app/window_close.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvek::desktop::ui {

// Shows `dialog` if hidden, sized to its contents and centred on `over`, but
// never past the screen's edges, so its buttons are always within reach;
// then raises it. A question that opens while the user may be typing
// elsewhere passes `take_keyboard` false.
void show_centred(QWidget& dialog, const QWidget& over, bool take_keyboard = true);

class HostedDialog : public QDialog {
  Q_OBJECT
 public:
  HostedDialog(const QString& title, QWidget* parent, bool close_button = true);
  std::function<void()> on_close;   // title bar close button or Esc
  std::function<void()> after;      // every answer: the window shows the state again

 protected:
  void reject() override;
  void answer(const std::function<void()>& op);
};

class NewProjectDialog : public HostedDialog {
  Q_OBJECT
 public:
  NewProjectDialog(App& app, QWidget* parent);
  void show_state();

 private:
  App& app_;
  QLineEdit* parent_;
  QLineEdit* name_;
  QLabel* error_;
};

class NameDialog : public HostedDialog {
  Q_OBJECT
 public:
  NameDialog(App& app, QWidget* parent);
  void show_state();

 private:
  App& app_;
  QLabel* where_;
  QLineEdit* name_;
  QLabel* error_;
  QPushButton* ok_;
};

// A question with Confirm and Cancel: Delete, Revert all changes, Restore
// checkpoint; or with two answers beside Cancel: closing the window with
// unsaved work, saving over a file changed on disk. Each may throw work
// away for good, so Return and Esc both mean Cancel; answering takes a
// click, or a Tab to the button and Space.
class ConfirmDialog : public HostedDialog {
  Q_OBJECT
 public:
  // `title` names the window until `set_text` gives its words.
  ConfirmDialog(const QString& title, QWidget* parent);
  void set_text(const ConfirmText& text);
  // The second answer, between the first and Cancel; empty: none.
  void set_other(const QString& text);
  // A list of what the answer concerns, read-only and scrolling inside a
  // window that fits the screen however long it is; empty hides it.
  void set_details(const QString& text);
  std::function<void()> on_confirm, on_other, on_cancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* question_;
  QLabel* strong_;
  QLabel* warning_;
  QPlainTextEdit* details_;
  QPushButton* confirm_;
  QPushButton* other_;
  QPushButton* cancel_;
};

// Closing the window while Settings or editor tabs hold unsaved changes:
// Save (all), Discard or Cancel, naming the unsaved files. It opens on
// Cancel, and Return and Esc both mean Cancel.
class CloseDialog : public HostedDialog {
  Q_OBJECT
 public:
  explicit CloseDialog(QWidget* parent);
  void set_question(const CloseQuestion& question);
  std::function<void()> on_save, on_discard;  // on_close is Cancel too

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* question_;
  QLabel* files_;
  QPushButton* save_;
  QPushButton* cancel_;
};

// What the close asks before it loses something: a conversation that could
// not be saved (and is still in the window). Going on takes a pointer
// click: that button takes no focus and is never the default, so neither
// Return, Enter, Space nor anything typed ahead closes the window. The
// staying answer holds the focus and the default; Esc and the title bar's
// close button stay too.
class CloseChoiceDialog : public HostedDialog {
  Q_OBJECT
 public:
  explicit CloseChoiceDialog(QWidget* parent);
  void set_choice(const CloseChoice& choice);
  std::function<void()> on_go;  // on_close is staying

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* question_;
  QLabel* details_;
  QPushButton* go_;
  QPushButton* stay_;
};

// Answered by a pointer click only: it opens without taking the keyboard
// from the composer, has no default button, and ignores Return, Enter,
// Space and Esc, so nothing typed ahead can approve a command. Deny alone
// can be reached from the keyboard, by a Tab into the window.
class PermissionDialog : public HostedDialog {
  Q_OBJECT
 public:
  PermissionDialog(App& app, QWidget* parent);
  void show_state();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  App& app_;
  QLabel* call_;
};

// "Go to file": the query, the matching files, Enter opens, Esc closes.
class FinderDialog : public QDialog {
  Q_OBJECT
 public:
  FinderDialog(App& app, QWidget* parent);
  void show_state();
  std::function<void()> after;

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick(int row);
  App& app_;
  QLineEdit* query_;
  QListWidget* list_;
  QLabel* empty_;
};

}  // namespace orvek::desktop::ui

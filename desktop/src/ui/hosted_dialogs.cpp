/*
 * Turns shared App state into floating dialogs and turns their clicks back into operations on that
 * state. The new-project, name, permission and finder dialogs read App directly in show_state,
 * while the confirm and close dialogs get their words from setters and report through callbacks.
 * In the HostedDialog family a button runs its operation through answer, which then calls after so
 * the owner can show the new state. Esc and the title bar, where a dialog lets them through,
 * arrive at reject, which runs on_close instead. Neither path hides the window by itself, so the
 * callbacks have to be set before a dialog is opened with show_centred.
 */
#include "ui/hosted_dialogs.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dialogs.hpp"
#include "app/input.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

// Placement happens only when a hidden dialog opens. A call for one already visible just raises
// it, so repeated calls neither move a window the user has dragged nor activate it again.
void show_centred(QWidget& dialog, const QWidget& over, bool take_keyboard) {
  if (!dialog.isVisible()) {
    // The dialog is shown before it is measured because a window's frame is not known until then,
    // and the clamps below use the frame's size, title bar included.
    dialog.show();
    dialog.adjustSize();
    // This is the top-left corner that puts the two centres together. With the owner's centre at
    // (700, 500) and a 400 by 200 dialog, whose own centre is (199, 99), it is (501, 401).
    QPoint at = over.geometry().center() - dialog.rect().center();
    if (const QScreen* screen = over.screen()) {
      const QRect room = screen->availableGeometry();
      // The inner max keeps the upper bound from falling below the lower one, which std::clamp
      // requires. On a screen from 0 to 1919 a frame 400 wide may start at 1519 at the latest; one
      // 2500 wide would give -581, so it is pinned to 0 and its left edge stays visible.
      at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - dialog.frameGeometry().width())));
      at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - dialog.frameGeometry().height())));
    }
    dialog.move(at);
    if (take_keyboard) dialog.activateWindow();
  }
  dialog.raise();
}

namespace {

// Creates both buttons and hands them back through the reference parameters. The row has no parent
// yet, so the caller must add it to a layout, which then owns it. ConfirmDialog inserts a button
// at index 1 and so depends on the order first, second, stretch.
QHBoxLayout* button_row(QWidget* parent, QPushButton*& first, const QString& first_text, QPushButton*& second,
                        const QString& second_text) {
  auto* row = new QHBoxLayout;
  first = new QPushButton(first_text, parent);
  second = new QPushButton(second_text, parent);
  row->addWidget(first);
  row->addWidget(second);
  row->addStretch(1);
  return row;
}

}  // namespace

// The title doubles as the object name until a subclass sets another. CustomizeWindowHint switches
// off the default title bar buttons, so a close button appears only when asked for here.
HostedDialog::HostedDialog(const QString& title, QWidget* parent, bool close_button) : QDialog(parent) {
  setWindowTitle(title);
  setObjectName(title);
  setModal(false);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close_button) flags |= Qt::WindowCloseButtonHint;
  // This replaces the whole set of flags, and Qt hides a visible widget when it happens, so it
  // belongs in the constructor, before the first show.
  setWindowFlags(flags);
}

// QDialog sends both Esc and a title bar close here. The base reject is not called, so the dialog
// stays visible unless on_close or after hides it, and no finished or rejected signal is sent.
void HostedDialog::reject() {
  if (on_close) on_close();
  if (after) after();
}

// The operation runs first so that after sees its result. An operation that fails can leave an
// error in the state, and the same dialog then shows it without having closed.
void HostedDialog::answer(const std::function<void()>& op) {
  op();
  if (after) after();
}

// The fields write into app_.project as they are edited, so Create passes no text along:
// new_project_create finds the parent and the name in the state.
NewProjectDialog::NewProjectDialog(App& app, QWidget* parent) : HostedDialog("New project", parent), app_(app) {
  auto* col = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  parent_ = new QLineEdit(this);
  parent_->setObjectName("new-project-parent");
  parent_->setPlaceholderText("where to create the project");
  parent_->setFixedWidth(300);
  auto* browse = new QPushButton(QString::fromUtf8("Browse…"), this);
  name_ = new QLineEdit(this);
  name_->setObjectName("new-project-name");
  name_->setPlaceholderText("new-folder-name");
  name_->setFixedWidth(300);
  parent_->setAccessibleName("Parent folder");
  name_->setAccessibleName("Project name");
  grid->addWidget(plain_label("Parent folder", this), 0, 0);
  auto* parent_row = new QHBoxLayout;
  parent_row->addWidget(parent_);
  parent_row->addWidget(browse);
  grid->addLayout(parent_row, 0, 1);
  grid->addWidget(plain_label("Project name", this), 1, 0);
  grid->addWidget(name_, 1, 1);
  col->addLayout(grid);
  col->addSpacing(6);
  error_ = plain_label({}, this);
  error_->setObjectName("error");
  error_->setWordWrap(true);
  col->addWidget(error_);
  QPushButton *create, *cancel;
  col->addLayout(button_row(this, create, "Create", cancel, "Cancel"));
  create->setObjectName("new-project-create");
  // As the default button, Create also answers Return pressed in either text field.
  create->setDefault(true);
  follow_text(parent_, [this](const QString& t) { app_.project.new_project_parent = t.toStdString(); });
  follow_text(name_, [this](const QString& t) { app_.project.new_project_name = t.toStdString(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    // The hook may be unset, and a cancelled picker returns nothing; in both cases the typed path
    // is kept. Picking a folder is not an answer, so the dialog refreshes only itself and does not
    // call after.
    if (!app_.hooks.pick_folder) return;
    if (auto folder = app_.hooks.pick_folder("Choose a parent folder")) {
      app_.project.new_project_parent = folder->string();
      show_state();
    }
  });
  connect(create, &QPushButton::clicked, this, [this] { answer([this] { new_project_create(app_); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer([this] { new_project_cancel(app_); }); });
  // Closing the window and pressing Cancel are separate operations here, unlike in NameDialog,
  // where both cancel.
  on_close = [this] { new_project_closed(app_); };
  // The window's size follows its contents, so it grows when the error line appears and shrinks
  // when it goes, and the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Safe to repeat after any change, since it only copies state into widgets. An empty error hides
// the label, so it leaves no blank line above the buttons.
void NewProjectDialog::show_state() {
  set_text(parent_, app_.project.new_project_parent);
  set_text(name_, app_.project.new_project_name);
  error_->setText(q(app_.project.new_project_error));
  error_->setVisible(!app_.project.new_project_error.empty());
}

// One window serves each kind of name question held in file_dialog. The title and the Create label
// given here last only until show_state puts in the words for the current kind.
NameDialog::NameDialog(App& app, QWidget* parent) : HostedDialog("New file", parent), app_(app) {
  auto* col = new QVBoxLayout(this);
  where_ = plain_label({}, this);
  where_->setObjectName("weak");
  name_ = new QLineEdit(this);
  name_->setObjectName("file-dialog-name");
  name_->setAccessibleName("Name");
  name_->setFixedWidth(320);
  error_ = plain_label({}, this);
  error_->setObjectName("error");
  col->addWidget(where_);
  col->addSpacing(4);
  col->addWidget(name_);
  col->addWidget(error_);
  col->addSpacing(6);
  QPushButton* cancel;
  col->addLayout(button_row(this, ok_, "Create", cancel, "Cancel"));
  ok_->setObjectName("file-dialog-ok");
  ok_->setDefault(true);
  follow_text(name_, [this](const QString& t) { app_.project.file_dialog_name = t.toStdString(); });
  connect(name_, &QLineEdit::returnPressed, this, [this] { answer([this] { file_dialog_ok(app_); }); });
  connect(ok_, &QPushButton::clicked, this, [this] { answer([this] { file_dialog_ok(app_); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer([this] { file_dialog_cancel(app_); }); });
  on_close = [this] { file_dialog_cancel(app_); };
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The title, hint and confirming label all come from the same file_dialog value, so they change
// together. The typed name and the error are restored from the state as well, which keeps them in
// place after a refused name.
void NameDialog::show_state() {
  setWindowTitle(q(file_dialog_title(app_.project.file_dialog)));
  where_->setText(q(file_dialog_where(app_)));
  name_->setPlaceholderText(q(file_dialog_hint(app_.project.file_dialog)));
  ok_->setText(q(file_dialog_confirm(app_.project.file_dialog)));
  set_text(name_, app_.project.file_dialog_name);
  error_->setText(q(app_.project.file_dialog_error));
  error_->setVisible(!app_.project.file_dialog_error.empty());
}

// The title also labels the first button until set_text replaces it. The callbacks are looked up
// at the moment of the click, so an owner may set or replace them after construction.
ConfirmDialog::ConfirmDialog(const QString& title, QWidget* parent) : HostedDialog(title, parent) {
  auto* col = new QVBoxLayout(this);
  question_ = plain_label({}, this);
  question_->setWordWrap(true);
  col->addWidget(question_);
  col->addSpacing(2);
  strong_ = plain_label({}, this);
  strong_->setObjectName("confirm-strong");
  // The strong text is shown literally, so a name such as <b>x</b> appears as written and is not
  // read as markup.
  strong_->setTextFormat(Qt::PlainText);
  strong_->setWordWrap(true);
  QFont bold = strong_->font();
  bold.setBold(true);
  strong_->setFont(bold);
  col->addWidget(strong_);
  warning_ = plain_label({}, this);
  warning_->setObjectName("warning");
  warning_->setWordWrap(true);
  col->addWidget(warning_);
  details_ = new QPlainTextEdit(this);
  details_->setObjectName("confirm-details");
  details_->setAccessibleName("Details");
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the list for the next widget, which keeps the buttons reachable from the keyboard.
  details_->setTabChangesFocus(true);
  details_->setFixedWidth(560);
  details_->hide();
  col->addWidget(details_);
  col->addSpacing(6);
  QHBoxLayout* buttons = button_row(this, confirm_, title, cancel_, "Cancel");
  other_ = new QPushButton(this);
  other_->setVisible(false);
  // An autoDefault button becomes the dialog's default when it gets the focus. With that off here
  // and on the confirming button, Return still means Cancel after a Tab to either of them; Space
  // presses the focused one.
  other_->setAutoDefault(false);
  // Index 1 turns confirm, Cancel into confirm, other, Cancel.
  buttons->insertWidget(1, other_);
  col->addLayout(buttons);
  confirm_->setAutoDefault(false);
  cancel_->setDefault(true);
  connect(confirm_, &QPushButton::clicked, this, [this] { answer([this] { if (on_confirm) on_confirm(); }); });
  connect(other_, &QPushButton::clicked, this, [this] { answer([this] { if (on_other) on_other(); }); });
  // An unset callback does nothing, yet after still runs. Esc goes to on_close and not to
  // on_cancel, so an owner that wants both to cancel has to set both.
  connect(cancel_, &QPushButton::clicked, this, [this] { answer([this] { if (on_cancel) on_cancel(); }); });
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Replaces the words only. The second answer and the details keep their earlier content until
// set_other and set_details are called, so a reused dialog needs those as well. Inside this class
// the name hides the helper set_text used for line edits by the other dialogs.
void ConfirmDialog::set_text(const ConfirmText& text) {
  setWindowTitle(q(text.title));
  question_->setText(q(text.question));
  strong_->setText(q(text.strong));
  strong_->setVisible(!text.strong.empty());
  warning_->setText(q(text.warning));
  warning_->setVisible(!text.warning.empty());
  confirm_->setText(q(text.confirm));
}

void ConfirmDialog::set_other(const QString& text) {
  other_->setText(text);
  other_->setVisible(!text.isEmpty());
}

void ConfirmDialog::set_details(const QString& text) {
  details_->setVisible(!text.isEmpty());
  // The same text again leaves the list alone, which keeps the user's scroll position and
  // selection when the state is shown repeatedly.
  if (details_->toPlainText() == text) return;
  details_->setPlainText(text);
  // As tall as the list, up to what leaves the window's own lines and
  // buttons on the screen.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  // Half the usable screen height is the ceiling, or 400 when no screen is known. The parent's
  // screen is used because this dialog may not have been shown yet.
  const int room = screen ? screen->availableGeometry().height() / 2 : 400;
  const int lines = static_cast<int>(details_->document()->blockCount());
  // With a line spacing of 16 and a frame of 1, ten lines want 160 + 2 + 12 = 174. A hundred want
  // 1614 and are cut to 540 on a screen with 1080 usable. Counting at most 1000 lines keeps the
  // product small for a huge list.
  const int wanted = details_->fontMetrics().lineSpacing() * std::min(lines, 1000) + 2 * details_->frameWidth() + 12;
  // The floor is three lines. The 120 keeps the ceiling from dropping below that floor on a very
  // low screen, as std::clamp needs, for line spacings up to 40.
  details_->setFixedHeight(std::clamp(wanted, details_->fontMetrics().lineSpacing() * 3, std::max(room, 120)));
  details_->moveCursor(QTextCursor::Start);
}

void ConfirmDialog::showEvent(QShowEvent* event) {
  // Every question opens on Cancel, whatever was focused the time before.
  cancel_->setFocus(Qt::OtherFocusReason);
  HostedDialog::showEvent(event);
}

// The labels and the save button start empty, so set_question must run before the dialog is shown.
CloseDialog::CloseDialog(QWidget* parent) : HostedDialog("Unsaved changes", parent) {
  auto* col = new QVBoxLayout(this);
  question_ = plain_label({}, this);
  question_->setObjectName("close-question");
  question_->setWordWrap(true);
  question_->setFixedWidth(420);
  col->addWidget(question_);
  files_ = plain_label({}, this);
  files_->setObjectName("close-files");
  QFont bold = files_->font();
  bold.setBold(true);
  files_->setFont(bold);
  col->addWidget(files_);
  col->addSpacing(6);
  auto* row = new QHBoxLayout;
  save_ = new QPushButton(this);
  save_->setObjectName("close-save");
  auto* discard = new QPushButton("Discard", this);
  discard->setObjectName("close-discard");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("close-cancel");
  for (QPushButton* b : {save_, discard}) b->setAutoDefault(false);
  cancel_->setDefault(true);
  row->addWidget(save_);
  row->addWidget(discard);
  row->addWidget(cancel_);
  row->addStretch(1);
  col->addLayout(row);
  connect(save_, &QPushButton::clicked, this, [this] { answer([this] { if (on_save) on_save(); }); });
  connect(discard, &QPushButton::clicked, this, [this] { answer([this] { if (on_discard) on_discard(); }); });
  // This calls reject directly because reject already runs after; wrapping it in answer would run
  // after twice. It also makes on_close the one callback for Cancel, Esc and the title bar.
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CloseDialog::set_question(const CloseQuestion& question) {
  question_->setText(q(question.question));
  files_->setText(q(question.files));
  files_->setVisible(!question.files.empty());
  save_->setText(q(question.save));
  // The symbol is no part of the button's name.
  save_->setAccessibleName(question.save == kSaveSettingsButton ? QString("Save") : q(question.save));
}

// The same window is reused, so a focus left on Discard or Save by an earlier question has to be
// moved back each time it opens.
void CloseDialog::showEvent(QShowEvent* event) {
  cancel_->setFocus(Qt::OtherFocusReason);
  HostedDialog::showEvent(event);
}

CloseChoiceDialog::CloseChoiceDialog(QWidget* parent) : HostedDialog("Close", parent) {
  setObjectName("close-choice");
  auto* col = new QVBoxLayout(this);
  question_ = plain_label({}, this);
  question_->setObjectName("close-choice-question");
  question_->setWordWrap(true);
  question_->setFixedWidth(460);
  QFont bold = question_->font();
  bold.setBold(true);
  question_->setFont(bold);
  col->addWidget(question_);
  details_ = plain_label({}, this);
  details_->setObjectName("close-choice-details");
  details_->setWordWrap(true);
  details_->setFixedWidth(460);
  col->addWidget(details_);
  col->addSpacing(6);
  auto* row = new QHBoxLayout;
  go_ = new QPushButton(this);
  go_->setObjectName("close-choice-go");
  stay_ = new QPushButton(this);
  stay_->setObjectName("close-choice-stay");
  go_->setAutoDefault(false);
  go_->setDefault(false);
  // Without a focus policy neither Tab nor a click puts the keyboard on this button, so Space
  // cannot press it. Turning off both default settings keeps Return away from it.
  go_->setFocusPolicy(Qt::NoFocus);
  stay_->setDefault(true);
  row->addWidget(go_);
  row->addWidget(stay_);
  row->addStretch(1);
  col->addLayout(row);
  connect(go_, &QPushButton::clicked, this, [this] { answer([this] { if (on_go) on_go(); }); });
  connect(stay_, &QPushButton::clicked, this, [this] { reject(); });
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Both labels vary with the question, so the accessible names are renewed along with them and a
// screen reader does not announce an earlier question's answers.
void CloseChoiceDialog::set_choice(const CloseChoice& choice) {
  setWindowTitle(q(choice.title));
  question_->setText(q(choice.question));
  details_->setText(q(choice.details));
  details_->setVisible(!choice.details.empty());
  go_->setText(q(choice.go));
  go_->setAccessibleName(go_->text());
  stay_->setText(q(choice.stay));
  stay_->setAccessibleName(stay_->text());
}

void CloseChoiceDialog::showEvent(QShowEvent* event) {
  stay_->setFocus(Qt::OtherFocusReason);
  HostedDialog::showEvent(event);
}

// The false leaves the title bar without a close button, so the three answer buttons are the way
// out of the question.
PermissionDialog::PermissionDialog(App& app, QWidget* parent)
    : HostedDialog(QString::fromUtf8("🔐 Permission needed"), parent, false), app_(app) {
  auto* col = new QVBoxLayout(this);
  col->addWidget(plain_label("The agent wants to:", this));
  call_ = plain_label({}, this);
  // Qt gives a label click focus when its text becomes selectable, so the NoFocus set further down
  // has to come after this call.
  call_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The call exactly as the run labelled it: one strong monospace line that
  // wraps within the prompt's 440 points.
  call_->setObjectName("permission-call");
  // A command may contain angle brackets or ampersands; plain text shows them exactly instead of
  // interpreting them.
  call_->setTextFormat(Qt::PlainText);
  call_->setWordWrap(true);
  call_->setFixedWidth(440);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setBold(true);
  call_->setFont(mono);
  col->addWidget(call_);
  auto* note = plain_label(QString::fromUtf8("Deny lets the agent try another approach — the run won't die."), this);
  note->setObjectName("weak");
  col->addWidget(note);
  auto* row = new QHBoxLayout;
  auto* allow = new QPushButton(QString::fromUtf8("✓ Allow"), this);
  auto* allow_all = new QPushButton(QString::fromUtf8("✓✓ Allow all this run"), this);
  allow_all->setToolTip("Don't ask again until this run ends");
  auto* deny = new QPushButton(QString::fromUtf8("✕ Deny"), this);
  for (QPushButton* b : {allow, allow_all, deny}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  allow->setFocusPolicy(Qt::NoFocus);
  allow_all->setFocusPolicy(Qt::NoFocus);
  // Tab can reach Deny, but clicking it does not move the focus there.
  deny->setFocusPolicy(Qt::TabFocus);
  // The label's text can be selected with the pointer, not focused.
  call_->setFocusPolicy(Qt::NoFocus);
  // The window holds its own focus until the user tabs on: a window manager
  // that activates it anyway puts the keyboard on nothing that answers.
  setFocusPolicy(Qt::ClickFocus);
  // This covers only the show itself. The dialog must also be opened with take_keyboard false, or
  // show_centred would activate it after all.
  setAttribute(Qt::WA_ShowWithoutActivating);
  row->addWidget(allow);
  row->addWidget(allow_all);
  row->addWidget(deny);
  col->addLayout(row);
  connect(allow, &QPushButton::clicked, this, [this] { answer([this] { answer_permission(app_, ApprovalAnswer::Allow); }); });
  connect(allow_all, &QPushButton::clicked, this,
          [this] { answer([this] { answer_permission(app_, ApprovalAnswer::AllowAll); }); });
  connect(deny, &QPushButton::clicked, this, [this] { answer([this] { answer_permission(app_, ApprovalAnswer::Deny); }); });
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// With no request pending the previous text is left in place; whether the window is visible is not
// decided here.
void PermissionDialog::show_state() {
  if (app_.conversation.permission_request) call_->setText(q(*app_.conversation.permission_request));
}

void PermissionDialog::showEvent(QShowEvent* event) {
  // A Tab to Deny in an earlier question does not carry over to this one.
  setFocus(Qt::OtherFocusReason);
  HostedDialog::showEvent(event);
}

// Accepting these keys stops QDialog from treating Esc as reject or Return as a press of a default
// button. Only keys the focused widget left unused get here, so Space on a focused Deny still
// presses it.
void PermissionDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
      event->accept();
      return;
    default:
      HostedDialog::keyPressEvent(event);
  }
}

FinderDialog::FinderDialog(App& app, QWidget* parent) : QDialog(parent), app_(app) {
  setWindowTitle("Go to file");
  setObjectName("finder");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedWidth(520);
  auto* col = new QVBoxLayout(this);
  query_ = new QLineEdit(this);
  query_->setObjectName("finder-query");
  query_->setPlaceholderText(kFinderHint);
  query_->setAccessibleName("Go to file");
  list_ = new QListWidget(this);
  list_->setObjectName("finder-list");
  // The list's height is set by show_state from its rows, so its own size hint and the layout must
  // not stretch it.
  list_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  empty_ = plain_label("No matching files.", this);
  empty_->setObjectName("weak");
  // A line in the middle of 6 points between the field and the list.
  auto* rule = new QFrame(this);
  rule->setObjectName("finder-rule");
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  rule->setFixedHeight(6);
  rule->setStyleSheet("color: palette(mid);");
  col->setSpacing(0);
  col->addWidget(query_);
  col->addWidget(rule);
  col->addWidget(empty_);
  col->addWidget(list_);
  // The filter lets the arrow keys and Enter drive the list while the typing focus stays in the
  // query field.
  query_->installEventFilter(this);
  follow_text(query_, [this](const QString& t) {
    app_.project.finder_query = t.toStdString();
    // New text, new list: Enter opens its best match, not the row that was
    // highlighted in the list before.
    app_.project.finder_selection = 0;
    show_state();
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(list_->row(item)); });
}

// Rebuilds the list from the query in the state. The highlight is taken from finder_selection, so
// code that changes the query has to reset that index first, as the text handler does.
void FinderDialog::show_state() {
  set_text(query_, app_.project.finder_query);
  const auto rows = finder_rows(app_);
  list_->clear();
  for (const auto& row : rows) list_->addItem(q(row.file.display));
  if (!rows.empty()) list_->setCurrentRow(static_cast<int>(app_.project.finder_selection));
  empty_->setVisible(rows.empty());
  list_->setVisible(!rows.empty());
  // As tall as its rows, up to 320 points; it scrolls beyond that.
  const int content = list_->sizeHintForRow(0) * list_->count() + 2 * list_->frameWidth();
  // Five rows of 20 with a frame of 1 give 102; thirty give 602 and are held at 320. On an empty
  // list the row hint is -1, but it is multiplied by a count of 0.
  list_->setFixedHeight(std::min(320, std::max(content, 0)));
  adjustSize();
}

// The rows are computed afresh, so the index is checked against that result before use. A negative
// index, which QListWidget gives for an item it does not hold, is ignored.
void FinderDialog::pick(int row) {
  const auto rows = finder_rows(app_);
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  finder_pick(app_, rows[static_cast<std::size_t>(row)]);
  if (after) after();
}

void FinderDialog::reject() {
  finder_close(app_);
  if (after) after();
}

// Returning true keeps a handled key from the line edit and from QDialog's own Return handling.
// Other keys pass through and edit the query.
bool FinderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == query_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto count = static_cast<std::uint64_t>(list_->count());
    if (key->key() == Qt::Key_Down && count > 0) {
      // The count is unsigned, so count - 1 is valid only because of the check for at least one
      // row. With three rows and index 2, Down gives min(3, 2) and stays on the last one.
      app_.project.finder_selection = std::min(app_.project.finder_selection + 1, count - 1);
      list_->setCurrentRow(static_cast<int>(app_.project.finder_selection));
      return true;
    }
    if (key->key() == Qt::Key_Up && count > 0) {
      if (app_.project.finder_selection > 0) --app_.project.finder_selection;
      list_->setCurrentRow(static_cast<int>(app_.project.finder_selection));
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter acts on the selection in the state, not on the list widget, which is why both arrow
      // branches update finder_selection before the highlight.
      finder_enter(app_);
      if (after) after();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvek::desktop::ui

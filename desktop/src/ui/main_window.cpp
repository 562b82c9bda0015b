/*
 * Builds the main window and keeps it in step with the shared App state. User actions go through
 * act, which runs an operation on App, redraws everything with show_state and then lets an agreed
 * close go ahead. Background work calls the wake hook, which queues on_wake on the window's thread
 * to drain results and redraw in the same way. Closing is a chain of questions in closeEvent: an
 * answer sets a flag and calls close again, so the chain resumes at the next question. An
 * application-wide event filter turns key presses into shortcuts before the focused widget sees
 * them.
 */
#include "ui/main_window.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/attach.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation_bridge.hpp"
#include "app/dialogs.hpp"
#include "app/drains.hpp"
#include "app/editor_files.hpp"
#include "app/editor_prompts.hpp"
#include "app/input.hpp"
#include "app/jobs.hpp"
#include "app/new_video.hpp"
#include "app/problems.hpp"
#include "app/run_tab.hpp"
#include "app/workflow_editor.hpp"
#include "app/mark.hpp"
#include "app/project.hpp"
#include "app/review.hpp"
#include "app/theme.hpp"
#include "app/welcome.hpp"
#include "app/window_close.hpp"
#include "ui/action_bar.hpp"
#include "ui/chat_panels.hpp"
#include "ui/composer_box.hpp"
#include "ui/editor_panel.hpp"
#include "ui/explorer_panel.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/hosted_dialogs.hpp"
#include "ui/new_video_dialog.hpp"
#include "ui/problems_view.hpp"
#include "ui/run_view.hpp"
#include "ui/settings_view.hpp"
#include "ui/usage_view.hpp"
#include "ui/workflow_editor_dialog.hpp"
#include "ui/workflows_view.hpp"
#include "ui/motion_panel.hpp"
#include "ui/research_panel.hpp"
#include "ui/work_panel.hpp"
#include "ui/created_files_view.hpp"
#include "ui/review_view.hpp"
#include "ui/theme.hpp"
#include "ui/welcome_view.hpp"
#include "ui/window_dialogs.hpp"
#include "ui/ziru_screen.hpp"

namespace orvek::desktop::ui {

namespace {

// A QImage built over outside memory neither copies nor owns it, so copy returns an image that no
// longer depends on that buffer. The buffer must hold kMarkSide rows of kMarkSide * 4 bytes.
QImage mark_image() {
  const std::string& rgba = mark_rgba();
  QImage image(reinterpret_cast<const uchar*>(rgba.data()), kMarkSide, kMarkSide, kMarkSide * 4,
               QImage::Format_RGBA8888);
  return image.copy();
}

// Writes digit only for the keys 1 to 9 and leaves it untouched otherwise. A key without a mapping
// becomes Key::Other, which eventFilter lets through to the widget.
Key map_key(int key, int& digit) {
  switch (key) {
    case Qt::Key_P: return Key::P;
    case Qt::Key_N: return Key::N;
    case Qt::Key_B: return Key::B;
    case Qt::Key_J: return Key::J;
    case Qt::Key_W: return Key::W;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_F2: return Key::F2;
    case Qt::Key_Delete: return Key::Delete;
    case Qt::Key_V: return Key::V;
    case Qt::Key_F: return Key::F;
    case Qt::Key_H: return Key::H;
    case Qt::Key_G: return Key::G;
    case Qt::Key_S: return Key::S;
    case Qt::Key_F3: return Key::F3;
    case Qt::Key_Escape: return Key::Escape;
    default: break;
  }
  // Qt numbers the digit keys consecutively, so Key_3 minus Key_0 gives 3. The 0 key is left out
  // and falls through to Other.
  if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    digit = key - Qt::Key_0;
    return Key::Digit;
  }
  return Key::Other;
}

// Accepts null, which qobject_cast passes through as null, so the result is false when nothing has
// the focus.
bool is_text_input(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}

}  // namespace

QIcon mark_icon() { return QIcon(QPixmap::fromImage(mark_image())); }

// The action objects are built from app before the body runs because the screens created below are
// handed references to them.
MainWindow::MainWindow(App& app, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      usage_actions_(app),
      workflows_actions_(app),
      research_actions_(app),
      work_actions_(app),
      motion_actions_(app),
      explorer_actions_(app),
      action_bar_actions_(app),
      settings_actions_(app),
      composer_actions_(app),
      transcript_actions_(app),
      files_actions_(app) {
  // The wake target is shared with the hook and must exist before install_hooks copies the
  // pointer. Because the hook holds its own share, it can still be called after the window is gone
  // and finds a null window there.
  wake_ = std::make_shared<WakeTarget>();
  wake_->window = this;
  install_hooks();
  install_file_pickers();
  // What the state began reading before there was a window to wake.
  connect_request_wake(app_);

  setWindowTitle(kWindowTitle);
  setWindowIcon(mark_icon());
  resize(1180, 800);
  setMinimumSize(760, 460);
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(build_top_bar());
  col->addWidget(build_switch_bar());
  col->addWidget(rule(central));
  col->addWidget(build_screens(central), 1);
  col->addWidget(build_composer(central));
  col->addWidget(rule(central));
  col->addWidget(build_status_bar());
  setCentralWidget(central);

  // The dialogs must exist before answer_close_question connects them and before the first
  // show_state, which updates them too.
  dialogs_ = new WindowDialogs(app_, this, [this] { show_state(); });
  answer_close_question();
  // Back from another program: open files it changed are followed.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // The signal also reports other application states; only becoming active leads to a check of
    // the disk.
    if (state == Qt::ApplicationActive) act([this] { follow_disk_changes(app_); });
  });

  // The filter sits on the application because keys are delivered to the focused widget, which may
  // be in one of the dialogs. It then sees the events of all widgets, so eventFilter has to sort
  // out the relevant ones itself.
  qApp->installEventFilter(this);
  show_state();
}

// Fills only the hooks that are still unset, so one supplied before the window was created is
// kept. The folder pickers use this window as the parent of their dialogs.
void MainWindow::install_hooks() {
  if (!app_.hooks.wake) {
    app_.hooks.wake = [target = wake_] {
      // The lock is held across both the check and the queued call, so the destructor cannot clear
      // the pointer between them.
      std::lock_guard lock(target->mu);
      // The exchange merges bursts: five wakes before the event loop gets a turn queue a single
      // on_wake, which clears the flag again.
      if (target->window && !target->queued.exchange(true)) {
        QMetaObject::invokeMethod(target->window, "on_wake", Qt::QueuedConnection);
      }
    };
  }
  if (!app_.hooks.pick_folder_in) {
    app_.hooks.pick_folder_in = [this](const std::string& title,
                                       const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
      QString dir = QFileDialog::getExistingDirectory(this, q(title), QString::fromStdString(start.string()));
      // Qt returns an empty string when the user cancels; callers see that as no value instead of
      // an empty path.
      if (dir.isEmpty()) return std::nullopt;
      return std::filesystem::path(dir.toStdString());
    };
  }
  if (!app_.hooks.copy_text) {
    app_.hooks.copy_text = [](const std::string& text) { QApplication::clipboard()->setText(q(text)); };
  }
  if (!app_.hooks.pick_folder) {
    app_.hooks.pick_folder = [this](const std::string& title) -> std::optional<std::filesystem::path> {
      QString dir = QFileDialog::getExistingDirectory(this, q(title));
      if (dir.isEmpty()) return std::nullopt;
      return std::filesystem::path(dir.toStdString());
    };
  }
}

// A page's position in screen_pages_ must equal the numeric value of its Screen, since
// show_screens uses that number as the stack index. Side panels are created before the ChatScreen
// that receives them.
QWidget* MainWindow::build_screens(QWidget* central) {
  // Screens run their operations through act by way of this callback, so a click inside a panel
  // redraws the whole window as well.
  const Act screen_act = [this](const std::function<void()>& op) { act(op); };
  screens_ = new QStackedWidget(central);
  ziru_ = new ZiruScreen(app_, this, screen_act, [this] { show_state(); });
  screen_pages_[0] = ziru_->page();
  settings_view_ = new SettingsView(app_.settings_screen, app_.account, app_.conversation.settings, settings_actions_,
                                    screen_act, this);
  screen_pages_[1] = settings_view_;
  chat_explorer_ = new ExplorerPanel(app_.project, app_.layout, explorer_actions_, screen_act, this);
  chat_explorer_->setObjectName("chat-explorer");
  chat_screen_ = new ChatScreen(app_.conversation, app_.layout, transcript_actions_, files_actions_, this, chat_explorer_);
  chat_screen_->set_changed([this] { show_state(); });
  chat_screen_->set_side_widths(240, 440);
  // A dragged splitter stores its width in the layout state, and show_screens passes that width
  // back to the chat screen on later redraws.
  chat_screen_->set_left_dragged([this](int width) { app_.layout.explorer_width = width; });
  screen_pages_[2] = chat_screen_;
  usage_view_ = new UsageView(app_.usage, app_.conversation, usage_actions_, screen_act, this);
  screen_pages_[3] = usage_view_;
  workflows_screen_ = new WorkflowsScreen(app_.workflows, workflows_actions_, screen_act, this);
  screen_pages_[4] = workflows_screen_;
  work_panel_ = new WorkPanel(app_.work, app_.conversation, work_actions_, read_runner(app_), screen_act, this);
  research_panel_ = new ResearchPanel(app_.work, app_.conversation, app_.layout, research_actions_, read_runner(app_),
                                    screen_act, this);
  research_panel_->files()->changed = [this] { show_state(); };
  work_screen_ = new ChatScreen(app_.conversation, app_.layout, transcript_actions_, files_actions_, this, work_panel_, false,
                                440, research_panel_);
  work_screen_->setObjectName("work-screen");
  work_screen_->set_changed([this] { show_state(); });
  screen_pages_[5] = work_screen_;
  motion_panel_ = new MotionPanel(app_.project, app_.conversation, motion_actions_, read_runner(app_), screen_act, this);
  motion_screen_ = new ChatScreen(app_.conversation, app_.layout, transcript_actions_, files_actions_, this, motion_panel_,
                                  true, 420);
  motion_screen_->set_side_widths(300, 420);
  motion_screen_->setObjectName("motion-screen");
  motion_screen_->set_changed([this] { show_state(); });
  screen_pages_[6] = motion_screen_;
  // The pages are added in array order, which is what makes the array index and the stack index
  // the same.
  for (auto* page : screen_pages_) screens_->addWidget(page);
  return screens_;
}

// One composer sits below the stack and is shared by the Chat, Work and Motion screens.
// show_screens hides it on the others, so its draft does not belong to any single page.
QWidget* MainWindow::build_composer(QWidget* central) {
  composer_ = new QWidget(central);
  auto* composer_col = new QVBoxLayout(composer_);
  composer_col->setContentsMargins(0, 2, 0, 2);
  composer_box_ = new ComposerBox(app_.conversation, app_.layout, composer_actions_, composer_);
  composer_box_->changed = [this] { show_state(); };
  composer_col->addWidget(composer_box_);
  return composer_;
}

// Connects the answers to the two flags that closeEvent reads. Each answer hides its dialog first,
// because nothing in the dialog does so, and an answer that goes on calls close to enter
// closeEvent again.
void MainWindow::answer_close_question() {
  CloseDialog* close_dialog = dialogs_->close_dialog();
  close_dialog->on_close = [this, close_dialog] {
    close_dialog->hide();
    forget_close_answers();
  };
  close_dialog->on_discard = [this, close_dialog] {
    close_dialog->hide();
    // Nothing is thrown away at this point: the flag only lets the next closeEvent pass the
    // question about unsaved changes.
    unsaved_answered_ = true;
    close();
  };
  close_dialog->on_save = [this, close_dialog] {
    close_dialog->hide();
    // What cannot be saved keeps the window open, shown with its reason.
    if (!close_save_all(app_)) {
      forget_close_answers();
      return;
    }
    unsaved_answered_ = true;
    close();
  };
  CloseChoiceDialog* choice = dialogs_->close_choice();
  choice->on_close = [this, choice] {
    choice->hide();
    forget_close_answers();
  };
}

// Replaces on_go for every question, so a click runs the continuation of the question now on
// display. The dialog is hidden before go runs, since go may close the window.
void MainWindow::ask_close_choice(const CloseChoice& question, std::function<void()> go) {
  CloseChoiceDialog* choice = dialogs_->close_choice();
  choice->set_choice(question);
  choice->on_go = [choice, go = std::move(go)] {
    choice->hide();
    go();
  };
  show_centred(*choice, *this);
}

// After this the next attempt to close starts again from the first question. It is needed wherever
// the user backs out, or an old Discard would silently cover changes made since.
void MainWindow::forget_close_answers() {
  unsaved_answered_ = false;
  close_anyway_ = false;
}

MainWindow::~MainWindow() {
  // Removed first, so no key reaches the filter while the members it uses are being torn down.
  qApp->removeEventFilter(this);
  // A closed window answers no question: a run waiting for permission is
  // declined, and the run with everything it started is stopped and waited for.
  (void)close_requests(app_);
  // The lock is taken only after close_requests has returned. That call waits for the run to stop,
  // and a thread calling wake in the meantime needs this same mutex. Once the pointer is null,
  // late wakes do nothing.
  std::lock_guard lock(wake_->mu);
  wake_->window = nullptr;
}

void MainWindow::install_file_pickers() {
  // Builds Qt's filter text: the name Video with the extension mp4 becomes "Video (*.mp4)". The
  // extension is therefore given without its dot.
  auto filter = [](const FileChoice& c) { return q(c.filter_name) + " (*." + q(c.extension) + ")"; };
  if (!app_.hooks.pick_save_file) {
    // The filter lambda is copied into the hook because the local one ends with this function.
    app_.hooks.pick_save_file = [this, filter](const FileChoice& c) -> std::optional<std::filesystem::path> {
      QString file = QFileDialog::getSaveFileName(this, q(c.title), q(c.suggested_name), filter(c));
      if (file.isEmpty()) return std::nullopt;
      return std::filesystem::path(file.toStdString());
    };
  }
  if (!app_.hooks.pick_open_file) {
    app_.hooks.pick_open_file = [this, filter](const FileChoice& c) -> std::optional<std::filesystem::path> {
      QString file = QFileDialog::getOpenFileName(this, q(c.title), {}, filter(c));
      if (file.isEmpty()) return std::nullopt;
      return std::filesystem::path(file.toStdString());
    };
  }
}

QWidget* MainWindow::placeholder(const QString& text) {
  auto* page = new QWidget(this);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 16);
  auto* label = plain_label(text, page, "weak");
  label->setWordWrap(true);
  col->addWidget(label);
  col->addStretch(1);
  return page;
}

QWidget* MainWindow::build_top_bar() {
  auto* bar = new QWidget(this);
  auto* col = new QVBoxLayout(bar);
  col->setContentsMargins(10, 6, 10, 6);
  col->setSpacing(4);
  // Both rows wrap when the window is narrow: every button keeps its width.
  auto* top = new QWidget(bar);
  auto* row = new FlowLayout(top, 8, 4);
  auto* mark = plain_label({}, top);
  // The mark is scaled smoothly to 22 pixels, the same as the pixel size of the name beside it.
  mark->setPixmap(QPixmap::fromImage(mark_image()).scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* name = plain_label("Orvek Ziru", top);
  name->setObjectName("accent");
  QFont nf = name->font();
  nf.setPixelSize(22);
  nf.setBold(true);
  name->setFont(nf);
  row->addWidget(mark);
  row->addWidget(name);
  row->addWidget(vertical_rule(top));
  row->addWidget(build_project_field(top));
  row->addStretch();
  row->addWidget(build_screen_buttons(top));
  col->addWidget(top);

  action_bar_ = new QWidget(bar);
  auto* actions = new QVBoxLayout(action_bar_);
  actions->setContentsMargins(0, 0, 0, 0);
  // This button is created ahead of ActionBarJobs because it is passed in, to be placed with the
  // job buttons.
  new_project_btn_ = new QPushButton(QString::fromUtf8("✨ New project…"), action_bar_);
  new_project_btn_->setObjectName("new-project");
  connect(new_project_btn_, &QPushButton::clicked, this, [this] { act([this] { open_new_project_dialog(app_); }); });
  action_jobs_ = new ActionBarJobs(app_.project, app_.conversation, action_bar_actions_,
                                   [this](const std::function<void()>& op) { act(op); }, action_bar_, {new_project_btn_});
  actions->addWidget(action_jobs_);
  col->addWidget(action_bar_);
  return bar;
}

QWidget* MainWindow::build_project_field(QWidget* top) {
  // The project field and Load stay together; the field is 380 wide when the
  // row has room and gives way first when the window is narrow.
  auto* project = new QWidget(top);
  auto* project_row = group_row(project, 8);
  auto* project_label = plain_label("Project:", project);
  project_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  project_row->addWidget(project_label);
  project_edit_ = new QLineEdit(project);
  project_edit_->setObjectName("project-path");
  project_edit_->setPlaceholderText("path to a repository");
  project_edit_->setMaximumWidth(380);
  project_edit_->setMinimumWidth(160);
  project_edit_->setAccessibleName("Project folder");
  follow_text(project_edit_, [this](const QString& t) { app_.project.path = t.toStdString(); });
  load_ = new QPushButton("Load", project);
  load_->setObjectName("load");
  connect(load_, &QPushButton::clicked, this,
          [this] { act([this] { load_project_field(app_); }); });
  // Return clicks the button instead of loading directly, so both ways follow one path and neither
  // works while Load is disabled.
  connect(project_edit_, &QLineEdit::returnPressed, load_, &QPushButton::click);
  project_row->addWidget(project_edit_, 1);
  project_row->addWidget(load_);
  project_row->addStretch(0);  // what the field leaves at its widest, after Load
  project->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The limit is everything beside the field plus the field at its widest. If the row's hint is
  // 600 and the field's is 150, the group may reach 600 - 150 + 380 = 830. The hints are read here
  // because all widgets have to be in the row first.
  project->setMaximumWidth(project_row->sizeHint().width() - project_edit_->sizeHint().width() + 380);
  return project;
}

QWidget* MainWindow::build_screen_buttons(QWidget* top) {
  // The screens' buttons wrap as one group, at the right of their row.
  auto* screens = new QWidget(top);
  auto* screen_row = group_row(screens, 8);
  // The tip may be null, as for Chat, and then no tooltip is set. The lambda captures locals by
  // reference and must not outlive this function.
  auto button = [&](const char* text, const char* object, const char* tip) {
    auto* b = new QPushButton(QString::fromUtf8(text), screens);
    b->setObjectName(object);
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    screen_row->addWidget(b);
    return b;
  };
  motion_btn_ = button("▶ Motion", "motion",
                       "Orvek Ziru Motion — code-native video: describe a video and the agent authors, verifies and "
                       "previews it in this project folder");
  work_btn_ = button("💼 Work", "work", "Orvek Ziru Work — research, documents and data in your own workspace folder");
  chat_btn_ = button("💬 Chat", "chat", nullptr);
  workflows_btn_ = button("⚡ Workflows", "workflows", nullptr);
  usage_btn_ = button("📊 Usage", "usage", nullptr);
  settings_btn_ = button("⚙ Settings", "settings", nullptr);
  back_btn_ = button("← Back", "back", nullptr);
  theme_btn_ = new QToolButton(screens);
  theme_btn_->setObjectName("theme");
  theme_btn_->setToolTip("Toggle light / dark theme");
  // The visible text is just a sun or moon symbol set in show_top_bar, so the tooltip supplies the
  // name for screen readers.
  theme_btn_->setAccessibleName(theme_btn_->toolTip());
  screen_row->addWidget(theme_btn_);
  connect(motion_btn_, &QPushButton::clicked, this, [this] { act([this] { enter_motion_mode(app_); }); });
  connect(work_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_work(app_); }); });
  connect(chat_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_screen(app_, Screen::Chat); }); });
  connect(workflows_btn_, &QPushButton::clicked, this,
          [this] { act([this] { go_to_screen(app_, Screen::Workflows); }); });
  connect(usage_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_screen(app_, Screen::Usage); }); });
  connect(settings_btn_, &QPushButton::clicked, this,
          [this] { act([this] { go_to_screen(app_, Screen::Settings); }); });
  connect(back_btn_, &QPushButton::clicked, this, [this] { act([this] { go_back(app_); }); });
  // Only the flag changes here. The show_state that act runs next notices the difference from
  // applied_dark_ and restyles the application.
  connect(theme_btn_, &QToolButton::clicked, this, [this] { act([this] { app_.layout.dark_mode = !app_.layout.dark_mode; }); });
  return screens;
}

// Built once and then shown or hidden by show_top_bar, which also replaces the discard button's
// text and may hide Save. The object names stay the same whatever the buttons say.
QWidget* MainWindow::build_switch_bar() {
  switch_bar_ = new QWidget(this);
  auto* row = new FlowLayout(switch_bar_);
  row->setContentsMargins(10, 4, 10, 4);
  auto* dot = plain_label(QString::fromUtf8("●"), switch_bar_);
  dot->setObjectName("warning");
  switch_label_ = plain_label({}, switch_bar_);
  switch_label_->setObjectName("switch-text");
  auto* save = switch_save_ = new QPushButton("Save and switch", switch_bar_);
  save->setObjectName("save-and-switch");
  auto* discard = switch_go_ = new QPushButton("Discard and switch", switch_bar_);
  discard->setObjectName("discard-and-switch");
  auto* stay = new QPushButton("Stay here", switch_bar_);
  stay->setObjectName("stay-here");
  for (QPushButton* b : {save, discard, stay}) b->setAccessibleName(b->text());
  connect(save, &QPushButton::clicked, this, [this] { act([this] { save_and_switch(app_); }); });
  connect(discard, &QPushButton::clicked, this, [this] { act([this] { discard_and_switch(app_); }); });
  connect(stay, &QPushButton::clicked, this, [this] {
    act([this] {
      stay_here(app_);
      // The bar may have appeared because of an attempt to close, so staying also withdraws the
      // answers already given; the next close asks everything again.
      forget_close_answers();
    });
  });
  row->addWidget(dot);
  row->addWidget(switch_label_);
  row->addWidget(save);
  row->addWidget(discard);
  row->addWidget(stay);
  return switch_bar_;
}

QWidget* MainWindow::build_status_bar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 2, 10, 2);
  status_label_ = plain_label({}, bar);
  status_label_->setObjectName("status");
  file_label_ = plain_label({}, bar, "weak");
  file_label_->setObjectName("status-file");
  cursor_label_ = plain_label({}, bar, "weak");
  cursor_label_->setObjectName("cursor-summary");
  // The stretch gives the status text the spare width and keeps the file and cursor labels at the
  // right.
  row->addWidget(status_label_, 1);
  row->addWidget(file_label_);
  row->addWidget(cursor_label_);
  return bar;
}

// The order matters: the operation changes the state, the redraw shows it, and only then may an
// agreed close begin. Code that changes App from a widget should come through here, or the window
// keeps showing the old state.
void MainWindow::act(const std::function<void()>& op) {
  op();
  show_state();
  follow_close();
}

void MainWindow::follow_close() {
  // The bar's Stop and close was answered and the run has ended, its save
  // queued: the close goes on, and waits for that save.
  if (!app_.project.close_ready) return;
  // Cleared before the close is queued, so redraws that happen in between do not queue a second
  // one.
  app_.project.close_ready = false;
  // Queued so that the window does not close inside the click handler or drain that led here;
  // close runs once the event loop regains control.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// A window that was closed and is shown again must not reuse its old answers. The chat panel is
// placed after the base handler has run.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  forget_close_answers();
  ziru_->place_chat_panel();
}

// With unsaved changes and a save that fails, it takes three passes. The first asks about the
// changes; Discard sets unsaved_answered_ and closes again. The second finds the failed save and
// asks; going on sets close_anyway_, and the third reaches the end. The check for a run is
// repeated on every pass, as no flag skips it.
void MainWindow::closeEvent(QCloseEvent* event) {
  // Nothing goes without a word: the window stays until each question is
  // answered, and the next is asked only after the one before.
  event->ignore();
  // Once the question is answered the flag skips it, or Discard would bring up the same dialog
  // again, since the changes are still unsaved.
  if (!unsaved_answered_ && close_needs_question(app_)) {
    CloseDialog* close_dialog = dialogs_->close_dialog();
    close_dialog->set_question(close_question(app_));
    show_centred(*close_dialog, *this);
    return;
  }
  // A run or a reply in flight: the switch bar asks, as for every other way
  // of leaving it, and its end closes the window once agreed.
  if (close_waits_for_run(app_)) {
    // The redraw brings up the switch bar if a switch is now pending, and activating the window
    // makes sure the user sees it.
    show_state();
    activateWindow();
    return;
  }
  // After the user has agreed to lose a failed save, neither the wait nor the question is
  // repeated.
  if (!close_anyway_) {
    // The saves' thread is waited for here, as the window's end always did:
    // the running save's wait for another session's lock has its own limit.
    const std::vector<FailedSave> failed = finish_saves(app_);
    if (!failed.empty()) {
      // The window stays open while this is on screen, because the event is still ignored. Staying
      // goes through on_close, which forgets the answers.
      ask_close_choice(failed_saves_choice(failed), [this] {
        close_anyway_ = true;
        close();
      });
      return;
    }
  }
  // The base handler accepts the event and so overrides the ignore at the top; this is the one
  // path that really closes the window.
  QMainWindow::closeEvent(event);
}

// The panel has to be placed again for each new size. Qt holds back resize events until a window
// is shown, so the resize in the constructor does not get here before ziru_ exists.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ziru_->place_chat_panel();
}

// Redraws the whole window from App and may be called after any change. It must run on the
// window's thread, which is why the wake hook queues its call.
void MainWindow::show_state() {
  // Restyling affects every widget in the application, so it happens only on the first pass or
  // when the mode has changed, and before the parts below are redrawn.
  if (applied_dark_ != app_.layout.dark_mode || first_show_) {
    apply_theme(*qApp, app_.layout.dark_mode);
    applied_dark_ = app_.layout.dark_mode;
    first_show_ = false;
  }
  show_top_bar();
  show_screens();
  const bool on_ziru = app_.layout.screen == Screen::Ziru;
  ziru_->show_state(on_ziru);
  action_jobs_->show_state();
  show_status_bar();
  dialogs_->show_state();
}

void MainWindow::show_top_bar() {
  set_text(project_edit_, app_.project.path);
  const bool running = job_running(app_.jobs);
  const bool on_ziru = app_.layout.screen == Screen::Ziru;
  // Load stays: Return in the project field goes through it, and a field
  // naming a folder the window does not show would be a lie. A job of the
  // project left is let go, and a Verify is asked about first.
  for (auto* b : {settings_btn_, usage_btn_, workflows_btn_, chat_btn_, work_btn_, motion_btn_}) b->setVisible(on_ziru);
  back_btn_->setVisible(!on_ziru);
  theme_btn_->setText(QString::fromUtf8(app_.layout.dark_mode ? "🌙" : "☀"));
  action_bar_->setVisible(on_ziru);
  // The bar stays visible during a job but cannot be used, so a second job cannot be started from
  // it.
  action_bar_->setEnabled(!running);
  // project-switch bar
  switch_bar_->setVisible(switch_pending(app_));
  // The texts are renewed only while a switch is pending; otherwise the bar is hidden and its old
  // words do no harm.
  if (switch_pending(app_)) {
    switch_label_->setText(q(unsaved_switch_text(app_)));
    switch_label_->setAccessibleName(switch_label_->text());
    const SwitchChoices choices = switch_choices(app_);
    // Some switches offer no saving, and then only the go and stay buttons remain.
    switch_save_->setVisible(choices.save);
    switch_go_->setText(q(choices.go));
    switch_go_->setAccessibleName(switch_go_->text());
  }
}

void MainWindow::show_screens() {
  // A value above 6 falls back to page 0, so an unexpected Screen cannot select a page that is not
  // in the stack.
  const int screen = static_cast<int>(app_.layout.screen) <= 6 ? static_cast<int>(app_.layout.screen) : 0;
  screens_->setCurrentIndex(screen);
  const bool composer_shown =
      app_.layout.screen == Screen::Chat || app_.layout.screen == Screen::Work || app_.layout.screen == Screen::Motion;
  composer_->setVisible(composer_shown);
  if (composer_shown) composer_box_->show_state();
  // Only the visible page is refreshed. The others may be out of date while hidden and catch up
  // here when they are switched to, so hidden pages should not be read as current.
  if (screen == 1) settings_view_->show_state();
  if (screen == 2) {
    chat_explorer_->show_state();
    chat_screen_->follow_left_width(app_.layout.explorer_width);
    chat_screen_->show_state();
  }
  if (screen == 3) usage_view_->show_state();
  if (screen == 4) workflows_screen_->show_state();
  if (screen == 5) {
    work_screen_->show_state();
    work_panel_->show_state();
    research_panel_->show_state();
  }
  if (screen == 6) {
    motion_screen_->show_state();
    motion_panel_->show_state();
  }
}

void MainWindow::show_status_bar() {
  status_label_->setText(app_.project.status.empty() ? QString("Ready.") : q(app_.project.status));
  status_label_->setAccessibleName(status_label_->text());
  const bool file_open = app_.editor.current_file.has_value();
  // Both conditions are needed: a summary left over from an earlier file must not show when no
  // file is open, and an empty one would leave a gap.
  cursor_label_->setVisible(file_open && !app_.editor.cursor_summary.empty());
  cursor_label_->setText(q(app_.editor.cursor_summary));
  cursor_label_->setAccessibleName(cursor_label_->text());
  file_label_->setVisible(file_open);
  file_label_->setText(q(status_file_path(app_)));
}

// Reached from the wake hook and from the timer below, so it may run with nothing new to drain.
void MainWindow::on_wake() {
  // The flag is cleared before draining, so a result that arrives during the drain queues another
  // pass. Cleared afterwards, that wake would be swallowed and its result would wait for some
  // later event.
  wake_->queued = false;
  Repaint repaint = drain_all(app_);
  show_state();
  follow_close();
  // The drain can ask for another look after a delay, in milliseconds. Without a delay no timer is
  // set, and the window waits for the next wake or user action.
  if (repaint.after) {
    QTimer::singleShot(static_cast<int>(repaint.after->count()), this, &MainWindow::on_wake);
  }
}

// Returns false and attaches nothing when the clipboard holds no image, so the caller can leave
// the paste to the text field.
bool MainWindow::paste_image_from_clipboard() {
  const QImage image = QApplication::clipboard()->image();
  if (image.isNull()) return false;
  // Converting first fixes the layout at four bytes per pixel in the order red, green, blue,
  // alpha, whatever format the clipboard used.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(rgba.width()) * rgba.height() * 4);
  // Rows are copied one by one at exactly width * 4 bytes, so the result is packed whatever the
  // image's own line length. A 100 by 50 image gives 50 rows of 400 bytes, 20000 in all.
  for (int y = 0; y < rgba.height(); ++y) {
    bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), static_cast<std::size_t>(rgba.width()) * 4);
  }
  attach_pasted_image(app_, static_cast<std::uint32_t>(rgba.width()), static_cast<std::uint32_t>(rgba.height()),
                      bytes);
  return true;
}

// Returning true consumes the key, and false lets it go on to the widget. The checks run from
// cheap and general to specific, so events other than key presses leave at once.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  // A key travels from the focused widget up through its parents; it is
  // looked at once, where it starts.
  auto* widget = qobject_cast<QWidget*>(watched);
  // Qt also delivers a key to the window object that is not a widget; that delivery is skipped, as
  // the widget gets its own.
  if (!widget) return false;
  QWidget* focus = QApplication::focusWidget();
  // With a focused widget only that widget's delivery counts; without one, only the window's.
  // Otherwise a single press could run a shortcut again at each parent it reaches.
  if (focus ? widget != focus : !widget->isWindow()) return false;
  QWidget* top = widget->window();
  // Accepts this window and the windows directly parented to it, such as its dialogs.
  // in_main_window below tells the shortcut handler which of the two it was.
  if (top != this && top->parentWidget() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  KeyPress press;
  press.key = map_key(key->key(), press.digit);
  press.ctrl = key->modifiers() & Qt::ControlModifier;
  press.shift = key->modifiers() & Qt::ShiftModifier;
  press.alt = key->modifiers() & Qt::AltModifier;
  press.in_main_window = top == this;
  // Keys typed just after Ctrl+P are the finder's even while the window
  // system has yet to give it the keyboard (on a busy machine that takes a
  // while, and they would land in the editor or the message box): they go to
  // its field in the order they came, Enter included.
  if (app_.project.finder_open && top == this && !(press.ctrl && press.key == Key::P) &&
      dialogs_->type_into_finder(*key)) {
    // The key has been passed to the finder, so the widget that still has the focus must not
    // receive it too. Ctrl+P is excluded above and goes on to the shortcut handler.
    return true;
  }
  if (press.key == Key::V && press.ctrl) {
    // Either composer's box: the screens' or the one beside the editor.
    QWidget* focus = QApplication::focusWidget();
    // Composer fields are recognised by object name, so renaming either one would stop image
    // pasting there without any error.
    const bool in_composer = focus && (focus->objectName() == "composer" || focus->objectName() == "composer-side");
    if (in_composer && paste_image_from_clipboard()) show_state();
    return false;  // a text paste is the field's own business
  }
  if (press.key == Key::Other) return false;
  // The last argument says whether the user is in a text field, so the handler can tell typing
  // apart from a command. A null focus counts as not typing.
  const bool taken = handle_shortcut(app_, press, is_text_input(QApplication::focusWidget()));
  if (taken) show_state();
  return taken;
}

// Only drags that carry URLs are accepted; Qt sends no drop for one refused here.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Attaches each local file and skips the rest: a file dropped together with a web address attaches
// just the file. The drop is accepted and the window redrawn only if at least one was local.
void MainWindow::dropEvent(QDropEvent* event) {
  bool any = false;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // The address carries the name's bytes percent-encoded; Qt's local file
    // text would turn a name that is not UTF-8 into another name.
    attach_path(app_, path_of(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
    any = true;
  }
  if (any) {
    event->acceptProposedAction();
    show_state();
  }
}

}  // namespace orvek::desktop::ui

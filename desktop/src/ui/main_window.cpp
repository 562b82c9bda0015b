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

namespace orvek::desktop::ui {

namespace {

QFrame* separator(QWidget* parent, bool vertical = true) {
  auto* line = new QFrame(parent);
  line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet("color: palette(mid);");
  return line;
}

// Named "weak" for the window's style sheet, unlike the form pieces' weak_label.
QLabel* weak_object_label(const QString& text, QWidget* parent) {
  auto* l = plain_label(text, parent);
  l->setObjectName("weak");
  return l;
}

QImage mark_image() {
  const std::string& rgba = mark_rgba();
  QImage image(reinterpret_cast<const uchar*>(rgba.data()), kMarkSide, kMarkSide, kMarkSide * 4,
               QImage::Format_RGBA8888);
  return image.copy();
}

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
  if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    digit = key - Qt::Key_0;
    return Key::Digit;
  }
  return Key::Other;
}

bool is_text_input(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}

}  // namespace

QIcon mark_icon() { return QIcon(QPixmap::fromImage(mark_image())); }

MainWindow::MainWindow(App& app, QWidget* parent) : QMainWindow(parent), app_(app) {
  wake_ = std::make_shared<WakeTarget>();
  wake_->window = this;
  if (!app_.hooks.wake) {
    app_.hooks.wake = [target = wake_] {
      std::lock_guard lock(target->mu);
      if (target->window && !target->queued.exchange(true)) {
        QMetaObject::invokeMethod(target->window, "on_wake", Qt::QueuedConnection);
      }
    };
  }
  if (!app_.hooks.pick_folder_in) {
    app_.hooks.pick_folder_in = [this](const std::string& title,
                                       const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
      QString dir = QFileDialog::getExistingDirectory(this, q(title), QString::fromStdString(start.string()));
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

  install_file_pickers();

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
  col->addWidget(separator(central, false));

  screens_ = new QStackedWidget(central);
  screen_pages_[0] = build_ziru_screen();
  settings_view_ = new SettingsView(app_, [this](const std::function<void()>& op) { act(op); }, this);
  screen_pages_[1] = settings_view_;
  chat_explorer_ = new ExplorerPanel(app_, [this](const std::function<void()>& op) { act(op); }, this);
  chat_explorer_->setObjectName("chat-explorer");
  chat_screen_ = new ChatScreen(app_, this, chat_explorer_);
  chat_screen_->set_changed([this] { show_state(); });
  screen_pages_[2] = chat_screen_;
  usage_view_ = new UsageView(app_, [this](const std::function<void()>& op) { act(op); }, this);
  screen_pages_[3] = usage_view_;
  workflows_screen_ = new WorkflowsScreen(app_, [this](const std::function<void()>& op) { act(op); }, this);
  screen_pages_[4] = workflows_screen_;
  auto screen_act = [this](const std::function<void()>& op) { act(op); };
  work_panel_ = new WorkPanel(app_, screen_act, this);
  research_panel_ = new ResearchPanel(app_, screen_act, this);
  research_panel_->files()->changed = [this] { show_state(); };
  work_screen_ = new ChatScreen(app_, this, work_panel_, false, 440, research_panel_);
  work_screen_->setObjectName("work-screen");
  work_screen_->set_changed([this] { show_state(); });
  screen_pages_[5] = work_screen_;
  motion_panel_ = new MotionPanel(app_, screen_act, this);
  motion_screen_ = new ChatScreen(app_, this, motion_panel_, true, 420);
  motion_screen_->set_side_widths(300, 420);
  motion_screen_->setObjectName("motion-screen");
  motion_screen_->set_changed([this] { show_state(); });
  screen_pages_[6] = motion_screen_;
  for (auto* page : screen_pages_) screens_->addWidget(page);
  col->addWidget(screens_, 1);

  composer_ = new QWidget(central);
  auto* composer_col = new QVBoxLayout(composer_);
  composer_col->setContentsMargins(0, 2, 0, 2);
  composer_box_ = new ComposerBox(app_, composer_);
  composer_box_->changed = [this] { show_state(); };
  composer_field_ = composer_box_->text_box();
  composer_col->addWidget(composer_box_);
  col->addWidget(composer_);

  col->addWidget(separator(central, false));
  col->addWidget(build_status_bar());
  setCentralWidget(central);

  new_project_ = new NewProjectDialog(app_, this);
  new_video_ = new NewVideoDialog(app_, this);
  new_video_->after = [this] { show_state(); };
  workflow_editor_ = new WorkflowEditorDialog(app_, this);
  workflow_editor_->after = [this] { show_state(); };
  name_dialog_ = new NameDialog(app_, this);
  delete_dialog_ = new ConfirmDialog("Delete", this);
  delete_dialog_->on_confirm = [this] { delete_confirm(app_); };
  delete_dialog_->on_cancel = delete_dialog_->on_close = [this] { delete_cancel(app_); };
  revert_dialog_ = new ConfirmDialog("Revert all changes", this);
  revert_dialog_->set_text(revert_confirm_text());
  revert_dialog_->on_confirm = [this] { revert_confirm(app_); };
  revert_dialog_->on_cancel = revert_dialog_->on_close = [this] { revert_cancel(app_); };
  restore_dialog_ = new ConfirmDialog("Restore checkpoint", this);
  restore_dialog_->on_confirm = [this] { restore_confirm(app_); };
  restore_dialog_->on_cancel = restore_dialog_->on_close = [this] { restore_cancel(app_); };
  keep_dialog_ = new ConfirmDialog("Keep changes", this);
  keep_dialog_->on_confirm = [this] { keep_confirm(app_); };
  keep_dialog_->on_cancel = keep_dialog_->on_close = [this] { keep_cancel(app_); };
  close_dialog_ = new CloseDialog(this);
  close_dialog_->on_close = [this] { close_dialog_->hide(); };
  close_dialog_->on_discard = [this] {
    close_dialog_->hide();
    closing_ = true;
    close();
  };
  close_dialog_->on_save = [this] {
    close_dialog_->hide();
    // What cannot be saved keeps the window open, shown with its reason.
    if (!close_save_all(app_)) return;
    closing_ = true;
    close();
  };
  close_dialog_->after = [this] { show_state(); };
  disk_dialog_ = new ConfirmDialog("Changed on disk", this);
  disk_dialog_->on_confirm = [this] { disk_change_overwrite(app_); };
  disk_dialog_->on_other = [this] { disk_change_reload(app_); };
  disk_dialog_->on_cancel = disk_dialog_->on_close = [this] { disk_change_cancel(app_); };
  permission_ = new PermissionDialog(app_, this);
  finder_ = new FinderDialog(app_, this);
  // Back from another program: open files it changed are followed.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) act([this] { follow_disk_changes(app_); });
  });
  for (QDialog* d : std::initializer_list<QDialog*>{new_project_, name_dialog_, delete_dialog_, revert_dialog_,
                                                    restore_dialog_, keep_dialog_, disk_dialog_, permission_}) {
    static_cast<HostedDialog*>(d)->after = [this] { show_state(); };
  }
  finder_->after = [this] { show_state(); };

  qApp->installEventFilter(this);
  show_state();
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // A closed window answers no question: a run waiting for permission is
  // declined, and the run with everything it started is stopped and waited for.
  (void)close_requests(app_);
  std::lock_guard lock(wake_->mu);
  wake_->window = nullptr;
}

void MainWindow::install_file_pickers() {
  auto filter = [](const FileChoice& c) { return q(c.filter_name) + " (*." + q(c.extension) + ")"; };
  if (!app_.hooks.pick_save_file) {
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
  auto* label = weak_object_label(text, page);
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
  mark->setPixmap(QPixmap::fromImage(mark_image()).scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* name = plain_label("Orvek Ziru", top);
  name->setObjectName("accent");
  QFont nf = name->font();
  nf.setPixelSize(22);
  nf.setBold(true);
  name->setFont(nf);
  row->addWidget(mark);
  row->addWidget(name);
  row->addWidget(separator(top));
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
  follow_text(project_edit_, [this](const QString& t) { app_.project_path = t.toStdString(); });
  load_ = new QPushButton("Load", project);
  load_->setObjectName("load");
  connect(load_, &QPushButton::clicked, this,
          [this] { act([this] { request_open_project(app_, std::filesystem::path(trimmed_project(app_))); }); });
  connect(project_edit_, &QLineEdit::returnPressed, load_, &QPushButton::click);
  project_row->addWidget(project_edit_, 1);
  project_row->addWidget(load_);
  project_row->addStretch(0);  // what the field leaves at its widest, after Load
  project->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  project->setMaximumWidth(project_row->sizeHint().width() - project_edit_->sizeHint().width() + 380);
  row->addWidget(project);
  row->addStretch();

  // The screens' buttons wrap as one group, at the right of their row.
  auto* screens = new QWidget(top);
  auto* screen_row = group_row(screens, 8);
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
  theme_btn_->setAccessibleName(theme_btn_->toolTip());
  screen_row->addWidget(theme_btn_);
  row->addWidget(screens);
  connect(motion_btn_, &QPushButton::clicked, this, [this] { act([this] { enter_motion_mode(app_); }); });
  connect(work_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_work(app_); }); });
  connect(chat_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_screen(app_, Screen::Chat); }); });
  connect(workflows_btn_, &QPushButton::clicked, this,
          [this] { act([this] { go_to_screen(app_, Screen::Workflows); }); });
  connect(usage_btn_, &QPushButton::clicked, this, [this] { act([this] { go_to_screen(app_, Screen::Usage); }); });
  connect(settings_btn_, &QPushButton::clicked, this,
          [this] { act([this] { go_to_screen(app_, Screen::Settings); }); });
  connect(back_btn_, &QPushButton::clicked, this, [this] { act([this] { go_back(app_); }); });
  connect(theme_btn_, &QToolButton::clicked, this, [this] { act([this] { app_.dark_mode = !app_.dark_mode; }); });
  col->addWidget(top);

  action_bar_ = new QWidget(bar);
  auto* actions = new QVBoxLayout(action_bar_);
  actions->setContentsMargins(0, 0, 0, 0);
  new_project_btn_ = new QPushButton(QString::fromUtf8("✨ New project…"), action_bar_);
  new_project_btn_->setObjectName("new-project");
  connect(new_project_btn_, &QPushButton::clicked, this, [this] { act([this] { open_new_project_dialog(app_); }); });
  action_jobs_ = new ActionBarJobs(app_, [this](const std::function<void()>& op) { act(op); }, action_bar_,
                                   {new_project_btn_});
  actions->addWidget(action_jobs_);
  col->addWidget(action_bar_);
  return bar;
}

QWidget* MainWindow::build_switch_bar() {
  switch_bar_ = new QWidget(this);
  auto* row = new FlowLayout(switch_bar_);
  row->setContentsMargins(10, 4, 10, 4);
  auto* dot = plain_label(QString::fromUtf8("●"), switch_bar_);
  dot->setObjectName("warning");
  switch_label_ = plain_label({}, switch_bar_);
  switch_label_->setObjectName("switch-text");
  auto* save = new QPushButton("Save and switch", switch_bar_);
  save->setObjectName("save-and-switch");
  auto* discard = new QPushButton("Discard and switch", switch_bar_);
  discard->setObjectName("discard-and-switch");
  auto* stay = new QPushButton("Stay here", switch_bar_);
  stay->setObjectName("stay-here");
  for (QPushButton* b : {save, discard, stay}) b->setAccessibleName(b->text());
  connect(save, &QPushButton::clicked, this, [this] { act([this] { save_and_switch(app_); }); });
  connect(discard, &QPushButton::clicked, this, [this] { act([this] { discard_and_switch(app_); }); });
  connect(stay, &QPushButton::clicked, this, [this] { act([this] { stay_here(app_); }); });
  row->addWidget(dot);
  row->addWidget(switch_label_);
  row->addWidget(save);
  row->addWidget(discard);
  row->addWidget(stay);
  return switch_bar_;
}

QWidget* MainWindow::build_ziru_screen() {
  ziru_split_ = new QSplitter(Qt::Horizontal, this);
  ziru_split_->setChildrenCollapsible(false);
  // The width is taken when the drag ends, so a drag writes the settings once.
  ziru_split_->setOpaqueResize(false);

  explorer_ = new ExplorerPanel(app_, [this](const std::function<void()>& op) { act(op); }, this);
  explorer_panel_ = explorer_;
  explorer_panel_->setMinimumWidth(96);

  auto* center = new QWidget(ziru_split_);
  auto* col = new QVBoxLayout(center);
  col->setContentsMargins(8, 6, 8, 0);
  auto* strip_row = new QWidget(center);
  auto* strip = new FlowLayout(strip_row, 4, 4);
  auto tool = [&](const QString& text, const char* object, const QString& tip) {
    auto* b = new QToolButton(strip_row);
    b->setText(text);
    b->setObjectName(object);
    b->setCheckable(true);
    if (!tip.isEmpty()) {
      b->setToolTip(tip);
      b->setAccessibleName(tip);  // the button shows only a symbol
    }
    strip->addWidget(b);
    return b;
  };
  explorer_toggle_ = tool(QString::fromUtf8("☰"), "toggle-explorer", "Explorer (Ctrl+B)");
  chat_toggle_ = tool(QString::fromUtf8("💬"), "toggle-chat", "Chat beside the editor (Ctrl+J)");
  connect(explorer_toggle_, &QToolButton::clicked, this, [this] { act([this] { toggle_explorer(app_); }); });
  connect(chat_toggle_, &QToolButton::clicked, this, [this] { act([this] { toggle_chat_beside_editor(app_); }); });
  strip->addWidget(separator(strip_row));
  const char* names[5] = {"Editor", "Output", "Diff", "▶ Run", "⚠ Problems"};
  const char* objects[5] = {"tab-editor", "tab-output", "tab-diff", "tab-run", "tab-problems"};
  for (int i = 0; i < 5; ++i) {
    tabs_[i] = tool(QString::fromUtf8(names[i]), objects[i], {});
    connect(tabs_[i], &QToolButton::clicked, this,
            [this, i] {
              act([this, i] {
                app_.central_tab = static_cast<CentralTab>(i);
                if (app_.central_tab == CentralTab::Run) refresh_running_apps(app_);
              });
            });
  }
  col->addWidget(strip_row);
  col->addWidget(separator(center, false));

  tab_pages_ = new QStackedWidget(center);
  editor_page_ = new QStackedWidget(tab_pages_);
  welcome_ = new WelcomeView(editor_page_);
  connect(welcome_, &WelcomeView::open_folder, this, [this] {
    act([this] { apply_welcome_choice(app_, shown_starters(app_), WelcomeChoice{true, false, std::nullopt}); });
  });
  connect(welcome_, &WelcomeView::skip, this, [this] {
    act([this] { apply_welcome_choice(app_, shown_starters(app_), WelcomeChoice{false, true, std::nullopt}); });
  });
  connect(welcome_, &WelcomeView::starter, this, [this](int index) {
    act([this, index] {
      apply_welcome_choice(app_, shown_starters(app_),
                           WelcomeChoice{false, false, static_cast<std::size_t>(index)});
    });
  });
  editor_panel_ = new EditorPanel(app_, [this](const std::function<void()>& op) { act(op); }, editor_page_);
  editor_page_->addWidget(welcome_);
  editor_page_->addWidget(editor_panel_);

  output_ = new QPlainTextEdit(tab_pages_);
  output_->setObjectName("output");
  output_->setAccessibleName("Output");
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  review_ = new ReviewView(tab_pages_);
  connect(review_, &ReviewView::refresh, this, [this] { act([this] { review_refresh(app_); }); });
  connect(review_, &ReviewView::keep, this, [this] { act([this] { review_keep(app_); }); });
  connect(review_, &ReviewView::test_changes, this, [this] { act([this] { start_affected_tests_job(app_); }); });
  connect(review_, &ReviewView::git_init, this, [this] { act([this] { review_git_init(app_); }); });
  connect(review_, &ReviewView::revert_all, this, [this] { act([this] { app_.revert_confirm_open = true; }); });
  connect(review_, &ReviewView::checkpoints_toggled, this, [this](const QString& title, bool open) {
    act([this, title, open] { set_section_open(app_, title.toStdString(), open); });
  });
  connect(review_, &ReviewView::restore, this,
          [this](const QString& hash) { act([this, hash] { request_restore(app_, hash.toStdString()); }); });
  QWidget* diff = review_;
  run_view_ = new RunView(app_, [this](const std::function<void()>& op) { act(op); }, tab_pages_);
  QWidget* run = run_view_;
  problems_view_ = new ProblemsView(tab_pages_);
  QWidget* problems = problems_view_;
  connect(problems_view_, &ProblemsView::recheck, this, [this] { act([this] { start_check_job(app_); }); });
  connect(problems_view_, &ProblemsView::open, this, [this](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= app_.problems.size()) return;
    act([this, index] { open_problem(app_, static_cast<std::size_t>(index)); });
  });
  for (QWidget* page : {static_cast<QWidget*>(editor_page_), static_cast<QWidget*>(output_), diff, run, problems}) {
    tab_pages_->addWidget(page);
    page_policies_ << page->sizePolicy().horizontalPolicy();
  }
  col->addWidget(tab_pages_, 1);

  chat_side_ = new ChatSidePanel(app_, this);
  chat_side_->set_changed([this] { show_state(); });
  chat_panel_ = chat_side_;
  chat_panel_->setMinimumWidth(220);

  ziru_split_->addWidget(explorer_panel_);
  ziru_split_->addWidget(center);
  ziru_split_->addWidget(chat_panel_);
  ziru_split_->setStretchFactor(1, 1);
  ziru_split_->setSizes({300, 580, 300});
  connect(ziru_split_, &QSplitter::splitterMoved, this, [this](int, int) {
    if (explorer_panel_->isVisible()) explorer_width_ = ziru_split_->sizes().at(0);
    if (!chat_panel_->isVisible()) return;
    const auto rule = chat_panel_width(static_cast<float>(width()), app_.chat_width);
    const float w = static_cast<float>(ziru_split_->sizes().at(2));
    if (w <= rule.max + 1) app_.chat_width = w;
    save_layout_if_changed(app_);
  });
  return ziru_split_;
}

QWidget* MainWindow::build_status_bar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 2, 10, 2);
  status_label_ = plain_label({}, bar);
  status_label_->setObjectName("status");
  file_label_ = weak_object_label({}, bar);
  file_label_->setObjectName("status-file");
  cursor_label_ = weak_object_label({}, bar);
  cursor_label_->setObjectName("cursor-summary");
  row->addWidget(status_label_, 1);
  row->addWidget(file_label_);
  row->addWidget(cursor_label_);
  return bar;
}

void MainWindow::act(const std::function<void()>& op) {
  op();
  show_state();
}

void MainWindow::place_chat_panel() {
  if (!isVisible() || !chat_panel_->isVisibleTo(ziru_split_)) return;
  const auto rule = chat_panel_width(static_cast<float>(width()), app_.chat_width);
  chat_panel_->setMaximumWidth(static_cast<int>(rule.max));
  // On the first showing the row may not have its width yet: lay the window
  // out now, so that the panels start at their widths in the first frame.
  if (!initial_sizes_) centralWidget()->layout()->activate();
  const auto sizes = ziru_split_->sizes();
  if (sizes.size() != 3) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  if (total <= 0) return;
  // The explorer's own width: 300 at first, then what the user dragged it to;
  // it is narrowed only while the centre needs the room.
  const bool explorer_shown = explorer_panel_->isVisibleTo(ziru_split_);
  const int explorer = explorer_shown ? explorer_width_ : 0;
  ZiruSplitLimits limits;
  QWidget* center = ziru_split_->widget(1);
  limits.center_min = std::max(center->minimumSizeHint().width(), center->minimumWidth());
  limits.chat_min = chat_panel_->minimumWidth();
  limits.explorer_min = explorer_panel_->minimumWidth();
  const ZiruSplit split = ziru_split(total, explorer, static_cast<int>(rule.wanted), limits);
  // Asking again for what the row cannot give would take a little more from
  // the explorer each time: only a real change is applied.
  if (!initial_sizes_ || sizes[0] != split.explorer || sizes[2] != split.chat) {
    ziru_split_->setSizes({split.explorer, split.center, split.chat});
  }
  initial_sizes_ = true;
  // Nothing is remembered or written here: the width the rule chose is not
  // one the user asked for, and writing the file on a showing would rebuild
  // a settings file the user wrote by hand. A drag of the splitter saves.
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  closing_ = false;
  place_chat_panel();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Nothing unsaved goes without a word: the window stays until answered.
  if (closing_ || !close_needs_question(app_)) {
    QMainWindow::closeEvent(event);
    return;
  }
  event->ignore();
  close_dialog_->set_question(close_question(app_));
  if (!close_dialog_->isVisible()) {
    close_dialog_->show();
    close_dialog_->adjustSize();
    close_dialog_->move(geometry().center() - close_dialog_->rect().center());
    close_dialog_->activateWindow();
  }
  close_dialog_->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  place_chat_panel();
}

void MainWindow::show_state() {
  if (applied_dark_ != app_.dark_mode || first_show_) {
    apply_theme(*qApp, app_.dark_mode);
    applied_dark_ = app_.dark_mode;
    first_show_ = false;
  }
  // top bar
  set_text(project_edit_, app_.project_path);
  const bool running = job_running(app_);
  const bool on_ziru = app_.screen == Screen::Ziru;
  load_->setEnabled(!running);
  for (auto* b : {settings_btn_, usage_btn_, workflows_btn_, chat_btn_, work_btn_, motion_btn_}) b->setVisible(on_ziru);
  back_btn_->setVisible(!on_ziru);
  theme_btn_->setText(QString::fromUtf8(app_.dark_mode ? "🌙" : "☀"));
  action_bar_->setVisible(on_ziru);
  action_bar_->setEnabled(!running);
  // project-switch bar
  switch_bar_->setVisible(app_.pending_project.has_value());
  if (app_.pending_project) {
    switch_label_->setText(q(unsaved_switch_text(app_)));
    switch_label_->setAccessibleName(switch_label_->text());
  }
  // screens
  const int screen = static_cast<int>(app_.screen) <= 6 ? static_cast<int>(app_.screen) : 0;
  screens_->setCurrentIndex(screen);
  const bool composer_shown = app_.screen == Screen::Chat || app_.screen == Screen::Work || app_.screen == Screen::Motion;
  composer_->setVisible(composer_shown);
  if (composer_shown) composer_box_->show_state();
  if (screen == 1) settings_view_->show_state();
  if (screen == 2) {
    chat_explorer_->show_state();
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
  // Ziru screen
  explorer_panel_->setVisible(app_.explorer_open);
  chat_panel_->setVisible(app_.chat_beside_editor);
  explorer_toggle_->setChecked(app_.explorer_open);
  chat_toggle_->setChecked(app_.chat_beside_editor);
  if (on_ziru && app_.chat_beside_editor) chat_side_->show_state();
  if (on_ziru && app_.explorer_open) explorer_->show_state();
  for (int i = 0; i < 5; ++i) tabs_[i]->setChecked(static_cast<int>(app_.central_tab) == i);
  tabs_[4]->setText(q(problems_tab_label(app_)));
  tab_pages_->setCurrentIndex(static_cast<int>(app_.central_tab));
  // Only the tab shown holds the centre to its least width: a wide page
  // behind it would otherwise narrow the panels beside it on every tab.
  for (int i = 0; i < tab_pages_->count(); ++i) {
    QWidget* page = tab_pages_->widget(i);
    const auto wanted = i == tab_pages_->currentIndex() ? page_policies_.value(i, QSizePolicy::Preferred)
                                                        : QSizePolicy::Ignored;
    if (page->sizePolicy().horizontalPolicy() != wanted) {
      page->setSizePolicy(wanted, page->sizePolicy().verticalPolicy());
      // Asked for at once below, not after the next layout pass.
      tab_pages_->updateGeometry();
    }
  }
  if (on_ziru) place_chat_panel();
  if (welcome_shown(app_)) {
    welcome_->show_state(app_);
    editor_page_->setCurrentWidget(welcome_);
  } else {
    editor_page_->setCurrentWidget(editor_panel_);
    if (on_ziru && app_.central_tab == CentralTab::Editor) editor_panel_->show_state();
  }
  if (output_->toPlainText() != q(app_.output_text)) output_->setPlainText(q(app_.output_text));
  if (on_ziru && app_.central_tab == CentralTab::Diff) {
    refresh_review_if_needed(app_);
    review_->show_state(app_);
  }
  if (on_ziru && app_.central_tab == CentralTab::Problems) problems_view_->show_state(app_);
  if (on_ziru && app_.central_tab == CentralTab::Run) run_view_->show_state();
  action_jobs_->show_state();
  // status bar
  status_label_->setText(app_.status.empty() ? QString("Ready.") : q(app_.status));
  status_label_->setAccessibleName(status_label_->text());
  const bool file_open = app_.editor.current_file.has_value();
  cursor_label_->setVisible(file_open && !app_.editor.cursor_summary.empty());
  cursor_label_->setText(q(app_.editor.cursor_summary));
  cursor_label_->setAccessibleName(cursor_label_->text());
  file_label_->setVisible(file_open);
  file_label_->setText(q(status_file_path(app_)));
  show_dialogs();
}

void MainWindow::show_dialogs() {
  // The permission prompt opens while the user may be typing elsewhere: it
  // never takes the keyboard (see PermissionDialog).
  auto host = [this](QDialog* dialog, bool open, const std::function<void()>& fill) {
    if (open) {
      fill();
      if (!dialog->isVisible()) {
        dialog->show();
        dialog->adjustSize();
        dialog->move(geometry().center() - dialog->rect().center());
        if (dialog != permission_) dialog->activateWindow();
      }
      dialog->raise();
    } else if (dialog->isVisible()) {
      dialog->hide();
    }
  };
  host(new_project_, app_.new_project_open, [this] { new_project_->show_state(); });
  host(new_video_, app_.new_video_open, [this] { new_video_->show_state(); });
  host(name_dialog_, app_.file_dialog != FileDialogKind::Closed, [this] { name_dialog_->show_state(); });
  host(delete_dialog_, app_.delete_target.has_value(),
       [this] { delete_dialog_->set_text(delete_confirm_text(app_, std::filesystem::path(*app_.delete_target))); });
  host(revert_dialog_, app_.revert_confirm_open, [] {});
  host(restore_dialog_, app_.restore_target.has_value(),
       [this] {
         restore_dialog_->set_text(restore_confirm_text(
             *app_.restore_target, app_.restore_preview ? app_.restore_preview->own_commits
                                                        : std::vector<agent::Checkpoint>{}));
       });
  host(keep_dialog_, app_.keep_confirm_open, [this] {
    keep_dialog_->set_text(keep_confirm_text(app_.diff_cache ? app_.diff_cache->secrets.size() : 0));
  });
  if (app_.workflow_editor) {
    workflow_editor_->show_state();
    if (!workflow_editor_->isVisible()) {
      workflow_editor_->show();
      workflow_editor_->activateWindow();
    }
    workflow_editor_->raise();
  } else if (workflow_editor_->isVisible()) {
    workflow_editor_->hide();
  }
  host(disk_dialog_, app_.editor.disk_conflict.has_value(), [this] {
    const ChoiceText question = disk_change_question(app_);
    disk_dialog_->set_text(question.text);
    disk_dialog_->set_other(q(question.other));
  });
  host(permission_, app_.permission_request.has_value(), [this] { permission_->show_state(); });
  if (app_.finder_open) {
    finder_->show_state();
    if (!finder_->isVisible()) {
      finder_->show();
      const QRect g = geometry();
      finder_->move(g.center().x() - finder_->width() / 2, g.top() + 80);
    }
    finder_->raise();
    finder_->activateWindow();
    if (auto* query = finder_->findChild<QLineEdit*>("finder-query")) query->setFocus();
  } else if (finder_->isVisible()) {
    finder_->hide();
  }
}

void MainWindow::on_wake() {
  wake_->queued = false;
  Repaint repaint = drain_all(app_);
  show_state();
  if (repaint.after) {
    QTimer::singleShot(static_cast<int>(repaint.after->count()), this, &MainWindow::on_wake);
  }
}

bool MainWindow::paste_image_from_clipboard() {
  const QImage image = QApplication::clipboard()->image();
  if (image.isNull()) return false;
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(rgba.width()) * rgba.height() * 4);
  for (int y = 0; y < rgba.height(); ++y) {
    bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), static_cast<std::size_t>(rgba.width()) * 4);
  }
  attach_pasted_image(app_, static_cast<std::uint32_t>(rgba.width()), static_cast<std::uint32_t>(rgba.height()),
                      bytes);
  return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  // A key travels from the focused widget up through its parents; it is
  // looked at once, where it starts.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus ? widget != focus : !widget->isWindow()) return false;
  QWidget* top = widget->window();
  if (top != this && top->parentWidget() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  KeyPress press;
  press.key = map_key(key->key(), press.digit);
  press.ctrl = key->modifiers() & Qt::ControlModifier;
  press.shift = key->modifiers() & Qt::ShiftModifier;
  press.alt = key->modifiers() & Qt::AltModifier;
  press.in_main_window = top == this;
  if (press.key == Key::V && press.ctrl) {
    // Either composer's box: the screens' or the one beside the editor.
    QWidget* focus = QApplication::focusWidget();
    const bool in_composer = focus && (focus->objectName() == "composer" || focus->objectName() == "composer-side");
    if (in_composer && paste_image_from_clipboard()) show_state();
    return false;  // a text paste is the field's own business
  }
  if (press.key == Key::Other) return false;
  const bool taken = handle_shortcut(app_, press, is_text_input(QApplication::focusWidget()));
  if (taken) show_state();
  return taken;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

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

/*
 * Shows a project's start command, preview address, running apps, screen captures and log tail in
 * one column. The constructor builds the fixed widgets without data; show_state then copies the
 * tab's state into them and rebuilds the two row lists when their contents differ from what was
 * last drawn. Typed text goes straight into tab_, while button clicks are wrapped in act_ and call
 * actions_. The click handlers do not redraw anything themselves, so a changed state reaches the
 * screen with the next show_state call.
 */
#include "ui/run_view.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/run_tab.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

namespace {

// Uses the system's fixed-width font, so that the digits of pids and file names take equal space
// from row to row.
QLabel* mono(const QString& text, QWidget* parent) {
  auto* l = plain_label(text, parent);
  l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return l;
}

}  // namespace

// tab and actions are kept as references and used by the button and text callbacks, so both have
// to outlive the view. act is moved into act_; code in the body must use the member, not the
// parameter.
RunView::RunView(RunTabState& tab, RunTabActions& actions, std::function<void(const std::function<void()>&)> act,
                 QWidget* parent)
    : QWidget(parent), tab_(tab), actions_(actions), act_(std::move(act)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 6, 0, 0);
  col->setSpacing(6);

  // Both rows wrap and their fields give way down to a least width, so that
  // the tab does not squeeze the explorer beside it in a small window.
  auto* start_box = new QWidget(this);
  auto* start_row = new FlowLayout(start_box, 6, 4);
  auto* command_box = new QWidget(start_box);
  auto* command_row = group_row(command_box, 6);
  command_row->addWidget(plain_label("Command:", command_box));
  command_ = new QLineEdit(command_box);
  command_->setObjectName("run-command");
  command_->setPlaceholderText("npm run dev");
  command_->setMinimumWidth(140);
  command_->setMaximumWidth(340);
  command_->setAccessibleName("Command");
  // Typing bypasses act_ and just changes the stored text; show_state later writes the same member
  // back into the field.
  follow_text(command_, [this](const QString& t) { tab_.start_command_input = t.toStdString(); });
  command_row->addWidget(command_, 1);
  command_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Caps the box at its label and spacing plus the field's 340. With a row hint of 210 and a field
  // hint of 130 the cap is 210 - 130 + 340 = 420. The field must already be in the row, or its
  // hint would be subtracted without having been counted.
  command_box->setMaximumWidth(command_row->sizeHint().width() - command_->sizeHint().width() + 340);
  auto* start = new QPushButton(QString::fromUtf8("▶ Start"), start_box);
  start->setObjectName("run-start");
  auto* refresh = new QPushButton(QString::fromUtf8("⟳ Refresh"), start_box);
  refresh->setObjectName("run-refresh");
  connect(start, &QPushButton::clicked, this, [this] { act_([this] { actions_.start(); }); });
  // Enter goes through the button's click, so both ways of starting share one path, and Enter does
  // nothing while the button is disabled.
  connect(command_, &QLineEdit::returnPressed, start, &QPushButton::click);
  connect(refresh, &QPushButton::clicked, this, [this] { act_([this] { actions_.refresh(); }); });
  start_row->addWidget(command_box);
  start_row->addWidget(start);
  start_row->addWidget(refresh);
  col->addWidget(start_box);

  auto* preview_box = new QWidget(this);
  auto* preview_row = new FlowLayout(preview_box, 6, 4);
  auto* url_box = new QWidget(preview_box);
  auto* url_row = group_row(url_box, 6);
  url_row->addWidget(plain_label("Preview:", url_box));
  preview_ = new QLineEdit(url_box);
  preview_->setObjectName("run-preview");
  // A placeholder is drawn while the field is empty, but text() stays empty, so preview_url does
  // not receive this address from it.
  preview_->setPlaceholderText(kDefaultPreviewUrl);
  preview_->setMinimumWidth(140);
  preview_->setMaximumWidth(260);
  preview_->setAccessibleName("Preview");
  follow_text(preview_, [this](const QString& t) { tab_.preview_url = t.toStdString(); });
  url_row->addWidget(preview_, 1);
  url_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The same sum as for the command box, with this field's maximum of 260.
  url_box->setMaximumWidth(url_row->sizeHint().width() - preview_->sizeHint().width() + 260);
  auto* open = new QPushButton(QString::fromUtf8("🖥 Open in browser"), preview_box);
  open->setObjectName("run-open-browser");
  connect(open, &QPushButton::clicked, this, [this] { act_([this] { actions_.open_preview(); }); });
  preview_row->addWidget(url_box);
  preview_row->addWidget(open);
  col->addWidget(preview_box);

  message_ = plain_label({}, this);
  message_->setObjectName("run-message");
  message_->setProperty("weak", true);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(message_);
  col->addWidget(rule(this));

  apps_heading_ = strong_label({}, this);
  apps_heading_->setObjectName("run-apps-heading");
  col->addWidget(apps_heading_);
  nothing_ = plain_label(QString::fromUtf8(kNothingRunning), this);
  nothing_->setObjectName("weak");
  col->addWidget(nothing_);
  app_rows_ = new QVBoxLayout;
  app_rows_->setSpacing(2);
  col->addLayout(app_rows_);
  col->addWidget(rule(this));

  auto* shots_row = new QHBoxLayout;
  shots_heading_ = strong_label({}, this);
  shots_heading_->setObjectName("run-shots-heading");
  auto* capture = new QPushButton(QString::fromUtf8("📸 Capture"), this);
  capture->setObjectName("run-capture");
  connect(capture, &QPushButton::clicked, this, [this] { act_([this] { actions_.capture(); }); });
  shots_row->addWidget(capture);
  shots_row->addWidget(shots_heading_);
  shots_row->addStretch(1);
  col->addLayout(shots_row);
  auto* shots_area = capped_scroll_area(this, "run-shots", 120);
  // Kept as a member so that show_state can hide the whole area when there are no captures.
  shots_area_ = shots_area;
  auto* shots_body = new QWidget(shots_area);
  shot_rows_ = new QVBoxLayout(shots_body);
  shot_rows_->setContentsMargins(0, 0, 0, 0);
  shot_rows_->setSpacing(2);
  // Keeps the rows at the top of the area. rebuild_screenshots clears this stretch along with the
  // rows and has to add a new one after them.
  shot_rows_->addStretch(1);
  shots_area->setWidget(shots_body);
  col->addWidget(shots_area);

  log_box_ = new QWidget(this);
  auto* log_col = new QVBoxLayout(log_box_);
  log_col->setContentsMargins(0, 0, 0, 0);
  // The rule belongs to log_box_ rather than to the view, so it disappears with the log.
  log_col->addWidget(rule(log_box_));
  auto* log_row = new QHBoxLayout;
  log_heading_ = strong_label({}, log_box_);
  log_heading_->setObjectName("run-log-heading");
  auto* reload = new QPushButton(QString::fromUtf8("⟳"), log_box_);
  reload->setObjectName("run-log-reload");
  connect(reload, &QPushButton::clicked, this, [this] { act_([this] { actions_.reload_logs(); }); });
  log_row->addWidget(log_heading_);
  log_row->addWidget(reload);
  log_row->addStretch(1);
  log_col->addLayout(log_row);
  log_ = new QPlainTextEdit(log_box_);
  log_->setObjectName("run-log");
  log_->setAccessibleName("Log");
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  log_col->addWidget(log_, 1);
  col->addWidget(log_box_, 1);
  // With the log box hidden this spacer takes the spare height and keeps the parts above together;
  // while the log shows, the box's stretch of 1 wins over this 0.
  col->addStretch(0);
}

// Rebuilds the app rows if a pid, command or address, or the order or number of the apps, has
// changed. Otherwise the old rows stay, and with them the keyboard focus and a button press in
// progress.
void RunView::rebuild_apps() {
  std::vector<std::string> keys;
  // An app with pid 4120, command "npm run dev" and no address gives "4120 npm run dev "; once it
  // has an address the key differs, and the rebuilt row gains its Open button.
  for (const auto& a : tab_.running_apps) keys.push_back(std::to_string(a.pid) + " " + a.command + " " + a.url.value_or(""));
  if (keys == shown_apps_) return;
  shown_apps_ = keys;
  parts::clear(app_rows_);
  for (const auto& a : tab_.running_apps) {
    auto* row = new QWidget(this);
    row->setObjectName("run-app-row");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(mono("pid " + QString::number(a.pid), row));
    auto* command = plain_label(q(a.command), row);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(command, 1);
    // The callbacks outlive this loop, and running_apps may change before a click, so they hold
    // the pid by value instead of the element.
    const std::uint32_t pid = a.pid;
    if (a.url) {
      auto* open = new QPushButton("Open", row);
      open->setObjectName("run-app-open");
      open->setToolTip(plain_tip(q(*a.url)));
      connect(open, &QPushButton::clicked, this,
              [this, url = *a.url] { act_([this, url] { actions_.open_address(url); }); });
      h->addWidget(open);
    }
    auto* logs = new QPushButton("Logs", row);
    logs->setObjectName("run-app-logs");
    connect(logs, &QPushButton::clicked, this, [this, pid] { act_([this, pid] { actions_.show_logs(pid); }); });
    h->addWidget(logs);
    auto* stop = new QPushButton("Stop", row);
    stop->setObjectName("run-app-stop");
    connect(stop, &QPushButton::clicked, this, [this, pid] { act_([this, pid] { actions_.stop(pid); }); });
    h->addWidget(stop);
    app_rows_->addWidget(row);
  }
}

// Works like rebuild_apps, with the full paths serving as keys, so a new order alone also causes a
// rebuild.
void RunView::rebuild_screenshots() {
  std::vector<std::string> keys;
  for (const auto& p : tab_.screenshots) keys.push_back(p.string());
  if (keys == shown_shots_) return;
  shown_shots_ = keys;
  parts::clear(shot_rows_);
  for (const auto& path : keys) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* open = new QPushButton("Open", row);
    open->setObjectName("run-shot-open");
    connect(open, &QPushButton::clicked, this, [this, path] { act_([this, path] { actions_.open_screenshot(path); }); });
    h->addWidget(open);
    // The row shows just the file name, "shots/a.png" as "a.png", while Open passes on the full
    // path.
    auto* name = mono(q(std::filesystem::path(path).filename().string()), row);
    name->setObjectName("weak");
    h->addWidget(name, 1);
    shot_rows_->addWidget(row);
  }
  shot_rows_->addStretch(1);
}

void RunView::show_state() {
  // Comes first so that the command field below shows whatever this call leaves in
  // start_command_input.
  actions_.fill_start_command();
  set_text(command_, tab_.start_command_input);
  set_text(preview_, tab_.preview_url);
  message_->setText(q(tab_.screenshot_message));
  message_->setVisible(!tab_.screenshot_message.empty());
  apps_heading_->setText(q(running_apps_heading(tab_.running_apps.size())));
  nothing_->setVisible(tab_.running_apps.empty());
  rebuild_apps();
  shots_heading_->setText(q(screenshots_heading(tab_.screenshots.size())));
  shots_area_->setVisible(!tab_.screenshots.empty());
  rebuild_screenshots();
  // Without a chosen pid the log box is hidden and keeps its old text, as the block below is
  // skipped.
  log_box_->setVisible(tab_.log_pid.has_value());
  if (tab_.log_pid) {
    log_heading_->setText(q(logs_heading(*tab_.log_pid)));
    // setPlainText drops the selection and the scroll position, so it runs for new text only. An
    // unchanged log stays where the reader scrolled it; a changed one jumps to its end.
    if (log_->toPlainText() != q(tab_.app_log_text)) {
      log_->setPlainText(q(tab_.app_log_text));
      log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    }
  }
}

}  // namespace orvek::desktop::ui

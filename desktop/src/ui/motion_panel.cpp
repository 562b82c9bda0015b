#include "ui/motion_panel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/new_video.hpp"
#include "app/project.hpp"
#include "ui/flow_layout.hpp"
#include "ui/folder_watch.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

MotionPanel::MotionPanel(App& app, std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), app_(app), act_(std::move(act)) {
  setObjectName("motion-panel");
  watch_ = new FolderWatch([this] { act_([] {}); }, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 4, 8, 4);
  col->setSpacing(2);
  auto* title_line = label(kMotionTitle, Style::Strong, this, "motion-heading");
  set_tone(title_line, kAccent);
  col->addWidget(title_line);
  auto* description = label(QString::fromUtf8(kMotionDescription), Style::Small | Style::Weak, this);
  description->setWordWrap(true);
  col->addWidget(description);
  col->addSpacing(6);
  // Below the description everything scrolls as one, so in a small window
  // nothing is squeezed: the buttons and actions stay whole, the scenes
  // follow them.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("motion-scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* body_col = new QVBoxLayout(body);
  body_col->setContentsMargins(0, 0, 4, 0);
  body_col->setSpacing(2);
  no_folder_ = label(kMotionNoFolder, Style::Plain, body, "motion-no-folder");
  no_folder_->setWordWrap(true);
  set_tone(no_folder_, kWarning);
  body_col->addWidget(no_folder_);

  buttons_ = new QWidget(body);
  // The buttons wrap in a narrow panel rather than squeeze their words.
  auto* button_row = new FlowLayout(buttons_, 6);
  button_row->setContentsMargins(0, 0, 0, 0);
  auto* new_video = button(QString::fromUtf8("✨ New video…"), "Create a new video project in a folder you choose",
                           buttons_, "new-video");
  auto* open = button(QString::fromUtf8("📂 Open…"), "Open a folder that already holds a video project", buttons_,
                      "motion-open");
  button_row->addWidget(new_video);
  button_row->addWidget(open);
  body_col->addWidget(buttons_);
  body_col->addSpacing(6);
  no_project_ = label(QString::fromUtf8(kMotionNoProject), Style::Weak, body, "motion-no-project");
  no_project_->setWordWrap(true);
  body_col->addWidget(no_project_);

  project_box_ = new QWidget(body);
  auto* box = new QVBoxLayout(project_box_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);
  // The title and its format line wrap as one row.
  auto* head_row = new QWidget(project_box_);
  auto* head = new FlowLayout(head_row, 6, 0);
  head->setContentsMargins(0, 0, 0, 0);
  title_ = label({}, Style::Strong, head_row, "motion-title");
  meta_ = label({}, Style::Small | Style::Weak, head_row, "motion-meta");
  head->addWidget(title_);
  head->addWidget(meta_);
  box->addWidget(head_row);
  brand_ = label({}, Style::Small, project_box_, "motion-brand");
  set_tone(brand_, kAccent);
  box->addWidget(brand_);
  auto* status_row = new QWidget(project_box_);
  auto* status = new FlowLayout(status_row, 6, 0);
  status->setContentsMargins(0, 0, 0, 0);
  verdict_ = label({}, Style::Plain, status_row, "motion-verdict");
  warnings_ = label({}, Style::Plain, status_row, "motion-warnings");
  set_tone(warnings_, kWarning);
  cues_ = label({}, Style::Small | Style::Weak, status_row, "motion-cues");
  voiced_ = label({}, Style::Small | Style::Weak, status_row, "motion-voiced");
  for (QLabel* l : {verdict_, warnings_, cues_, voiced_}) status->addWidget(l);
  box->addWidget(status_row);
  box->addSpacing(4);
  // The actions wrap in a narrow panel rather than squeeze their words.
  auto* actions_row = new QWidget(project_box_);
  actions_row->setObjectName("motion-actions");
  auto* actions = new FlowLayout(actions_row, 6);
  actions->setContentsMargins(0, 0, 0, 0);
  preview_ = button(QString::fromUtf8("▶ Preview"), "Render a watchable HTML preview and open it", actions_row,
                    "motion-preview");
  auto* verify = button("Verify", {}, actions_row, "motion-verify");
  export_ = button("Export MP4", "Encode the final MP4 (needs FFmpeg) — runs in the background", actions_row,
                   "motion-export");
  auto* folder = button("Folder", "Open the project folder", actions_row, "motion-folder");
  for (QPushButton* b : {preview_, verify, export_, folder}) actions->addWidget(b);
  box->addWidget(actions_row);
  box->addSpacing(8);
  auto* line = rule(project_box_);
  box->addWidget(line);
  scenes_heading_ = label({}, Style::Strong, project_box_, "motion-scenes-heading");
  box->addWidget(scenes_heading_);
  box->addSpacing(2);
  scenes_ = new QWidget(project_box_);
  scenes_->setObjectName("motion-scenes");
  scenes_col_ = new QVBoxLayout(scenes_);
  scenes_col_->setContentsMargins(0, 0, 0, 0);
  scenes_col_->setSpacing(2);
  box->addWidget(scenes_);
  body_col->addWidget(project_box_);
  body_col->addStretch(1);
  scroll->setWidget(body);
  col->addWidget(scroll, 1);

  connect(new_video, &QPushButton::clicked, this, [this] { act_([this] { open_new_video_dialog(app_); }); });
  connect(open, &QPushButton::clicked, this, [this] { act_([this] { open_motion_folder(app_); }); });
  connect(preview_, &QPushButton::clicked, this, [this] { act_([this] { motion_preview(app_, view_); }); });
  connect(verify, &QPushButton::clicked, this, [this] { act_([this] { motion_verify(app_, view_); }); });
  connect(export_, &QPushButton::clicked, this, [this] { act_([this] { start_motion_export(app_, view_); }); });
  connect(folder, &QPushButton::clicked, this, [this] { act_([this] { motion_open_folder(app_, view_); }); });
}

void MotionPanel::showEvent(QShowEvent* event) {
  watch_->mark_stale();
  QWidget::showEvent(event);
  show_state();
}

void MotionPanel::show_state() {
  const std::string folder = trimmed_project(app_);
  const std::string key = folder + "\n" + std::to_string(app_.conversation.created_files.size()) + (app_.conversation.busy ? "b" : "-");
  if (isVisible() && watch_->needs_refresh(key)) {
    view_ = motion_view_state(folder);
    QStringList paths;
    for (const auto& p : motion_watch_paths(view_.folder)) paths << q(p);
    watch_->watch(paths);
    show_project();
  }
  const bool scenes = view_.project && !view_.project->scenes.empty();
  preview_->setEnabled(scenes);
  export_->setEnabled(scenes && !job_running(app_.jobs));
}

void MotionPanel::show_project() {
  using Kind = MotionViewState::Kind;
  no_folder_->setVisible(view_.kind == Kind::NoFolder);
  buttons_->setVisible(view_.kind != Kind::NoFolder);
  no_project_->setVisible(view_.kind == Kind::NoProject);
  project_box_->setVisible(view_.kind == Kind::Project);
  clear(scenes_col_);
  if (!view_.project) return;
  title_->setText(q(view_.project->project.title));
  meta_->setText(q(view_.meta_line));
  brand_->setVisible(view_.brand_line.has_value());
  brand_->setText(q(view_.brand_line.value_or("")));
  verdict_->setText(q(view_.verdict));
  set_tone(verdict_, view_.errors > 0 ? kError : kSuccess);
  const std::pair<QLabel*, const std::optional<std::string>*> optional_labels[] = {
      {warnings_, &view_.warnings_label}, {cues_, &view_.cues_label}, {voiced_, &view_.voiced_label}};
  for (auto [l, text] : optional_labels) {
    l->setVisible(text->has_value());
    l->setText(q(text->value_or("")));
  }
  scenes_heading_->setText(q(view_.scenes_heading));
  if (view_.scenes.empty()) scenes_col_->addWidget(label("No scenes yet.", Style::Weak, scenes_, "motion-no-scenes"));
  for (const auto& scene : view_.scenes) {
    auto* row_widget = new QWidget(scenes_);
    row_widget->setObjectName("motion-scene");
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    auto* number = label(q(scene.number), Style::Strong, row_widget, "motion-scene-number");
    set_tone(number, scene.error ? kError : kAccent);
    row->addWidget(number);
    row->addWidget(label(q(scene.label), Style::Strong, row_widget, "motion-scene-label"));
    row->addStretch(1);
    row->addWidget(label(q(scene.detail), Style::Small | Style::Weak, row_widget, "motion-scene-detail"), 0,
                   Qt::AlignVCenter);
    scenes_col_->addWidget(row_widget);
    if (scene.narration) {
      auto* narration = label(q(*scene.narration), Style::Small | Style::Weak | Style::Italic, scenes_,
                              "motion-narration");
      narration->setWordWrap(true);
      scenes_col_->addWidget(narration);
    }
  }
  scenes_col_->addStretch(1);
}

}  // namespace orvek::desktop::ui

#include "ui/motion_panel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

#include "app/new_video.hpp"
#include "app/project.hpp"
#include "ui/flow_layout.hpp"
#include "ui/folder_watch.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

namespace {

// Rows made at a time, on one page.
constexpr std::size_t kSceneBatch = 20;

// A page of scene rows. Its rows change only when the project is read again,
// so its height for a width is worked out once, not each time the list asks.
class ScenePage : public QWidget {
 public:
  using QWidget::QWidget;
  int heightForWidth(int width) const override {
    if (auto it = heights_.find(width); it != heights_.end()) return it->second;
    return heights_.emplace(width, QWidget::heightForWidth(width)).first->second;
  }
  void rows_changed() {
    heights_.clear();
    updateGeometry();
  }

 private:
  mutable std::map<int, int> heights_;
};

// The scene list's pages one below the other, each at its own height for the
// list's width. Unlike a box layout it never squeezes them to fit a height
// the list has not been given yet: a page added at the end leaves the pages
// above it where they are, so they and their rows are not laid out again.
class PageColumn : public QLayout {
 public:
  PageColumn(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
  }
  ~PageColumn() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override {
    items_.push_back(item);
    invalidate();
  }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
  }
  void invalidate() override {
    heights_.clear();
    QLayout::invalidate();
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (auto it = heights_.find(width); it != heights_.end()) return it->second;
    int height = 0;
    for (QLayoutItem* item : items_) {
      if (item->isEmpty()) continue;
      height += (height > 0 ? spacing() : 0) + height_at(item, width);
    }
    return heights_.emplace(width, height).first->second;
  }
  QSize sizeHint() const override {
    int width = 0;
    for (QLayoutItem* item : items_) width = std::max(width, item->isEmpty() ? 0 : item->sizeHint().width());
    return {width, heightForWidth(width)};
  }
  QSize minimumSize() const override {
    int width = 0;
    for (QLayoutItem* item : items_) width = std::max(width, item->isEmpty() ? 0 : item->minimumSize().width());
    return {width, 0};
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    int y = rect.y();
    for (QLayoutItem* item : items_) {
      if (item->isEmpty()) continue;
      const int height = height_at(item, rect.width());
      item->setGeometry(QRect(rect.x(), y, rect.width(), height));
      y += height + spacing();
    }
  }

 private:
  static int height_at(QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  }
  std::vector<QLayoutItem*> items_;
  mutable std::map<int, int> heights_;
};

}  // namespace

MotionPanel::MotionPanel(const ProjectState& project, const conversation::ConversationState& conversation,
                         MotionActions& panel_actions, ReadRunner reads,
                         std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent),
      project_(project),
      conversation_(conversation),
      actions_(panel_actions),
      reads_(reads),
      act_(std::move(act)) {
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
  scroll_ = scroll;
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
  scenes_col_ = new PageColumn(scenes_, 2);
  no_scenes_ = label("No scenes yet.", Style::Weak, scenes_, "motion-no-scenes");
  scenes_col_->addWidget(no_scenes_);
  box->addWidget(scenes_);
  body_col->addWidget(project_box_);
  body_col->addStretch(1);
  scroll->setWidget(body);
  col->addWidget(scroll, 1);

  connect(new_video, &QPushButton::clicked, this, [this] { act_([this] { actions_.new_video(); }); });
  connect(open, &QPushButton::clicked, this, [this] { act_([this] { actions_.open_project(); }); });
  connect(preview_, &QPushButton::clicked, this, [this] { act_([this] { actions_.preview(view_); }); });
  connect(verify, &QPushButton::clicked, this, [this] { act_([this] { actions_.verify(view_); }); });
  connect(export_, &QPushButton::clicked, this, [this] { act_([this] { actions_.export_video(view_); }); });
  connect(folder, &QPushButton::clicked, this, [this] { act_([this] { actions_.open_folder(view_); }); });
  // Rows are made as the end of the list comes into view, and each time the
  // layout has placed what was made, until a screenful stands below it.
  connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { grow_if_near_end(); });
  scenes_->installEventFilter(this);
  show_reading();
}

void MotionPanel::showEvent(QShowEvent* event) {
  watch_->mark_stale();
  QWidget::showEvent(event);
  show_state();
}

void MotionPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  grow_if_near_end();
}

bool MotionPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scenes_ && event->type() == QEvent::Resize) {
    // The rows made last are placed; the scroll bar takes their height
    // once this resize is through.
    placing_ = false;
    QMetaObject::invokeMethod(this, [this] { grow_if_near_end(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void MotionPanel::show_state() {
  const std::string folder = trimmed_project(project_);
  // A read of a folder the user has since left is not shown.
  if (auto read = read_.take(reads_); read && read->folder == folder) {
    view_ = std::move(*read);
    shown_folder_ = folder;
    show_project();
  }
  const std::string key = folder + "\n" + std::to_string(conversation_.created_files.size()) + (conversation_.busy ? "b" : "-");
  if (isVisible() && watch_->needs_refresh(key)) {
    QStringList paths;
    for (const auto& p : motion_watch_paths(folder)) paths << q(p);
    watch_->watch(paths);
    read_.request(reads_, [folder] { return motion_view_state(folder); });
    // Another folder's project stays up no longer than until this one is read.
    if (shown_folder_ != folder) show_reading();
  }
  const bool scenes = view_.project && !view_.project->scenes.empty();
  preview_->setEnabled(scenes);
  export_->setEnabled(scenes && !actions_.job_running());
}

void MotionPanel::show_reading() {
  shown_folder_.reset();
  for (QWidget* part : {static_cast<QWidget*>(no_folder_), buttons_, static_cast<QWidget*>(no_project_), project_box_}) {
    part->setVisible(false);
  }
}

void MotionPanel::show_project() {
  using Kind = MotionViewState::Kind;
  no_folder_->setVisible(view_.kind == Kind::NoFolder);
  buttons_->setVisible(view_.kind != Kind::NoFolder);
  no_project_->setVisible(view_.kind == Kind::NoProject);
  project_box_->setVisible(view_.kind == Kind::Project);
  title_->setText(q(view_.project ? view_.project->project.title : std::string()));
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
  no_scenes_->setVisible(view_.scenes.empty());
  // The rows made so far show the new list in place, so the list keeps its
  // place when the project is read again; rows past its end go.
  const std::size_t keep = std::min(rows_.size(), view_.scenes.size());
  std::set<QWidget*> changed;
  for (std::size_t i = 0; i < keep; ++i) {
    if (show_scene(rows_[i], view_.scenes[i])) changed.insert(rows_[i].page);
  }
  for (std::size_t i = keep; i < rows_.size(); ++i) {
    rows_[i].page->layout()->removeWidget(rows_[i].box);
    rows_[i].box->deleteLater();
    changed.insert(rows_[i].page);
  }
  rows_.resize(keep);
  for (QWidget* page : changed) static_cast<ScenePage*>(page)->rows_changed();
  // Pages left without rows go.
  while (!pages_.empty() && (rows_.empty() || rows_.back().page != pages_.back())) {
    scenes_col_->removeWidget(pages_.back());
    pages_.back()->deleteLater();
    pages_.pop_back();
  }
  if (rows_.empty()) add_scene_rows();
  grow_if_near_end();
}

bool MotionPanel::show_scene(SceneRow& row, const MotionSceneRow& scene) {
  bool changed = false;
  auto show = [&changed](QLabel* label, const std::string& text) {
    const QString shown = q(text);
    if (label->text() == shown) return;
    label->setText(shown);
    changed = true;
  };
  show(row.number, scene.number);
  // A colour is a style sheet of its own: set only when it changes.
  if (row.error != scene.error) {
    set_tone(row.number, scene.error ? kError : kAccent);
    row.error = scene.error;
  }
  show(row.label, scene.label);
  show(row.detail, scene.detail);
  show(row.narration, scene.narration.value_or(""));
  if (row.narration->isHidden() == scene.narration.has_value()) {
    row.narration->setVisible(scene.narration.has_value());
    changed = true;
  }
  return changed;
}

void MotionPanel::add_scene_rows() {
  const std::size_t end = std::min(view_.scenes.size(), rows_.size() + kSceneBatch);
  if (rows_.size() >= end) return;
  placing_ = true;
  // A page of rows: a new page leaves the pages before it, already placed,
  // as they are, so making more rows costs the same however many there are.
  auto* page = new ScenePage(scenes_);
  auto* page_col = new QVBoxLayout(page);
  page_col->setContentsMargins(0, 0, 0, 0);
  page_col->setSpacing(2);
  while (rows_.size() < end) {
    SceneRow row{};
    row.page = page;
    row.box = new QWidget(page);
    auto* col = new QVBoxLayout(row.box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* line = new QWidget(row.box);
    line->setObjectName("motion-scene");
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    row.number = label({}, Style::Strong, line, "motion-scene-number");
    h->addWidget(row.number);
    row.label = label({}, Style::Strong, line, "motion-scene-label");
    h->addWidget(row.label);
    h->addStretch(1);
    row.detail = label({}, Style::Small | Style::Weak, line, "motion-scene-detail");
    h->addWidget(row.detail, 0, Qt::AlignVCenter);
    col->addWidget(line);
    row.narration = label({}, Style::Small | Style::Weak | Style::Italic, row.box, "motion-narration");
    row.narration->setWordWrap(true);
    col->addWidget(row.narration);
    show_scene(row, view_.scenes[rows_.size()]);
    page_col->addWidget(row.box);
    rows_.push_back(row);
  }
  scenes_col_->addWidget(page);
  pages_.push_back(page);
}

void MotionPanel::grow_if_near_end() {
  // Until the rows made last are placed, the scroll bar does not know them.
  if (placing_ || !project_box_->isVisible() || rows_.size() >= view_.scenes.size()) return;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  if (bar->maximum() - bar->value() > scroll_->viewport()->height()) return;
  add_scene_rows();
}

}  // namespace orvek::desktop::ui

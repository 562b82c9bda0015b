#include "ui/ziru_screen.hpp"

#include <QFontDatabase>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/jobs.hpp"
#include "app/problems.hpp"
#include "app/project.hpp"
#include "app/review.hpp"
#include "app/run_tab.hpp"
#include "app/welcome.hpp"
#include "ui/accessible_widgets.hpp"
#include "ui/chat_panels.hpp"
#include "ui/editor_panel.hpp"
#include "ui/explorer_panel.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/problems_view.hpp"
#include "ui/review_view.hpp"
#include "ui/run_view.hpp"
#include "ui/welcome_view.hpp"

namespace orvek::desktop::ui {

ZiruScreen::ZiruScreen(App& app, QWidget* window, Act act, std::function<void()> changed)
    : QObject(window),
      app_(app),
      window_(window),
      act_(std::move(act)),
      changed_(std::move(changed)),
      run_actions_(app),
      problems_actions_(app),
      welcome_actions_(app),
      review_actions_(app),
      explorer_actions_(app),
      editor_actions_(app),
      transcript_actions_(app),
      composer_actions_(app),
      layout_actions_(app) {
  split_ = new QSplitter(Qt::Horizontal, window_);
  split_->setObjectName("ziru-split");
  split_->setChildrenCollapsible(false);
  // The width is taken when the drag ends, so a drag writes the settings once.
  split_->setOpaqueResize(false);

  explorer_ = new ExplorerPanel(app_.project, app_.layout, explorer_actions_, act_, window_);
  // Wide enough to tell its entries apart when a wide tab needs the room.
  explorer_->setMinimumWidth(150);
  QWidget* center = build_center();
  chat_side_ = new ChatSidePanel(app_.conversation, app_.layout, transcript_actions_, composer_actions_, layout_actions_,
                                 window_);
  chat_side_->set_changed(changed_);
  chat_side_->setMinimumWidth(220);

  split_->addWidget(explorer_);
  split_->addWidget(center);
  split_->addWidget(chat_side_);
  split_->setStretchFactor(1, 1);
  split_->setSizes({300, 580, 300});
  connect(split_, &QSplitter::splitterMoved, this, [this](int, int) { splitter_moved(); });
}

QWidget* ZiruScreen::page() const { return split_; }

QWidget* ZiruScreen::build_center() {
  auto* center = new QWidget(split_);
  auto* col = new QVBoxLayout(center);
  col->setContentsMargins(8, 6, 8, 0);
  col->addWidget(build_tab_strip(center));
  col->addWidget(rule(center));
  build_tab_pages(center);
  col->addWidget(tab_pages_, 1);
  return center;
}

QWidget* ZiruScreen::build_tab_strip(QWidget* center) {
  auto* strip_row = new QWidget(center);
  auto* strip = new FlowLayout(strip_row, 4, 4);
  auto tool = [&](const QString& text, const char* object, const QString& tip, bool page = false) {
    // The five pages are tabs to assistive technology; the panel switches
    // before them are toggles.
    QToolButton* b = page ? new PageTabButton(strip_row) : new QToolButton(strip_row);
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
  connect(explorer_toggle_, &QToolButton::clicked, this, [this] { act_([this] { toggle_explorer(app_); }); });
  connect(chat_toggle_, &QToolButton::clicked, this, [this] { act_([this] { toggle_chat_beside_editor(app_); }); });
  strip->addWidget(vertical_rule(strip_row));
  const char* names[5] = {"Editor", "Output", "Diff", "▶ Run", "⚠ Problems"};
  const char* objects[5] = {"tab-editor", "tab-output", "tab-diff", "tab-run", "tab-problems"};
  for (int i = 0; i < 5; ++i) {
    tabs_[i] = tool(QString::fromUtf8(names[i]), objects[i], {}, true);
    connect(tabs_[i], &QToolButton::clicked, this, [this, i] {
      act_([this, i] {
        app_.layout.central_tab = static_cast<CentralTab>(i);
        if (app_.layout.central_tab == CentralTab::Run) refresh_running_apps(app_);
      });
    });
  }
  return strip_row;
}

QWidget* ZiruScreen::build_editor_page(QWidget* parent) {
  editor_page_ = new QStackedWidget(parent);
  welcome_ = new WelcomeView(app_.project, welcome_actions_, act_, editor_page_);
  editor_panel_ = new EditorPanel(app_.editor, app_.project, app_.layout, editor_actions_, act_, editor_page_);
  editor_page_->addWidget(welcome_);
  editor_page_->addWidget(editor_panel_);
  return editor_page_;
}

void ZiruScreen::build_review(QWidget* parent) {
  review_ = new ReviewView(app_.review, app_.layout, review_actions_, act_, parent);
}

void ZiruScreen::build_problems(QWidget* parent) {
  problems_view_ = new ProblemsView(app_.project, problems_actions_, act_, parent);
}

void ZiruScreen::build_tab_pages(QWidget* center) {
  tab_pages_ = new QStackedWidget(center);
  build_editor_page(tab_pages_);
  output_ = new QPlainTextEdit(tab_pages_);
  output_->setObjectName("output");
  output_->setAccessibleName("Output");
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  build_review(tab_pages_);
  run_view_ = new RunView(app_.run_tab, run_actions_, act_, tab_pages_);
  build_problems(tab_pages_);
  for (QWidget* page : {static_cast<QWidget*>(editor_page_), static_cast<QWidget*>(output_),
                        static_cast<QWidget*>(review_), static_cast<QWidget*>(run_view_),
                        static_cast<QWidget*>(problems_view_)}) {
    tab_pages_->addWidget(page);
    page_policies_ << page->sizePolicy().horizontalPolicy();
  }
}

void ZiruScreen::splitter_moved() {
  if (explorer_->isVisible()) app_.layout.explorer_width = split_->sizes().at(0);
  if (!chat_side_->isVisible()) return;
  const auto rule = chat_panel_width(static_cast<float>(window_->width()), app_.layout.chat_width);
  const float w = static_cast<float>(split_->sizes().at(2));
  if (w <= rule.max + 1) app_.layout.chat_width = w;
  save_layout_if_changed(app_);
}

void ZiruScreen::place_chat_panel() {
  if (!window_->isVisible()) return;
  if (!chat_side_->isVisibleTo(split_)) {
    follow_explorer_width();
    return;
  }
  const auto rule = chat_panel_width(static_cast<float>(window_->width()), app_.layout.chat_width);
  chat_side_->setMaximumWidth(static_cast<int>(rule.max));
  // On the first showing the row may not have its width yet: lay the window
  // out now, so that the panels start at their widths in the first frame.
  if (!initial_sizes_) {
    if (auto* main = qobject_cast<QMainWindow*>(window_)) main->centralWidget()->layout()->activate();
  }
  const auto sizes = split_->sizes();
  if (sizes.size() != 3) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  if (total <= 0) return;
  // The explorer's own width: 300 at first, then what the user dragged it to;
  // it is narrowed only while the centre needs the room.
  const bool explorer_shown = explorer_->isVisibleTo(split_);
  const int explorer = explorer_shown ? (app_.layout.explorer_width > 0 ? app_.layout.explorer_width : 300) : 0;
  ZiruSplitLimits limits;
  QWidget* center = split_->widget(1);
  limits.center_min = std::max(center->minimumSizeHint().width(), center->minimumWidth());
  limits.chat_min = chat_side_->minimumWidth();
  limits.explorer_min = explorer_->minimumWidth();
  const ZiruSplit split = ziru_split(total, explorer, static_cast<int>(rule.wanted), limits);
  // Asking again for what the row cannot give would take a little more from
  // the explorer each time: only a real change is applied.
  if (!initial_sizes_ || sizes[0] != split.explorer || sizes[2] != split.chat) {
    split_->setSizes({split.explorer, split.center, split.chat});
  }
  initial_sizes_ = true;
  // Nothing is remembered or written here: the width the rule chose is not
  // one the user asked for, and writing the file on a showing would rebuild
  // a settings file the user wrote by hand. A drag of the splitter saves.
}

void ZiruScreen::follow_explorer_width() {
  // Without the chat beside it the explorer simply takes the width dragged
  // on either screen; the editor takes the rest.
  const int wanted = app_.layout.explorer_width;
  const auto sizes = split_->sizes();
  if (wanted <= 0 || sizes.size() != 3 || !explorer_->isVisibleTo(split_) || sizes[0] == wanted) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  if (total <= 0) return;
  split_->setSizes({wanted, std::max(0, total - wanted), 0});
}

void ZiruScreen::hold_shown_page_width() {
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
}

void ZiruScreen::show_tab_pages(bool on_ziru) {
  if (welcome_shown(app_)) {
    welcome_->show_state();
    editor_page_->setCurrentWidget(welcome_);
  } else {
    editor_page_->setCurrentWidget(editor_panel_);
    if (on_ziru && app_.layout.central_tab == CentralTab::Editor) editor_panel_->show_state();
  }
  if (output_->toPlainText() != q(app_.project.output_text)) output_->setPlainText(q(app_.project.output_text));
  if (on_ziru && app_.layout.central_tab == CentralTab::Diff) {
    refresh_review_if_needed(app_);
    review_->show_state();
  }
  if (on_ziru && app_.layout.central_tab == CentralTab::Problems) problems_view_->show_state();
  if (on_ziru && app_.layout.central_tab == CentralTab::Run) run_view_->show_state();
}

void ZiruScreen::show_state(bool on_ziru) {
  explorer_->setVisible(app_.layout.explorer_open);
  chat_side_->setVisible(app_.layout.chat_beside_editor);
  explorer_toggle_->setChecked(app_.layout.explorer_open);
  chat_toggle_->setChecked(app_.layout.chat_beside_editor);
  if (on_ziru && app_.layout.chat_beside_editor) chat_side_->show_state();
  if (on_ziru && app_.layout.explorer_open) explorer_->show_state();
  for (int i = 0; i < 5; ++i) tabs_[i]->setChecked(static_cast<int>(app_.layout.central_tab) == i);
  tabs_[4]->setText(q(problems_tab_label(app_)));
  tab_pages_->setCurrentIndex(static_cast<int>(app_.layout.central_tab));
  hold_shown_page_width();
  if (on_ziru) place_chat_panel();
  show_tab_pages(on_ziru);
}

}  // namespace orvek::desktop::ui

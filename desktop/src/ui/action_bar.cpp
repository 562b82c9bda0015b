/*
 * Lays out a wrapping row of buttons, a recent-projects menu and a query field, and turns each
 * click on its own controls into one call on actions_, made inside act_. The query goes both ways:
 * typing writes project_.context_query, and show_state puts that value back into the field. The
 * menu needs no such refresh, because it is filled from the settings whenever it is about to open.
 */
#include "ui/action_bar.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

#include "app/jobs.hpp"
#include "ui/accessible_widgets.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

// project, conversation and actions are kept as references, so they must outlive the bar.
ActionBarJobs::ActionBarJobs(ProjectState& project, const conversation::ConversationState& conversation,
                             ActionBarActions& actions, std::function<void(const std::function<void()>&)> act,
                             QWidget* parent, const std::vector<QWidget*>& after_open)
    : QWidget(parent), project_(project), conversation_(conversation), actions_(actions), act_(std::move(act)) {
  auto* row = new FlowLayout(this, 6, 4);

  open_ = new QPushButton(QString::fromUtf8("📂 Open…"), this);
  open_->setObjectName("open-folder");
  connect(open_, &QPushButton::clicked, this, [this] { act_([this] { actions_.open_folder(); }); });
  row->addWidget(open_);
  for (QWidget* w : after_open) row->addWidget(w);

  recent_ = new MenuButton("Recent", this);
  recent_->setObjectName("recent");
  // Room for the drop-down arrow, which otherwise sits on the label.
  recent_->setStyleSheet("QPushButton { padding-right: 20px; }");
  // The button is the menu's parent because setMenu takes no ownership; this way the menu goes
  // with the button.
  recent_menu_ = new QMenu(recent_);
  recent_->setMenu(recent_menu_);
  connect(recent_menu_, &QMenu::aboutToShow, this, &ActionBarJobs::fill_recent);
  row->addWidget(recent_);
  row->addWidget(vertical_rule(this));

  // op is captured by value, since the click comes after this helper has returned.
  auto button = [&](const char* text, const char* object, void (ActionBarActions::*op)()) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(object);
    connect(b, &QPushButton::clicked, this, [this, op] { act_([this, op] { (actions_.*op)(); }); });
    row->addWidget(b);
  };
  button("🔍 Inspect", "inspect", &ActionBarActions::inspect);
  button("🕸 Graph", "graph", &ActionBarActions::graph);
  button("✅ Verify", "verify", &ActionBarActions::verify);
  button("⚠ Check", "check", &ActionBarActions::check);
  button("🖥 Env", "env", &ActionBarActions::env);
  button("📜 Audit", "audit", &ActionBarActions::audit);
  row->addWidget(vertical_rule(this));
  // The query, its field and its button wrap as one.
  auto* query = new QWidget(this);
  auto* query_row = group_row(query, 6);
  query_row->addWidget(plain_label("Query:", query));
  query_ = new QLineEdit(query);
  query_->setObjectName("context-query");
  query_->setPlaceholderText("e.g. dependency graph edges");
  query_->setFixedWidth(220);
  query_->setAccessibleName("Query");
  // actions_.context_query() takes no argument: the text reaches it through the state, so the
  // field must have written it there before Enter or the button starts the query.
  follow_text(query_, [this](const QString& t) { project_.context_query = t.toStdString(); });
  connect(query_, &QLineEdit::returnPressed, this, [this] { act_([this] { actions_.context_query(); }); });
  query_row->addWidget(query_);
  auto* context = new QPushButton("Context", query);
  context->setObjectName("context");
  connect(context, &QPushButton::clicked, this, [this] { act_([this] { actions_.context_query(); }); });
  query_row->addWidget(context);
  row->addWidget(query);
}

// clear() deletes the actions the menu owns, so entries from the last opening do not pile up. The
// placeholder label goes with them, since its QWidgetAction owns it.
void ActionBarJobs::fill_recent() {
  recent_menu_->clear();
  const auto& recent = conversation_.settings.recent_projects;
  if (recent.empty()) {
    auto* none = plain_label(q(recent_projects_empty_label()), recent_menu_);
    none->setObjectName("weak");
    none->setContentsMargins(10, 4, 10, 4);
    auto* item = new QWidgetAction(recent_menu_);
    item->setDefaultWidget(none);
    // What assistive technology reads for the item: the menu draws the label.
    item->setText(none->text());
    recent_menu_->addAction(item);
    return;
  }
  // Each action holds its own copy of path, so a click does not depend on the list staying as it
  // was when the menu was filled.
  for (const auto& path : recent) {
    recent_menu_->addAction(q(path), this,
                            [this, path] { act_([this, path] { actions_.open_project(path); }); });
  }
}

void ActionBarJobs::show_state() {
  set_text(query_, project_.context_query);
}

}  // namespace orvek::desktop::ui

/*
 * Shows the user's workflows as cards, a page at a time, with a catalog above them when switched
 * on. show_state builds a view of the state and rebuilds the cards only if a text key made from
 * that view has changed; the pager and the three questions are refreshed on every pass. Button
 * clicks go through act_, mostly to the actions. Cards remember workflow ids and look the workflow
 * up at the click, while parameter fields write straight into the state.
 */
#include "ui/workflows_view.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/workflow_editor.hpp"
#include "app/workflows_screen.hpp"
#include "ui/hosted_dialogs.hpp"
#include "ui/screen_parts.hpp"

namespace orvek::desktop::ui {

using namespace parts;

namespace {

// The rule is tied to the frame's own name because QLabel is a QFrame too: a rule for plain QFrame
// would draw a border around each label inside the card.
QFrame* card_frame(QWidget* parent, const QString& name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setStyleSheet("QFrame#" + name + " { border: 1px solid palette(mid); border-radius: 6px; }");
  return frame;
}

// What the cards show, so they are rebuilt only when it changes.
std::string view_key(const WorkflowsState& workflows, const WorkflowsView& view) {
  // Example: catalog off, page 0 and one user workflow with id a, name A, description d and
  // parameter x give "-0|w:a:A:d:u-:x". Prompts and typed parameter values are left out, so
  // changing them does not rebuild the cards. Anything new that a card displays has to be added
  // here, or the card goes on showing the old value.
  std::string key = workflows.show_catalog ? "C" : "-";
  key += std::to_string(view.page);
  for (const auto& w : view.catalog) key += "|c:" + w.id + ":" + w.name + ":" + w.description;
  for (const auto& card : view.cards) {
    const auto& w = card.workflow;
    key += "|w:" + w.id + ":" + w.name + ":" + w.description + (card.user ? ":u" : ":-") + (card.builtin ? "b" : "-");
    for (const auto& p : w.params) key += ":" + p;
  }
  return key;
}

// The pointer leads into the list and holds only until the list changes, so use it at once and do
// not keep it. Returns null for an id no longer listed; with duplicates the first wins.
const workflows::Workflow* listed_workflow(const WorkflowsState& workflows, const std::string& id) {
  for (const auto& w : workflows.list) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

}  // namespace

// Builds the fixed parts once: header, pager, scroll area and the three questions. The cards come
// later, from show_state. Both workflows and actions are kept by reference and must outlive the
// screen.
WorkflowsScreen::WorkflowsScreen(WorkflowsState& workflows, WorkflowsActions& actions,
                                 std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), workflows_(workflows), actions_(actions), act_(std::move(act)) {
  setObjectName("workflows-screen");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 6, 12, 6);
  col->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->addWidget(label(QString::fromUtf8("⚡ Workflows"), Style::Heading, this, "workflows-heading"));
  head->addStretch(1);
  catalog_toggle_ = button(QString::fromUtf8("🛍 Catalog"), {}, this, "workflows-catalog");
  catalog_toggle_->setCheckable(true);
  auto* add = button(QString::fromUtf8("＋ New"), "Author a workflow", this, "workflows-new");
  auto* import = button(QString::fromUtf8("⭳ Import…"), "Import workflows someone shared with you", this,
                        "workflows-import");
  auto* export_ = button(QString::fromUtf8("⭱ Export…"), "Save your workflows to a shareable file", this,
                         "workflows-export");
  for (QPushButton* b : {catalog_toggle_, add, import, export_}) head->addWidget(b);
  col->addLayout(head);
  auto* note = label(kWorkflowsNote, Style::Weak, this, "workflows-note");
  note->setWordWrap(true);
  col->addWidget(note);
  col->addSpacing(8);
  // A list of thousands is shown a page at a time.
  pager_ = new QWidget(this);
  auto* pager_row = new QHBoxLayout(pager_);
  pager_row->setContentsMargins(0, 0, 0, 6);
  previous_ = button(QString::fromUtf8("◀ Previous"), "The previous page of workflows", pager_, "workflows-previous");
  page_label_ = label({}, Style::Weak, pager_, "workflows-page");
  next_ = button(QString::fromUtf8("Next ▶"), "The next page of workflows", pager_, "workflows-next");
  pager_row->addWidget(previous_);
  pager_row->addWidget(page_label_);
  pager_row->addWidget(next_);
  pager_row->addStretch(1);
  // Stays hidden until show_state has a page text for it.
  pager_->setVisible(false);
  col->addWidget(pager_);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName("workflows-scroll");
  // Lets the content follow the width of the scroll area, so wrapped descriptions reflow when the
  // window is resized.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget(scroll);
  content_col_ = new QVBoxLayout(content_);
  content_col_->setContentsMargins(0, 0, 6, 0);
  content_col_->setSpacing(0);
  scroll->setWidget(content_);
  col->addWidget(scroll, 1);

  // Neither handler checks for the first or last page; show_state disables the button that would
  // lead past an end.
  connect(previous_, &QPushButton::clicked, this, [this] { act_([this] { turn_workflows_page(workflows_, -1); }); });
  connect(next_, &QPushButton::clicked, this, [this] { act_([this] { turn_workflows_page(workflows_, 1); }); });
  // clicked reports the button's new state and comes only from a click, so setChecked in
  // show_state does not come back here.
  connect(catalog_toggle_, &QPushButton::clicked, this,
          [this](bool on) { act_([this, on] { workflows_.show_catalog = on; }); });
  connect(add, &QPushButton::clicked, this, [this] { act_([this] { actions_.new_workflow(); }); });
  connect(import, &QPushButton::clicked, this, [this] { act_([this] { actions_.begin_import(); }); });
  connect(export_, &QPushButton::clicked, this, [this] { act_([this] { actions_.export_all(); }); });

  // The answers call the actions directly rather than through act_. The after callback then sends
  // an empty action through act_, so an answer still passes that way as a button click does. The
  // two questions below work alike.
  import_dialog_ = new ConfirmDialog("Import workflows", this);
  import_dialog_->on_confirm = [this] { actions_.confirm_import(); };
  import_dialog_->on_cancel = import_dialog_->on_close = [this] { actions_.cancel_import(); };
  import_dialog_->after = [this] { act_([] {}); };
  delete_dialog_ = new ConfirmDialog("Delete workflow", this);
  delete_dialog_->on_confirm = [this] { actions_.confirm_delete(); };
  delete_dialog_->on_cancel = delete_dialog_->on_close = [this] { actions_.cancel_delete(); };
  delete_dialog_->after = [this] { act_([] {}); };

  config_dialog_ = new ConfirmDialog("Project configuration", this);
  config_dialog_->on_confirm = [this] { actions_.confirm_config(); };
  config_dialog_->on_cancel = config_dialog_->on_close = [this] { actions_.cancel_config(); };
  config_dialog_->after = [this] { act_([] {}); };
}

// Can be called after any change, however small: with an unchanged key the cards are left alone.
// The view is a local that ends with this call, so nothing built from it may keep a reference to
// it.
void WorkflowsScreen::show_state() {
  catalog_toggle_->setChecked(workflows_.show_catalog);
  const WorkflowsView view = workflows_view(workflows_);
  const std::string key = view_key(workflows_, view);
  // A rebuild replaces the parameter fields, and with them the cursor and the keyboard focus, so
  // it must not happen on each pass.
  if (key != shown_) {
    shown_ = key;
    rebuild(view);
  }
  const std::string page_text = workflows_page_text(view);
  // An empty page text means there is nothing to page through.
  pager_->setVisible(!page_text.empty());
  page_label_->setText(q(page_text));
  // Pages count from 0. With three pages, page 0 allows only Next; on page 2 the test is 3 < 3, so
  // only Previous stays enabled. With no pages 1 < 0 fails too, and both are off.
  previous_->setEnabled(view.page > 0);
  next_->setEnabled(view.page + 1 < view.pages);
  // For each of the three questions an empty optional means that it is not being asked, and
  // show_question then hides its dialog.
  std::optional<ConfirmText> import_text;
  if (workflows_.pending_import) {
    import_text = ConfirmText{.title = "Import workflows",
                              .question = workflow_import_question(*workflows_.pending_import),
                              .strong = {},
                              .warning = {},
                              .confirm = "Import"};
    // The list once, when the question opens: it may be long.
    if (!import_dialog_->isVisible()) import_dialog_->set_details(q(workflows_.pending_import->listing));
  }
  show_question(import_dialog_, import_text);
  std::optional<ConfirmText> config_text;
  // Here the wording comes from the actions; the other two questions are worded from the workflows
  // state.
  if (workflows_.config_question) config_text = actions_.config_question(*workflows_.config_question);
  show_question(config_dialog_, config_text);
  std::optional<ConfirmText> delete_text;
  if (workflows_.delete_target) delete_text = workflow_delete_text(workflows_);
  show_question(delete_dialog_, delete_text);
}

// The text is set before showing and again on each pass while the question is open, so it keeps up
// with the state. The dialog is centred on the top-level window, not on this screen.
void WorkflowsScreen::show_question(ConfirmDialog* dialog, const std::optional<ConfirmText>& text) {
  if (!text) {
    if (dialog->isVisible()) dialog->hide();
    return;
  }
  dialog->set_text(*text);
  show_centred(*dialog, *window());
}

// Starts from an empty column and adds the parts from top to bottom. Typed parameter values
// survive because the new fields read them back from the state.
void WorkflowsScreen::rebuild(const WorkflowsView& view) {
  clear(content_col_);
  if (workflows_.show_catalog) add_catalog(view);
  for (const auto& card_view : view.cards) {
    content_col_->addWidget(workflow_card(card_view));
    content_col_->addSpacing(8);
  }
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  content_col_->addStretch(1);
  // Another page starts at its top.
  scroll_->verticalScrollBar()->setValue(0);
}

// Fills the upper part of the column, ending in a rule and a heading that sets the user's own
// cards apart. That heading therefore appears only while the catalog is on. With nothing to offer,
// a note stands in place of the entries.
void WorkflowsScreen::add_catalog(const WorkflowsView& view) {
  QWidget* host = content_;
  content_col_->addWidget(label(QString::fromUtf8("🛍 Catalog"), Style::Strong, host, "catalog-heading"));
  content_col_->addWidget(label(kCatalogNote, Style::Weak, host));
  content_col_->addSpacing(4);
  if (view.catalog.empty()) {
    content_col_->addWidget(label(QString::fromUtf8(kCatalogAllInstalled), Style::Weak, host, "catalog-done"));
  }
  for (const auto& entry : view.catalog) {
    auto* card = card_frame(host, q("catalog-" + entry.id));
    auto* card_col = new QVBoxLayout(card);
    card_col->setContentsMargins(6, 6, 6, 6);
    auto* row = new QHBoxLayout;
    row->addWidget(label(q(entry.name), Style::Strong, card));
    row->addStretch(1);
    auto* install = button(QString::fromUtf8("⬇ Install"), {}, card, q("catalog-install-" + entry.id));
    row->addWidget(install);
    card_col->addLayout(row);
    auto* description = label(q(entry.description), Style::Weak, card);
    description->setWordWrap(true);
    card_col->addWidget(description);
    // The entry is copied because the view is gone by the time of a click. The inner lambda has a
    // copy of its own, so the action does not depend on the button's lambda, which a rebuild
    // during act_ could delete along with the card.
    connect(install, &QPushButton::clicked, this, [this, entry] { act_([this, entry] { actions_.install(entry); }); });
    content_col_->addWidget(card);
    content_col_->addSpacing(6);
  }
  content_col_->addSpacing(6);
  auto* line = rule(host);
  content_col_->addWidget(line);
  content_col_->addSpacing(6);
  content_col_->addWidget(label("Your workflows", Style::Strong, host, "workflows-yours"));
  content_col_->addSpacing(6);
}

// w refers into the view and is good only while the card is being built, so the click handlers
// capture a copy of the id. Object names carry the id as well, which keeps the same button on
// different cards apart.
QWidget* WorkflowsScreen::workflow_card(const WorkflowCard& card_view) {
  const workflows::Workflow& w = card_view.workflow;
  auto* card = card_frame(content_, q("workflow-card-" + w.id));
  auto* card_col = new QVBoxLayout(card);
  card_col->setContentsMargins(6, 6, 6, 6);
  card_col->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->addWidget(label(q(w.name), Style::Strong, card));
  if (card_view.customized()) row->addWidget(label(QString::fromUtf8("· customized"), Style::Weak, card, "customized"));
  row->addStretch(1);
  // Without a tip the card gets no remove button.
  if (auto tip = card_view.remove_tip()) {
    auto* remove = button(QString::fromUtf8("🗑"), q(*tip), card, q("workflow-remove-" + w.id), true);
    // Said apart from the same button of every other card.
    remove->setAccessibleName(q(*tip + ": " + w.name));
    row->addWidget(remove);
    connect(remove, &QPushButton::clicked, this,
            [this, id = w.id] { act_([this, id] { actions_.remove(id); }); });
  }
  auto* edit = button(QString::fromUtf8("✎"), "Edit", card, q("workflow-edit-" + w.id), true);
  auto* run = button(QString::fromUtf8("▶ Run"), {}, card, q("workflow-run-" + w.id));
  edit->setAccessibleName(q("Edit: " + w.name));
  run->setAccessibleName(q("Run: " + w.name));
  row->addWidget(edit);
  row->addWidget(run);
  // The list as it is at the click: a card is not rebuilt when only a prompt changed.
  connect(edit, &QPushButton::clicked, this, [this, id = w.id] {
    act_([this, id] {
      // If the workflow has left the list since the card was built, the click does nothing.
      if (const workflows::Workflow* listed = listed_workflow(workflows_, id)) actions_.edit(*listed);
    });
  });
  connect(run, &QPushButton::clicked, this, [this, id = w.id] {
    act_([this, id] {
      // Same lookup as for Edit, so a prompt saved after the card was built is the one handed to
      // run.
      if (const workflows::Workflow* listed = listed_workflow(workflows_, id)) actions_.run(*listed);
    });
  });
  card_col->addLayout(row);
  auto* description = label(q(w.description), Style::Weak, card);
  description->setWordWrap(true);
  card_col->addWidget(description);
  if (!w.params.empty()) {
    card_col->addSpacing(2);
    card_col->addLayout(param_grid(card, w));
  }
  return card;
}

// Lays out one row per parameter: name in column 0, field in column 1. The grid is returned
// without a parent, so the caller has to add it to a layout; the labels and fields already belong
// to the card.
QGridLayout* WorkflowsScreen::param_grid(QWidget* card, const workflows::Workflow& w) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(4);
  int r = 0;
  for (const auto& p : w.params) {
    grid->addWidget(plain_label(q(p), card), r, 0);
    auto* field = new QLineEdit(card);
    // For workflow "deploy" and parameter "env" the name is "workflow-param-deploy-env".
    field->setObjectName(q("workflow-param-" + w.id + "-" + p));
    field->setAccessibleName(q(p));
    field->setPlaceholderText(q(p) + QString::fromUtf8("…"));
    field->setFixedWidth(360);
    // Set before follow_text is attached, so filling the field does not count as typing.
    field->setText(q(workflow_param_value(workflows_, w.id, p)));
    // Id and parameter name are copied, since w and p do not last beyond the build. The value goes
    // into the state without act_, so typing does not start a round of refreshing.
    follow_text(field, [this, id = w.id, p](const QString& text) {
      workflow_param_value(workflows_, id, p) = text.toStdString();
    });
    grid->addWidget(field, r, 1, Qt::AlignLeft);
    ++r;
  }
  // An empty third column takes the spare width and keeps each field next to its name.
  grid->setColumnStretch(2, 1);
  return grid;
}

}  // namespace orvek::desktop::ui

/*
 * Builds the settings form in a scrolling column above a fixed save bar and keeps it in step with
 * the state it edits. The constructor creates the widgets, and show_state fills them from screen_,
 * account_ and settings_. Input goes the other way: changes to the settings pass through edit_,
 * which runs the operation inside act_ and then calls actions_.edited(), while the account, save
 * and update buttons do without edit_. Provider blocks are replaced when their set changes and
 * otherwise just refilled. Filling must not look like user input, so it blocks signals or relies
 * on signals that setters do not emit.
 */
#include "ui/settings_view.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "app/account_panel.hpp"
#include "app/policy_panel.hpp"
#include "app/provider_list.hpp"
#include "app/settings_form.hpp"
#include "app/theme.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

namespace {

inline constexpr const char* kVersion = "0.1.23";

}  // namespace

// One provider entry: its header row and the details grid. Built for one
// name; the values are shown again on every look.
class ProviderBlock : public QFrame {
 public:
  // managed and active are settled for the block's lifetime: they decide which widgets exist, and
  // show_state does not revisit that choice. A change in either needs a new block, which
  // show_providers makes because both are part of its key. settings, account and actions are held
  // by reference and must outlive the block.
  ProviderBlock(config::Settings& settings, const AccountState& account, SettingsActions& actions,
                const std::string& name, bool managed, bool active,
                std::function<void(const std::function<void()>&)> act, std::function<void()> remove_entry,
                QWidget* parent)
      : QFrame(parent),
        settings_(settings),
        account_(account),
        actions_(actions),
        name_(name),
        managed_(managed),
        act_(std::move(act)) {
    // Not just a label for tests: first_control and reveal_provider find a block by comparing this
    // object name.
    setObjectName(q("provider-" + name));
    setAccessibleName(q(name));
    QVBoxLayout* col = group_column(this);
    col->setSpacing(4);

    auto* header = hrow();
    if (active) {
      header->addWidget(strong_label(QString::fromUtf8("● active"), this));
    } else {
      auto* set_active = new QPushButton("Set active", this);
      set_active->setObjectName(q("set-active-" + name));
      set_active->setAccessibleName(q("Set active: " + name));
      connect(set_active, &QPushButton::clicked, this, [this] { act_([this] { actions_.set_active_provider(name_); }); });
      header->addWidget(set_active);
    }
    header->addWidget(strong_label(q(name), this));
    header->addStretch(1);
    auto* remove = new QPushButton("Remove", this);
    remove->setObjectName(q("remove-" + name));
    remove->setAccessibleName(q("Remove: " + name));
    // The block goes with the entry, after this click is handled.
    connect(remove, &QPushButton::clicked, this, std::move(remove_entry));
    header->addWidget(remove);
    col->addLayout(header);
    col->addSpacing(4);

    QGridLayout* grid = form_grid();
    grid->setObjectName(q("provider-grid-" + name));
    int row = 0;
    if (managed) {
      auto* endpoint = weak_label("Orvek managed service", this);
      endpoint->setWordWrap(false);
      endpoint->setToolTip("Orvek hosts the models for this provider. There is nothing to configure.");
      add_row(grid, row++, "Endpoint", endpoint);
      auto* access = new QWidget(this);
      auto* access_col = new QVBoxLayout(access);
      access_col->setContentsMargins(0, 0, 0, 0);
      access_col->setSpacing(0);
      access_ = plain_label({}, access);
      access_->setObjectName(q("access-" + name));
      problem_ = weak_label({}, access);
      problem_->setWordWrap(true);
      problem_->setMinimumWidth(360);
      QFont small = problem_->font();
      small.setPointSizeF(small.pointSizeF() * 0.85);
      problem_->setFont(small);
      access_col->addWidget(access_);
      access_col->addWidget(problem_);
      add_row(grid, row++, "Access", access);
    } else {
      kind_ = new QComboBox(this);
      kind_->setObjectName(q("kind-" + name));
      kind_->setAccessibleName("API kind");
      // The order of these two items is a mapping that the handler below and show_state both
      // depend on: index 0 is Anthropic, index 1 is OpenAi. A new kind needs a change in all three
      // places.
      kind_->addItem(q(wire_format_label(config::ProviderKind::Anthropic)));
      kind_->addItem(q(wire_format_label(config::ProviderKind::OpenAi)));
      // activated is emitted for a user's choice but not for setCurrentIndex, so show_state can
      // set the box without causing an edit.
      connect(kind_, &QComboBox::activated, this, [this](int index) {
        act_([this, index] {
          // The entry is looked up when the operation runs, not when the handler is connected, and
          // the edit is dropped if the name has gone from the settings.
          if (auto* e = entry()) e->kind = index == 0 ? config::ProviderKind::Anthropic : config::ProviderKind::OpenAi;
        });
      });
      add_row(grid, row++, "API kind", kind_);
      base_url_ = new QLineEdit(this);
      base_url_->setObjectName(q("base-url-" + name));
      base_url_->setFixedWidth(360);
      follow_text(base_url_, [this](const QString& t) {
        act_([this, t] {
          if (auto* e = entry()) e->base_url = t.toStdString();
        });
      });
      add_row(grid, row++, "Base URL", base_url_);
      key_ = new QLineEdit(this);
      key_->setObjectName(q("api-key-" + name));
      key_->setEchoMode(QLineEdit::Password);
      key_->setPlaceholderText("stored locally only");
      key_->setFixedWidth(360);
      follow_text(key_, [this](const QString& t) {
        act_([this, t] {
          if (auto* e = entry()) e->api_key = t.toStdString();
        });
      });
      add_row(grid, row++, "API key", key_);
    }
    auto* picker = new QWidget(this);
    auto* picker_row = new QHBoxLayout(picker);
    picker_row->setContentsMargins(0, 0, 0, 0);
    model_ = new QComboBox(picker);
    model_->setObjectName(q("model-" + name));
    model_->setAccessibleName("Model");
    model_->setMinimumWidth(200);
    // Takes the model ID from the item's data, as the visible label may differ from it. The ID is
    // copied before act_ is called, so the operation does not depend on the list still having the
    // same items.
    connect(model_, &QComboBox::activated, this, [this](int index) {
      const std::string id = model_->itemData(index).toString().toStdString();
      act_([this, id] {
        if (auto* e = entry()) e->model = id;
      });
    });
    picker_row->addWidget(model_);
    if (!managed) {
      // Writes the same e->model as the picker beside it. An ID typed here that the list lacks
      // therefore appears in the picker as placeholder text. Managed entries have no such field,
      // and model_id_ stays null for them.
      model_id_ = new QLineEdit(picker);
      model_id_->setObjectName(q("model-id-" + name));
      model_id_->setPlaceholderText("or type any model ID");
      model_id_->setAccessibleName("Model ID");
      model_id_->setFixedWidth(220);
      follow_text(model_id_, [this](const QString& t) {
        act_([this, t] {
          if (auto* e = entry()) e->model = t.toStdString();
        });
      });
      picker_row->addWidget(model_id_);
    }
    picker_row->addStretch(1);
    add_row(grid, row++, "Model", picker);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);
  }

  // Copies the entry's values into the widgets. It touches just the group of widgets that the
  // constructor made for this kind of entry, since the pointers of the other group are null. A
  // name no longer in the settings leaves the block unchanged.
  void show_state() {
    const config::ProviderSettings* e = entry();
    if (!e) return;
    if (managed_) {
      const ManagedAccess access = managed_access(account_, name_);
      if (access.active) {
        access_->setText(QString::fromUtf8("● Active — models included"));
        set_tone(access_, kSuccess);
      } else {
        access_->setText("Not activated");
        set_tone(access_, kWarning);
      }
      // The explanation takes up space only while access is missing; the label is hidden, not
      // removed, so it can come back on a later look.
      problem_->setVisible(!access.active);
      problem_->setText(q(access.problem));
    } else {
      kind_->setCurrentIndex(e->kind == config::ProviderKind::Anthropic ? 0 : 1);
      set_text(base_url_, e->base_url);
      set_text(key_, e->api_key);
      set_text(model_id_, e->model);
    }
    // The list again only when what it offers changed: an open popup stays.
    std::string offer = e->base_url + "\t" + wire_format_label(e->kind);
    // Compares the base URL and API kind with those of the last fill. Switching the kind changes
    // the second half of the text and refills the list; choosing another model changes neither
    // half, so the items stay.
    if (offer != shown_offer_) {
      shown_offer_ = offer;
      model_->clear();
      for (const ModelOption& option : model_options(*e)) {
        model_->addItem(q(option.label), q(option.id));
        // The item just added is the last one, so its index is the count less one: 2 after the
        // third item.
        if (!option.tooltip.empty()) model_->setItemData(model_->count() - 1, q(option.tooltip), Qt::ToolTipRole);
      }
    }
    // A model the list does not hold (or none) is shown as the box's
    // placeholder: "choose…", or the model's name.
    model_->setPlaceholderText(q(model_picker_text(*e)));
    // findData gives -1 for an ID the list does not hold, and setting index -1 selects nothing,
    // which lets the placeholder show. This runs on every look because refilling the list can
    // leave a different item current.
    model_->setCurrentIndex(model_->findData(q(e->model)));
  }

 private:
  // Finds the entry by name each time. The pointer must not be kept across operations, because
  // removing the provider destroys the entry it points to; null means the name is not in the
  // settings.
  config::ProviderSettings* entry() {
    auto it = settings_.providers.find(name_);
    return it == settings_.providers.end() ? nullptr : &it->second;
  }

  config::Settings& settings_;
  const AccountState& account_;
  SettingsActions& actions_;
  std::string name_;
  bool managed_;
  // show_providers passes the view's edit_ here, so operations run through it are followed by
  // actions_.edited() although the block never calls that itself.
  std::function<void(const std::function<void()>&)> act_;
  // access_ and problem_ are set for managed entries; kind_, base_url_, key_ and model_id_ for the
  // others. model_ is set for both.
  QLabel* access_ = nullptr;
  QLabel* problem_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* base_url_ = nullptr;
  QLineEdit* key_ = nullptr;
  QComboBox* model_ = nullptr;
  QLineEdit* model_id_ = nullptr;
  // Starts empty, while a computed offer holds at least the tab between its two halves, so the
  // first look always fills the list.
  std::string shown_offer_;
};

// The three states and actions are stored as references and must outlive the view. The order of
// the calls below is the order of the sections on the screen. No provider block is made here:
// blocks_ stays empty until the first show_state.
SettingsView::SettingsView(SettingsScreen& screen, AccountState& account, config::Settings& settings,
                           SettingsActions& actions, Act act, QWidget* parent)
    : QWidget(parent), screen_(screen), account_(account), settings_(settings), actions_(actions), act_(std::move(act)) {
  // op is captured by reference, so this relies on act_ running its argument before it returns.
  // Several callers count on the same thing: the Add button, for one, looks for the new provider
  // right after edit_ comes back. edited() follows op inside the same act_ call, so it sees the
  // change already made.
  edit_ = [this](const std::function<void()>& op) {
    act_([this, &op] {
      op();
      actions_.edited();
    });
  };
  setObjectName("settings-screen");
  setStyleSheet(kGroupStyle);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  // Kept for reveal_provider, which scrolls a new block into view.
  scroll_ = scroll;
  scroll->setObjectName("settings-scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 6, 16, 8);
  col->setSpacing(0);
  col->addWidget(heading_label(kSettingsTitle, body));
  col->addWidget(weak_label(kSettingsNote, body));
  col->addSpacing(8);
  // The sections are created with the view as parent; adding them to the layout of body makes them
  // children of body, so they scroll with it.
  col->addWidget(details_section());
  col->addSpacing(10);
  col->addWidget(budget_section());
  col->addSpacing(10);
  col->addWidget(policy_section());
  col->addSpacing(10);
  col->addWidget(account_section());
  col->addSpacing(10);
  col->addWidget(add_provider_section());
  col->addSpacing(10);
  col->addWidget(strong_label("Providers", body));
  col->addSpacing(4);
  no_providers_ = weak_label(QString::fromUtf8("No providers yet — add one above."), body);
  col->addWidget(no_providers_);
  blocks_ = new QVBoxLayout;
  blocks_->setSpacing(6);
  col->addLayout(blocks_);
  col->addSpacing(10);
  col->addWidget(updates_section());
  col->addSpacing(8);
  col->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  // Save stays in view however far the form is scrolled.
  outer->addWidget(rule(this));
  outer->addWidget(build_save_bar());
}

QWidget* SettingsView::build_save_bar() {
  auto* save_bar = new QWidget(this);
  save_bar->setObjectName("settings-save-bar");
  auto* save_row = hrow();
  save_bar->setLayout(save_row);
  save_row->setContentsMargins(16, 6, 16, 6);
  auto* save = new QPushButton(QString::fromUtf8("💾 Save"), save_bar);
  save->setObjectName("settings-save");
  save->setToolTip("Save (Ctrl+S)");
  connect(save, &QPushButton::clicked, this, [this] { act_([this] { actions_.save(); }); });
  save_status_ = plain_label({}, save_bar);
  save_status_->setObjectName("settings-save-status");
  save_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  save_status_->setWordWrap(true);
  // Keeps the button at its own size when a long status wraps over several lines and makes the bar
  // taller.
  save->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  save_row->addWidget(save);
  save_row->addWidget(save_status_, 1);
  return save_bar;
}

QWidget* SettingsView::details_section() {
  auto* group = new QFrame(this);
  QVBoxLayout* col = group_column(group);
  col->addWidget(strong_label("Your details", group));
  col->addSpacing(4);
  QGridLayout* grid = form_grid();
  // The operation is empty on purpose: bound_line is given the member to write, and this callback
  // is there for the edited() call that edit_ adds.
  auto edited = [this] { edit_([] {}); };
  name_ = bound_line(group, "details-name", 320, &screen_.name_text, edited);
  name_->setPlaceholderText("your name");
  name_->setAccessibleName("Your name");
  email_ = bound_line(group, "details-email", 320, &screen_.email_text, edited);
  email_->setPlaceholderText("you@example.com");
  // The account section has an Email field of its own.
  email_->setAccessibleName("Your email");
  add_row(grid, 0, "Name", name_);
  add_row(grid, 1, "Email", email_);
  grid->setColumnStretch(2, 1);
  col->addLayout(grid);
  return group;
}

QWidget* SettingsView::budget_section() {
  auto* group = new QFrame(this);
  QVBoxLayout* col = group_column(group);
  col->addWidget(strong_label("Budget (USD)", group));
  col->addWidget(weak_label("Orvek Ziru warns and stops the agent when a cap is reached. Blank = no limit.", group));
  col->addSpacing(4);
  QGridLayout* grid = form_grid();
  auto edited = [this] { edit_([] {}); };
  session_limit_ = bound_line(group, "budget-session", 120, &screen_.session_limit_text, edited);
  session_limit_->setPlaceholderText("e.g. 1.00");
  daily_limit_ = bound_line(group, "budget-daily", 120, &screen_.daily_limit_text, edited);
  daily_limit_->setPlaceholderText("e.g. 10.00");
  add_row(grid, 0, "Per conversation", session_limit_);
  add_row(grid, 1, "Per day", daily_limit_);
  // A text that sets no cap says so beside itself.
  session_note_ = plain_label({}, group);
  session_note_->setObjectName("budget-session-note");
  daily_note_ = plain_label({}, group);
  daily_note_->setObjectName("budget-daily-note");
  // Both notes start hidden and without text; show_state decides from the field's text whether one
  // is needed.
  for (QLabel* note : {session_note_, daily_note_}) {
    set_tone(note, kWarning);
    note->setWordWrap(true);
    note->hide();
  }
  // Each note sits in the row of its own field, session in row 0 and daily in row 1. show_state
  // pairs them the same way.
  grid->addWidget(session_note_, 0, 2);
  grid->addWidget(daily_note_, 1, 2);
  grid->setColumnStretch(2, 1);
  col->addLayout(grid);
  return group;
}

QWidget* SettingsView::policy_section() {
  auto* group = new QFrame(this);
  QVBoxLayout* col = group_column(group);
  col->addWidget(strong_label(QString::fromUtf8("Policy — agent guardrails"), group));
  col->addWidget(weak_label(
      QString::fromUtf8("Disable tools or block command patterns. A blocked call is refused and the agent adapts — "
                        "nothing runs."),
      group));
  col->addSpacing(4);
  ask_permission_ = new QCheckBox("Ask permission before running commands / installs / git", group);
  ask_permission_->setObjectName("ask-permission");
  ask_permission_->setToolTip("Pops a prompt for each system-touching action; Deny lets the agent adapt.");
  // toggled is also emitted when code calls setChecked, unlike clicked. show_state therefore has
  // to block signals around its own call, or merely showing the state would count as an edit.
  connect(ask_permission_, &QCheckBox::toggled, this,
          [this](bool on) { edit_([this, on] { actions_.set_ask_permission(on); }); });
  col->addWidget(ask_permission_);
  col->addSpacing(4);
  col->addWidget(plain_label("Disabled tools:", group));
  auto* tools_row = new QWidget(group);
  auto* tools = new FlowLayout(tools_row, 12, 4);
  tools->setContentsMargins(0, 0, 0, 0);
  for (const char* name : kPolicyToolNames) {
    auto* box = new QCheckBox(name, tools_row);
    box->setObjectName(QString("deny-") + name);
    // The callback keeps the pointer and not a copy of the text, so the names in kPolicyToolNames
    // must live as long as the boxes.
    connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
      edit_([this, name, on] { set_tool_disabled(settings_.policy, name, on); });
    });
    // Filed under the tool's name so that show_state can ask the policy about each box without a
    // second list.
    tool_boxes_[name] = box;
    tools->addWidget(box);
  }
  col->addWidget(tools_row);
  col->addSpacing(4);
  auto* patterns_label = plain_label("Blocked command patterns (one per line):", group);
  col->addWidget(patterns_label);
  patterns_ = new QPlainTextEdit(group);
  patterns_->setObjectName("policy-patterns");
  patterns_->setAccessibleName("Blocked command patterns");
  patterns_->setFixedWidth(360);
  // Room for four lines plus 14 pixels for the frame and margins: a line spacing of 17 gives 17 *
  // 4 + 14 = 82.
  patterns_->setFixedHeight(patterns_->fontMetrics().lineSpacing() * 4 + 14);
  // Tab moves to the next control instead of putting a tab character into a pattern, so keyboard
  // users can leave the field.
  patterns_->setTabChangesFocus(true);
  connect(patterns_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = patterns_->toPlainText().toStdString();
    // A change signal whose text already matches the state is not an edit, so it does not reach
    // edited().
    if (text == screen_.patterns_text) return;
    edit_([this, &text] { screen_.patterns_text = text; });
  });
  col->addWidget(patterns_);
  auto* reset = new QPushButton("Reset to safe defaults", group);
  reset->setObjectName("reset-patterns");
  connect(reset, &QPushButton::clicked, this, [this] { edit_([this] { actions_.reset_patterns(); }); });
  col->addWidget(reset, 0, Qt::AlignLeft);
  return group;
}

// Builds the widgets of all the sign-in stages up front and leaves the choice between them to
// show_account. The status line sits below them, outside any stage, so a message stays visible
// when the stage changes.
QWidget* SettingsView::account_section() {
  auto* group = new QFrame(this);
  group->setObjectName("account-section");
  QVBoxLayout* col = group_column(group);
  col->setSpacing(0);
  auto* title = hrow();
  title->addWidget(strong_label("Orvek account", group));
  title->addStretch(1);
  sign_out_ = new QPushButton("Sign out", group);
  sign_out_->setObjectName("sign-out");
  connect(sign_out_, &QPushButton::clicked, this, [this] { act_([this] { actions_.sign_out(); }); });
  title->addWidget(sign_out_);
  col->addLayout(title);
  col->addSpacing(6);
  // One of these shows at a time, as the sign-in goes.
  col->addWidget(build_account_signed_in(group));
  col->addWidget(build_account_waiting(group));
  col->addWidget(build_account_email_form(group));
  col->addWidget(build_account_signed_out(group));

  account_status_ = weak_label({}, group);
  account_status_->setObjectName("account-status");
  account_status_->setWordWrap(true);
  account_status_->setContentsMargins(0, 6, 0, 0);
  col->addWidget(account_status_);
  return group;
}

// The account signed in, and its token line.
QWidget* SettingsView::build_account_signed_in(QWidget* group) {
  signed_in_ = new QWidget(group);
  auto* c = new QVBoxLayout(signed_in_);
  c->setContentsMargins(0, 0, 0, 0);
  auto* row = hrow();
  auto* dot = plain_label(QString::fromUtf8("●"), signed_in_);
  set_tone(dot, kSuccess);
  // Empty until show_account finds the account signed in; the same goes for the token line below.
  account_line_ = plain_label({}, signed_in_);
  account_line_->setObjectName("account-line");
  row->addWidget(dot);
  row->addWidget(account_line_, 1);
  c->addLayout(row);
  token_line_ = weak_label({}, signed_in_);
  token_line_->setObjectName("token-line");
  c->addWidget(token_line_);
  return signed_in_;
}

// A browser sign-in waiting for the user to enter its code.
QWidget* SettingsView::build_account_waiting(QWidget* group) {
  waiting_ = new QWidget(group);
  auto* c = new QVBoxLayout(waiting_);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  c->addWidget(plain_label("Enter this code in your browser:", waiting_));
  c->addSpacing(4);
  user_code_ = plain_label({}, waiting_);
  user_code_->setObjectName("user-code");
  QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  code.setPointSize(26);
  code.setBold(true);
  user_code_->setFont(code);
  user_code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  set_tone(user_code_, kAccent);
  c->addWidget(user_code_);
  c->addSpacing(6);
  auto* row = hrow();
  row->addWidget(spinner(waiting_));
  row->addWidget(weak_label(QString::fromUtf8("Waiting for approval…"), waiting_));
  row->addStretch(1);
  c->addLayout(row);
  c->addSpacing(4);
  auto* again = new QPushButton("Open the page again", waiting_);
  again->setObjectName("open-page-again");
  // pending_device holds the code to enter as first and the page's address as second. It is tested
  // at the time of the click, because the sign-in may have ended since the button was shown. The
  // call goes straight to actions_ without act_.
  connect(again, &QPushButton::clicked, this, [this] {
    if (account_.pending_device) actions_.open_url(account_.pending_device->second);
  });
  c->addWidget(again, 0, Qt::AlignLeft);
  return waiting_;
}

// The email and password form.
QWidget* SettingsView::build_account_email_form(QWidget* group) {
  email_form_ = new QWidget(group);
  auto* c = new QVBoxLayout(email_form_);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  c->addWidget(weak_label(q(email_form_note()), email_form_));
  c->addSpacing(6);
  QGridLayout* grid = form_grid();
  // No edited callback is passed for these two fields, unlike the name and email in the details
  // section: typing here changes account_ and does not count as an edit of the settings.
  sign_in_email_ = bound_line(email_form_, "sign-in-email", 280, &account_.email_text);
  sign_in_email_->setPlaceholderText("you@company.com");
  sign_in_email_->setAccessibleName("Account email");
  sign_in_password_ = bound_line(email_form_, "sign-in-password", 280, &account_.password_text);
  sign_in_password_->setEchoMode(QLineEdit::Password);
  add_row(grid, 0, "Email", sign_in_email_);
  add_row(grid, 1, "Password", sign_in_password_);
  grid->setColumnStretch(2, 1);
  c->addLayout(grid);
  c->addSpacing(6);
  auto* row = hrow();
  sign_in_ = new QPushButton("Sign in", email_form_);
  sign_in_->setObjectName("sign-in");
  connect(sign_in_, &QPushButton::clicked, this, [this] { act_([this] { actions_.password_sign_in(); }); });
  // Enter in the password field presses the button. show_account disables the button while a
  // sign-in runs, and click() does nothing on a disabled button, so Enter cannot start a second
  // one.
  connect(sign_in_password_, &QLineEdit::returnPressed, sign_in_, &QPushButton::click);
  auto* browser = new QPushButton("Use a browser instead", email_form_);
  browser->setObjectName("use-browser");
  connect(browser, &QPushButton::clicked, this, [this] { act_([this] { actions_.close_email_form(); }); });
  form_spinner_ = spinner(email_form_);
  row->addWidget(sign_in_);
  row->addWidget(browser);
  row->addWidget(form_spinner_);
  row->addStretch(1);
  c->addLayout(row);
  return email_form_;
}

// Signed out: the two ways to sign in, and the sign-up link.
QWidget* SettingsView::build_account_signed_out(QWidget* group) {
  signed_out_ = new QWidget(group);
  auto* c = new QVBoxLayout(signed_out_);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  // The text is constant; show_account shows or hides the label by the wrong_credential flag of
  // the signed-out note.
  wrong_credential_ = plain_label(kWrongCredential, signed_out_);
  set_tone(wrong_credential_, kWarning);
  c->addWidget(wrong_credential_);
  c->addSpacing(3);
  signed_out_note_ = weak_label({}, signed_out_);
  signed_out_note_->setObjectName("signed-out-note");
  signed_out_note_->setWordWrap(true);
  c->addWidget(signed_out_note_);
  c->addSpacing(8);
  auto* row = hrow();
  browser_sign_in_ = new QPushButton(QString::fromUtf8("🌐 Sign in with browser"), signed_out_);
  browser_sign_in_->setObjectName("browser-sign-in");
  browser_sign_in_->setToolTip(q(browser_sign_in_tooltip()));
  connect(browser_sign_in_, &QPushButton::clicked, this, [this] { act_([this] { actions_.device_sign_in(); }); });
  auto* email = new QPushButton("Use email and password", signed_out_);
  email->setObjectName("use-email");
  connect(email, &QPushButton::clicked, this, [this] { act_([this] { actions_.open_email_form(); }); });
  browser_spinner_ = spinner(signed_out_);
  row->addWidget(browser_sign_in_);
  row->addWidget(email);
  row->addWidget(browser_spinner_);
  row->addStretch(1);
  c->addLayout(row);
  c->addSpacing(6);
  auto* signup = hrow();
  auto* no_account = weak_label("No account yet?", signed_out_);
  no_account->setWordWrap(false);
  signup->addWidget(no_account);
  auto* create = link_button("Create one", signed_out_);
  create->setObjectName("create-account");
  connect(create, &QPushButton::clicked, this, [this] {
    actions_.open_url(signup_url());
  });
  signup->addWidget(create);
  signup->addStretch(1);
  c->addLayout(signup);
  return signed_out_;
}

QWidget* SettingsView::add_provider_section() {
  auto* group = new QFrame(this);
  QVBoxLayout* col = group_column(group);
  col->addWidget(strong_label("Add a provider", group));
  col->addSpacing(4);
  auto* row = hrow();
  new_kind_ = new QComboBox(group);
  new_kind_->setObjectName("new-provider-kind");
  new_kind_->setAccessibleName("Provider");
  // The label is what the user reads, the key stored with it is what the state keeps. show_state
  // finds the item again by that key.
  for (const PresetChoice& p : offered_presets()) new_kind_->addItem(q(p.label), QString(p.key));
  connect(new_kind_, &QComboBox::activated, this, [this](int index) {
    const std::string key = new_kind_->itemData(index).toString().toStdString();
    // Uses act_ and not edit_: picking a preset prepares an addition but leaves the settings as
    // they are until Add is pressed.
    act_([this, key] { screen_.new_provider_kind = key; });
  });
  new_name_ = bound_line(group, "new-provider-name", 200, &screen_.new_provider_name);
  new_name_->setPlaceholderText("name (defaults to preset)");
  new_name_->setAccessibleName("Provider name");
  add_ = new QPushButton("Add", group);
  add_->setObjectName("add-provider");
  // Finds the added provider by comparing the names before and after, since the name field may be
  // blank and the final name is then not known here. With "a" and "b" before and "a", "b" and "c"
  // after, "c" is revealed. If nothing was added, no name is new and the view does not move.
  connect(add_, &QPushButton::clicked, this, [this] {
    std::set<std::string> before;
    // Copies the names, because the map itself changes during the add.
    for (const auto& entry : settings_.providers) before.insert(entry.first);
    edit_([this] { actions_.add_provider(); });
    for (const auto& entry : settings_.providers) {
      if (!before.count(entry.first)) reveal_provider(entry.first);
    }
  });
  connect(new_name_, &QLineEdit::returnPressed, add_, &QPushButton::click);
  row->addWidget(new_kind_);
  row->addWidget(new_name_);
  row->addWidget(add_);
  row->addStretch(1);
  col->addLayout(row);
  add_error_ = plain_label({}, group, "error");
  // The object name is the general "error", so this property is what tells the label apart from
  // others of that name.
  add_error_->setProperty("role", "add-provider-error");
  add_error_->setWordWrap(true);
  add_error_->setVisible(false);
  col->addWidget(add_error_);
  return group;
}

QWidget* SettingsView::updates_section() {
  auto* group = new QFrame(this);
  QVBoxLayout* col = group_column(group);
  col->setSpacing(0);
  auto* row = hrow();
  row->addWidget(strong_label("Version", group));
  auto* version = weak_label(kVersion, group);
  version->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  row->addWidget(version);
  row->addStretch(1);
  update_spinner_ = spinner(group);
  row->addWidget(update_spinner_);
  check_updates_ = new QPushButton("Check for updates", group);
  check_updates_->setObjectName("check-updates");
  connect(check_updates_, &QPushButton::clicked, this, [this] { act_([this] { actions_.check_updates(); }); });
  row->addWidget(check_updates_);
  col->addLayout(row);
  update_status_ = weak_label({}, group);
  update_status_->setObjectName("update-status");
  update_status_->setContentsMargins(0, 4, 0, 0);
  update_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont small = update_status_->font();
  // A tenth smaller than the label's own font, 10 pt becoming 9.
  small.setPointSizeF(small.pointSizeF() * 0.9);
  update_status_->setFont(small);
  col->addWidget(update_status_);
  return group;
}

// Shows the widgets of the current stage, hides the rest and fills in just the visible ones.
// Hidden widgets keep old text until their stage comes round again.
void SettingsView::show_account() {
  const AccountStage state = account_stage(account_);
  // sign_in_rx holds a value while a sign-in is under way. Both the email form and the signed-out
  // page use this to disable their sign-in button and show their spinner.
  const bool running = account_.sign_in_rx.has_value();
  sign_out_->setVisible(state == AccountStage::SignedIn);
  signed_in_->setVisible(state == AccountStage::SignedIn);
  waiting_->setVisible(state == AccountStage::WaitingForApproval);
  email_form_->setVisible(state == AccountStage::EmailForm);
  signed_out_->setVisible(state == AccountStage::SignedOut);
  if (state == AccountStage::SignedIn) {
    account_line_->setText(q(signed_in_text(account_)));
    token_line_->setText(q(access_token_line(account_.token.value_or(""))));
  } else if (state == AccountStage::WaitingForApproval) {
    // Depends on account_stage giving this stage only while pending_device is set, as the value is
    // read here without a test.
    user_code_->setText(q(account_.pending_device->first));
  } else if (state == AccountStage::EmailForm) {
    set_text(sign_in_email_, account_.email_text);
    set_text(sign_in_password_, account_.password_text);
    sign_in_->setEnabled(!running);
    form_spinner_->setVisible(running);
  } else {
    const SignedOutNote note = signed_out_note(account_, settings_);
    wrong_credential_->setVisible(note.wrong_credential);
    signed_out_note_->setText(q(note.text));
    browser_sign_in_->setEnabled(!running);
    browser_spinner_->setVisible(running);
  }
  account_status_->setVisible(!account_.status.empty());
  account_status_->setText(q(account_.status));
}

// Rebuilds the blocks when a name, the managed state of an entry or the active provider changes,
// then refills them all. Typing a URL, key or model changes none of these, so the blocks survive
// and the field being typed in keeps its cursor and focus.
void SettingsView::show_providers() {
  const auto& providers = settings_.providers;
  std::string key;
  for (const auto& [name, entry] : providers) {
    // One line per entry in map order: "m" or "o" for managed or not, and "*" for the active one.
    // An own entry "local" and an active managed entry "orvek" give "local\to\norvek\tm*\n".
    key += name + (is_managed_entry(entry) ? "\tm" : "\to") +
           (settings_.active_provider == name ? "*" : "") + "\n";
  }
  if (key != shown_blocks_) {
    shown_blocks_ = key;
    for (ProviderBlock* block : blocks_shown_) {
      blocks_->removeWidget(block);
      block->hide();
      // A rebuild can be set off by a button inside the very block being dropped, such as Remove
      // or Set active. Deleting it at once would destroy the button during its own click, so it is
      // taken out and hidden now and deleted from the event loop.
      block->deleteLater();
    }
    blocks_shown_.clear();
    for (const auto& [name, entry] : providers) {
      // The remove callback copies the name, because the key it comes from disappears with the
      // entry. The blocks get the same parent as the "no providers" label, which is the scrolled
      // body.
      auto* block = new ProviderBlock(settings_, account_, actions_, name, is_managed_entry(entry), settings_.active_provider == name,
                                      edit_, [this, name] { remove_and_keep_focus(name); }, no_providers_->parentWidget());
      blocks_->addWidget(block);
      // Shown at once rather than when the layout gets to it, so that first_control, which skips
      // controls that are not visible, can find them straight away.
      block->show();
      blocks_shown_.push_back(block);
    }
  }
  no_providers_->setVisible(providers.empty());
  // Needed for fresh blocks too, since their constructor leaves the values blank.
  for (ProviderBlock* block : blocks_shown_) block->show_state();
}

// The block's first control, in the order Tab goes.
QWidget* SettingsView::first_control(const std::string& name) const {
  // Walks the focus chain from the block until it leaves the block's children, skipping widgets
  // that Tab does not reach or that are disabled or hidden. Normally this gives Set active, or
  // Remove in the active provider's block, which has no Set active button. The result is null if
  // the name has no block.
  for (ProviderBlock* block : blocks_shown_) {
    if (block->objectName() != q("provider-" + name)) continue;
    // The chain is a ring, so coming back to the block itself also has to end the walk.
    for (QWidget* w = block->nextInFocusChain(); w && w != block; w = w->nextInFocusChain()) {
      if (!block->isAncestorOf(w)) break;
      if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) return w;
    }
  }
  return nullptr;
}

// Removes the provider and moves the focus to the block after it, so that a keyboard user does not
// lose their place when the focused Remove button goes.
void SettingsView::remove_and_keep_focus(const std::string& name) {
  const auto& providers = settings_.providers;
  // The follower has to be found and its name copied before the removal changes the map. Removing
  // "b" from "a", "b" and "c" gives "c"; removing "c" finds no follower, and the focus goes to the
  // Add button.
  auto next = providers.upper_bound(name);
  const std::string follow = next == providers.end() ? std::string() : next->first;
  edit_([this, name] { actions_.remove_provider(name); });
  QWidget* target = follow.empty() ? nullptr : first_control(follow);
  (target ? target : add_)->setFocus(Qt::TabFocusReason);
}

// The zero timer puts the work off until control is back in the event loop. The name is copied for
// that reason, and passing the view as context cancels the call if the view is destroyed first.
void SettingsView::reveal_provider(const std::string& name) {
  // The new entry may be below the fold: once the form is laid out again,
  // scroll it into view and put the cursor in its first field.
  QTimer::singleShot(0, this, [this, name] {
    for (ProviderBlock* block : blocks_shown_) {
      if (block->objectName() == q("provider-" + name)) scroll_->ensureWidgetVisible(block, 0, 0);
    }
    if (QWidget* first = first_control(name)) {
      // Comes after the scroll to the whole block, so that the control to be focused ends up in
      // view even if the block is taller than the scroll area.
      scroll_->ensureWidgetVisible(first);
      first->setFocus(Qt::OtherFocusReason);
    }
  });
}

// Copies the whole state into the form and can be called at any time, as it makes no edits of its
// own. Texts and lists are compared with the state where replacing them would disturb the user.
void SettingsView::show_state() {
  set_text(name_, screen_.name_text);
  set_text(email_, screen_.email_text);
  set_text(session_limit_, screen_.session_limit_text);
  set_text(daily_limit_, screen_.daily_limit_text);
  // Read after the set_text calls above, because the notes are worked out from what the fields
  // hold.
  const std::pair<QLabel*, QLineEdit*> budget[] = {{session_note_, session_limit_}, {daily_note_, daily_limit_}};
  for (auto [note, field] : budget) {
    const std::optional<std::string> text = budget_text_note(field->text().toStdString());
    note->setVisible(text.has_value());
    note->setText(q(text.value_or("")));
    // The note is also given to the field as its description, so a screen reader can announce it
    // there; an empty text clears the earlier one.
    field->setAccessibleDescription(q(text.value_or("")));
  }
  {
    // The blocker lasts to the end of this small scope, so the box reacts to the user again right
    // after it is set.
    QSignalBlocker quiet(ask_permission_);
    ask_permission_->setChecked(settings_.ask_permission);
  }
  for (auto& [name, box] : tool_boxes_) {
    QSignalBlocker quiet(box);
    box->setChecked(tool_disabled(settings_.policy, name));
  }
  // Setting equal text again would send the cursor to the start and drop the undo history on each
  // look, so the field is written only when the state really differs.
  if (patterns_->toPlainText().toStdString() != screen_.patterns_text) {
    QSignalBlocker quiet(patterns_);
    patterns_->setPlainText(q(screen_.patterns_text));
  }
  show_account();
  // A key that is not among the presets gives index -1, which leaves the box without a selection.
  new_kind_->setCurrentIndex(new_kind_->findData(q(screen_.new_provider_kind)));
  set_text(new_name_, screen_.new_provider_name);
  add_error_->setVisible(!screen_.new_provider_error.empty());
  add_error_->setText(q(screen_.new_provider_error));
  new_name_->setAccessibleDescription(q(screen_.new_provider_error));
  show_providers();
  save_status_->setVisible(!screen_.save_status.empty());
  save_status_->setText(q(screen_.save_status));
  // update_rx holds a value while a check is running; the button stays disabled for that time, so
  // a second check cannot be started from it.
  const bool checking = screen_.update_rx.has_value();
  check_updates_->setEnabled(!checking);
  update_spinner_->setVisible(checking);
  update_status_->setVisible(!screen_.update_status.empty());
  update_status_->setText(q(screen_.update_status));
}

}  // namespace orvek::desktop::ui

/*
 * Builds the composer's widgets once, then copies the conversation's state into them whenever
 * show_state() runs. Clicks and picks go the other way through act(): it changes the conversation
 * or calls the actions object, then calls `changed`, and the widgets catch up at the next
 * show_state(). Typed text is the exception, stored straight in composer_text without that
 * callback. While show_state() fills the widgets, filling_ is set so that their signals are not
 * taken for the user's input. The width decides between the full controls and a compact line whose
 * gear unfolds them.
 */
#include "ui/composer_box.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/attach.hpp"
#include "app/composer_choices.hpp"
#include "app/composer_view.hpp"
#include "app/context_windows.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/conversation/composer_texts.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation_bridge.hpp"
#include "ui/attachment_cards.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/reply_document.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

// For style sheets set on a whole widget. Weak leaves the switch and takes the placeholder colour
// below it, as would a tone that has no case here.
QString tone_style(conv::Tone tone) {
  switch (tone) {
    case conv::Tone::Error: return "color: " + css(kError) + ";";
    case conv::Tone::Warning: return "color: " + css(kWarning) + ";";
    case conv::Tone::Success: return "color: " + css(kSuccess) + ";";
    case conv::Tone::Weak: break;
  }
  return "color: palette(placeholder-text);";
}

// The same colours inside a rich text line, where the style sheet's palette
// names do not reach.
QString tone_html(conv::Tone tone, bool dark) {
  // Only the weak colour depends on `dark`; the other three are the same in both themes.
  switch (tone) {
    case conv::Tone::Error: return "color: " + qcolor(kError).name() + ";";
    case conv::Tone::Warning: return "color: " + qcolor(kWarning).name() + ";";
    case conv::Tone::Success: return "color: " + qcolor(kSuccess).name() + ";";
    case conv::Tone::Weak: break;
  }
  return "color: " + ChatColours::of_theme(dark).weak.name() + ";";
}

// The cards' area grows up to a row of pictures with their names (a
// thumbnail is at most 150 high) and scrolls beyond that, so that the message
// box and Send stay in the window however many files are attached.
constexpr int kCardAreaBound = 200;

// Wrapping lets a long text grow downwards, so it does not force the composer wider than its
// column.
QLabel* line_label(QWidget* parent, const char* name) {
  auto* l = plain_label({}, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// The calls below add the parts from top to bottom. show_state() has to come last, since it uses
// widgets that the build functions create. The conversation, layout and actions are kept as
// references and must outlive this widget.
ComposerBox::ComposerBox(conversation::ConversationState& conversation, const LayoutState& layout,
                         ComposerActions& actions, QWidget* parent)
    : QWidget(parent), conversation_(conversation), layout_(layout), actions_(actions) {
  setObjectName("composer-box");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(10, 4, 10, 4);
  col->setSpacing(3);
  col->addWidget(build_compact_line());
  col->addWidget(build_controls());
  col->addWidget(build_notice_row());
  allowance_ = line_label(this, "allowance");
  // The label reads its text as HTML because of the link, so the hint is escaped before it is
  // joined to the markup.
  allowance_->setTextFormat(Qt::RichText);
  allowance_->setText(q(conv::kAllowanceHint).toHtmlEscaped() + " <a href=\"" +
                      q(billing_url()) + "\">" + q(conv::kAllowanceLink) + "</a>");
  // Qt opens the address in the system's browser by itself, so no slot is connected for the link.
  allowance_->setOpenExternalLinks(true);
  col->addWidget(allowance_);
  // Sets card_area_, which the next line adds to the column; the returned pointer is the same
  // widget and is not needed.
  build_attachment_strip();
  col->addWidget(card_area_);
  col->addLayout(build_send_row());
  show_state();
}

// The line shown in place of the full controls in a narrow composer: the gear, the model's text
// and a mark while agent mode is on.
QWidget* ComposerBox::build_compact_line() {
  compact_ = new QWidget(this);
  auto* crow = new QHBoxLayout(compact_);
  crow->setContentsMargins(0, 0, 0, 0);
  gear_ = new QToolButton(compact_);
  gear_->setObjectName("composer-gear");
  gear_->setText(q(conv::kSettingsToggle));
  gear_->setToolTip(q(conv::kSettingsToggleTooltip));
  gear_->setAccessibleName(gear_->toolTip());
  gear_->setCheckable(true);
  // The flag in the conversation decides, not the button's own checked state: the click flips the
  // flag, and show_state() sets the button from it.
  connect(gear_, &QToolButton::clicked, this, [this] { act([this] { conversation_.composer_controls_open = !conversation_.composer_controls_open; }); });
  compact_model_ = plain_label({}, compact_);
  compact_agent_ = plain_label(q(conv::kAgentMark), compact_);
  compact_agent_->setStyleSheet(tone_style(conv::Tone::Success));
  crow->addWidget(gear_);
  crow->addWidget(compact_model_);
  crow->addWidget(compact_agent_);
  crow->addStretch(1);
  return compact_;
}

// Both lists listen to `activated`, which Qt sends for a user's pick and not for
// setCurrentIndex(), so filling them does not choose a provider or model. The filling_ check in
// the slots is a second guard.
QWidget* ComposerBox::build_pickers(QWidget* parent) {
  auto* pickers = new QWidget(parent);
  auto* row = new FlowLayout(pickers, 6, 3);
  provider_ = new QComboBox(parent);
  provider_->setObjectName("provider-picker");
  provider_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  model_ = new QComboBox(parent);
  model_->setObjectName("model-picker");
  model_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  no_provider_ = plain_label(q(conv::kNoProviderHint), parent);
  no_provider_->setStyleSheet(tone_style(conv::Tone::Warning));
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    if (filling_) return;
    // The row's data holds the name to pass on, not its label. The rows for "no active provider"
    // and for an active name without an entry carry an empty string instead.
    const std::string name = provider_->itemData(index).toString().toStdString();
    act([this, name] { actions_.choose_provider(name); });
  });
  connect(model_, &QComboBox::activated, this, [this](int index) {
    if (filling_) return;
    const std::string id = model_->itemData(index).toString().toStdString();
    act([this, id] {
      actions_.choose_model(id);
    });
  });
  auto* vline = new QFrame(parent);
  vline->setFrameShape(QFrame::VLine);
  vline->setStyleSheet("color: palette(mid);");
  row->addWidget(provider_);
  row->addWidget(no_provider_);
  row->addWidget(model_);
  row->addWidget(vline);
  return pickers;
}

// The check boxes use `clicked` rather than `toggled`: setChecked() in show_switches() does not
// send it, so drawing the state never writes back to the conversation.
QWidget* ComposerBox::build_switches(QWidget* parent) {
  context_ = new QCheckBox(q(conv::kContextCheckbox), parent);
  context_->setObjectName("include-context");
  agent_ = new QCheckBox(q(conv::kAgentCheckbox), parent);
  agent_->setObjectName("agent-mode");
  agent_->setToolTip(q(conv::kAgentCheckboxTooltip));
  connect(context_, &QCheckBox::clicked, this, [this](bool on) { act([this, on] { conversation_.chat_with_context = on; }); });
  connect(agent_, &QCheckBox::clicked, this, [this](bool on) { act([this, on] { conversation_.agent_mode = on; }); });
  new_chat_ = new QPushButton(q(conv::kNewChatButton), parent);
  new_chat_->setObjectName("new-chat");
  new_chat_->setToolTip(q(conv::kNewChatTooltip));
  connect(new_chat_, &QPushButton::clicked, this, [this] { act([this] { actions_.new_chat(); }); });
  run_button_ = new QPushButton(parent);
  run_button_->setObjectName("run-button");
  // One button serves for both Stop and Continue. Which one it does is worked out from the
  // conversation at the click, not from the text it shows; with None no action runs, though act()
  // still calls `changed`.
  connect(run_button_, &QPushButton::clicked, this, [this] {
    act([this] {
      switch (conv::run_button(conversation_)) {
        case conv::RunButton::Stop: actions_.stop(); break;
        case conv::RunButton::Continue: actions_.continue_run(); break;
        case conv::RunButton::None: break;
      }
    });
  });
  auto* switch_row = new QWidget(parent);
  auto* switches = new FlowLayout(switch_row, 6, 3);
  switches->addWidget(context_);
  switches->addWidget(agent_);
  switches->addStretch();
  // New chat and Stop or Continue wrap together, at the right.
  auto* run_buttons = new QWidget(switch_row);
  auto* run_row = group_row(run_buttons, 6);
  run_row->addWidget(new_chat_);
  run_row->addWidget(run_button_);
  switches->addWidget(run_buttons);
  return switch_row;
}

// The context, budget and agent lines are children of this widget, so folding the controls hides
// them too, whatever their own visibility says.
QWidget* ComposerBox::build_controls() {
  controls_ = new QWidget(this);
  auto* ccol = new QVBoxLayout(controls_);
  ccol->setContentsMargins(0, 0, 0, 0);
  ccol->setSpacing(3);
  // Both rows wrap in a narrow column, so no control is cut off.
  ccol->addWidget(build_pickers(controls_));
  ccol->addWidget(build_switches(controls_));
  context_line_ = line_label(controls_, "context-line");
  context_line_->setTextFormat(Qt::RichText);  // our own colours around numbers
  context_line_->setFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
  budget_line_ = line_label(controls_, "budget-line");
  agent_notice_ = line_label(controls_, "agent-notice");
  agent_notice_->setStyleSheet(tone_style(conv::Tone::Success));
  ccol->addWidget(context_line_);
  ccol->addWidget(budget_line_);
  ccol->addWidget(agent_notice_);
  return controls_;
}

QWidget* ComposerBox::build_notice_row() {
  notice_row_ = new QWidget(this);
  auto* nrow = new QHBoxLayout(notice_row_);
  nrow->setContentsMargins(0, 0, 0, 0);
  notice_ = line_label(notice_row_, "chat-notice");
  notice_->setStyleSheet(tone_style(conv::Tone::Error));
  // Lets the user select the error text with the mouse and copy it.
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  retry_ = new QPushButton(q(conv::kRetryButton), notice_row_);
  retry_->setObjectName("retry");
  retry_->setToolTip(q(conv::kRetryTooltip));
  auto* dismiss = new QPushButton(q(conv::kDismissButton), notice_row_);
  dismiss->setObjectName("dismiss");
  dismiss->setToolTip(q(conv::kDismissTooltip));
  connect(retry_, &QPushButton::clicked, this, [this] {
    act([this] {
      actions_.retry();
    });
  });
  connect(dismiss, &QPushButton::clicked, this, [this] { act([this] { conv::dismiss_notice(conversation_); }); });
  nrow->addWidget(notice_, 1);
  nrow->addWidget(retry_);
  nrow->addWidget(dismiss);
  return notice_row_;
}

// The strip with the cards lies inside the scrolling area. The Attach button is put in as the
// first item of the flow, and show_attachments() counts on that when it clears the items from
// index 1 on.
QWidget* ComposerBox::build_attachment_strip() {
  card_area_ = new CardArea(kCardAreaBound, this);
  card_removes_ = new RepeatClickGuard(this);
  card_area_->setObjectName("attachment-area");
  strip_ = new QWidget(card_area_);
  strip_->setObjectName("attachment-strip");
  // Cards go left to right and wrap, so a few pictures never push the
  // composer wider than its panel.
  chips_ = new FlowLayout(strip_, 6, 6);
  auto* attach = new QPushButton(q(conv::kAttachButton), strip_);
  attach->setObjectName("attach");
  attach->setToolTip(q(conv::kAttachTooltip));
  connect(attach, &QPushButton::clicked, this, [this] {
    // The dialog blocks here until it is closed, before act() begins. Cancelling gives an empty
    // list: nothing is attached, but `changed` is still called.
    const QStringList files = QFileDialog::getOpenFileNames(this, q(conv::kAttachDialogTitle));
    act([this, files] {
      for (const QString& f : files) actions_.attach(std::filesystem::path(f.toStdString()));
    });
  });
  chips_->addWidget(attach);
  card_area_->setWidget(strip_);
  // A scroll area turns background filling on for the widget it is given, so both fills are
  // switched off after setWidget(), not before it.
  card_area_->viewport()->setAutoFillBackground(false);
  strip_->setAutoFillBackground(false);
  return card_area_;
}

// The layout is returned without a parent; the constructor's addLayout() takes it over.
QHBoxLayout* ComposerBox::build_send_row() {
  auto* send_row = new QHBoxLayout;
  box_ = new QPlainTextEdit(this);
  box_->setObjectName("composer");
  box_->setAccessibleName("Message");
  // With drops refused here, Qt offers a dragged file to the parent widgets instead of inserting
  // its address as text.
  box_->setAcceptDrops(false);
  // Tab moves on to the next control rather than typing a tab, so the box does not trap keyboard
  // users.
  box_->setTabChangesFocus(true);
  // Two lines of text and 16 pixels for the frame and margins: with a line spacing of 17 the box
  // is 17 * 2 + 16 = 50 high.
  box_->setFixedHeight(box_->fontMetrics().lineSpacing() * 2 + 16);
  box_->installEventFilter(this);
  // Also sent when show_send_row() replaces the text, which filling_ filters out. Typing does not
  // go through act(), so a key press does not redraw the composer.
  connect(box_, &QPlainTextEdit::textChanged, this, [this] {
    if (!filling_) conversation_.composer_text = box_->toPlainText().toStdString();
  });
  send_ = new QPushButton(this);
  send_->setObjectName("send");
  send_->setFixedWidth(78);
  connect(send_, &QPushButton::clicked, this, [this] { send(); });
  send_row->addWidget(box_, 1);
  send_row->addWidget(send_);
  return send_row;
}

// The change comes first and the callback second, so whoever listens to `changed` reads the new
// state. The callback may be unset; calling an empty std::function would throw.
void ComposerBox::act(const std::function<void()>& op) {
  op();
  if (changed) changed();
}

void ComposerBox::send() {
  // Enter in the text box arrives here even while the Send button is disabled, so the busy check
  // cannot be left to the button.
  if (conversation_.busy) return;
  act([this] {
    actions_.send();
  });
}

// Return and the keypad's Enter send the message, also with Ctrl or Alt held; with Shift the key
// goes on to the box, which starts a new line. Returning true keeps the key from the box, so a
// press while busy adds no line break either.
bool ComposerBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
      send();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ComposerBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only crossing the narrow limit changes what is shown, so other resizes are left to the
  // layouts. narrow_ holds the answer of the last show_state(), which brings it up to date.
  if (conv::is_narrow(static_cast<float>(width())) != narrow_) show_state();
}

std::uint64_t ComposerBox::context_window() {
  return actions_.context_window();
}

void ComposerBox::show_state() {
  // Has to be cleared again at the end: a return in between would leave the pickers ignoring picks
  // and typed text no longer stored.
  filling_ = true;
  narrow_ = conv::is_narrow(static_cast<float>(width()));
  compact_->setVisible(narrow_);
  gear_->setChecked(conversation_.composer_controls_open);
  compact_model_->setText(q(conv::compact_model_text(conversation_.settings)));
  compact_agent_->setVisible(conversation_.agent_mode);
  // A wide composer shows the controls whatever the gear's flag says, and the flag is kept for
  // when it gets narrow again. A narrow one shows them only while the flag is set.
  const bool full = !narrow_ || conversation_.composer_controls_open;
  controls_->setVisible(full);
  show_pickers();
  show_switches();
  show_context_line();
  show_budget_line();
  show_notice();
  show_attachments();
  show_send_row();
  filling_ = false;
}

void ComposerBox::show_pickers() {
  const config::Settings& settings = conversation_.settings;
  const config::ProviderSettings* entry = active_provider(conversation_);
  // Filled again only when what they offer changed: a request's progress
  // must not close a list the user has open.
  std::string offer = settings.active_provider.value_or("\n");
  // Joins what the lists depend on into one string to compare. With "work" active and as the only
  // entry it is "work", a newline, "work", a tab, the address, a tab and the model, so a change of
  // model alone refills both lists. With no active provider and no entries it is a single newline,
  // which still differs from the empty starting value of shown_offer_, so the first call fills the
  // lists.
  for (const auto& [name, p] : settings.providers) offer += "\n" + name + "\t" + p.base_url + "\t" + p.model;
  const bool refill = offer != shown_offer_;
  shown_offer_ = offer;
  // Visibility is set before the early return, so it is brought up to date even when the lists
  // stay as they are.
  provider_->setVisible(!settings.providers.empty());
  no_provider_->setVisible(settings.providers.empty());
  model_->setVisible(entry != nullptr);
  if (!refill) return;
  provider_->clear();
  if (!settings.active_provider) provider_->addItem(q(conv::kNoActiveProviderName), QString());
  for (const auto& [name, _] : settings.providers) provider_->addItem(q(name), q(name));
  // Without an active provider the row just added for that case is at index 0. Otherwise
  // findData() looks for the name and gives -1 when no entry has it.
  const int current = settings.active_provider ? provider_->findData(q(*settings.active_provider)) : 0;
  if (current >= 0) {
    provider_->setCurrentIndex(current);
  } else {
    // An active name without an entry is shown as it is.
    provider_->addItem(q(*settings.active_provider), QString());
    provider_->setCurrentIndex(provider_->count() - 1);
  }
  model_->clear();
  // Without an entry the model list stays empty, and it was hidden above. If the choices lack the
  // entry's model, findData() gives -1 and no row is current.
  if (entry) {
    for (const ModelChoice& choice : model_choices(*entry)) model_->addItem(q(choice.label), q(choice.id));
    model_->setCurrentIndex(model_->findData(q(entry->model)));
  }
}

void ComposerBox::show_switches() {
  context_->setChecked(conversation_.chat_with_context);
  agent_->setChecked(conversation_.agent_mode);
  const conv::RunButton button = conv::run_button(conversation_);
  // With None the button keeps its last text and tooltip, which do not show while it is hidden.
  run_button_->setVisible(button != conv::RunButton::None);
  if (button == conv::RunButton::Stop) {
    run_button_->setText(q(conv::kStopButton));
    run_button_->setToolTip(q(conv::kStopTooltip));
  } else if (button == conv::RunButton::Continue) {
    run_button_->setText(q(conv::kContinueButton));
    run_button_->setToolTip(q(conv::kContinueTooltip));
  }
}

// Puts the context use, the session's totals, the cache saving and the last request into one rich
// text line. Without a provider entry there is no model to take a price from, and the line is
// hidden.
void ComposerBox::show_context_line() {
  const config::ProviderSettings* entry = active_provider(conversation_);
  context_line_->setVisible(entry != nullptr);
  if (!entry) return;
  const std::uint64_t window = context_window();
  const std::uint64_t tokens = conv::context_tokens(conversation_);
  const std::uint64_t percent = conv::context_percent(tokens, window);
  const std::optional<double> input_price = input_price_per_mtok(entry->model);
  const protocol::TokenUsage u = conv::conversation_tokens(conversation_);
  const double saving = conv::cache_saving(u.cache_read, input_price);
  QStringList parts;
  const bool dark = layout_.dark_mode;
  // The two-argument arg() puts in both values in one pass, so a percent sign followed by a digit
  // in the text is not taken for a place marker.
  parts << QString("<span style=\"%1\">%2</span>")
               .arg(tone_html(conv::context_tone(percent), dark), q(conv::context_text(tokens, window, percent)));
  // The input shown is the sum of three counts: 1,000 plain, 4,000 read from the cache and 500
  // written to it are shown as 5,500. The text is escaped because the label reads HTML.
  parts << q(conv::session_text(u.input + u.cache_read + u.cache_write, u.output, conv::cached_label(u.cache_read),
                                conv::cost_label(conv::conversation_cost(conversation_), input_price.has_value())))
               .toHtmlEscaped();
  if (saving > 0) {
    parts << QString("<span style=\"%1\">%2</span>").arg(tone_html(conv::Tone::Success, dark), q(conv::cache_saved_text(saving)));
  }
  const auto& last = conversation_.last_usage;
  // Left out until a request has counted at least one token of input or output.
  if (last.input + last.cache_read + last.cache_write > 0 || last.output > 0) {
    parts << q(conv::last_request_text(last.input + last.cache_read + last.cache_write, last.output));
  }
  // The outer span gives the weak colour; the parts with a span of their own override it.
  context_line_->setText("<span style=\"" + tone_html(conv::Tone::Weak, dark) + "\">" + parts.join("   ") + "</span>");
}

// The budget line's colour is set with its text, since the tone can differ from one call to the
// next. The agent notice depends on agent mode alone and shows with or without a budget.
void ComposerBox::show_budget_line() {
  const std::optional<ComposerBudget> budget = composer_budget(conversation_);
  budget_line_->setVisible(budget.has_value());
  if (budget) {
    budget_line_->setText(q(budget->text));
    budget_line_->setStyleSheet(tone_style(budget->tone));
  }
  agent_notice_->setVisible(conversation_.agent_mode);
  if (conversation_.agent_mode) {
    agent_notice_->setText(q(conv::agent_notice(actions_.run_folder(), !conversation_.messages.empty())));
  }
}

// Retry sits inside the row, so it is seen only while there is a notice, even if a retry is on
// offer. The allowance hint is a separate line under the row and needs its own visibility, worked
// out from the notice's text.
void ComposerBox::show_notice() {
  notice_row_->setVisible(!conversation_.chat_notice.empty());
  notice_->setText(q(conversation_.chat_notice));
  retry_->setVisible(conv::retry_offered(conversation_.last_request, conversation_.busy));
  allowance_->setVisible(conv::notice_wants_allowance_hint(conversation_.chat_notice));
}

// Builds one card: the thumbnail if there is one, and below it the name and a remove button.
// `index` is the attachment's place in the list the card was built from. After the first of three
// is removed the others move to 0 and 1, so the cards must be built again before the next removal.
QWidget* ComposerBox::attachment_chip(const AttachmentChip& shown, std::size_t index) {
  auto* chip = new QFrame(strip_);
  chip->setObjectName("attachment-chip");
  chip->setFrameShape(QFrame::StyledPanel);
  const QString tip = plain_tip(q(shown.tooltip));
  auto* c = new QVBoxLayout(chip);
  c->setContentsMargins(6, 6, 6, 6);
  c->setSpacing(4);
  QImage image;
  // Without a picture, or when Qt cannot decode its bytes, the card has the name row only.
  if (shown.picture && image.loadFromData(reinterpret_cast<const uchar*>(shown.picture->data()),
                                          static_cast<int>(shown.picture->size()))) {
    // A picture of one bit (or a palette) a pixel scaled down keeps its
    // format and loses its colours to black and white: it is made full
    // colour first.
    if (image.depth() <= 8) {
      // The format with alpha is used only where the picture has some, so transparent parts stay
      // transparent.
      image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    // scaled() below ignores the aspect ratio and takes both sides exactly as given here, so the
    // picture's proportions rest on thumbnail_size().
    const auto [w, h] = conv::thumbnail_size(static_cast<std::uint32_t>(image.width()),
                                             static_cast<std::uint32_t>(image.height()));
    // Narrower where the composer is narrower than the thumbnail: a card
    // never widens the composer past its panel.
    auto* pic = new FittedPicture(QPixmap::fromImage(image.scaled(static_cast<int>(w), static_cast<int>(h),
                                                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                                  chip);
    pic->setObjectName("attachment-thumbnail");
    pic->setToolTip(tip);
    c->addWidget(pic, 0, Qt::AlignLeft);
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  auto* name = new ShortenedLabel(q(shown.label), chip);
  name->setObjectName("attachment-name");
  name->setToolTip(tip);
  QFont small = name->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  name->setFont(small);
  row->addWidget(name);
  auto* remove = new QToolButton(chip);
  remove->setText(QString::fromUtf8("×"));
  remove->setToolTip(q(conv::kRemoveTooltip));
  // With several files attached the buttons look alike; the file's name tells them apart for a
  // screen reader.
  remove->setAccessibleName(q(conv::kRemoveTooltip) + " " + q(shown.name));
  remove->setAutoRaise(true);
  card_removes_->watch(remove);
  connect(remove, &QToolButton::clicked, this,
          [this, index] { act([this, index] { conv::remove_attachment(conversation_, index); }); });
  row->addWidget(remove);
  row->addStretch(1);
  c->addLayout(row);
  return chip;
}

void ComposerBox::show_attachments() {
  // Cards built again only when the list changed.
  if (shown_attachments_ == conversation_.attachments) return;
  // The cards are made from this copy, so their indices match the conversation's list as it stands
  // now. Only paths are compared above: a file that changes on disk under the same path keeps its
  // card.
  shown_attachments_ = conversation_.attachments;
  // The Attach button stays first.
  clear_layout(chips_, 1);
  const std::vector<AttachmentChip> chips = attachment_chips(shown_attachments_);
  for (std::size_t i = 0; i < chips.size(); ++i) chips_->addWidget(attachment_chip(chips[i], i));
  card_area_->cards_changed();
}

void ComposerBox::show_send_row() {
  // setPlainText() moves the cursor to the start and drops the undo history, so it is called only
  // when the texts differ. After typing they are equal; they differ when something else changed
  // composer_text.
  if (box_->toPlainText().toStdString() != conversation_.composer_text) box_->setPlainText(q(conversation_.composer_text));
  box_->setPlaceholderText(q(conv::composer_hint(conversation_.agent_mode, narrow_)));
  send_->setText(q(conv::send_button_label(conversation_.agent_mode)));
  // Only the button is disabled: the box stays editable, so the next message can be written during
  // a run.
  send_->setEnabled(!conversation_.busy);
}

}  // namespace orvek::desktop::ui

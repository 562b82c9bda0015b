/*
 * Builds the editor's widgets once, in the constructor, and from then on redraws them from the
 * shared EditorState in show_state. Signals and callbacks from the widgets don't redraw anything
 * themselves: they pass an operation to act_, which changes the state and brings on the next
 * refresh. A refresh updates the file watches, the tab strip and the close prompt first, and goes
 * on to the header, the bars and the text area if there is a current file. The text area holds the
 * live selection, so take_selection copies it into the state before operations that depend on it.
 * Because refreshes are frequent, the tabs, outline and problem rows remember what they last
 * showed and are rebuilt when that differs.
 */
#include "ui/editor_panel.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor_files.hpp"
#include "app/editor_find.hpp"
#include "app/editor_format.hpp"
#include "app/editor_prompts.hpp"
#include "app/editor_tabs.hpp"
#include "app/editor_text.hpp"
#include "app/project.hpp"
#include "ui/code_editor.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"
#include "ui/screen_parts.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace {

std::string s8(const QString& s) { return s.toStdString(); }

// Every control is found by its name: its label, or for a symbol its tooltip.
template <class W>
W* named(W* widget, const QString& name, const QString& tip = {}) {
  // The accessible name is set even when no tip is given; an empty tip leaves the widget's tooltip
  // as it was.
  widget->setAccessibleName(name);
  if (!tip.isEmpty()) widget->setToolTip(plain_tip(tip));
  return widget;
}

QToolButton* symbol_button(const QString& text, const QString& tip, QWidget* parent, const char* object) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setObjectName(object);
  b->setAutoRaise(true);
  return named(b, tip, tip);
}

// Added to `column`, open or folded; the body is left for the caller to fill.
FoldSection fold_section(QWidget* parent, QVBoxLayout* column, const char* object, const char* body_object,
                         int max_height, bool open) {
  auto* t = new QToolButton(parent);
  t->setObjectName(object);
  t->setCheckable(true);
  t->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  t->setAutoRaise(true);
  t->setStyleSheet("QToolButton { border: none; padding: 2px; }");
  // The section is just two pointers, so the handler below can hold its own copy after this
  // function has returned. The widgets belong to their Qt parent, not to the struct.
  const FoldSection section{t, capped_scroll_area(parent, body_object, max_height)};
  QObject::connect(t, &QToolButton::toggled, t, [section](bool now_open) {
    section.body->setVisible(now_open);
    section.toggle->setArrowType(now_open ? Qt::DownArrow : Qt::RightArrow);
  });
  // A new toggle is already unchecked, so setChecked(false) emits no toggled signal and the
  // handler doesn't run. The arrow and the body's visibility are therefore set by hand below, or a
  // section created folded would start with its body showing.
  t->setChecked(open);
  t->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  section.body->setVisible(open);
  column->addWidget(t);
  column->addWidget(section.body);
  return section;
}

}  // namespace

// Hiding an empty section leaves the toggle's checked state alone, so a section the user folded
// comes back folded when it has content again. With any true and the toggle unchecked, the title
// shows and the body stays hidden.
void FoldSection::show(bool any, const QString& title) const {
  toggle->setVisible(any);
  body->setVisible(any && toggle->isChecked());
  if (!any) return;
  toggle->setText(title);
  toggle->setAccessibleName(title);
}

EditorPanel::EditorPanel(EditorState& editor, const ProjectState& project, const LayoutState& layout,
                         EditorActions& actions, std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), editor_(editor), project_(project), layout_(layout), actions_(actions), act_(std::move(act)) {
  setObjectName("editor-panel");
  // Another program changing an open file: tabs without unsaved text follow it.
  watcher_ = new QFileSystemWatcher(this);
  // Both watcher signals carry a path, but this handler takes no argument, so Qt drops it.
  // follow_disk_changes isn't told which file or folder changed.
  auto follow = [this] { act_([this] { actions_.follow_disk_changes(); }); };
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, follow);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, follow);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(4);

  tabs_host_ = new QWidget(this);
  tabs_host_->setObjectName("editor-tabs");
  tabs_flow_ = new FlowLayout(tabs_host_, 4);
  tab_closes_ = new RepeatClickGuard(this);
  col->addWidget(tabs_host_);

  prompt_ = new QWidget(this);
  prompt_->setObjectName("close-prompt");
  auto* prompt_flow = new FlowLayout(prompt_, 6);
  auto* dot = plain_label(QString::fromUtf8("●"), prompt_);
  set_tone(dot, kWarning);
  prompt_text_ = plain_label({}, prompt_, "close-prompt-text");
  auto* save_close = parts::button("Save and close", {}, prompt_, "save-and-close");
  auto* discard_close = parts::button("Discard and close", {}, prompt_, "discard-and-close");
  auto* keep = parts::button("Keep open", {}, prompt_, "keep-open");
  // The casts give the braced list a single element type; a mix of QLabel and QPushButton pointers
  // would not compile here.
  for (QWidget* w : {static_cast<QWidget*>(dot), static_cast<QWidget*>(prompt_text_), static_cast<QWidget*>(save_close),
                     static_cast<QWidget*>(discard_close), static_cast<QWidget*>(keep)}) {
    prompt_flow->addWidget(w);
  }
  connect(save_close, &QPushButton::clicked, this, [this] { act_([this] { actions_.save_and_close(); }); });
  connect(discard_close, &QPushButton::clicked, this, [this] { act_([this] { actions_.discard_and_close(); }); });
  connect(keep, &QPushButton::clicked, this, [this] { act_([this] { actions_.keep_open(); }); });
  col->addWidget(prompt_);
  tabs_rule_ = rule(this);
  col->addWidget(tabs_rule_);

  stack_ = new QStackedWidget(this);
  auto* empty_page = new QWidget(stack_);
  auto* empty_col = new QVBoxLayout(empty_page);
  empty_col->setContentsMargins(0, 8, 0, 0);
  empty_ = plain_label(kEditorEmptyText, empty_page, "editor-empty");
  empty_->setProperty("weak", true);
  empty_->setAccessibleName(kEditorEmptyText);
  empty_->setWordWrap(true);
  empty_col->addWidget(empty_);
  empty_col->addStretch(1);
  // The order of the pages matters: this one gets index 0 and file_view_, added at the end of the
  // constructor, gets index 1. show_state switches between them by those numbers.
  stack_->addWidget(empty_page);

  file_view_ = new QWidget(stack_);
  auto* fcol = new QVBoxLayout(file_view_);
  fcol->setContentsMargins(0, 0, 0, 0);
  fcol->setSpacing(4);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  path_label_ = plain_label({}, file_view_, "editor-path");
  QFont bold = path_label_->font();
  bold.setBold(true);
  path_label_->setFont(bold);
  path_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  unsaved_ = plain_label(QString::fromUtf8("● unsaved"), file_view_, "editor-unsaved");
  unsaved_->setAccessibleName(QString::fromUtf8("● unsaved"));
  set_tone(unsaved_, kWarning);
  save_ = parts::button(QString::fromUtf8("💾 Save"), "Ctrl+S", file_view_, "editor-save");
  format_ = parts::button("Format", kFormatTooltip, file_view_, "editor-format");
  header->addWidget(path_label_);
  header->addWidget(unsaved_);
  header->addStretch(1);
  header->addWidget(save_);
  header->addWidget(format_);
  connect(save_, &QPushButton::clicked, this, [this] { act_([this] { actions_.save(); }); });
  connect(format_, &QPushButton::clicked, this, [this] { act_([this] { actions_.format(); }); });
  fcol->addLayout(header);

  message_ = plain_label({}, file_view_, "editor-message");
  message_->setProperty("weak", true);
  message_->setWordWrap(true);
  fcol->addWidget(message_);

  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The outline starts folded and the problems below start open, so problems are seen without a
  // click.
  outline_ = fold_section(file_view_, fcol, "outline-toggle", "outline", 160, false);
  outline_rows_ = plain_label({}, outline_.body, "outline-rows");
  outline_rows_->setFont(mono);
  outline_rows_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  outline_.body->setWidget(outline_rows_);

  problems_ = fold_section(file_view_, fcol, "file-problems-toggle", "file-problems", 120, true);
  auto* problems_inner = new QWidget(problems_.body);
  problems_rows_ = new QVBoxLayout(problems_inner);
  problems_rows_->setContentsMargins(0, 0, 0, 0);
  problems_rows_->setSpacing(2);
  problems_.body->setWidget(problems_inner);

  fcol->addWidget(rule(file_view_));
  // This also builds the replace row inside the bar. Both builders use file_view_ as a parent, so
  // it has to exist by now.
  fcol->addWidget(build_find_bar());
  fcol->addWidget(build_go_to_row());

  code_ = new CodeEditor(file_view_);
  // The area has put the edit into the buffer already.
  code_->edited = [this] { act_([this] { take_selection(); }); };
  // Cursor moves go through act_ as well, so what depends on the selection, such as the cursor
  // summary, is refreshed on each one.
  code_->cursor_moved = [this] { act_([this] { take_selection(); }); };
  code_->paste = [this](const QString& text) {
    // The text is captured by reference, which relies on act_ running the operation before it
    // returns. An act_ that queued its work would read a dead string.
    act_([this, &text] {
      // paste_text is given the state and the text but not the widget, so the area's present
      // selection has to be in the state first.
      take_selection();
      paste_text(editor_, s8(text));
    });
  };
  code_->context_menu = [this](const QPoint& at) { open_context_menu(at); };
  code_->built = [this] {
    act_([this] {
      // Typing is taken again: what said it was not is let go.
      if (editor_.editor_message == typing_refused_text(editor_)) editor_.editor_message.clear();
    });
  };
  code_->typing_refused = [this] { act_([this] { editor_.editor_message = typing_refused_text(editor_); }); };
  // The stretch of 1 gives the text area the spare height; the rows above keep the height they ask
  // for.
  fcol->addWidget(code_, 1);
  stack_->addWidget(file_view_);
  col->addWidget(stack_, 1);
}

QWidget* EditorPanel::build_find_bar() {
  find_bar_ = new QFrame(file_view_);
  find_bar_->setObjectName("find-bar");
  find_bar_->setFrameShape(QFrame::StyledPanel);
  auto* col = new QVBoxLayout(find_bar_);
  col->setContentsMargins(6, 4, 6, 4);
  col->setSpacing(4);

  auto* row = new QHBoxLayout;
  row->addWidget(plain_label(QString::fromUtf8("🔍"), find_bar_));
  find_field_ = named(new QLineEdit(find_bar_), "Find");
  find_field_->setObjectName("find-field");
  find_field_->setPlaceholderText("Find");
  find_field_->setFixedWidth(200);
  find_field_->setTextMargins(4, 2, 4, 2);
  match_case_ = symbol_button("Aa", "Match case", find_bar_, "match-case");
  match_case_->setCheckable(true);
  auto* previous = symbol_button("<", "Previous (Shift+F3)", find_bar_, "find-previous");
  auto* next = symbol_button(">", "Next (F3)", find_bar_, "find-next");
  match_count_ = plain_label({}, find_bar_, "match-count");
  match_count_->setProperty("weak", true);
  auto* close = symbol_button(QString::fromUtf8("✖"), "Close (Esc)", find_bar_, "find-close");
  row->addWidget(find_field_);
  row->addWidget(match_case_);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(match_count_);
  row->addStretch(1);
  row->addWidget(close);
  col->addLayout(row);

  // The replace row has to be built before follow_find_fields runs, since that connects
  // replace_field_ and both replace buttons.
  col->addWidget(build_replace_row());

  // The second argument of step_match is the direction: -1 for the previous match, +1 for the
  // next.
  connect(previous, &QToolButton::clicked, this, [this] { act_([this] { step_match(editor_, -1); }); });
  connect(next, &QToolButton::clicked, this, [this] { act_([this] { step_match(editor_, +1); }); });
  connect(close, &QToolButton::clicked, this, [this] { act_([this] { close_find_bar(editor_); }); });
  follow_find_fields();
  return find_bar_;
}

QWidget* EditorPanel::build_replace_row() {
  // The row is a child of find_bar_, so closing the bar hides it too, whatever its own visibility
  // is.
  replace_row_ = new QWidget(find_bar_);
  auto* rrow = new QHBoxLayout(replace_row_);
  rrow->setContentsMargins(0, 0, 0, 0);
  rrow->addWidget(plain_label(QString::fromUtf8("⇄"), replace_row_));
  replace_field_ = named(new QLineEdit(replace_row_), "Replace with");
  replace_field_->setObjectName("replace-field");
  replace_field_->setPlaceholderText("Replace with");
  replace_field_->setFixedWidth(200);
  replace_field_->setTextMargins(4, 2, 4, 2);
  replace_one_ = parts::button("Replace", {}, replace_row_, "replace-one");
  replace_all_ = parts::button("Replace all", {}, replace_row_, "replace-all");
  rrow->addWidget(replace_field_);
  rrow->addWidget(replace_one_);
  rrow->addWidget(replace_all_);
  rrow->addStretch(1);
  return replace_row_;
}

void EditorPanel::follow_find_fields() {
  // The operation holds its own copy of the typed text. Search text goes through set_find_text,
  // whereas the replacement text further down is stored directly.
  follow_text(find_field_, [this](const QString& t) { act_([this, t] { set_find_text(editor_, s8(t)); }); });
  connect(find_field_, &QLineEdit::returnPressed, this, [this] {
    // returnPressed carries no key event, so Shift is read from the current keyboard state, before
    // the operation starts. Enter gives +1 and Shift+Enter gives -1.
    const bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    act_([this, back] {
      step_match(editor_, back ? -1 : +1);
      // Enter again steps again: the find field keeps the keyboard.
      editor_.focus_text = false;
      // Both flags are set after step_match, so they override any focus request it made.
      // show_state reads them in the refresh that follows, focuses the field and selects its text.
      editor_.focus_find = true;
    });
  });
  follow_text(replace_field_, [this](const QString& t) { act_([this, t] { editor_.replace_text = s8(t); }); });
  connect(match_case_, &QToolButton::clicked, this, [this] { act_([this] { toggle_match_case(editor_); }); });
  connect(replace_one_, &QPushButton::clicked, this, [this] { act_([this] { replace_current_match(editor_); }); });
  connect(replace_all_, &QPushButton::clicked, this, [this] { act_([this] { replace_all_matches(editor_); }); });
}

QWidget* EditorPanel::build_go_to_row() {
  go_to_row_ = new QWidget(file_view_);
  go_to_row_->setObjectName("go-to-row");
  auto* row = new QHBoxLayout(go_to_row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(plain_label("Go to line:", go_to_row_));
  go_to_field_ = named(new QLineEdit(go_to_row_), "Go to line:");
  go_to_field_->setObjectName("go-to-field");
  go_to_field_->setFixedWidth(80);
  auto* go = parts::button("Go", {}, go_to_row_, "go-to-go");
  auto* close = symbol_button(QString::fromUtf8("✖"), "Close (Esc)", go_to_row_, "go-to-close");
  row->addWidget(go_to_field_);
  row->addWidget(go);
  row->addWidget(close);
  row->addStretch(1);
  // The text is stored as typed, with no check for a number here; go_to_line works from goto_text
  // when Enter or Go is used.
  follow_text(go_to_field_, [this](const QString& t) { act_([this, t] { editor_.goto_text = s8(t); }); });
  connect(go_to_field_, &QLineEdit::returnPressed, this, [this] { act_([this] { go_to_line(editor_); }); });
  connect(go, &QPushButton::clicked, this, [this] { act_([this] { go_to_line(editor_); }); });
  // Closing just clears the flag and leaves goto_text alone; the next refresh hides the row.
  connect(close, &QToolButton::clicked, this, [this] { act_([this] { editor_.goto_open = false; }); });
  return go_to_row_;
}

// Copies from the widget to the state. The other direction is the select call in show_state, made
// when apply_selection asks for it.
void EditorPanel::take_selection() { editor_.selection = code_->selection(); }

// Joins what the strip would show into one string and rebuilds the tabs when it differs from the
// last one. With a.cpp and b.cpp open and b.cpp current, and labels equal to the names, it is
// a.cpp, \x1f, its hover text, \x1e and a newline, then the same for b.cpp with a * after the
// \x1e. Anything new that a tab displays has to go into this string, or a change in it won't be
// drawn.
void EditorPanel::show_tabs() {
  const auto& e = editor_;
  std::string signature;
  for (const auto& path : e.open_tabs) {
    const bool current = e.current_file && same_path(*e.current_file, path);
    signature += tab_label(editor_, path) + '\x1f' + tab_hover(project_, path) + (current ? "\x1e*" : "\x1e") + '\n';
  }
  // Edits and cursor moves also end in a refresh, so without this test the buttons would be
  // replaced on each keystroke. At the start both strings are empty if no tab is open, and there
  // is nothing to build.
  if (signature == tabs_shown_) return;
  tabs_shown_ = signature;
  parts::clear(tabs_flow_);
  for (const auto& path : e.open_tabs) {
    auto* tab = new QWidget(tabs_host_);
    tab->setObjectName("editor-tab");
    tab->setStyleSheet("QToolButton { padding: 3px 7px; }");
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    const QString text = q(tab_label(editor_, path));
    auto* name = new QToolButton(tab);
    name->setObjectName("tab-label");
    name->setText(text);
    name->setCheckable(true);
    name->setChecked(e.current_file && same_path(*e.current_file, path));
    name->setAutoRaise(true);
    named(name, text, q(tab_hover(project_, path)));
    auto* close = symbol_button(QString::fromUtf8("×"), "Close (Ctrl+W)", tab, "tab-close");
    close->setAccessibleName("Close " + q(tab_hover(project_, path)));  // each tab's own file
    row->addWidget(name);
    row->addWidget(close);
    tab_closes_->watch(close);
    // The path is copied into the handlers. The loop variable refers to an element of open_tabs,
    // and that list can change while the buttons live on.
    connect(name, &QToolButton::clicked, this, [this, path] { act_([this, path] { actions_.switch_tab(path); }); });
    connect(close, &QToolButton::clicked, this,
            [this, path] { act_([this, path] { actions_.close_tab(path); }); });
    tabs_flow_->addWidget(tab);
  }
  // Tells the parent layout that the strip's size hint may have changed, as more or fewer tabs can
  // need a different number of rows.
  tabs_host_->updateGeometry();
}

void EditorPanel::show_sections() {
  const auto& e = editor_;
  path_label_->setText(q(status_file_path(editor_, project_)));
  path_label_->setAccessibleName(path_label_->text());
  const bool dirty = editor_dirty(editor_);
  unsaved_->setVisible(dirty);
  save_->setEnabled(dirty);
  // The button is off while format_rx is set, so a second format can't be started from it until
  // the first is done with.
  format_->setEnabled(format_available(editor_) && !editor_.format_rx);
  message_->setVisible(!e.editor_message.empty());
  message_->setText(q(e.editor_message));
  message_->setAccessibleName(message_->text());

  outline_.show(!e.outline_symbols.empty(), q(outline_title(e.outline_symbols.size())));
  // The rows are drawn again when the stamp changes, not by comparing symbols, so new symbols need
  // a new stamp. The last stamp shown starts at 0, so a first list stamped 0 would not be drawn.
  // With no symbols the old rows stay in the label, hidden with their section.
  if (!e.outline_symbols.empty() && outline_shown_ != e.outline_stamp) {
    outline_shown_ = e.outline_stamp;
    std::string rows;
    for (const auto& symbol : e.outline_symbols) rows += outline_row(symbol) + '\n';
    // Drops the last newline, which would add a blank row at the end: "a\nb\n" becomes "a\nb".
    if (!rows.empty()) rows.pop_back();
    outline_rows_->setText(q(rows));
  }

  const auto problems = shown_file_problems(editor_, project_);
  problems_.show(!problems.empty(), q(file_problems_title(problems.size())));
  std::string signature;
  for (const auto* p : problems) signature += file_problem_row(*p) + '\n';
  // When the last problem goes, the signature becomes empty, which differs from the stored one, so
  // the old rows are cleared as well.
  if (signature != problems_shown_) {
    problems_shown_ = signature;
    parts::clear(problems_rows_);
    for (const auto* p : problems) {
      auto* row = plain_label(q(file_problem_row(*p)), problems_.body->widget());
      // Errors get the error tone; all other severities share the warning tone.
      set_tone(row, p->severity == intel::DiagnosticSeverity::Error ? kError : kWarning);
      problems_rows_->addWidget(row);
    }
    // The stretch takes up the spare height, so a few rows stay together at the top.
    problems_rows_->addStretch(1);
  }
}

void EditorPanel::show_find_bar() {
  auto& e = editor_;
  find_bar_->setVisible(e.find_open);
  if (e.find_open) {
    // The matches have to be refreshed first, because the count text and the state of the replace
    // buttons below are read from them. While the bar is closed this work is skipped.
    refresh_matches(e);
    set_text(find_field_, e.find_text);
    set_text(replace_field_, e.replace_text);
    match_case_->setChecked(e.match_case);
    match_count_->setText(q(match_count_text(e)));
    match_count_->setAccessibleName(match_count_->text());
    replace_row_->setVisible(e.replace_open);
    replace_one_->setEnabled(!e.matches.empty());
    replace_all_->setEnabled(!e.matches.empty());
  }
  go_to_row_->setVisible(e.goto_open);
  if (e.goto_open) {
    set_text(go_to_field_, e.goto_text);
    go_to_field_->setPlaceholderText(q(go_to_line_hint(e.buffer)));
  }
}

// Brings the watcher in line with the open tabs by working out the differences, so paths already
// watched are left alone. Each tab contributes its file and its folder: /p/a.cpp and /p/b.cpp give
// four entries, and three once the repeated /p is removed.
void EditorPanel::watch_files() {
  const auto& e = editor_;
  QStringList paths;
  for (const auto& tab : e.open_tabs) {
    const QString file = q(tab.string());
    paths << file << QFileInfo(file).absolutePath();
  }
  paths.removeDuplicates();
  // A file replaced by another program (written to a new file, then renamed
  // over it) is no longer watched: its name is watched again each time.
  QStringList missing;
  const QStringList watched = watcher_->files() + watcher_->directories();
  for (const QString& p : paths) {
    // A path that doesn't exist can't be watched, so a deleted file is passed over. Its folder is
    // still watched if it exists, so the file's return can trigger a refresh, which then picks it
    // up here.
    if (!watched.contains(p) && QFileInfo::exists(p)) missing << p;
  }
  QStringList gone;
  for (const QString& p : watched) {
    if (!paths.contains(p)) gone << p;
  }
  // Qt prints a warning when these calls are given an empty list, and on most refreshes nothing
  // has changed.
  if (!gone.isEmpty()) watcher_->removePaths(gone);
  if (!missing.isEmpty()) watcher_->addPaths(missing);
}

void EditorPanel::show_state() {
  auto& e = editor_;
  // This and the tab strip come before the early return below, so closing the last tab also drops
  // its watches and its button.
  watch_files();
  show_tabs();
  tabs_host_->setVisible(!e.open_tabs.empty());
  tabs_rule_->setVisible(!e.open_tabs.empty());
  // A pending close counts only while a tab is open, so the prompt can't stand above an empty
  // panel.
  const bool prompting = e.pending_close.has_value() && !e.open_tabs.empty();
  prompt_->setVisible(prompting);
  if (prompting) prompt_text_->setText(q(close_prompt_text(editor_)));
  prompt_text_->setAccessibleName(prompt_text_->text());

  if (!e.current_file) {
    stack_->setCurrentIndex(0);
    // Leaving here keeps the focus flags and apply_selection as they are, for a later refresh that
    // has a file to show.
    return;
  }
  stack_->setCurrentIndex(1);
  show_sections();
  show_find_bar();

  std::vector<std::string> keys;
  // keep_documents and show_buffer must both name a file by path_key; a key made differently for
  // one of them would not match in the other.
  for (const auto& tab : e.open_tabs) keys.push_back(path_key(tab));
  code_->keep_documents(keys);
  code_->show_buffer(path_key(*e.current_file), e.buffer, file_language(*e.current_file), layout_.dark_mode,
                     e.colour_seed ? &*e.colour_seed : nullptr, e.selection);
  // The seed is used for one refresh. show_buffer receives a pointer into this optional, so it
  // must not hold on to that pointer after it returns.
  e.colour_seed.reset();
  // There are two reasons to wait: the state says the file is loading, or the text area is still
  // building its document. Either one makes the area read-only, as does typing_refused.
  const bool loading = e.loading || code_->building();
  code_->setReadOnly(loading || typing_refused(e));
  // Shown on the empty area until the text is in.
  code_->setPlaceholderText(loading ? q(loading_text(e)) : QString());
  if (e.apply_selection && e.selection && !e.loading) {
    code_->select(*e.selection);
    // The request is cleared once it is applied. Otherwise later refreshes would select the same
    // range again and pull the cursor away from the user.
    e.apply_selection = false;
  }
  // Reads back the selection the area ended up with after show_buffer and select, so the cursor
  // summary on the next line describes what is on screen.
  take_selection();
  e.cursor_summary = cursor_summary(e.buffer, e.selection);

  // One widget at most gets the keyboard: the find field if asked for and open, then an open go-to
  // row, then the text.
  if (e.focus_find && e.find_open) {
    find_field_->setFocus();
    find_field_->selectAll();
  } else if (e.goto_open && isVisible()) {
    if (!go_to_field_->hasFocus()) go_to_field_->setFocus();
  } else if (e.focus_text) {
    code_->setFocus();
  }
  // Both flags are cleared whether or not they were acted on. A focus_text request made while the
  // go-to row is open and the panel visible is dropped, not saved for later.
  e.focus_find = false;
  e.focus_text = false;
}

void EditorPanel::open_context_menu(const QPoint& global) {
  if (typing_refused(editor_)) return;  // nothing to cut, paste or format until the text is there
  // The state's selection is brought up to date first, since it decides below whether Cut and Copy
  // are enabled.
  act_([this] { take_selection(); });
  const auto& e = editor_;
  const bool has_selection = selected_text(e.buffer, e.selection).has_value();
  QMenu menu(this);
  menu.setObjectName("editor-menu");
  menu.setStyleSheet(
      "QMenu { background: palette(window); border: 1px solid palette(mid); padding: 4px; }"
      "QMenu::item { padding: 4px 16px; border-radius: 4px; }"
      "QMenu::item:selected { background: palette(highlight); }"
      "QMenu::item:disabled { color: palette(placeholder-text); }"
      "QMenu::separator { height: 1px; background: palette(mid); margin: 4px 6px; }");
  auto add = [&](const QString& text, const QString& keys, bool enabled) {
    // Qt menus show the text after a tab as the shortcut column. It is a label and binds no key.
    QAction* a = menu.addAction(keys.isEmpty() ? text : text + "\t" + keys);
    a->setEnabled(enabled);
    return a;
  };
  QAction* cut = add("Cut", "Ctrl+X", has_selection);
  QAction* copy = add("Copy", "Ctrl+C", has_selection);
  QAction* paste = add("Paste", "Ctrl+V", true);
  menu.addSeparator();
  QAction* all = add("Select all", "Ctrl+A", true);
  menu.addSeparator();
  QAction* find = add(QString::fromUtf8("Find…"), "Ctrl+F", true);
  QAction* replace = add(QString::fromUtf8("Replace…"), "Ctrl+H", true);
  QAction* go_to = add(QString::fromUtf8("Go to line…"), "Ctrl+G", true);
  menu.addSeparator();
  QAction* format = add("Format document", {}, true);
  QAction* save = add("Save", "Ctrl+S", true);
  // exec runs its own event loop until the menu closes, and returns null when it is dismissed
  // without a choice.
  QAction* chosen = menu.exec(global);
  if (!chosen) return;
  QClipboard* clipboard = QApplication::clipboard();
  // Capturing by reference reaches the local actions and the clipboard pointer, so here too act_
  // must run the operation before it returns.
  act_([&] {
    auto& ed = editor_;
    if (chosen == cut) {
      // The selection may have changed while the menu was open, so the result is checked again;
      // with nothing cut, the clipboard keeps what it had.
      if (auto text = cut_selection(ed)) clipboard->setText(q(*text));
    } else if (chosen == copy) {
      if (auto text = selected_text(ed.buffer, ed.selection)) clipboard->setText(q(*text));
    } else if (chosen == paste) {
      paste_text(ed, s8(clipboard->text()));
    } else if (chosen == all) {
      select_all(ed);
    } else if (chosen == find) {
      // Find and Replace open the same bar and differ just in this argument, which is true for
      // Replace.
      open_find_bar(ed, false);
    } else if (chosen == replace) {
      open_find_bar(ed, true);
    } else if (chosen == go_to) {
      open_go_to_line(ed);
    } else if (chosen == format) {
      actions_.format();
    } else if (chosen == save) {
      actions_.save();
    }
  });
}

}  // namespace orvek::desktop::ui

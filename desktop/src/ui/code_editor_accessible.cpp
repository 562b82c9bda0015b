/*
 * Lets assistive technology read, select and edit the code area through Qt's accessibility
 * interfaces, working on the live widget and its document and keeping no copy of the text. Once
 * the factory is installed, Qt calls it for an object and gets an adapter for a code editor, then
 * asks that adapter for its text and editing sides. Text read out comes from the editor's
 * `own_text`, while offsets, selections and edits go through text cursors on the document.
 */
#include "ui/code_editor_accessible.hpp"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "ui/code_editor.hpp"

namespace orvek::desktop::ui {

namespace {

// Offsets are positions in the area's document, as Qt's own text edits
// count them: one unit per UTF-16 unit, one per line break. The area shows
// each character of the file as one character, so the file's text has the
// same offsets.
class CodeEditorAccessible final : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
 public:
  explicit CodeEditorAccessible(CodeEditor* editor) : QAccessibleWidget(editor, QAccessible::EditableText) {}

  // Each base sits at its own address in the object, so the pointer must be cast to the requested
  // interface before it becomes `void*`.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.editable = !editor()->isReadOnly();
    s.readOnly = editor()->isReadOnly();
    s.selectableText = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return editor()->own_text(0, characterCount());
    return QAccessibleWidget::text(t);
  }

  // Text.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const QTextCursor c = editor()->textCursor();
    if (index != 0 || !c.hasSelection()) return;
    *start = c.selectionStart();
    *end = c.selectionEnd();
  }
  int selectionCount() const override { return editor()->textCursor().hasSelection() ? 1 : 0; }
  // A text cursor holds one selection, so adding one replaces the current one.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index != 0) return;
    QTextCursor c = editor()->textCursor();
    c.clearSelection();
    // `textCursor()` returns a copy, so the change shows only once it is set back.
    editor()->setTextCursor(c);
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    QTextCursor c = cursor_at(start);
    // The anchor stays at `start`: for 8 and 3 the cursor ends at 3, and `selection` reports 3 to
    // 8.
    c.setPosition(clamped(end), QTextCursor::KeepAnchor);
    editor()->setTextCursor(c);
  }
  int cursorPosition() const override { return editor()->textCursor().position(); }
  void setCursorPosition(int position) override { editor()->setTextCursor(cursor_at(position)); }
  QString text(int start, int end) const override { return editor()->own_text(start, end); }
  // Qt counts the closing paragraph separator too: an empty document counts 1 and gives 0 here,
  // which is also the last valid cursor position.
  int characterCount() const override { return editor()->document()->characterCount() - 1; }
  QRect characterRect(int offset) const override {
    const QRect r = editor()->cursorRect(cursor_at(offset));
    return QRect(editor()->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return editor()->cursorForPosition(editor()->viewport()->mapFromGlobal(point)).position();
  }
  void scrollToSubstring(int start, int end) override {
    // The end is shown first and the start last, so the start wins when both don't fit. This moves
    // the user's cursor and drops the selection.
    QTextCursor c = cursor_at(end);
    editor()->setTextCursor(c);
    editor()->ensureCursorVisible();
    c.setPosition(clamped(start));
    editor()->setTextCursor(c);
    editor()->ensureCursorVisible();
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // Editing: as if typed, so the file's text follows.
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    // Read-only binds the widget, not a cursor on its document, so without this check the edit
    // would go through.
    if (editor()->isReadOnly()) return;
    QTextCursor c = cursor_at(start);
    c.setPosition(clamped(end), QTextCursor::KeepAnchor);
    c.insertText(text);
  }

 private:
  CodeEditor* editor() const { return static_cast<CodeEditor*>(widget()); }
  // Callers may pass any offset: with 4 characters, -1 becomes 0 and 9 becomes 4.
  int clamped(int position) const { return std::clamp(position, 0, characterCount()); }
  QTextCursor cursor_at(int position) const {
    QTextCursor c(editor()->document());
    c.setPosition(clamped(position));
    return c;
  }
};

QAccessibleInterface* code_editor_factory(const QString& class_name, QObject* object) {
  // Null tells Qt to go on looking for another factory.
  if (class_name != QLatin1String(CodeEditor::staticMetaObject.className())) return nullptr;
  auto* editor = qobject_cast<CodeEditor*>(object);
  return editor ? new CodeEditorAccessible(editor) : nullptr;
}

}  // namespace

void install_code_editor_accessibility() {
  // The static's initialiser runs once, so repeated calls don't register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(code_editor_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace orvek::desktop::ui

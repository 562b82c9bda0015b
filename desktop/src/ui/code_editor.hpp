#pragma once
// The editor's text area: Qt's plain-text editor with a line-number gutter,
// lines that never wrap, and a highlighter that colours block by block.
// The state's buffer is the truth: the area shows it, and each edit made in
// the area is spliced into it, so what the user did not touch keeps its
// bytes exactly (carriage returns, characters above U+FFFF).
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_state.hpp"
#include "app/theme.hpp"
#include "app/editor_text.hpp"

namespace orvek::desktop::ui {

// Colours a block from runs worked out once per change of the document: the
// scanner needs the text before a block to know whether it opens inside a
// comment or a string, so it looks at the whole text, once per edit, and
// never while painting.
class SyntaxColours : public QSyntaxHighlighter {
 public:
  explicit SyntaxColours(QTextDocument* document);
  void set_look(intel::HighlightLanguage language, bool dark);
  // The text changed: the runs are worked out again at the next block.
  void text_changed() { runs_valid_ = false; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  struct Run {
    int start = 0, end = 0;  // document positions
    QColor colour;
  };
  void refresh_runs();

  intel::HighlightLanguage language_ = intel::HighlightLanguage::Plain;
  bool dark_ = true;
  bool runs_valid_ = false;
  int runs_length_ = -1;
  std::vector<Run> runs_;
};

class CodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeEditor(QWidget* parent = nullptr);

  // Shows `buffer`. A new file replaces the document (its undo history goes
  // with it); the same file gets only the changed middle, as one undo step.
  // The cursor and the scroll position stay where they were, within the text.
  void show_buffer(const std::string& file_key, const std::string& buffer);
  void set_look(intel::HighlightLanguage language, bool dark);
  // The selection in characters, and setting it from the state.
  TextSelection selection() const;
  void select(const TextSelection& selection);

  // Called with the buffer after each edit the user made in the area.
  std::function<void(std::string buffer)> edited;
  // Called when the cursor or the selection moved.
  std::function<void()> cursor_moved;
  // A paste or a drop: the text exactly as it came, for the state to insert.
  std::function<void(const QString& text)> paste;
  // The secondary click, at a global position.
  std::function<void(const QPoint& global)> context_menu;

  void gutter_paint(class QPaintEvent* event);
  int gutter_width() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;

 private:
  void on_contents_change(int from, int removed, int added);
  void update_gutter_width();
  QString document_text() const;

  QWidget* gutter_ = nullptr;
  SyntaxColours* colours_ = nullptr;
  std::string file_key_;
  std::string buffer_;    // what the document shows, as the state holds it
  QString shown_;         // the same as the document holds it
  bool syncing_ = false;
};

}  // namespace orvek::desktop::ui

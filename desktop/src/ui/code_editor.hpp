#pragma once
// The editor's text area: Qt's plain-text editor with a line-number gutter,
// lines that never wrap, and colours worked out line by line. The state's
// buffer is the truth; each tab has a document of its own that shows it,
// line for line. An edit made in the area goes into the buffer as the
// change of its own lines, and a change the state makes comes over the same
// way, so a keystroke costs the same in a file of any length and what the
// user did not touch keeps its bytes exactly (carriage returns, characters
// above U+FFFF).
#include <QPlainTextEdit>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/editor_state.hpp"
#include "app/editor_text.hpp"
#include "app/theme.hpp"

class QTextDocument;

namespace orvek::desktop::ui {

class CodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeEditor(QWidget* parent = nullptr);
  ~CodeEditor() override;

  // Shows the tab `key` with `buffer`, which the area then edits, coloured
  // for `language` in the light or dark look. A tab's document is kept while
  // the tab is open. On a change of tab the cursor (`kept`, in characters of
  // the text shown before) and the scroll position stay where they were,
  // within the new text. `seed` gives the highlighter's line ends of a
  // freshly read text, when it has them.
  void show_buffer(const std::string& key, TextBuffer& buffer, intel::HighlightLanguage language, bool dark,
                   const ColourSeed* seed = nullptr, const std::optional<TextSelection>& kept = std::nullopt);
  // Lets go of the documents of tabs that are no longer open.
  void keep_documents(const std::vector<std::string>& keys);
  // The shown tab's document is being made off the window's thread (a
  // large text): the area is read-only and shows the tab's old document
  // until `built` is called.
  bool building() const;
  // The selection in characters, and setting it from the state.
  TextSelection selection() const;
  void select(const TextSelection& selection);

  // Called after an edit the user made in the area went into the buffer.
  std::function<void()> edited;
  // Called when the cursor or the selection moved.
  std::function<void()> cursor_moved;
  // A paste or a drop: the text exactly as it came, for the state to insert.
  std::function<void(const QString& text)> paste;
  // The secondary click, at a global position.
  std::function<void(const QPoint& global)> context_menu;
  // A document made off the window's thread has taken its tab's place.
  std::function<void()> built;
  // A key that would have changed the text came while the area was
  // read-only (its text still coming in); the key is not taken.
  std::function<void()> typing_refused;

  // The text between two positions of the area's document as the file
  // holds it: carriage returns where the area shows "␍", the file's own
  // characters where it shows a stand-in, line feeds between lines. What
  // the clipboard and assistive technology get.
  QString own_text(int from, int to) const;

  void gutter_paint(class QPaintEvent* event);
  int gutter_width() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  struct Tab {
    QTextDocument* doc = nullptr;
    std::uint64_t revision = 0;  // of the buffer the document shows
    intel::HighlightLanguage language = intel::HighlightLanguage::Plain;
    std::uint64_t building = 0;  // the revision whose document is being made, or 0
  };
  Tab& tab_for(const std::string& key, TextBuffer& buffer, intel::HighlightLanguage language, const ColourSeed* seed);
  void set_look(bool dark);
  void follow_buffer(Tab& tab, const ColourSeed* seed);
  QTextDocument* attach(QTextDocument* doc);
  // Makes the document of `buffer` on a thread of its own; `adopt` puts it in.
  void start_building(const std::string& key, Tab& tab, const TextBuffer& buffer, const ColourSeed* seed);
  void adopt(std::uint64_t build, const std::string& key, std::uint64_t revision, QTextDocument* doc);
  void on_contents_change(QTextDocument* doc, int from, int removed, int added);
  void insert_line_break();
  // Colours.
  void seed_line_ends(Tab& tab, const ColourSeed* seed);
  bool colour_block(const class QTextBlock& block, bool apply);
  void colour_from(int first, int last);
  void colour_visible();
  std::pair<int, int> visible_blocks() const;
  void update_gutter_width();

  QWidget* gutter_ = nullptr;
  std::map<std::string, Tab> tabs_;
  std::string key_;
  TextBuffer* buffer_ = nullptr;
  bool crlf_ = false;
  bool syncing_ = false;    // the area is being set from the buffer
  bool colouring_ = false;  // colours are being applied, the text is as it was
  intel::HighlightLanguage language_ = intel::HighlightLanguage::Plain;  // of the tab shown
  bool dark_ = true;
  bool look_set_ = false;
  std::uint64_t generation_ = 1;  // of the colours; a new look starts a new one
  // Documents being made off the window's thread, by number; the flag stops them.
  std::map<std::uint64_t, std::thread> builders_;
  std::uint64_t builds_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_builders_ = std::make_shared<std::atomic<bool>>(false);
  // Where the cursor goes in the shown tab once its document is made.
  std::optional<TextSelection> pending_selection_;
};

}  // namespace orvek::desktop::ui

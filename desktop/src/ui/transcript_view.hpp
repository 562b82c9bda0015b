#pragma once
// The conversation as the chat panels show it: the user's lines, the
// replies (markdown, one-line status lines and run output), the thinking
// line while a request runs and the run notice after a run. It scrolls and
// sticks to the bottom while new text arrives, unless the user scrolled up.
// A long conversation is built a page at a time: its latest messages, and
// earlier pages when the user asks for them with the button above.
#include <QElapsedTimer>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/conversation/conversation_state.hpp"
#include "app/conversation_bridge.hpp"
#include "app/layout_state.hpp"
#include "app/conversation/transcript_texts.hpp"
#include "app/read_aloud.hpp"
#include "ui/reply_document.hpp"

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QTextDocument;

namespace orvek::desktop::ui {

class PulseFrame;

class TranscriptView : public QScrollArea {
  Q_OBJECT
 public:
  // Shows `conversation` in the colours of `layout`'s theme; its buttons go
  // through `actions`.
  TranscriptView(const conversation::ConversationState& conversation, const LayoutState& layout,
                 TranscriptActions& actions, QWidget* parent);
  // Shows the state again; entries that did not change keep their widgets.
  void show_state();
  // Called after a click changed the state.
  std::function<void()> changed;

  // The rendered reply of message `index` of the transcript, when that
  // message is a markdown reply and is built.
  const QTextDocument* reply_document(std::size_t index) const;
  bool sticks_to_bottom() const { return stick_; }

 private:
  struct Entry {
    std::string role, content;
    bool dark = true;
    conversation::ReplyShape shape = conversation::ReplyShape::Markdown;
    QWidget* widget = nullptr;
    QTextDocument* document = nullptr;
    QToolButton* read = nullptr;
    // A markdown reply's document, kept current as the reply streams in.
    std::unique_ptr<ReplyRenderer> renderer = nullptr;
  };
  QWidget* build_thinking();
  QWidget* build_run_notice();
  QWidget* build_entry(std::size_t index, Entry& entry);
  // `number` counts the message in the transcript, from 1: its buttons and
  // its text are named by it, so that assistive technology tells them apart.
  void add_user_entry(QWidget* box, QVBoxLayout* col, const std::string& content, const std::function<void()>& copy,
                      std::size_t number);
  void add_reply_buttons(Entry& entry, QWidget* box, QVBoxLayout* col, const std::function<std::string()>& now,
                         const std::function<void()>& copy, std::size_t number);
  void add_run_output(QWidget* box, QVBoxLayout* col, const std::string& content,
                      const conversation::ReplyLook& look, Rgba colour);
  void add_status_line(QWidget* box, QVBoxLayout* col, const std::string& content, Rgba colour);
  void add_reply_text(Entry& entry, QWidget* box, QVBoxLayout* col, const std::string& content,
                      const ChatColours& colours, std::size_t number);
  // A streaming reply that keeps its shape grows in place; true when done.
  bool grow_entry(Entry& entry, const std::string& content);
  // The built entries follow the transcript: changed ones are built again,
  // new ones added. Another conversation, or more new messages than a page,
  // starts again from its latest page.
  void show_entries();
  void clear_entries();
  // Builds the page before the earliest entry built, keeping what the view
  // shows where it is.
  void show_earlier();
  void show_earlier_button();
  void tick();
  void request(std::function<void()> fill);

  const conversation::ConversationState& conversation_;
  const LayoutState& layout_;
  TranscriptActions& actions_;
  QWidget* content_ = nullptr;
  QVBoxLayout* entries_layout_ = nullptr;
  QLabel* hint_ = nullptr;
  // The entries built: the messages of the transcript from `first_` on.
  std::vector<Entry> entries_;
  std::size_t first_ = 0;
  QPushButton* earlier_ = nullptr;
  PulseFrame* thinking_ = nullptr;
  QLabel* spinner_ = nullptr;
  QLabel* thinking_text_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* live_ = nullptr;
  QWidget* notice_ = nullptr;
  QLabel* notice_title_ = nullptr;
  QLabel* notice_numbers_ = nullptr;
  QTimer* animation_ = nullptr;
  QElapsedTimer clock_;
  bool stick_ = true;
  bool playing_ = false;
  int spinner_step_ = 0;
  // Made on the first reading; owns the reading's thread until the view goes.
  std::unique_ptr<SpeechReader> reader_;
};

}  // namespace orvek::desktop::ui

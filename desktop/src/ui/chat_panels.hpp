#pragma once
// Where the conversation sits on each screen: the Chat screen's transcript
// with the created-files panel beside it, and the chat panel beside the Ziru
// screen's editor with its own header and a composer whose height the user
// drags.
#include <QSplitter>
#include <QWidget>
#include <functional>

#include "app/conversation/conversation_state.hpp"
#include "app/conversation_bridge.hpp"
#include "app/created_files.hpp"
#include "app/layout_state.hpp"
#include "app/project.hpp"

class QLabel;

namespace orvek::desktop::ui {

class TranscriptView;
class CreatedFilesView;
class ComposerBox;

// The Chat screen: the transcript with the created-files panel at its right.
// The Work and Motion screens hold the same conversation between their own
// left panel and, on Motion, the created-files panel.
class ChatScreen : public QSplitter {
  Q_OBJECT
 public:
  // `right`, when given, takes the place of the created-files panel.
  // Shows `conversation` in the theme of `layout`; the transcript's and the
  // created-files panel's clicks go through their actions.
  ChatScreen(conversation::ConversationState& conversation, const LayoutState& layout, TranscriptActions& transcript,
             CreatedFilesActions& files_actions, QWidget* parent, QWidget* left = nullptr, bool files = true,
             int files_width = 440, QWidget* right = nullptr);
  void show_state();
  void set_changed(const std::function<void()>& changed);
  TranscriptView* transcript() const { return transcript_; }
  CreatedFilesView* files() const { return files_; }
  // The side panels' widths while the window has room for them; a drag of
  // a handle sets them anew.
  void set_side_widths(int left, int right);
  // Told the left panel's width when the user drags its edge.
  void set_left_dragged(const std::function<void(int)>& dragged) { left_dragged_ = dragged; }
  // Takes a left width set elsewhere; the right panel keeps its own.
  void follow_left_width(int left);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // In a narrow window the transcript keeps its least width and the right
  // panel gives way before the left one, whose buttons it would squeeze.
  void place_sides();
  TranscriptView* transcript_;
  CreatedFilesView* files_ = nullptr;
  int left_wanted_ = 0, right_wanted_ = 0;
  std::function<void(int)> left_dragged_;
};

class ChatSidePanel : public QWidget {
  Q_OBJECT
 public:
  // Shows and edits `conversation`; the panel's hiding and the composer's
  // height go into `layout`, which `layout_actions` stores.
  ChatSidePanel(conversation::ConversationState& conversation, LayoutState& layout, TranscriptActions& transcript,
                ComposerActions& composer, LayoutActions& layout_actions, QWidget* parent);
  void show_state();
  void set_changed(const std::function<void()>& changed);
  TranscriptView* transcript() const { return transcript_; }
  ComposerBox* composer() const { return composer_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit_composer();
  LayoutState& layout_;
  LayoutActions& layout_actions_;
  QLabel* subtitle_;
  QSplitter* split_;
  TranscriptView* transcript_;
  ComposerBox* composer_;
  bool sized_ = false;
  std::function<void()> changed_;
};

}  // namespace orvek::desktop::ui

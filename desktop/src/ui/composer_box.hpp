#pragma once
// The composer under the conversation: the run controls (provider, model,
// project context, agent mode, New chat, Stop or Continue) or, when narrow,
// the compact settings line; the context, budget and agent lines; the red
// notice with Retry; the attachments; and the text box with Send or Build.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/conversation/conversation_state.hpp"
#include "app/conversation_bridge.hpp"
#include "app/layout_state.hpp"
#include "app/composer_view.hpp"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvek::desktop::ui {

class CardArea;
class FlowLayout;
class RepeatClickGuard;

class ComposerBox : public QWidget {
  Q_OBJECT
 public:
  // Shows and edits the composer of `conversation` in the theme of `layout`;
  // runs, sends and choices go through `actions`.
  ComposerBox(conversation::ConversationState& conversation, const LayoutState& layout, ComposerActions& actions,
              QWidget* parent);
  void show_state();
  std::function<void()> changed;
  QPlainTextEdit* text_box() const { return box_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void act(const std::function<void()>& op);
  void send();
  std::uint64_t context_window();
  QWidget* build_compact_line();
  QWidget* build_controls();
  QWidget* build_pickers(QWidget* parent);
  QWidget* build_switches(QWidget* parent);
  QWidget* build_notice_row();
  QWidget* build_attachment_strip();
  QHBoxLayout* build_send_row();
  void show_pickers();
  void show_switches();
  void show_context_line();
  void show_budget_line();
  void show_notice();
  void show_attachments();
  void show_send_row();
  QWidget* attachment_chip(const AttachmentChip& shown, std::size_t index);

  conversation::ConversationState& conversation_;
  const LayoutState& layout_;
  ComposerActions& actions_;
  bool narrow_ = false;
  // compact line
  QWidget* compact_ = nullptr;
  QToolButton* gear_ = nullptr;
  QLabel* compact_model_ = nullptr;
  QLabel* compact_agent_ = nullptr;
  // controls
  QWidget* controls_ = nullptr;
  QComboBox* provider_ = nullptr;
  QComboBox* model_ = nullptr;
  QLabel* no_provider_ = nullptr;
  QCheckBox* context_ = nullptr;
  QCheckBox* agent_ = nullptr;
  QPushButton* new_chat_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QLabel* context_line_ = nullptr;
  QLabel* budget_line_ = nullptr;
  QLabel* agent_notice_ = nullptr;
  // notice
  QWidget* notice_row_ = nullptr;
  QLabel* notice_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* allowance_ = nullptr;
  // attachments
  CardArea* card_area_ = nullptr;
  RepeatClickGuard* card_removes_ = nullptr;
  QWidget* strip_ = nullptr;
  FlowLayout* chips_ = nullptr;
  std::vector<std::filesystem::path> shown_attachments_;
  // text row
  QPlainTextEdit* box_ = nullptr;
  QPushButton* send_ = nullptr;
  bool filling_ = false;
  std::string shown_offer_;
};

}  // namespace orvek::desktop::ui

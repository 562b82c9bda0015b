#pragma once
// The Usage screen: this conversation, all time, and by model, with Refresh
// and the CSV export in its header row.
#include <QScrollArea>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/conversation/conversation_state.hpp"
#include "app/usage_state.hpp"
#include "app/usage_view.hpp"

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace orvek::desktop::ui {

class UsageView : public QScrollArea {
  Q_OBJECT
 public:
  // Shows `usage` and the conversation's totals; its reload and export go
  // through `actions`.
  UsageView(const UsageState& usage, const conversation::ConversationState& conversation, UsageActions& actions,
            std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();
  // The save dialog; tests put their own in its place. None when cancelled.
  std::function<std::optional<std::filesystem::path>()> choose_export_path;

 private:
  const UsageState& usage_;
  const conversation::ConversationState& conversation_;
  UsageActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QPushButton* export_ = nullptr;
  QLabel* conversation_tokens_ = nullptr;
  QLabel* conversation_cost_ = nullptr;
  QLabel* conversation_saving_ = nullptr;
  QLabel* all_time_heading_ = nullptr;
  QLabel* all_time_tokens_ = nullptr;
  QLabel* all_time_cost_ = nullptr;
  QLabel* all_time_saving_ = nullptr;
  QWidget* by_model_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLabel* nothing_ = nullptr;
  std::vector<std::array<std::string, 5>> shown_rows_;
};

}  // namespace orvek::desktop::ui

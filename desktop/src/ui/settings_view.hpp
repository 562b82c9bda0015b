#pragma once
// The Settings screen: your details, budget caps, policy, the Orvek account,
// adding providers and each provider's block, Save, and the version with
// the update check, with the Save bar kept in view below the form. It shows
// the App's settings and edit texts and hands every click to the state layer.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/settings_form.hpp"
#include "app/settings_state.hpp"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvek::desktop::ui {

class ProviderBlock;

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  using Act = std::function<void(const std::function<void()>&)>;
  // Shows and edits the texts of `screen`, the sign-in fields of `account`
  // and the providers and policy of `settings`; clicks go through `actions`.
  // `act` runs an operation and shows the whole window's state again.
  SettingsView(SettingsScreen& screen, AccountState& account, config::Settings& settings, SettingsActions& actions,
               Act act, QWidget* parent);
  void show_state();

 private:
  QWidget* details_section();
  QWidget* budget_section();
  QWidget* policy_section();
  QWidget* build_save_bar();
  QWidget* account_section();
  QWidget* build_account_signed_in(QWidget* group);
  QWidget* build_account_waiting(QWidget* group);
  QWidget* build_account_email_form(QWidget* group);
  QWidget* build_account_signed_out(QWidget* group);
  QWidget* add_provider_section();
  QWidget* updates_section();
  void show_account();
  void show_providers();
  // After "Remove": the keyboard stays in the list, on the provider after
  // the removed one, or on "Add" when none follows.
  void remove_and_keep_focus(const std::string& name);
  QWidget* first_control(const std::string& name) const;
  // Scrolls a provider entry just added into view and focuses it.
  void reveal_provider(const std::string& name);

  SettingsScreen& screen_;
  AccountState& account_;
  config::Settings& settings_;
  SettingsActions& actions_;
  Act act_;
  Act edit_;  // act_ for a change of what Save stores
  // details and budget
  QLineEdit* name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* session_limit_ = nullptr;
  QLineEdit* daily_limit_ = nullptr;
  QLabel* session_note_ = nullptr;
  QLabel* daily_note_ = nullptr;
  // policy
  QCheckBox* ask_permission_ = nullptr;
  std::map<std::string, QCheckBox*> tool_boxes_;
  QPlainTextEdit* patterns_ = nullptr;
  // account
  QPushButton* sign_out_ = nullptr;
  QWidget* signed_in_ = nullptr;
  QLabel* account_line_ = nullptr;
  QLabel* token_line_ = nullptr;
  QWidget* waiting_ = nullptr;
  QLabel* user_code_ = nullptr;
  QWidget* email_form_ = nullptr;
  QLineEdit* sign_in_email_ = nullptr;
  QLineEdit* sign_in_password_ = nullptr;
  QPushButton* sign_in_ = nullptr;
  QProgressBar* form_spinner_ = nullptr;
  QWidget* signed_out_ = nullptr;
  QLabel* wrong_credential_ = nullptr;
  QLabel* signed_out_note_ = nullptr;
  QPushButton* browser_sign_in_ = nullptr;
  QProgressBar* browser_spinner_ = nullptr;
  QLabel* account_status_ = nullptr;
  // providers
  QComboBox* new_kind_ = nullptr;
  QLineEdit* new_name_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* add_error_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* no_providers_ = nullptr;
  QVBoxLayout* blocks_ = nullptr;
  std::string shown_blocks_;  // what the blocks were built for
  std::vector<ProviderBlock*> blocks_shown_;
  // save and updates
  QLabel* save_status_ = nullptr;
  QPushButton* check_updates_ = nullptr;
  QProgressBar* update_spinner_ = nullptr;
  QLabel* update_status_ = nullptr;
};

}  // namespace orvek::desktop::ui

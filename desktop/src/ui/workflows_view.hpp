#pragma once
// The Workflows screen: the header row, the catalogue and the cards, drawn
// from the state's view of them, and the import and starter-file questions.
// The cards are built again only when what they show changed, so a field
// being typed in keeps its focus; only one page of them at a time.
#include <QWidget>
#include <functional>
#include <optional>

#include "app/dialogs.hpp"
#include "app/workflows_screen.hpp"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvek::desktop::ui {

class ConfirmDialog;

class WorkflowsScreen : public QWidget {
  Q_OBJECT
 public:
  // Shows `workflows` and keeps the values typed there; what reaches the rest
  // of the program goes through `actions`. `act` runs an operation on the
  // state and shows the window again.
  WorkflowsScreen(WorkflowsState& workflows, WorkflowsActions& actions,
                  std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 private:
  void rebuild(const WorkflowsView& view);
  void add_catalog(const WorkflowsView& view);
  QWidget* workflow_card(const WorkflowCard& card_view);
  QGridLayout* param_grid(QWidget* card, const workflows::Workflow& w);
  // Shows the question while the state waits for its answer, hides it
  // otherwise; an opened one takes the keyboard.
  void show_question(ConfirmDialog* dialog, const std::optional<ConfirmText>& text);
  WorkflowsState& workflows_;
  WorkflowsActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  QPushButton* catalog_toggle_;
  QWidget* pager_;
  QPushButton* previous_;
  QLabel* page_label_;
  QPushButton* next_;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* content_col_;
  ConfirmDialog* import_dialog_;
  ConfirmDialog* delete_dialog_;
  ConfirmDialog* config_dialog_;
  std::string shown_;  // what the cards were built from
};

}  // namespace orvek::desktop::ui

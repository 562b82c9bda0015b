#pragma once
// The welcome screen: greeting, three starter cards, "Open a project…" and
// "Skip". Its clicks go to the rest of the program through WelcomeActions.
#include <QFrame>
#include <QScrollArea>
#include <functional>

#include "app/project_state.hpp"
#include "app/welcome.hpp"

class QLabel;
class QVBoxLayout;

namespace orvek::desktop::ui {

class StarterCard : public QFrame {
  Q_OBJECT
 public:
  StarterCard(int index, QWidget* parent);
  void show_task(const StarterTask& task);
 signals:
  void activated(int index);

 protected:
  void mouseReleaseEvent(class QMouseEvent* event) override;
  void keyPressEvent(class QKeyEvent* event) override;

 private:
  int index_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* estimate_;
  QLabel* description_;
};

class WelcomeView : public QScrollArea {
  Q_OBJECT
 public:
  // Shows what suits `project`; the choices go through `actions`.
  WelcomeView(const ProjectState& project, WelcomeActions& actions,
              std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();

 private:
  void choose(const WelcomeChoice& choice);
  const ProjectState& project_;
  WelcomeActions& actions_;
  std::function<void(const std::function<void()>&)> act_;
  void add_texts(QWidget* column_widget, QVBoxLayout* col);
  QWidget* build_buttons(QWidget* column_widget);
  QLabel* heading_;
  QLabel* title_;
  QLabel* body_;
  StarterCard* cards_[3];
};

}  // namespace orvek::desktop::ui

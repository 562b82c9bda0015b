#pragma once
// The welcome screen: greeting, three starter cards, "Open a project…" and
// "Skip". It reports clicks; the window carries them out.
#include <QFrame>
#include <QScrollArea>

#include "app/app.hpp"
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
  explicit WelcomeView(QWidget* parent);
  void show_state(const App& app);
 signals:
  void open_folder();
  void skip();
  void starter(int index);

 private:
  void add_texts(QWidget* column_widget, QVBoxLayout* col);
  QWidget* build_buttons(QWidget* column_widget);
  QLabel* heading_;
  QLabel* title_;
  QLabel* body_;
  StarterCard* cards_[3];
};

}  // namespace orvek::desktop::ui

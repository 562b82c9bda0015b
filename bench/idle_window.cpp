// The floor under the desktop program's idle figures: a bare Qt Widgets
// window (a main window holding a label and a tree view), started and left
// alone the same way, so that what the toolkit, its platform plugin and the
// fonts cost on their own is measured beside the program
// (bench/compare/desktop_idle.sh). Runs until it is killed.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTreeView>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QMainWindow window;
  auto* body = new QWidget(&window);
  auto* column = new QVBoxLayout(body);
  column->addWidget(new QLabel(QStringLiteral("Idle"), body));
  column->addWidget(new QTreeView(body));
  window.setCentralWidget(body);
  window.resize(1280, 800);
  window.show();
  return qt.exec();
}

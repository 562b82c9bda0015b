#pragma once
// The Editor tab: the tab strip, the close prompt, the header with Save and
// Format, the outline and the file's problems, the find bar, the go-to-line
// row and the text area. It shows the editor state and hands every click,
// edit and menu choice to the state's operations.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "app/editor_state.hpp"
#include "app/editor_tabs.hpp"
#include "app/layout_state.hpp"
#include "app/project_state.hpp"

class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvek::desktop::ui {

class CodeEditor;
class FlowLayout;
class RepeatClickGuard;

// A section that folds away under a toggle showing its title and an arrow.
struct FoldSection {
  QToolButton* toggle = nullptr;
  QScrollArea* body = nullptr;  // scrolls past its height cap
  // With nothing to show, the toggle hides too; otherwise it takes `title`.
  void show(bool any, const QString& title) const;
};

class EditorPanel : public QWidget {
 public:
  // Shows and edits `editor`, with the problems and folder of `project` and
  // the theme of `layout`; file operations go through `actions`. `act` runs
  // an operation and then shows the whole window's state.
  EditorPanel(EditorState& editor, const ProjectState& project, const LayoutState& layout, EditorActions& actions,
              std::function<void(const std::function<void()>&)> act, QWidget* parent = nullptr);

  void show_state();
  CodeEditor* text_area() const { return code_; }

 private:
  QWidget* build_find_bar();
  QWidget* build_replace_row();
  void follow_find_fields();
  QWidget* build_go_to_row();
  void show_tabs();
  void show_sections();
  void show_find_bar();
  void open_context_menu(const QPoint& global);
  void take_selection();
  void watch_files();

  EditorState& editor_;
  const ProjectState& project_;
  const LayoutState& layout_;
  EditorActions& actions_;
  std::function<void(const std::function<void()>&)> act_;

  QWidget* tabs_host_ = nullptr;
  FlowLayout* tabs_flow_ = nullptr;
  RepeatClickGuard* tab_closes_ = nullptr;
  std::string tabs_shown_;
  QWidget* prompt_ = nullptr;
  QLabel* prompt_text_ = nullptr;
  QFrame* tabs_rule_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* file_view_ = nullptr;

  QLabel* path_label_ = nullptr;
  QLabel* unsaved_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* format_ = nullptr;
  QLabel* message_ = nullptr;
  FoldSection outline_;
  QLabel* outline_rows_ = nullptr;
  std::uint64_t outline_shown_ = 0;
  FoldSection problems_;
  QVBoxLayout* problems_rows_ = nullptr;
  std::string problems_shown_;

  QFrame* find_bar_ = nullptr;
  QLineEdit* find_field_ = nullptr;
  QToolButton* match_case_ = nullptr;
  QLabel* match_count_ = nullptr;
  QWidget* replace_row_ = nullptr;
  QLineEdit* replace_field_ = nullptr;
  QPushButton* replace_one_ = nullptr;
  QPushButton* replace_all_ = nullptr;
  QWidget* go_to_row_ = nullptr;
  QLineEdit* go_to_field_ = nullptr;

  CodeEditor* code_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace orvek::desktop::ui

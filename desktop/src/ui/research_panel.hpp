#pragma once
// The Work screen's right panel: the Work folder's research notebook as a
// collapsing section (findings by topic, sources that open in the browser,
// pages read more than twice) above the files the run created. The notebook
// is read again when the panel is shown, when its file changes and when the
// Work folder does.
#include <QWidget>
#include <functional>
#include <string>

#include "app/app.hpp"

class QToolButton;
class QVBoxLayout;

namespace orvek::desktop::ui {

class CreatedFilesView;
class FolderWatch;

class ResearchPanel : public QWidget {
  Q_OBJECT
 public:
  ResearchPanel(App& app, std::function<void(const std::function<void()>&)> act, QWidget* parent);
  void show_state();
  CreatedFilesView* files() const { return files_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  App& app_;
  std::function<void(const std::function<void()>&)> act_;
  FolderWatch* watch_;
  QWidget* section_;
  QToolButton* head_;
  QWidget* body_;
  QVBoxLayout* body_col_;
  CreatedFilesView* files_;
  std::string title_;  // the section is open again whenever its title changes
};

}  // namespace orvek::desktop::ui

#pragma once
// The run's plan and created files beside the conversation: what a click on
// one of the files reaches beyond the conversation's own state.
#include <cstddef>

#include "app/app.hpp"

namespace orvek::desktop {

struct CreatedFilesActions {
  virtual ~CreatedFilesActions() = default;
  // "Open in editor": the created file in the Ziru screen's Editor tab.
  virtual void open_in_editor(std::size_t index) = 0;
};

// Opens the file where the run wrote it (a path inside the folder the run
// worked in); an index past the list does nothing.
void open_created_file(App& app, std::size_t index);

class AppCreatedFilesActions final : public CreatedFilesActions {
 public:
  explicit AppCreatedFilesActions(App& app) : app_(app) {}
  void open_in_editor(std::size_t index) override { open_created_file(app_, index); }

 private:
  App& app_;
};

}  // namespace orvek::desktop

#pragma once
// The run's plan and created files beside the conversation: what a click on
// one of the files reaches beyond the conversation's own state.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/panel_read.hpp"

namespace orvek::desktop {

// A stored conversation can list tens of thousands of created files, each
// checked and read for its preview: that is done off the window's thread.
// Until it lands the list shows what a run adds meanwhile, and a save writes
// the stored list with those.
struct CreatedFilesLoaded {
  std::uint64_t load = 0;  // which load it answers
  std::vector<CreatedFile> files;
};
struct CreatedFilesRead {
  PanelRead<CreatedFilesLoaded> read;
  std::uint64_t load = 0;           // the newest asked for
  std::vector<std::string> stored;  // its list as stored, until it lands
};

// The stored list's own regular files below `folder`, each with its preview;
// the others are passed over. Stops early, with what it has, once `cancel` is set.
std::vector<CreatedFile> rebuild_created_files(const std::filesystem::path& folder,
                                               const std::vector<std::string>& stored,
                                               const std::atomic<bool>& cancel);
// Starts reading the stored list of the conversation just loaded; the list
// shown is empty until `drain_created_files` takes it in.
void load_created_files(App& app, std::vector<std::string> stored);
// The list read, ahead of what a run added meanwhile; the newest file is
// selected unless the user chose one.
void drain_created_files(App& app);
// A new conversation: a read still running is not taken in.
void forget_created_files_load(App& app);
// The paths a save stores: the stored list while it is still being read,
// then what the list holds.
std::vector<std::string> created_file_paths(const App& app);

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

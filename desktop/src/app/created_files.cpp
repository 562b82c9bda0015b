#include "app/created_files.hpp"

#include "app/conversation/composer_actions.hpp"
#include "app/conversation_bridge.hpp"
#include "app/editor_tabs.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <system_error>

#include "app/conversation/event_pump.hpp"
#include "base/fs.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

// The list is read from the project's state folder, which a repository can
// carry: only the project's own regular files are shown, each read only up
// to the preview's limit, so a listed pipe, device or outside file is passed
// over rather than read.
std::vector<CreatedFile> rebuild_created_files(const stdfs::path& folder, const std::vector<std::string>& stored,
                                               const std::atomic<bool>& cancel) {
  std::vector<CreatedFile> out;
  std::error_code ec;
  const stdfs::path root = stdfs::weakly_canonical(folder, ec);
  if (ec) return out;
  for (const auto& rel : stored) {
    if (cancel.load()) break;
    stdfs::path p(rel);
    const stdfs::path real = stdfs::weakly_canonical(p.is_absolute() ? p : folder / p, ec);
    if (ec || !orvek::fs::path_is_within(real, root)) continue;
    // A stored list once showed a file's text, or that it was too large; a
    // file that is no longer text is passed over.
    conversation::Preview preview = conversation::read_preview(real);
    if (preview.kind == conversation::Preview::Text || preview.kind == conversation::Preview::TooLarge)
      out.push_back({rel, std::move(preview.text)});
  }
  return out;
}

void load_created_files(App& app, std::vector<std::string> stored) {
  auto& pending = app.project.created_read;
  if (!pending) pending = std::make_shared<CreatedFilesRead>();
  const std::uint64_t load = ++pending->load;
  pending->stored = stored;
  app.conversation.created_files.clear();
  app.conversation.selected_created_file.reset();
  if (stored.empty()) return;
  // Closing the window stops the read: nothing would show it.
  pending->read.request(app, [load, folder = app.conversation.project_root, stored = std::move(stored),
                              cancel = app.jobs.cancel] {
    return CreatedFilesLoaded{load, rebuild_created_files(folder, stored, *cancel)};
  });
}

void drain_created_files(App& app) {
  if (!app.project.created_read) return;
  CreatedFilesRead& pending = *app.project.created_read;
  std::optional<CreatedFilesLoaded> got = pending.read.take(app);
  if (!got || got->load != pending.load) return;
  pending.stored.clear();
  auto& files = app.conversation.created_files;
  const std::optional<std::string> chosen =
      app.conversation.selected_created_file && *app.conversation.selected_created_file < files.size()
          ? std::optional<std::string>(files[*app.conversation.selected_created_file].path)
          : std::nullopt;
  std::set<std::string> listed;
  for (const CreatedFile& f : got->files) listed.insert(f.path);
  for (CreatedFile& f : files) {
    if (!listed.contains(f.path)) got->files.push_back(std::move(f));
  }
  files = std::move(got->files);
  app.conversation.selected_created_file.reset();
  if (!files.empty()) app.conversation.selected_created_file = files.size() - 1;
  if (chosen) {
    const auto at = std::find_if(files.begin(), files.end(), [&](const CreatedFile& f) { return f.path == *chosen; });
    if (at != files.end()) app.conversation.selected_created_file = static_cast<std::size_t>(at - files.begin());
  }
}

void forget_created_files_load(App& app) {
  if (!app.project.created_read) return;
  ++app.project.created_read->load;
  app.project.created_read->stored.clear();
}

std::vector<std::string> created_file_paths(const App& app) {
  std::vector<std::string> paths;
  if (app.project.created_read) paths = app.project.created_read->stored;
  const std::set<std::string> stored(paths.begin(), paths.end());
  for (const CreatedFile& f : app.conversation.created_files) {
    if (!stored.contains(f.path)) paths.push_back(f.path);
  }
  return paths;
}

void open_created_file(App& app, std::size_t index) {
  if (index >= app.conversation.created_files.size()) return;
  AppConversationHost host(app);
  open_file_in_editor(app, conversation::created_file_path(host, app.conversation.created_files[index]));
  app.layout.screen = Screen::Ziru;
  app.layout.central_tab = CentralTab::Editor;
}

}  // namespace orvek::desktop

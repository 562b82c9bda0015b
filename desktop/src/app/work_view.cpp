/*
 * Backs the Work screen's folder panel. It reads the top level of the chosen folder into labelled
 * entries, turns the remembered folders into a recent list, and switches from one Work folder to
 * another. A switch stores the conversation of the folder being left before the new one is loaded,
 * and is put off while a run is in flight. Results meant for the user end up in the project status
 * line.
 */
#include "app/work_view.hpp"

#include <algorithm>
#include <system_error>

#include "app/project.hpp"
#include "app/settings_store.hpp"
#include "base/utf8.hpp"
#include "host/opener.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// Rows with fewer than six kinds leave the remaining pointers null, which is why the lookup tests
// for null before comparing. The image row fills all six, so a seventh kind needs a larger array.
struct Icon {
  const char* kinds[6];
  const char* icon;
};
constexpr Icon kIcons[] = {
    {{"doc", "docx", "odt", "rtf"}, "📄"},
    {{"xls", "xlsx", "csv", "ods"}, "📊"},
    {{"ppt", "pptx", "odp"}, "📽"},
    {{"pdf"}, "📕"},
    {{"md", "markdown", "txt"}, "📝"},
    {{"png", "jpg", "jpeg", "gif", "webp", "svg"}, "🖼"},
    {{"zip", "7z", "rar"}, "🗜"},
};

// Names equal once lower-cased, such as "Notes" and "notes", keep the order in which the directory
// gave them, because the sort is stable.
void sort_by_lower_name(std::vector<WorkEntry>& list) {
  std::stable_sort(list.begin(), list.end(), [](const WorkEntry& a, const WorkEntry& b) {
    return utf8::to_lower(a.name) < utf8::to_lower(b.name);
  });
}

}  // namespace

// "Report.PDF" gives "pdf" and so 📕, while "a.tar.gz" gives "gz", which no row holds, and gets the
// plain 📃. A name without a dot is looked up whole, so a file called just "csv" gets 📊. "notes."
// leaves nothing after the dot and returns early.
std::string work_file_icon(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string kind = utf8::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (kind.empty()) return "📃";
  for (const Icon& entry : kIcons) {
    for (const char* k : entry.kinds) {
      if (k != nullptr && kind == k) return entry.icon;
    }
  }
  return "📃";
}

WorkListing list_work_folder(const std::string& folder_text) {
  WorkListing listing;
  const stdfs::path folder(std::string(utf8::trim(folder_text)));
  std::error_code ec;
  // Blank text, a path that is not a folder and a failed check all return with `exists` false,
  // which keeps them apart from an existing folder that has no entries.
  if (folder.empty() || !stdfs::is_directory(folder, ec) || ec) return listing;
  listing.exists = true;
  std::vector<WorkEntry> folders, files;
  // The error_code forms do not throw for a filesystem error. If reading fails partway, the loop
  // ends and the entries gathered so far are still listed.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8::decode_lossy(it->path().filename().string());
    if (name.starts_with(".")) continue;
    // Has its own error code because `ec` controls the loop: one entry whose kind can't be
    // determined is listed as a file and the reading goes on.
    std::error_code kind_ec;
    const bool is_folder = stdfs::is_directory(it->path(), kind_ec) && !kind_ec;
    // Name and label are decoded for display, while the path is kept as the directory gave it, so
    // opening the entry does not depend on the decoded text.
    WorkEntry entry{name, (is_folder ? std::string("📁") : work_file_icon(name)) + " " + name, is_folder, it->path()};
    (is_folder ? folders : files).push_back(std::move(entry));
  }
  sort_by_lower_name(folders);
  sort_by_lower_name(files);
  listing.entries = std::move(folders);
  for (auto& f : files) listing.entries.push_back(std::move(f));
  return listing;
}

std::vector<WorkRecent> work_recent_entries(const App& app) { return work_recent_entries(app.work, app.conversation); }

std::vector<WorkRecent> work_recent_entries(const WorkState& work, const conversation::ConversationState& conversation) {
  std::vector<WorkRecent> out;
  for (const std::string& text : conversation.settings.work_recents) {
    const stdfs::path path(text);
    const std::string last = utf8::decode_lossy(path.filename().string());
    // "/a/b/" has an empty file name; its folder's name is the last component.
    const std::string parent_name = utf8::decode_lossy(path.parent_path().filename().string());
    // "/home/docs" and "/home/docs/" both show "docs". For "/" both names are empty, so the text
    // itself becomes the label.
    std::string label = !last.empty() ? last : !parent_name.empty() ? parent_name : text;
    out.push_back({text, std::move(label), text == work.folder});
  }
  return out;
}

void set_work_folder(App& app, const std::string& chosen) {
  if (utf8::is_blank(chosen) || chosen == app.work.folder) return;
  // The run in flight is the folder's: the switch asks first, as every other
  // way out of it does, and waits for the run's end.
  if (app.conversation.busy) {
    app.project.pending_work_folder = chosen;
    return;
  }
  // Shown only on the Work screen, so the conversation held is the Work one.
  save_mode_session(app);
  // Set between the save and the load: the save must still see the old folder, and the load must
  // see the new one.
  app.work.folder = chosen;
  app.conversation.settings.work_folder = chosen;
  config::push_recent(app.conversation.settings.work_recents, stdfs::path(chosen));
  (void)save_app_settings(app);  // kept for this run of the program either way
  load_mode_session(app);
  app.project.status = "Work folder: " + chosen;
}


std::string trimmed_work_folder(const WorkState& work) { return std::string(utf8::trim(work.folder)); }

void choose_work_folder(App& app) {
  std::optional<stdfs::path> picked;
  const std::string start(utf8::trim(app.work.folder));
  // The hook that accepts a starting folder is preferred; the plain dialog is the fallback. With
  // neither hook, or after a cancel, `picked` stays empty and nothing changes.
  if (app.hooks.pick_folder_in) {
    picked = app.hooks.pick_folder_in("Choose your Work folder", stdfs::path(start));
  } else if (app.hooks.pick_folder) {
    picked = app.hooks.pick_folder("Choose your Work folder");
  }
  if (picked) set_work_folder(app, utf8::decode_lossy(picked->string()));
}

// Seven is the length of "error: ". The caller must have checked for that prefix, as substr throws
// on text shorter than seven characters.
std::string not_opened_status(const std::string& answer) { return "Not opened: " + utf8::decode_lossy(answer.substr(7)); }

void open_in_default_app(App& app, const stdfs::path& path) {
  // The entry's own bytes: its name as shown may be another entry's.
  const std::string answer = host::open_with_default_app(path.string());
  if (answer.starts_with("error: ")) app.project.status = not_opened_status(answer);
}

}  // namespace orvek::desktop

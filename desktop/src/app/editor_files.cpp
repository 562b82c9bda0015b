#include "app/editor_files.hpp"

#include <system_error>
#include <variant>

#include "app/editor_tabs.hpp"
#include "app/editor_text.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "intel/extractor_choice.hpp"
#include "platform/file_read.hpp"
#include "tools/write_gate.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

std::string shown(const stdfs::path& path) { return utf8::decode_lossy(path.string()); }

ColourSeed colour_seed_of(const TextBuffer& text, const stdfs::path& path) {
  ColourSeed seed{text.revision(), file_language(path), {}};
  seed.line_ends.reserve(text.line_count());
  intel::HighlightCarry carry;
  for (std::size_t i = 0; i < text.line_count(); ++i) {
    (void)intel::highlight_line(text.line(i), seed.language, carry);
    seed.line_ends.push_back(carry.code());
  }
  return seed;
}

// The tab's fields wherever they are kept: shown, or in the cache.
struct TabFields {
  TextBuffer& buffer;
  TextBuffer& saved_text;
  std::vector<intel::Symbol>& outline;
  std::optional<DiskStamp>& disk;
  bool& loading;
};

std::optional<TabFields> fields_of(EditorState& e, const stdfs::path& path) {
  if (e.current_file && same_path(*e.current_file, path)) {
    return TabFields{e.buffer, e.saved_text, e.outline_symbols, e.disk, e.loading};
  }
  auto it = e.tab_cache.find(path_key(path));
  if (it == e.tab_cache.end()) return std::nullopt;
  CachedTab& tab = it->second;
  return TabFields{tab.buffer, tab.saved_text, tab.outline_symbols, tab.disk, tab.loading};
}

bool is_open(const EditorState& e, const stdfs::path& path) {
  for (const auto& tab : e.open_tabs) {
    if (same_path(tab, path)) return true;
  }
  return false;
}

}  // namespace

std::vector<intel::Symbol> file_outline(const stdfs::path& path, std::string_view text) {
  auto extractor = intel::extractor_for_path(path);
  if (!extractor) return {};
  return extractor->symbols(text);
}

std::uint64_t bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

stdfs::path file_target(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path target = stdfs::weakly_canonical(stdfs::absolute(path, ec), ec);
  return ec ? stdfs::absolute(path, ec).lexically_normal() : target;
}

std::optional<std::string> path_now_leads_elsewhere(const stdfs::path& path, const std::optional<DiskStamp>& disk) {
  // A file that was not there led to itself: its folder's place and its name.
  std::error_code ec;
  const stdfs::path expected = disk && !disk->target.empty()
                                   ? disk->target
                                   : file_target(path.parent_path().empty() ? stdfs::path(".") : path.parent_path()) /
                                         path.filename();
  const stdfs::path now = file_target(path);
  if (now == expected) return std::nullopt;
  return shown(path) + " now leads to " + shown(now) +
         ", not to the file this tab opened, so this tab will not write through it.";
}

std::optional<DiskStamp> disk_stamp(const stdfs::path& path) {
  std::error_code ec;
  const auto size = stdfs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto modified = stdfs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  DiskStamp stamp;
  stamp.size = size;
  stamp.modified = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
  return stamp;
}

FileRead read_tab_file(const stdfs::path& path, bool colours) {
  FileRead read;
  read.path = path;
  // The stamp before the bytes: a change made while reading shows up as a
  // stamp that moved, and is looked at again.
  read.disk = disk_stamp(path);
  // Only a regular file, links followed, and only up to the limit: a link
  // to a device would never end, a named pipe would wait for a writer.
  std::string bytes;
  switch (platform::read_file_up_to(path, kEditorFileLimit, bytes)) {
    case platform::LimitedRead::Read:
      break;
    case platform::LimitedRead::TooLarge:
      read.error = "the file is larger than " + std::to_string(kEditorFileLimit / (1024 * 1024)) + " MB";
      read.too_large = true;
      return read;
    case platform::LimitedRead::Failed: {
      std::error_code ec;
      const auto status = stdfs::status(path, ec);
      if (ec) {
        read.error = fs::os_error_text(ec.value());
      } else if (!stdfs::is_regular_file(status)) {
        read.error = "not a regular file";
      } else {
        read.error = "the file could not be read";
      }
      return read;
    }
  }
  if (!utf8::is_valid(bytes)) {
    read.error = "stream did not contain valid UTF-8";
    return read;
  }
  if (read.disk) {
    read.disk->hash = bytes_hash(bytes);
    read.disk->target = file_target(path);
  }
  read.outline = file_outline(path, bytes);
  read.text = bytes;
  bytes = std::string();  // the text's lines hold it now
  if (colours) read.colours = colour_seed_of(read.text, path);
  return read;
}

void start_read(App& app, const stdfs::path& path, FileRead::Purpose purpose, std::uint64_t saved_revision) {
  const auto stamp = disk_stamp(path);
  if (!stamp || stamp->size <= kBackgroundReadBytes) {
    FileRead read = read_tab_file(path, false);
    read.purpose = purpose;
    read.saved_revision = saved_revision;
    take_read(app, std::move(read));
    return;
  }
  if (!app.editor.file_reads) {
    auto [tx, rx] = make_channel<FileRead>();
    rx.set_wake(app.hooks.wake);
    app.editor.file_reads.emplace(std::move(rx));
    app.editor.file_reads_tx.emplace(std::move(tx));
  }
  app.conversation.workers->start([tx = *app.editor.file_reads_tx, path, purpose, saved_revision]() mutable {
    FileRead read = read_tab_file(path, true);
    read.purpose = purpose;
    read.saved_revision = saved_revision;
    tx.send(std::move(read));
  });
}

std::string gone_message(const stdfs::path& path) {
  return shown(path.filename()) + " was deleted on disk. Its text is kept here, unsaved; Save writes it again.";
}

void take_read(App& app, FileRead read) {
  auto& e = app.editor;
  if (!is_open(e, read.path)) return;  // the tab was closed meanwhile
  auto fields = fields_of(e, read.path);
  if (!fields) return;
  const bool shown_tab = e.current_file && same_path(*e.current_file, read.path);
  const std::string key = path_key(read.path);
  if (read.purpose == FileRead::Purpose::Reload) {
    // Only a tab that still holds what it held when asked, unedited.
    if (fields->loading || !(fields->buffer == fields->saved_text) ||
        fields->saved_text.revision() != read.saved_revision) {
      return;
    }
    if (read.error) {
      // Gone or no longer text: the tab keeps its text as unsaved, so that
      // nothing is lost and closing asks, and says what happened. A save
      // writes a deleted file again and asks before going over one that is
      // there.
      const bool deleted = !fs::entry_exists(read.path);
      fields->saved_text = TextBuffer();
      fields->disk.reset();
      if (deleted) e.gone_tabs.insert(key);
      if (shown_tab) {
        e.editor_message = deleted ? gone_message(read.path)
                                   : shown(read.path.filename()) + " can no longer be opened as text (" + *read.error +
                                         "). Its text is kept here, unsaved.";
        e.pending_place.reset();
      }
      return;
    }
  } else if (!fields->loading) {
    return;  // already read
  }
  if (read.purpose == FileRead::Purpose::Reload && !read.error && fields->saved_text == read.text) {
    fields->disk = read.disk;  // touched, not changed
    return;
  }
  fields->loading = false;
  if (read.error) {
    fields->buffer = fields->saved_text = "";
    fields->outline.clear();
    fields->disk = read.disk;
    e.unreadable_tabs.insert(key);
    if (read.too_large) e.oversized_tabs.insert(key);
    if (shown_tab) {
      e.editor_message = "Cannot open as UTF-8 text (" + *read.error + "). Binary files aren't editable here.";
      app.project.status = "Open failed.";
      e.pending_place.reset();
    }
    return;
  }
  e.unreadable_tabs.erase(key);
  e.oversized_tabs.erase(key);
  fields->saved_text = read.text;
  fields->buffer = std::move(read.text);
  fields->outline = std::move(read.outline);
  fields->disk = read.disk;
  if (!shown_tab) return;
  ++e.outline_stamp;
  if (read.colours) e.colour_seed = std::move(read.colours);
  if (read.purpose == FileRead::Purpose::Open) {
    // What was said while the text was coming ("Opening …") is over.
    e.editor_message.clear();
    app.project.status = "Opened " + shown(read.path) + ".";
  }
  apply_pending_place(e);
}

void drain_file_reads(App& app, Repaint& repaint) {
  if (!app.editor.file_reads) return;
  for (;;) {
    auto got = app.editor.file_reads->try_recv();
    if (got.state != RecvState::Message) return;
    take_read(app, std::move(*got.value));
    repaint.ask(std::chrono::milliseconds(0));
  }
}

bool changed_on_disk(const stdfs::path& path, const std::optional<DiskStamp>& disk) {
  const auto now = disk_stamp(path);
  if (!now || now == disk) return false;
  // Appeared where there was none: only an empty file loses nothing.
  if (!disk) return now->size > 0;
  if (now->size != disk->size || disk->hash == 0) return true;
  // The same size at a new time: touched, or changed in place. Only then
  // are the bytes looked at, and only as many as the tab saw.
  std::string bytes;
  if (platform::read_file_up_to(path, disk->size, bytes) != platform::LimitedRead::Read) return true;
  return bytes_hash(bytes) != disk->hash;
}

namespace {

// The project folder and a tab's file as the write rule takes them. The
// project is the folder opened, not what the project field holds now.
std::pair<stdfs::path, stdfs::path> root_and_target(const App& app, const stdfs::path& path) {
  std::error_code ec;
  const std::string opened(utf8::trim(app.project.opened));
  return {stdfs::absolute(stdfs::path(opened.empty() ? trimmed_project(app) : opened), ec), stdfs::absolute(path, ec)};
}

}  // namespace

WritePlace write_place(const App& app, const stdfs::path& path) {
  auto [root, target] = root_and_target(app, path);
  return {std::move(root), std::move(target)};
}

std::optional<std::string> write_refusal(const WritePlace& place) {
  auto allowed = tools::project_file_write_target(place.root, place.target);
  if (allowed) return std::nullopt;
  return allowed.error();
}

Status write_tab_file(const WritePlace& place, std::string_view bytes) {
  return tools::write_project_file(place.root, place.target, bytes);
}

std::optional<std::string> write_refusal(const App& app, const stdfs::path& path) {
  return write_refusal(write_place(app, path));
}

Status write_tab_file(const App& app, const stdfs::path& path, std::string_view bytes) {
  return write_tab_file(write_place(app, path), bytes);
}

void follow_disk_changes(App& app) {
  auto& e = app.editor;
  for (const stdfs::path& path : std::vector<stdfs::path>(e.open_tabs)) {
    auto fields = fields_of(e, path);
    if (!fields || fields->loading || !(fields->buffer == fields->saved_text)) continue;
    if (e.unreadable_tabs.count(path_key(path))) continue;
    if (disk_stamp(path) == fields->disk) continue;
    start_read(app, path, FileRead::Purpose::Reload, fields->saved_text.revision());
  }
}

}  // namespace orvek::desktop

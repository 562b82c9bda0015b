#pragma once
// The research notebook: findings the agent noted and pages it read, kept in
// `.orvek-ziru/research.json` so they outlive a compacted conversation and a
// restart. Every change loads the whole file, edits it and writes it back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::web {

struct Finding {
  std::string id;      // "f1", "f2", ...
  std::string topic;   // may be empty ("general")
  std::string claim;
  std::string source;  // the URL it came from; may be empty
  std::optional<std::string> quote;
  std::string noted;   // UTC time text
};

struct Source {
  std::string url;  // as given on the first read, trimmed
  std::string title;
  std::string first_read;
  std::string last_read;
  std::uint32_t reads = 1;
};

struct Notebook {
  std::vector<Finding> findings;  // in the order they were noted
  std::vector<Source> sources;    // in the order of their first read
};

// The notebook file of a project.
std::filesystem::path notebook_path(const std::filesystem::path& project_root);

// The file's text: two-space indentation, no newline after the closing brace.
std::string write_notebook_json(const Notebook& notebook);

// Strict reading of the file's text; the error says why it is unusable.
Result<Notebook> read_notebook_json(std::string_view text);

// Never fails: a missing or unusable file, or a state folder that is a link,
// gives an empty notebook.
Notebook load_notebook(const std::filesystem::path& project_root);

// Creates the state folder when missing and replaces the file atomically. A
// file that exists but cannot be read is moved aside first, so a save never
// wipes notes the user may still recover.
Status save_notebook(const std::filesystem::path& project_root, const Notebook& notebook);

// Loads the notebook, lets `change` edit it and saves it, all under the
// notebook's lock, so two sessions noting at the same time keep both notes.
Status change_notebook(const std::filesystem::path& project_root, const std::function<void(Notebook&)>& change);

// The text URLs are compared by: trimmed, trailing "/" removed, a leading
// "https://" and then "http://" removed (repeatedly, case-sensitive), lower-cased.
std::string source_url_key(std::string_view url);
bool same_source_url(std::string_view a, std::string_view b);

// Counts one read of the page (in memory) and returns its read count.
std::uint32_t record_source_read(Notebook& notebook, std::string_view url, std::string_view title,
                                 std::string_view now);

// The findings noted from the page, in notebook order.
std::vector<const Finding*> findings_for_url(const Notebook& notebook, std::string_view url);

// Records a page fetch in the project's notebook and returns the reminder of
// what was already noted from the page (empty on a first read, when nothing
// was noted from it, or for a blank URL, which is not recorded).
std::string note_fetched_source(const std::filesystem::path& project_root, std::string_view url);

}  // namespace orvek::web

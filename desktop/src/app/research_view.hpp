#pragma once
// The Work screen's research panel: the Work folder's notebook as the panel
// shows it (findings grouped by topic with their sources and quotes, and the
// pages read more than twice), and the short form of an address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/created_files.hpp"
#include "web/research.hpp"

namespace orvek::desktop {

inline constexpr std::size_t kShortUrlChars = 44;

// The address without its scheme and trailing "/"; a long one keeps its host
// and last path segment ("host/…/last").
std::string short_url(std::string_view url);

struct ResearchFindingRow {
  std::string id_label;  // "[f1]"
  std::string claim;
  // Only when the finding names a source (trimmed, not empty).
  std::optional<std::string> source;        // as noted, untrimmed: what a click opens
  std::string source_short;                 // short_url of the source
  std::optional<std::string> quote_label;   // "“…”"
};

struct ResearchTopic {
  std::string name;  // an empty topic is "general"
  std::vector<ResearchFindingRow> findings;
};

struct ResearchSection {
  std::string title;  // "📓 Research — {n} finding(s) from {m} source(s)"
  std::vector<ResearchTopic> topics;
  std::vector<std::string> read_often;  // "  {reads} × {short_url}"
};

// None when the notebook holds no finding.
std::optional<ResearchSection> research_section(const web::Notebook& notebook);
// The notebook of the trimmed Work folder; none for a blank folder.
std::optional<ResearchSection> load_research_section(const std::string& work_folder);

// What the panel watches to read the notebook again: the folder, its state
// folder and the notebook file.
std::vector<std::string> research_watch_paths(const std::string& work_folder);

// A click on a source: http and https addresses open in the browser; anything
// else, or a browser that does not start, is told in the status line.
void open_research_source(App& app, const std::string& source);

// What the research panel asks of the rest of the program: the browser and
// the status line for a source, and the editor for a created file.
struct ResearchActions : CreatedFilesActions {
  virtual void open_source(const std::string& source) = 0;
};

// The research panel's actions as the operations above carry them out on the App.
class AppResearchActions final : public ResearchActions {
 public:
  explicit AppResearchActions(App& app) : app_(app) {}
  void open_in_editor(std::size_t index) override { open_created_file(app_, index); }
  void open_source(const std::string& source) override { open_research_source(app_, source); }

 private:
  App& app_;
};

}  // namespace orvek::desktop

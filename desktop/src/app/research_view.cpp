/*
 * Turns a Work folder's notebook into finished strings for the research panel and opens a source
 * when one is clicked. load_research_section reads the notebook and passes it to research_section,
 * which groups the findings by topic and shortens addresses through short_url. No result is kept
 * between calls, so a changed notebook shows only after another load; research_watch_paths names
 * the places to watch for that.
 */
#include "app/research_view.hpp"

#include <set>

#include "base/utf8.hpp"
#include "host/opener.hpp"
#include "web/research_tools.hpp"

namespace orvek::desktop {

std::string short_url(std::string_view url) {
  std::string_view text = utf8::trim(url);
  while (text.starts_with("https://")) text.remove_prefix(8);
  while (text.starts_with("http://")) text.remove_prefix(7);
  while (text.ends_with('/')) text.remove_suffix(1);
  // Counted in characters, not bytes; an address of exactly 44 is still shown whole.
  if (utf8::char_count(text) <= kShortUrlChars) return std::string(text);
  const std::size_t slash = text.find('/');
  const std::string_view host = text.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  const std::size_t last_slash = rest.rfind('/');
  const std::string_view last = last_slash == std::string_view::npos ? rest : rest.substr(last_slash + 1);
  // No slash is left, so the host is the whole text and is returned however long it is.
  if (last.empty()) return std::string(host);
  // "example.org/docs/guide/a-very-long-page-name-indeed.html" has 56 characters and becomes
  // "example.org/…/a-very-long-page-name-indeed.html" with 47: the middle goes, but the result is
  // not cut to the limit.
  return std::string(host) + "/…/" + std::string(last);
}

std::optional<ResearchSection> research_section(const web::Notebook& notebook) {
  if (notebook.findings.empty()) return std::nullopt;
  // A set of trimmed sources, so three findings from one address count as one source, and findings
  // without a source add none.
  std::set<std::string> sources;
  for (const auto& f : notebook.findings) {
    std::string_view source = utf8::trim(f.source);
    if (!source.empty()) sources.emplace(source);
  }
  ResearchSection section;
  section.title = "📓 Research — " + std::to_string(notebook.findings.size()) + " finding(s) from " +
                  std::to_string(sources.size()) + " source(s)";
  for (const std::string& topic : web::finding_topics(notebook)) {
    ResearchTopic group{topic, {}};
    for (const auto& f : notebook.findings) {
      // Findings without a topic join those noted under "general"; a finding appears only if
      // finding_topics lists the name compared here.
      const std::string_view own = f.topic.empty() ? std::string_view("general") : std::string_view(f.topic);
      if (own != topic) continue;
      ResearchFindingRow row{"[" + f.id + "]", f.claim, std::nullopt, {}, std::nullopt};
      // Without a source the quote is left out too, since the row has no address to credit it to.
      if (!utf8::is_blank(f.source)) {
        row.source = f.source;
        row.source_short = short_url(f.source);
        if (f.quote) row.quote_label = "“" + *f.quote + "”";
      }
      group.findings.push_back(std::move(row));
    }
    section.topics.push_back(std::move(group));
  }
  for (const auto& s : notebook.sources) {
    if (s.reads >= 3) section.read_often.push_back("  " + std::to_string(s.reads) + " × " + short_url(s.url));
  }
  return section;
}

std::optional<ResearchSection> load_research_section(const std::string& work_folder) {
  const std::string_view folder = utf8::trim(work_folder);
  if (folder.empty()) return std::nullopt;
  return research_section(web::load_notebook(std::filesystem::path(std::string(folder))));
}

std::vector<std::string> research_watch_paths(const std::string& work_folder) {
  const std::filesystem::path folder(std::string(utf8::trim(work_folder)));
  if (folder.empty()) return {};
  return {folder.string(), web::notebook_path(folder).parent_path().string(), web::notebook_path(folder).string()};
}

void open_research_source(App& app, const std::string& source) {
  if (!source.starts_with("http://") && !source.starts_with("https://")) {
    app.project.status = "Not opened: only http and https addresses open from the notebook.";
    return;
  }
  const std::string answer = host::open_url_in_browser(source);
  // The prefix is 7 bytes long and is cut off; an answer without it leaves the status line as it
  // was.
  if (answer.starts_with("error: ")) app.project.status = "Not opened: " + answer.substr(7);
}

}  // namespace orvek::desktop

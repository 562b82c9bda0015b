/*
 * Turns notebook contents into the text answers of the research tools. Notes enter through
 * add_finding, which runs inside change_notebook so that the duplicate check and the new id see
 * the latest saved state. Recall loads the notebook and formats either all of it or the matches of
 * a query. For a report, cite_report rewrites the citations of a draft and collects the pages they
 * lead to, and report_document joins the title, text and sources.
 */
#include "web/research_tools.hpp"

#include <algorithm>

#include "base/time.hpp"
#include "base/utf8.hpp"

namespace orvek::web {

namespace {

constexpr std::string_view kGeneral = "general";
// A citation's inner text is at most this many characters ("f" and digits).
constexpr std::size_t kCitationSearch = 11;

// The date stands on the source line, so a finding without a source shows neither.
std::string finding_line(const Finding& finding) {
  std::string out = "  [" + finding.id + "] " + finding.claim + "\n";
  if (!finding.source.empty()) out += "        \u2014 " + finding.source + " (" + finding.noted + ")\n";
  return out;
}

// The view points into the finding or at the constant, so it must not outlive the finding.
std::string_view topic_of(const Finding& finding) {
  return finding.topic.empty() ? kGeneral : std::string_view(finding.topic);
}

// Accepts "f3" and "F12"; rejects a lone "f", "x1" and "f1a". It tests only the form, not whether
// such a finding exists.
bool is_citation(std::string_view inner) {
  if (inner.size() < 2 || (inner[0] != 'f' && inner[0] != 'F')) return false;
  return std::all_of(inner.begin() + 1, inner.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void add_once(std::vector<std::string>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
}

}  // namespace

std::string add_finding(Notebook& notebook, std::string_view topic, std::string_view claim, std::string_view source,
                        std::optional<std::string_view> quote, std::string_view now) {
  const std::string_view trimmed = utf8::trim(claim);
  for (const auto& finding : notebook.findings) {
    // Both claim and page must match, so the same claim from another page becomes a finding of its
    // own. On a match the new topic and quote are dropped and the stored ones stay.
    if (utf8::equals_ignore_ascii_case(utf8::trim(finding.claim), trimmed) &&
        same_source_url(finding.source, source)) {
      return finding.id;
    }
  }
  Finding finding;
  // With two findings stored the new id is "f3". Ids stay unique only while findings are appended
  // and not removed.
  finding.id = "f" + std::to_string(notebook.findings.size() + 1);
  finding.topic = std::string(utf8::trim(topic));
  finding.claim = std::string(trimmed);
  finding.source = std::string(utf8::trim(source));
  if (quote && !utf8::trim(*quote).empty()) finding.quote = std::string(utf8::trim(*quote));
  finding.noted = std::string(now);
  notebook.findings.push_back(std::move(finding));
  return notebook.findings.back().id;
}

// The source is searched as stored text and not by its comparison key, so a query may match the
// scheme as well. The pointers lead into the notebook and hold while its findings stay unchanged.
std::vector<const Finding*> search_findings(const Notebook& notebook, std::string_view query) {
  const std::string needle = utf8::to_lower(utf8::trim(query));
  std::vector<const Finding*> out;
  for (const auto& finding : notebook.findings) {
    if (utf8::to_lower(finding.topic).find(needle) != std::string::npos ||
        utf8::to_lower(finding.claim).find(needle) != std::string::npos ||
        utf8::to_lower(finding.source).find(needle) != std::string::npos) {
      out.push_back(&finding);
    }
  }
  return out;
}

std::vector<std::string> finding_topics(const Notebook& notebook) {
  std::vector<std::string> topics;
  for (const auto& finding : notebook.findings) add_once(topics, topic_of(finding));
  return topics;
}

std::string format_notebook(const Notebook& notebook) {
  if (notebook.findings.empty()) return "The research notebook is empty.";
  std::vector<std::string> keys;
  for (const auto& finding : notebook.findings) {
    // Counting by key makes the "http" and "https" forms of a page one source; findings without a
    // source add nothing to the count.
    if (!utf8::trim(finding.source).empty()) add_once(keys, source_url_key(finding.source));
  }
  std::string out = std::to_string(notebook.findings.size()) + " finding(s) from " + std::to_string(keys.size()) +
                    " source(s).\n";
  for (const auto& topic : finding_topics(notebook)) {
    out += "\n## " + topic + "\n";
    for (const auto& finding : notebook.findings) {
      // Scanning the whole list for each topic keeps notebook order within a group. An empty topic
      // and a literal "general" fall into the same group.
      if (topic_of(finding) == topic) out += finding_line(finding);
    }
  }
  return out;
}

const Finding* finding_by_id(const Notebook& notebook, std::string_view citation) {
  std::string_view id = utf8::trim(citation);
  while (id.starts_with('[')) id.remove_prefix(1);
  while (id.ends_with(']')) id.remove_suffix(1);
  for (const auto& finding : notebook.findings) {
    if (utf8::equals_ignore_ascii_case(finding.id, id)) return &finding;
  }
  return nullptr;
}

CitedReport cite_report(const Notebook& notebook, std::string_view body) {
  CitedReport report;
  std::vector<std::string> references;  // source URLs, first cited first
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] != '[') {
      std::size_t length = 1;
      // The length covers one whole character, so a multi-byte one is copied in one piece and the
      // scan does not resume in its middle.
      utf8::decode_at(body, pos, &length);
      report.text.append(body.substr(pos, length));
      pos += length;
      continue;
    }
    // The first "]" among the next eleven characters.
    std::size_t close = std::string_view::npos;
    std::size_t at = pos + 1;
    // The closing bracket itself must be among the eleven characters looked at, which leaves at
    // most ten for the inner text: "f" and nine digits. The limit also keeps a stray "[" from
    // searching the rest of a long body.
    for (std::size_t seen = 0; seen < kCitationSearch && at < body.size(); ++seen) {
      if (body[at] == ']') {
        close = at;
        break;
      }
      std::size_t length = 1;
      utf8::decode_at(body, at, &length);
      at += length;
    }
    const std::string_view inner =
        close == std::string_view::npos ? std::string_view() : body.substr(pos + 1, close - pos - 1);
    if (close == std::string_view::npos || !is_citation(inner)) {
      // Only the bracket is copied and the scan goes on right behind it, so a citation nested in
      // other text is still found: in "[see [f1]]" the outer "[" stays and "[f1]" is rewritten.
      report.text += '[';
      ++pos;
      continue;
    }
    const Finding* finding = finding_by_id(notebook, inner);
    if (finding == nullptr) {
      report.text += "[" + std::string(inner) + "?]";
      add_once(report.unmatched, inner);
    } else if (utf8::trim(finding->source).empty()) {
      report.text += "[unsourced]";
      add_once(report.unsourced, finding->id);
    } else {
      // Numbers belong to pages, not findings: if f1 and f4 come from the same page and it is
      // cited first, both become [1].
      auto it = std::find_if(references.begin(), references.end(),
                             [&](const std::string& url) { return same_source_url(url, finding->source); });
      if (it == references.end()) {
        references.push_back(finding->source);
        // Appending may move the vector's storage and invalidate the iterator, so it is set again
        // before the number is worked out from it.
        it = references.end() - 1;
      }
      report.text += "[" + std::to_string(it - references.begin() + 1) + "]";
    }
    pos = close + 1;
  }
  if (!references.empty()) {
    report.sources = "## Sources\n\n";
    for (std::size_t i = 0; i < references.size(); ++i) {
      std::string title_part;
      std::string date_part;
      // The first source record for the page supplies title and date; without a record, the line
      // is just the number and the URL.
      for (const auto& source : notebook.sources) {
        if (!same_source_url(source.url, references[i])) continue;
        if (!source.title.empty()) title_part = source.title + " \u2014 ";
        if (!source.last_read.empty()) date_part = " (checked " + source.last_read + ")";
        break;
      }
      report.sources += std::to_string(i + 1) + ". " + title_part + references[i] + date_part + "\n";
    }
  }
  return report;
}

std::string note_finding_answer(const std::filesystem::path& project_root, std::string_view claim,
                                std::string_view topic, std::string_view source, std::string_view quote) {
  if (utf8::trim(claim).empty()) return "error: claim is required";
  std::string id;
  std::size_t before = 0;
  std::size_t after = 0;
  const std::string now = utc_timestamp();
  // The callback runs during this call and reports back through the captured id and counts. Sizes
  // are taken on both sides of add_finding because its returned id alone does not tell a new
  // finding from a known one.
  Status saved = change_notebook(project_root, [&](Notebook& notebook) {
    before = notebook.findings.size();
    id = add_finding(notebook, topic, claim, source,
                     utf8::trim(quote).empty() ? std::nullopt : std::optional<std::string_view>(quote), now);
    after = notebook.findings.size();
  });
  // Checked before the id is used: the callback may have set an id for a finding that then failed
  // to be saved.
  if (!saved) return "error: could not save the notebook: " + saved.error();
  if (after > before) return "Noted as [" + id + "]. " + std::to_string(after) + " finding(s) so far.";
  return "Already noted as [" + id + "] \u2014 not recorded twice.";
}

std::string recall_answer(const std::filesystem::path& project_root, std::string_view query) {
  // Kept in a local for the whole call, because the matches below point into it.
  const Notebook notebook = load_notebook(project_root);
  if (utf8::trim(query).empty()) return format_notebook(notebook);
  const auto matches = search_findings(notebook, query);
  if (matches.empty()) return "Nothing noted about \"" + std::string(query) + "\" yet.";
  std::string out = std::to_string(matches.size()) + " finding(s) about \"" + std::string(query) + "\":\n";
  for (const Finding* finding : matches) out += finding_line(*finding);
  return out;
}

std::string report_document(std::string_view title, const CitedReport& cited) {
  std::string out;
  if (!utf8::trim(title).empty()) out += "# " + std::string(utf8::trim(title)) + "\n\n";
  out += cited.text;
  if (!cited.sources.empty()) out += "\n\n" + cited.sources;
  return out;
}

}  // namespace orvek::web

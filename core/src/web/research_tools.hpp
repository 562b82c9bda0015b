#pragma once
// What the research tools do with the notebook: note a finding (once per
// claim and page), read findings back, and turn a draft that cites findings
// as [f1], [f2] into text with numbered references and a Sources section.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/research.hpp"

namespace orvek::web {

// Appends a finding with the next id ("f" and the count plus one) and
// returns that id; when the same claim (trimmed, ASCII case ignored) from the
// same page is already there, returns its id and changes nothing.
std::string add_finding(Notebook& notebook, std::string_view topic, std::string_view claim, std::string_view source,
                        std::optional<std::string_view> quote, std::string_view now);

// Findings whose topic, claim or source contains the trimmed, lower-cased
// query, in notebook order; an empty query matches all.
std::vector<const Finding*> search_findings(const Notebook& notebook, std::string_view query);

// The distinct topics in order of first appearance; an empty topic is "general".
std::vector<std::string> finding_topics(const Notebook& notebook);

// The whole notebook grouped by topic, or "The research notebook is empty.".
std::string format_notebook(const Notebook& notebook);

// The finding a citation names ("[f3]", "F3", " f3 "), ASCII case ignored.
const Finding* finding_by_id(const Notebook& notebook, std::string_view citation);

struct CitedReport {
  std::string text;                    // the body with every citation rewritten
  std::string sources;                 // "## Sources\n\n1. ...\n", or empty
  std::vector<std::string> unmatched;  // citations that named no finding, first seen first
  std::vector<std::string> unsourced;  // ids of cited findings without a source URL
};

// [fN] becomes the number of its page among the cited pages, [fN?] when no
// finding has that id, [unsourced] when the finding has no URL.
CitedReport cite_report(const Notebook& notebook, std::string_view body);

// The answers of note_finding and recall (the notebook is loaded, and for
// note_finding saved, by these calls).
std::string note_finding_answer(const std::filesystem::path& project_root, std::string_view claim,
                                std::string_view topic, std::string_view source, std::string_view quote);
std::string recall_answer(const std::filesystem::path& project_root, std::string_view query);

// The finished report: the title as a heading when not blank, the cited
// text, and the Sources section when there is one.
std::string report_document(std::string_view title, const CitedReport& cited);

}  // namespace orvek::web

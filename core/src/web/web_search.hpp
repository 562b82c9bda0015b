#pragma once
// Web search through a search engine's plain HTML results page, read with
// substring searches (no HTML parser), fetched with one curl run.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::web {

struct SearchHit {
  std::string title;    // never empty
  std::string url;      // redirect target decoded; may be empty
  std::string snippet;  // may be empty
};

// The built-in results page.
inline constexpr const char* kDefaultSearchUrl = "https://html.duckduckgo.com/html/";

// ORVEK_SEARCH_URL when set and not blank, else the built-in page.
std::string search_page_url();

// "q=" and the query, form-encoded byte by byte (blank as "+", unreserved
// characters as they are, every other byte as %XX).
std::string search_form_body(std::string_view query);

// The hits of one results page, in page order, at most `max_hits`.
std::vector<SearchHit> parse_search_results(std::string_view page, std::size_t max_hits);

// A fragment of the results page as plain text: the rest of the opening tag
// and everything from "</a>" on dropped, tags removed, seven entities decoded once.
std::string search_result_text(std::string_view fragment);

// Posts the query to the results page. Errors: "empty query", "could not run
// curl: ...", "curl failed: ...", "search request failed: <curl's message>".
Result<std::vector<SearchHit>> web_search_tool(std::string_view query, std::size_t max_hits,
                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace orvek::web

/*
 * Turns the JSON arguments of a web tool call into one text answer, with failures reported as text
 * too instead of being thrown or returned as a status. http_get and check_page share http_get_text
 * for plain transfers, and check_page falls back to it when the headless browser yields nothing.
 * What was loaded is then reduced by html_to_plain_text, so that numbers are checked and the
 * closing excerpt is cut on visible text rather than markup. The searching, opening and waiting
 * handlers are thin wrappers over other modules. No state is kept between calls; limits and the
 * cancel flag arrive in WebToolOptions.
 */
#include "tools/web_tools.hpp"

#include "base/join.hpp"
#include "base/utf8.hpp"
#include "tools/tool_args.hpp"
#include "web/research.hpp"
#include "web/web_search.hpp"
#include "host/browser.hpp"
#include "host/opener.hpp"
#include "net/client.hpp"
#include "process/app_url.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::tools {

namespace {

// The most hits asked of one search.
constexpr std::size_t kSearchHits = 8;
// How many bytes of the page's plain text check_page shows below its verdict.
constexpr std::size_t kPlainTail = 800;
// Must match the start of the error text from net::fetch exactly, or http_get_text passes that
// text on without rewording it.
constexpr std::string_view kCouldNotRunCurl = "could not run curl: ";

// `expect` as a list of texts, or one text alone.
std::vector<std::string> expected_texts(const JsonValue& input) {
  // A missing or wrongly typed `expect` gives an empty list, which check_page treats as no content
  // check. Items of an array that are not strings are dropped one by one, so ["a", 5, "b"] gives
  // "a" and "b".
  std::vector<std::string> out;
  if (!input.is_object()) return out;
  const auto it = input.find("expect");
  if (it == input.end()) return out;
  if (it->is_string()) {
    out.push_back(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// The text whole when it fits, else "…\n" and at most `limit` bytes of its end.
std::string keep_tail(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // With 1000 bytes and a limit of 800 the cut is aimed at byte 200, then adjusted to a character
  // boundary so that no UTF-8 sequence is split. The ellipsis and line break come on top of the
  // limit.
  return "\u2026\n" + text.substr(utf8::ceil_boundary(text, text.size() - limit));
}

}  // namespace

std::string http_get_text(const std::string& url, const WebToolOptions& options) {
  // The scheme is compared as written, in lower case, before any request is built. Other schemes,
  // such as file:, end here.
  if (!url.starts_with("http://") && !url.starts_with("https://")) return "error: only http(s) URLs are allowed";
  net::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.max_time = std::chrono::seconds(options.fetch_limit_secs);
  request.cancel = options.cancel;
  auto reply = net::fetch(request);
  // Failure is checked in three stages: no reply at all, a transfer that did not run to
  // completion, and a completed run with a non-zero curl exit code. Each returns a text starting
  // with "error: ", the prefix check_page looks for.
  if (!reply) {
    std::string reason = reply.error();
    // Rewords "could not run curl: X" to "curl failed: X", so the answer uses the same phrase as
    // an interrupted transfer.
    if (reason.starts_with(kCouldNotRunCurl)) reason = "curl failed: " + reason.substr(kCouldNotRunCurl.size());
    return "error: " + reason;
  }
  // An error status still answers its page, which is what the model reads.
  if (reply->ending != net::Ending::Completed) return "error: curl failed: " + reply->error;
  if (reply->curl_exit != 0) return "error: " + std::string(utf8::trim(utf8::decode_lossy(reply->error)));
  // The body may be in any encoding, so it is decoded leniently into valid UTF-8 before it is
  // capped.
  return protocol::truncate_tool_output(utf8::decode_lossy(reply->body));
}

// Walks the text once with two flags, one for being inside a tag and one for white space seen but
// not yet written. "<p>Price:  12</p>" becomes "Price: 12". A tag itself adds no blank, so
// "a<b>b</b>" becomes "ab".
std::string html_to_plain_text(std::string_view text) {
  std::string out;
  bool in_tag = false;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (in_tag) {
      if (c == '>') in_tag = false;
      ++pos;
      continue;
    }
    if (c == '<') {
      in_tag = true;
      ++pos;
      continue;
    }
    // A '>' outside a tag is dropped, not copied.
    if (c == '>') {
      ++pos;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    // Guarantees progress: a decoded length of zero would leave `pos` where it is and the loop
    // would not end.
    if (len == 0) len = 1;
    if (utf8::is_white_space(cp)) {
      pending_blank = true;
    } else {
      // Blanks at either end are trimmed away: only a run between text shows.
      if (pending_blank && !out.empty()) out += ' ';
      pending_blank = false;
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::vector<MeasureTarget> measure_targets(const JsonValue& measure) {
  std::vector<MeasureTarget> out;
  if (!measure.is_array()) return out;
  for (const auto& item : measure) {
    if (!item.is_object()) continue;
    const auto label = item.find("label");
    if (label == item.end() || !label->is_string()) continue;
    const std::string text = label->get<std::string>();
    // Trimming serves only this test; the label is stored with its blanks as given.
    if (utf8::trim(text).empty()) continue;
    MeasureTarget target;
    target.label = text;
    // A bound that is missing or not a number leaves the target's default in place, and the item
    // is still kept.
    if (const auto min = item.find("min"); min != item.end() && min->is_number()) target.min = min->get<double>();
    if (const auto max = item.find("max"); max != item.end() && max->is_number()) target.max = max->get<double>();
    out.push_back(std::move(target));
  }
  return out;
}

std::string http_get(const std::filesystem::path& project_root, const JsonValue& input,
                     const WebToolOptions& options) {
  const std::string url = string_arg(input, "url");
  std::string body = http_get_text(url, options);
  // Recorded whatever the fetch gave: a refused or failed URL is a read too.
  return web::note_fetched_source(project_root, url) + body;
}

std::string web_search(const JsonValue& input, const WebToolOptions& options) {
  // Cancelling is the only option used here; the time limits in WebToolOptions are not passed on.
  auto hits = web::web_search_tool(string_arg(input, "query"), kSearchHits, options.cancel);
  if (!hits) return "error: " + hits.error();
  if (hits->empty()) return "No results found. Try a different query, or http_get a docs URL directly.";
  std::string out;
  for (const auto& hit : hits.value()) {
    // Each hit is a title line, an address line, an indented snippet if there is one, and a blank
    // line as separator.
    out += hit.title + "\n" + hit.url + "\n";
    if (!hit.snippet.empty()) out += "  " + hit.snippet + "\n";
    out += "\n";
  }
  return protocol::truncate_tool_output(out);
}

std::string check_page(const std::filesystem::path& project_root, const JsonValue& input,
                       const WebToolOptions& options) {
  const std::string url = string_arg(input, "url");
  // Checked before the source is recorded, so a blank address leaves no record.
  if (utf8::trim(url).empty()) return "error: url is required";
  const std::vector<std::string> expected = expected_texts(input);
  const std::string note = web::note_fetched_source(project_root, url);

  std::string page;
  std::string mode;
  host::RenderOptions render;
  render.timeout = options.render_timeout;
  render.cancel = options.cancel;
  auto rendered = host::render_page_text(url, render);
  // Chromium ends with success and prints nothing when the page did not load
  // (refused connection, bad port): that is a failed render, not an empty page.
  if (rendered.ok() && !utf8::trim(rendered.value()).empty()) {
    page = std::move(rendered).value();
    mode = "rendered (headless browser)";
  } else {
    page = http_get_text(url, options);
    mode = "raw HTML (no browser installed)";
  }
  if (page.starts_with("error:")) return "Could not load " + url + ": " + page;

  std::vector<std::string> problems;
  // Expected texts are looked for in the page as loaded, which for a raw fetch still has its
  // markup. The numeric checks below work on the stripped text instead.
  for (const auto& missing : host::missing_expected_texts(page, expected)) problems.push_back("missing \"" + missing + "\"");
  // Without a `measure` argument a default JSON value is passed, which yields no targets.
  const auto targets = measure_targets(input.is_object() && input.contains("measure") ? input["measure"] : JsonValue());
  const std::string plain = html_to_plain_text(page);
  for (auto& problem : host::check_numeric_expectations(plain, targets)) problems.push_back(std::move(problem));

  std::string verdict;
  // With nothing to check there is no pass or fail, just a note of what was loaded. Otherwise one
  // problem is enough for FAIL, and all problems are listed, joined by "; ".
  if (expected.empty() && targets.empty()) {
    verdict = "Loaded " + url + " \u2014 " + mode + ", " + std::to_string(page.size()) + " bytes.";
  } else if (problems.empty()) {
    verdict = "\u2705 PASS \u2014 " + url + " (" + mode + "): " + std::to_string(expected.size()) +
              " content check(s) and " + std::to_string(targets.size()) + " measurement(s) all good.";
  } else {
    verdict = "\u274c FAIL \u2014 " + url + " (" + mode + "): " + join(problems, "; ") + ".";
  }
  // The note and the verdict come before the excerpt, and the tail of the page is shown rather
  // than its start.
  return protocol::truncate_tool_output(note + verdict + "\n" + keep_tail(plain, kPlainTail));
}

std::string open_url(const JsonValue& input) { return host::open_url_in_browser(string_arg(input, "url")); }

std::string http_check(const JsonValue& input, const WebToolOptions& options) {
  return process::wait_for_url(string_arg(input, "url"), options.http_check_limit_secs, options.cancel);
}

}  // namespace orvek::tools

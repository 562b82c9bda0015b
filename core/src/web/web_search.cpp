/*
 * Runs a web search by posting a form to a search page and picking the hits out of the returned
 * HTML. web_search_tool checks the query and address, sends the request and passes the page to
 * parse_search_results. That function cuts the page at a marker string and takes link, title and
 * snippet from each piece by plain text search, without an HTML parser, so it depends on the page
 * keeping those markers.
 */
#include "web/web_search.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "net/client.hpp"

namespace orvek::web {

namespace {

constexpr std::string_view kResultMarker = "result__a";
constexpr std::string_view kSnippetMarker = "result__snippet";
// Also part of the overall deadline below: 30 plus 120 gives 150 seconds.
constexpr std::chrono::seconds kConnectLimit{30};
// Only a connect limit is given to curl; beyond it, how long we wait before
// stopping it ourselves, so a trickling server cannot hold a run forever.
constexpr std::chrono::seconds kSearchDeadline = kConnectLimit + std::chrono::seconds(120);
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Orvek Ziru/1.0";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // No digit has a negative value, so percent_decode can test both characters before it combines
  // them.
  return -1;
}

// "+" is a blank, "%XX" a byte; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte for "/". The index moves past both digits here and
      // past the "%" in the loop header.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // UTF-8 is decoded only after all bytes are joined, because one character may be spread over
  // several "%XX" groups.
  return utf8::decode_lossy(bytes);
}

std::string hit_url(std::string_view link) {
  if (const std::size_t at = link.find("uddg="); at != std::string_view::npos) {
    std::string_view target = link.substr(at + 5);
    // The cut comes before decoding, so an encoded "%26" inside the target stays part of it:
    // "uddg=a%26b&x=1" gives "a&b".
    if (const std::size_t amp = target.find('&'); amp != std::string_view::npos) target = target.substr(0, amp);
    return percent_decode(target);
  }
  // A link without a scheme gets "https:"; any other link is returned as it stands.
  if (link.starts_with("//")) return "https://" + std::string(link.substr(2));
  return std::string(link);
}

}  // namespace

std::string search_page_url() {
  // A blank variable counts as unset. The chosen value is not checked here; web_search_tool tests
  // its scheme.
  if (const char* chosen = std::getenv("ORVEK_SEARCH_URL"); chosen && !utf8::trim(chosen).empty()) {
    return std::string(utf8::trim(chosen));
  }
  return kDefaultSearchUrl;
}

std::string search_form_body(std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "q=";
  for (const char ch : query) {
    // The unsigned form matters for bytes above 127: a negative char would give a negative index
    // into the digit table. The query "a b&c" becomes "q=a+b%26c".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string search_result_text(std::string_view fragment) {
  // The fragment begins inside an opening tag, just behind a marker, so everything up to the first
  // ">" is the rest of that tag and not text.
  if (const std::size_t gt = fragment.find('>'); gt != std::string_view::npos) fragment.remove_prefix(gt + 1);
  if (const std::size_t end = fragment.find("</a>"); end != std::string_view::npos) fragment = fragment.substr(0, end);

  // Tags are dropped before entities are decoded. In the other order "&lt;b&gt;" would turn into a
  // tag and vanish instead of showing as "<b>".
  std::string plain;
  bool in_tag = false;
  for (const char c : fragment) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      plain += c;
    }
  }

  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"},     {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
      {"&#x27;", "'"},    {"&#39;", "'"}, {"&nbsp;", " "},
  };
  std::string decoded;
  std::string_view rest = plain;
  // Each position is decoded once, so "&amp;lt;" becomes "&lt;" and not "<". An entity missing
  // from the table is copied as written.
  while (!rest.empty()) {
    bool matched = false;
    if (rest.front() == '&') {
      for (const auto& [entity, text] : kEntities) {
        if (rest.starts_with(entity)) {
          decoded += text;
          rest.remove_prefix(entity.size());
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      decoded += rest.front();
      rest.remove_prefix(1);
    }
  }
  return std::string(utf8::trim(decoded));
}

std::vector<SearchHit> parse_search_results(std::string_view page, std::size_t max_hits) {
  std::vector<SearchHit> hits;
  // The loop tests the limit only after adding a hit, so zero has to be handled beforehand.
  if (max_hits == 0) return hits;
  std::size_t at = page.find(kResultMarker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kResultMarker.size();
    const std::size_t next = page.find(kResultMarker, start);
    // A piece ends where the next marker starts, so a link or snippet missing from one hit is not
    // taken from the following one.
    const std::string_view piece =
        page.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Moved on before the checks below, since their "continue" would otherwise look at the same
    // piece forever.
    at = next;

    const std::size_t href = piece.find("href=\"");
    if (href == std::string_view::npos) continue;
    const std::size_t value_start = href + 6;
    const std::size_t value_end = piece.find('"', value_start);
    if (value_end == std::string_view::npos) continue;
    const std::string_view link = piece.substr(value_start, value_end - value_start);

    SearchHit hit;
    hit.title = search_result_text(piece);
    if (hit.title.empty()) continue;
    hit.url = hit_url(link);
    if (const std::size_t snip = piece.find(kSnippetMarker); snip != std::string_view::npos) {
      // The snippet marker also lies inside an opening tag, so the same text extraction works on
      // what follows it.
      hit.snippet = search_result_text(piece.substr(snip + kSnippetMarker.size()));
    }
    hits.push_back(std::move(hit));
    if (hits.size() >= max_hits) break;
  }
  return hits;
}

Result<std::vector<SearchHit>> web_search_tool(std::string_view query, std::size_t max_hits,
                                               const std::atomic<bool>* cancel) {
  if (utf8::trim(query).empty()) return make_error("empty query");
  net::Request request;
  request.url = search_page_url();
  if (!request.url.starts_with("http://") && !request.url.starts_with("https://")) {
    return make_error("the search page address is not an http(s) URL: " + request.url);
  }
  request.user_agent = kUserAgent;
  request.body = search_form_body(query);
  request.connect_timeout = kConnectLimit;
  request.deadline = kSearchDeadline;
  request.cancel = cancel;
  auto reply = net::fetch(request);
  if (!reply) return std::move(reply).take_error();
  // An error status is no failure: the page is parsed like any other.
  if (reply->ending != net::Ending::Completed) return make_error("curl failed: " + reply->error);
  // Here curl ran to its end but reported a failure, and its error output may hold any bytes, so
  // it is decoded and trimmed for the message.
  if (reply->curl_exit != 0) {
    return make_error("search request failed: " + std::string(utf8::trim(utf8::decode_lossy(reply->error))));
  }
  // A page without recognizable hits gives an empty list, not an error.
  return parse_search_results(utf8::decode_lossy(reply->body), max_hits);
}

}  // namespace orvek::web

/*
 * Reads the text answers of an IMAP server into flags, headings and message numbers. The flag and
 * envelope parsers share for_each_fetch_line, which picks the FETCH lines, and number_after, which
 * finds the UID; envelopes then pass through ItemReader, which builds a tree of Item values that
 * address_list turns into readable senders. Input that cannot be read is left out of the result
 * instead of raising an error, so an empty list can also mean an unusable answer.
 */
#include "connectors/imap_responses.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "connectors/mime_message.hpp"

namespace orvek::connectors {

namespace {

// Each untagged line of a FETCH answer, one at a time.
template <typename Each>
void for_each_fetch_line(std::string_view text, Each each) {
  for (const std::string_view line : split_lines(text))
    if (line.starts_with("* ") && line.find(" FETCH (") != std::string_view::npos) each(line);
}

// For "* 3 FETCH (UID 345 FLAGS ())" and the key "UID " this gives 345. A missing key, no digits
// and an overflow all give 0, which IMAP does not use as a UID, so callers test for 0.
std::uint64_t number_after(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = at + key.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // Leaves room for one more digit: up to this bound, value * 10 + 9 still fits into 64 bits.
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  return value;
}

// The parenthesised lists, strings and atoms of an IMAP answer line.
struct Item {
  enum Kind { Nil, Text, Atom, List } kind = Nil;
  std::string text;
  std::vector<Item> items;
};

// Nested lists deeper than any envelope are not followed.
constexpr int kMaxNesting = 8;

// A recursive reader that moves through one line. The text is only viewed, so it must outlive the
// reader; the items returned own their strings.
class ItemReader {
 public:
  explicit ItemReader(std::string_view text) : text_(text) {}
  // None at a literal, an unclosed list or string, or nesting too deep.
  std::optional<Item> read(int depth = 0) {
    skip_blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '(') {
      // The outermost list has depth 0, so eight levels are read and a ninth fails the whole item.
      // This bounds the recursion whatever the server sends.
      if (depth >= kMaxNesting) return std::nullopt;
      ++at_;
      Item list{Item::List, {}, {}};
      for (;;) {
        skip_blanks();
        if (at_ >= text_.size()) return std::nullopt;
        if (text_[at_] == ')') {
          ++at_;
          return list;
        }
        auto item = read(depth + 1);
        if (!item) return std::nullopt;
        list.items.push_back(std::move(*item));
      }
    }
    if (c == '"') {
      ++at_;
      std::string out;
      while (at_ < text_.size() && text_[at_] != '"') {
        // A backslash is skipped and the character after it taken literally, so an escaped quote
        // does not end the string.
        if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
        out += text_[at_++];
      }
      if (at_ >= text_.size()) return std::nullopt;
      ++at_;
      return Item{Item::Text, std::move(out), {}};
    }
    // A brace announces a literal, whose content lies beyond this line, and a closing parenthesis
    // here has no list to close.
    if (c == '{' || c == ')') return std::nullopt;
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '(' && text_[at_] != ')' && text_[at_] != '"')
      ++at_;
    std::string atom(text_.substr(from, at_ - from));
    // Only the bare word is the empty value; a quoted "NIL" was returned above as text.
    if (utf8::ascii_lower(atom) == "nil") return Item{};
    return Item{Item::Atom, std::move(atom), {}};
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string text_of(const Item& item) { return item.kind == Item::Text || item.kind == Item::Atom ? item.text : ""; }

// "Name <mailbox@host>" for each address of an envelope address list.
std::string address_list(const Item& list) {
  std::string out;
  if (list.kind != Item::List) return out;
  for (const Item& address : list.items) {
    // An address holds display name, route, mailbox and host in this order; the route is not used.
    if (address.kind != Item::List || address.items.size() < 4) continue;
    const std::string mailbox = text_of(address.items[2]);
    const std::string host = text_of(address.items[3]);
    if (mailbox.empty() || host.empty()) continue;  // the marks around a group
    const std::string name = decode_header_words(text_of(address.items[0]));
    if (!out.empty()) out += ", ";
    out += name.empty() ? mailbox + "@" + host : name + " <" + mailbox + "@" + host + ">";
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> internal_date_seconds(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  int day = 0, year = 0, h = 0, m = 0, s = 0, zone = 0;
  char mon[4] = {}, sign = '+';
  const std::string copy(utf8::trim(text));
  // All eight fields must be read. The sign is taken apart from the zone digits, so "-0700" gives
  // '-' and 700.
  if (std::sscanf(copy.c_str(), "%2d-%3s-%4d %2d:%2d:%2d %c%4d", &day, mon, &year, &h, &m, &s, &sign, &zone) != 8)
    return std::nullopt;
  if (day < 1 || day > 31 || year < 1900 || h > 23 || m > 59 || s > 60 || zone < 0 || zone > 2359 ||
      (sign != '+' && sign != '-'))
    return std::nullopt;
  const std::string month = utf8::ascii_lower(mon);
  int index = -1;
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == month) index = i;
  if (index < 0) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = index;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // The zone is hours and minutes run together: 530 gives 5 * 3600 + 30 * 60 = 19800 seconds.
  // Subtracting the offset leads to UTC, so 02:44:25 -0700 becomes 09:44:25.
  const std::int64_t offset = (zone / 100 * 3600 + zone % 100 * 60) * (sign == '-' ? -1 : 1);
  // timegm reads the fields as UTC; mktime would mix in the time zone of this machine.
  return static_cast<std::int64_t>(::timegm(&tm)) - offset;
}

std::vector<FetchedFlags> parse_flag_lines(std::string_view text) {
  std::vector<FetchedFlags> out;
  for_each_fetch_line(text, [&](std::string_view line) {
    FetchedFlags item;
    item.uid = number_after(line, "UID ");
    if (auto at = line.find("FLAGS ("); at != std::string_view::npos) {
      const auto close = line.find(')', at);
      // The search stops at the end of the flag list, so text later in the line cannot mark a
      // message as seen. Flags are compared in lower case because IMAP ignores their case.
      const std::string flags = utf8::ascii_lower(line.substr(at, close == std::string_view::npos ? close : close - at));
      item.seen = flags.find("\\seen") != std::string::npos;
    }
    if (auto at = line.find("INTERNALDATE \""); at != std::string_view::npos) {
      // The key with its blank and opening quote is 14 characters long, so open is the first
      // character of the date.
      const auto open = at + 14;
      const auto close = line.find('"', open);
      if (close != std::string_view::npos)
        item.received = internal_date_seconds(line.substr(open, close - open)).value_or(0);
    }
    if (item.uid != 0) out.push_back(item);
  });
  return out;
}

std::vector<Heading> parse_envelope_lines(std::string_view text) {
  std::vector<Heading> out;
  // A line ending in something like "{42}" announces a literal that continues on the following
  // lines. Reading line by line would cut it apart, so a single one makes the whole answer come
  // back empty.
  for (std::string_view line : split_lines(text)) {
    line = utf8::trim_end(line);
    const auto open = line.rfind('{');
    if (line.ends_with('}') && open != std::string_view::npos && open + 2 < line.size()) return out;
  }
  for_each_fetch_line(text, [&](std::string_view line) {
    const std::uint64_t uid = number_after(line, "UID ");
    const auto at = line.find("ENVELOPE (");
    if (uid == 0 || at == std::string_view::npos) return;
    // Skipping the nine characters of "ENVELOPE " puts the reader on the opening parenthesis. Of
    // the items, the second is the subject and the third the list of senders.
    ItemReader reader(line.substr(at + 9));
    const auto envelope = reader.read();
    if (!envelope || envelope->kind != Item::List || envelope->items.size() < 3) return;
    std::string subject = decode_header_words(text_of(envelope->items[1]));
    out.push_back({uid, address_list(envelope->items[2]), std::move(subject)});
  });
  // One message described twice: neither description is believed.
  std::set<std::uint64_t> seen;
  // A repeated UID empties the whole result, including the headings of other messages.
  for (const Heading& heading : out)
    if (!seen.insert(heading.uid).second) return {};
  return out;
}

std::vector<std::uint64_t> parse_search_line(std::string_view text) {
  std::vector<std::uint64_t> out;
  const auto at = text.find("* SEARCH");
  if (at == std::string_view::npos) return out;
  const auto end = text.find('\n', at);
  // Only the first such line is read: "* SEARCH 4 8 15" gives 4, 8 and 15.
  std::string_view rest = text.substr(at + 8, end == std::string_view::npos ? end : end - at - 8);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\r')) rest.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // Nineteen digits fit into 64 bits whatever their value, so the sum needs no overflow check.
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 19)
      value = value * 10 + static_cast<std::uint64_t>(rest[digits++] - '0');
    // The first thing that is no number ends the list, and what was read before it is kept.
    if (digits == 0) break;
    if (value != 0) out.push_back(value);
    rest.remove_prefix(digits);
  }
  return out;
}

}  // namespace orvek::connectors

#include "connectors/mail_tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "connectors/gmail_tools.hpp"
#include "net/client.hpp"
#include "platform/os_words.hpp"
#include "provider/endpoint.hpp"

namespace orvek::connectors {

namespace {

constexpr std::size_t kReadByteLimit = 12'000;
constexpr auto kMailTimeLimit = std::chrono::seconds(60);

// ---- transfers ----

std::string trim_copy(std::string_view text) { return std::string(utf8::trim(text)); }

std::string mailbox_url(const std::string& base, std::string_view mailbox) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/" + std::string(mailbox);
}

net::Request mail_request(const config::MailSettings& account, std::string url) {
  net::Request request;
  request.url = std::move(url);
  request.max_time = kMailTimeLimit;
  net::MailTransfer mail;
  mail.login = account.username + ":" + account.password;
  // A server on this machine may speak plain text; anything else must use TLS.
  mail.require_tls = !provider::is_local_endpoint(request.url);
  request.mail = std::move(mail);
  return request;
}

Result<std::string> transfer(const net::Request& request) {
  auto reply = net::fetch(request);
  if (!reply.ok()) return std::move(reply).take_error();
  const net::Response& r = reply.value();
  if (r.ending == net::Ending::TimedOut) return make_error("the mail server did not answer in time");
  if (r.transferred()) return r.body;
  constexpr int kLoginDenied = 67;
  if (r.ending == net::Ending::Completed && r.curl_exit == kLoginDenied)
    return make_error("the mail server refused the login \u2014 check username and password in the [mail] settings");
  std::string reason = trim_copy(r.error);
  // The transfer program names itself before its message.
  if (const auto colon = reason.find(": "); colon != std::string::npos && colon < 8) reason.erase(0, colon + 2);
  return make_error("mail server error: " + (reason.empty() ? std::string("the transfer failed") : reason));
}

Result<std::string> imap_command(const config::MailSettings& account, std::string_view mailbox,
                                 const std::string& command) {
  net::Request request = mail_request(account, mailbox_url(account.imap_url, mailbox));
  request.method = command;
  return transfer(request);
}

// ---- dates ----

std::optional<std::int64_t> internal_date_seconds(std::string_view text) {
  // "14-Dec-2026 07:34:18 +0000"
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  int day = 0, year = 0, h = 0, m = 0, s = 0, zone = 0;
  char mon[4] = {}, sign = '+';
  const std::string copy(utf8::trim(text));
  if (std::sscanf(copy.c_str(), "%d-%3s-%d %d:%d:%d %c%d", &day, mon, &year, &h, &m, &s, &sign, &zone) != 8)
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
  const std::int64_t offset = (zone / 100 * 3600 + zone % 100 * 60) * (sign == '-' ? -1 : 1);
  return static_cast<std::int64_t>(::timegm(&tm)) - offset;
}

std::string local_minutes(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// ---- the Inbox order ----

struct Listed {
  std::uint64_t uid = 0;
  bool seen = false;
  std::int64_t received = 0;
};

std::vector<Listed> parse_fetch_lines(std::string_view text) {
  std::vector<Listed> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("* ") || line.find(" FETCH (") == std::string_view::npos) continue;
    Listed item;
    if (auto at = line.find("UID "); at != std::string_view::npos)
      item.uid = std::strtoull(std::string(line.substr(at + 4, 20)).c_str(), nullptr, 10);
    if (auto at = line.find("FLAGS ("); at != std::string_view::npos) {
      const auto close = line.find(')', at);
      const std::string flags = utf8::ascii_lower(line.substr(at, close - at));
      item.seen = flags.find("\\seen") != std::string::npos;
    }
    if (auto at = line.find("INTERNALDATE \""); at != std::string_view::npos) {
      const auto open = at + 14;
      const auto close = line.find('"', open);
      item.received = internal_date_seconds(line.substr(open, close - open)).value_or(0);
    }
    if (item.uid != 0) out.push_back(item);
  }
  // Newest first; messages that arrived in the same second by arrival order.
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
    if (a.received != b.received) return a.received > b.received;
    return a.uid > b.uid;
  });
  return out;
}

Result<std::vector<Listed>> inbox_order(const config::MailSettings& account) {
  auto lines = imap_command(account, "INBOX", "UID FETCH 1:* (UID FLAGS INTERNALDATE)");
  if (!lines.ok()) return std::move(lines).take_error();
  return parse_fetch_lines(lines.value());
}

Result<std::string> fetch_by_uid(const config::MailSettings& account, std::uint64_t uid, std::string_view section) {
  std::string url = mailbox_url(account.imap_url, "INBOX") + ";UID=" + std::to_string(uid);
  if (!section.empty()) url += ";SECTION=" + std::string(section);
  return transfer(mail_request(account, url));
}

// Reading a message over IMAP marks it seen; what was unread stays unread
// when only its headers were looked at.
void keep_unread(const config::MailSettings& account, const std::vector<std::uint64_t>& uids) {
  if (uids.empty()) return;
  std::string set;
  for (auto uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  (void)imap_command(account, "INBOX", "UID STORE " + set + " -FLAGS (\\Seen)");
}

// ---- message text ----

struct Parsed {
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case, unfolded
  std::string body;
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

Parsed parse_message(std::string_view raw) {
  Parsed p;
  std::size_t split = raw.find("\r\n\r\n");
  std::size_t skip = 4;
  if (const std::size_t lf = raw.find("\n\n"); lf != std::string_view::npos && (split == std::string_view::npos || lf < split)) {
    split = lf;
    skip = 2;
  }
  const std::string_view head = split == std::string_view::npos ? raw : raw.substr(0, split);
  p.body = split == std::string_view::npos ? std::string() : std::string(raw.substr(split + skip));
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t') && !p.headers.empty()) {
      p.headers.back().second += " " + trim_copy(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    p.headers.emplace_back(utf8::ascii_lower(utf8::trim(line.substr(0, colon))), trim_copy(line.substr(colon + 1)));
  }
  return p;
}

// A header parameter such as boundary="x" or charset=utf-8.
std::string parameter(std::string_view header, std::string_view name) {
  const std::string lower = utf8::ascii_lower(header);
  std::size_t at = 0;
  while ((at = lower.find(std::string(name) + "=", at)) != std::string::npos) {
    if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
    ++at;
  }
  if (at == std::string::npos) return {};
  std::string_view value = header.substr(at + name.size() + 1);
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    return std::string(value.substr(0, value.find('"')));
  }
  return trim_copy(value.substr(0, value.find(';')));
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) utf8::append(out, c);
  return out;
}

std::string as_text(std::string bytes, std::string_view charset) {
  if (utf8::is_valid(bytes)) return bytes;
  const std::string cs = utf8::ascii_lower(charset);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "windows-1252" || cs == "us-ascii") return latin1_to_utf8(bytes);
  return utf8::decode_lossy(bytes);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string quoted_printable(std::string_view text, bool underscore_is_blank) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;  // soft line break
    } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (c == '_' && underscore_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string base64_bytes(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string decoded_part_body(const Parsed& part) {
  const std::string encoding = utf8::ascii_lower(part.header("content-transfer-encoding").value_or(""));
  std::string bytes = part.body;
  if (encoding == "base64") bytes = base64_bytes(bytes);
  else if (encoding == "quoted-printable") bytes = quoted_printable(bytes, false);
  return as_text(std::move(bytes), parameter(part.header("content-type").value_or(""), "charset"));
}

// The first plain-text part, else the first HTML part as text.
std::optional<std::string> body_text(const Parsed& part, int depth = 0) {
  const std::string type_header = part.header("content-type").value_or("text/plain");
  const std::string type = utf8::ascii_lower(utf8::trim(type_header.substr(0, type_header.find(';'))));
  if (type.starts_with("multipart/") && depth < 16) {
    const std::string boundary = parameter(type_header, "boundary");
    if (boundary.empty()) return std::nullopt;
    const std::string marker = "--" + boundary;
    std::vector<Parsed> parts;
    std::size_t at = part.body.find(marker);
    while (at != std::string::npos) {
      std::size_t start = part.body.find('\n', at);
      if (start == std::string::npos || part.body.compare(at + marker.size(), 2, "--") == 0) break;
      const std::size_t next = part.body.find("\n" + marker, start);
      std::string_view chunk(part.body.data() + start + 1,
                             (next == std::string::npos ? part.body.size() : next) - start - 1);
      if (!chunk.empty() && chunk.back() == '\r') chunk.remove_suffix(1);
      parts.push_back(parse_message(chunk));
      at = next == std::string::npos ? next : next + 1;
    }
    for (const auto& p : parts)
      if (auto text = body_text(p, depth + 1); text && p.header("content-type").value_or("text/plain").find("html") == std::string::npos)
        return text;
    for (const auto& p : parts)
      if (auto text = body_text(p, depth + 1)) return text;
    return std::nullopt;
  }
  if (type == "text/plain") return decoded_part_body(part);
  if (type == "text/html") return html_to_text(decoded_part_body(part));
  return std::nullopt;
}

// Header values that came from the model stay on their own line.
std::string one_line(std::string_view value) {
  std::string out;
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

std::string encoded_header(std::string_view value) {
  const std::string line = one_line(value);
  const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? line : "=?UTF-8?B?" + base64_encode(line) + "?=";
}

std::string crlf(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (body[i] == '\n') out += '\r';
    out += body[i];
  }
  return out;
}

std::string rfc_date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string new_message_id(const config::MailSettings& account) {
  static std::atomic<unsigned> counter{0};
  const std::string domain =
      account.from.find('@') != std::string::npos ? one_line(account.from.substr(account.from.rfind('@') + 1)) : "localhost";
  std::string clean;
  for (char c : domain)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') clean += c;
  return "<" + std::to_string(unix_millis_now()) + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + "@" + (clean.empty() ? "localhost" : clean) + ">";
}

// The envelope addresses of a "to" text: separated by ";" or ",", the part in
// angle brackets where there is one.
std::vector<std::string> envelope_recipients(const std::string& to) {
  std::vector<std::string> out;
  std::string current;
  const auto flush = [&] {
    std::string item = trim_copy(current);
    current.clear();
    if (item.empty()) return;
    if (auto open = item.find('<'); open != std::string::npos) {
      const auto close = item.find('>', open);
      item = item.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    item = trim_copy(item);
    if (!item.empty()) out.push_back(one_line(item));
  };
  for (char c : to) {
    if (c == ';' || c == ',') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return out;
}

std::optional<std::string> account_problem(const std::optional<config::MailSettings>& account, bool sending) {
  if (!account) return mail_not_set_up_message();
  if (sending ? account->smtp_url.empty() : account->imap_url.empty()) return mail_not_set_up_message();
  return std::nullopt;
}

// A private temporary file for an APPEND, removed when it goes away.
struct TempMessage {
  std::filesystem::path dir;
  std::filesystem::path file;
  explicit TempMessage(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvek-ziru-mail-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    file = dir / "message.eml";
    if (!fs::write_file_atomic(file, text, fs::kSecretFileMode).ok()) file.clear();
  }
  ~TempMessage() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

std::string mail_not_set_up_message() {
  return std::string("mail is not set up \u2014 add a [mail] table with imap_url, smtp_url, username, password and "
                     "from to settings.toml so the ") +
         platform::os_words().mail_app + " tools can reach your mail account";
}

std::string decode_header_words(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  bool last_was_word = false;
  std::string pending_space;
  while (i < value.size()) {
    if (value.substr(i, 2) == "=?") {
      const std::size_t q1 = value.find('?', i + 2);
      const std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
      const std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
      if (end != std::string_view::npos && q2 == q1 + 2) {
        const std::string charset(value.substr(i + 2, q1 - i - 2));
        const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
        const std::string_view data = value.substr(q2 + 1, end - q2 - 1);
        std::string bytes;
        bool ok = true;
        if (mode == 'B') bytes = base64_bytes(data);
        else if (mode == 'Q') bytes = quoted_printable(data, true);
        else ok = false;
        if (ok) {
          // Blanks between two encoded words are not part of the text.
          if (!last_was_word) out += pending_space;
          pending_space.clear();
          out += as_text(std::move(bytes), charset.substr(0, charset.find('*')));
          last_was_word = true;
          i = end + 2;
          continue;
        }
      }
    }
    const char c = value[i++];
    if (c == ' ' || c == '\t') {
      pending_space += c;
      continue;
    }
    out += pending_space;
    pending_space.clear();
    out += c;
    last_was_word = false;
  }
  out += pending_space;
  return utf8::is_valid(out) ? out : utf8::decode_lossy(out);
}

std::string build_mail_message(const config::MailSettings& account, const std::string& to,
                               const std::string& subject, const std::string& body, const std::string& message_id) {
  return "From: " + one_line(account.from) + "\r\nTo: " + one_line(to) + "\r\nSubject: " + encoded_header(subject) +
         "\r\nDate: " + rfc_date_now() + "\r\nMessage-ID: " + message_id +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         crlf(body);
}

std::string inbox_listing(const std::vector<InboxEntry>& entries) {
  if (entries.empty()) return "The inbox is empty.";
  std::string out = std::to_string(entries.size()) + " message(s), newest first:\n";
  for (const auto& e : entries)
    out += std::to_string(e.index) + ". [" + (e.unread ? "UNREAD" : "read") + "] " + e.received + "  \u2014  " +
           e.sender + "  \u2014  " + e.subject + "\n";
  return out;
}

Result<std::vector<InboxEntry>> list_mail_tool(const std::optional<config::MailSettings>& account,
                                               std::uint64_t count) {
  if (auto problem = account_problem(account, false)) return make_error(*problem);
  const std::uint64_t wanted = std::clamp<std::uint64_t>(count, 1, 100);
  auto order = inbox_order(*account);
  if (!order.ok()) return std::move(order).take_error();
  std::vector<InboxEntry> out;
  std::vector<std::uint64_t> unread;
  for (std::size_t i = 0; i < order.value().size() && out.size() < wanted; ++i) {
    const Listed& item = order.value()[i];
    auto head = fetch_by_uid(*account, item.uid, "HEADER.FIELDS%20(FROM%20SUBJECT)");
    if (!item.seen) unread.push_back(item.uid);
    if (!head.ok()) {
      keep_unread(*account, unread);
      return std::move(head).take_error();
    }
    const Parsed parsed = parse_message(head.value());
    const auto tabless = [](std::string text) {
      std::replace(text.begin(), text.end(), '\t', ' ');
      return text;
    };
    out.push_back(InboxEntry{i + 1, !item.seen, local_minutes(item.received),
                             tabless(decode_header_words(parsed.header("from").value_or(""))),
                             tabless(decode_header_words(parsed.header("subject").value_or("")))});
  }
  keep_unread(*account, unread);
  return out;
}

Result<std::string> read_mail_tool(const std::optional<config::MailSettings>& account, std::uint64_t position) {
  if (auto problem = account_problem(account, false)) return make_error(*problem);
  if (position == 0) position = 1;
  auto order = inbox_order(*account);
  if (!order.ok()) return std::move(order).take_error();
  if (position > order.value().size()) return make_error("there is no message at that position in the inbox");
  const Listed& item = order.value()[position - 1];
  auto raw = fetch_by_uid(*account, item.uid, "");
  if (!raw.ok()) return std::move(raw).take_error();
  const Parsed message = parse_message(raw.value());
  std::string text = "From: " + decode_header_words(message.header("from").value_or("")) +
                     "\nTo: " + decode_header_words(message.header("to").value_or("")) +
                     "\nDate: " + local_minutes(item.received) +
                     "\nSubject: " + decode_header_words(message.header("subject").value_or("")) + "\n\n" +
                     body_text(message).value_or("");
  if (text.size() > kReadByteLimit) {
    text.resize(utf8::floor_boundary(text, kReadByteLimit));
    text += "\n\u2026 [message truncated]";
  }
  return text;
}

Result<std::string> draft_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                    const std::string& subject, const std::string& body) {
  if (utf8::trim(to).empty()) return make_error("a recipient is required");
  if (auto problem = account_problem(account, false)) return make_error(*problem);
  const std::string id = new_message_id(*account);
  TempMessage message(build_mail_message(*account, to, subject, body, id));
  if (message.file.empty()) return make_error("could not prepare the draft in the temporary folder");
  net::Request append = mail_request(*account, mailbox_url(account->imap_url, "Drafts"));
  append.mail->upload = true;
  append.body_file = message.file;
  if (auto sent = transfer(append); !sent.ok()) return std::move(sent).take_error();
  // The client's APPEND cannot set flags; find the new message and mark it a draft.
  auto found = imap_command(*account, "Drafts", "UID SEARCH HEADER Message-ID \"" + id + "\"");
  if (!found.ok()) return std::move(found).take_error();
  const std::size_t at = found.value().find("* SEARCH");
  std::string uids = at == std::string::npos ? std::string() : trim_copy(found.value().substr(at + 8));
  uids = uids.substr(0, uids.find_first_of("\r\n"));
  std::replace(uids.begin(), uids.end(), ' ', ',');
  if (!uids.empty())
    if (auto flagged = imap_command(*account, "Drafts", "UID STORE " + uids + " +FLAGS (\\Draft)"); !flagged.ok())
      return std::move(flagged).take_error();
  return "Draft saved to Drafts, addressed to " + to + ".";
}

Result<std::string> send_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                   const std::string& subject, const std::string& body) {
  if (utf8::trim(to).empty()) return make_error("a recipient is required");
  if (auto problem = account_problem(account, true)) return make_error(*problem);
  const auto recipients = envelope_recipients(to);
  if (recipients.empty()) return make_error("a recipient is required");
  net::Request request = mail_request(*account, account->smtp_url);
  request.mail->upload = true;
  const auto sender = envelope_recipients(account->from);
  request.mail->mail_from = sender.empty() ? std::string() : sender.front();
  request.mail->mail_rcpt = recipients;
  request.body = build_mail_message(*account, to, subject, body, new_message_id(*account));
  if (auto sent = transfer(request); !sent.ok()) return std::move(sent).take_error();
  return "Sent to " + to + ".";
}

}  // namespace orvek::connectors

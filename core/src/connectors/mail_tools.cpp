/*
 * Lists, reads, drafts and sends mail as a series of short IMAP and SMTP transfers. Requests carry
 * the account's login and go through one function that turns a failed run into an error text.
 * Listing and reading share one way of finding the newest messages, so a position in a listing can
 * be handed to the reader while the Inbox stays unchanged. Drafting and sending check the
 * recipient text and the account before any transfer, then build the same form of message. Apart
 * from a counter for message ids, nothing is kept between calls.
 */
#include "connectors/mail_tools.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <map>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "connectors/imap_responses.hpp"
#include "connectors/mail_headers.hpp"
#include "connectors/mime_message.hpp"
#include "net/client.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/os_words.hpp"
#include "platform/this_process.hpp"
#include "provider/endpoint.hpp"

namespace orvek::connectors {

namespace {

constexpr std::size_t kReadByteLimit = 12'000;
constexpr auto kMailTimeLimit = std::chrono::seconds(60);

// ---- transfers ----

std::string trim_copy(std::string_view text) { return std::string(utf8::trim(text)); }

// Trailing slashes of the base are cut so that exactly one stands before the mailbox: a base
// ending in "//" with "INBOX" ends in "/INBOX". An empty mailbox leaves a URL ending in "/", which
// names no mailbox.
std::string mailbox_url(const std::string& base, std::string_view mailbox) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/" + std::string(mailbox);
}

net::Request mail_request(const config::MailSettings& account, std::string url) {
  net::Request request;
  // The url parameter is empty of meaning after this move, so the lines below read request.url
  // instead.
  request.url = std::move(url);
  request.max_time = kMailTimeLimit;
  net::MailTransfer mail;
  mail.login = account.username + ":" + account.password;
  // A server on this machine may speak plain text; anything else must use TLS.
  mail.require_tls = !provider::is_local_endpoint(request.url);
  request.mail = std::move(mail);
  return request;
}

// Gives the body of a successful transfer or one error text for the user. The time-out is tested
// first and the login failure only after success is ruled out, so what reaches the end is a
// failure with no message of its own here.
Result<std::string> transfer(const net::Request& request) {
  auto reply = net::fetch(request);
  if (!reply.ok()) return std::move(reply).take_error();
  const net::Response& r = reply.value();
  if (r.ending == net::Ending::TimedOut) return make_error("the mail server did not answer in time");
  if (r.transferred()) return r.body;
  constexpr int kLoginDenied = 67;
  if (r.ending == net::Ending::Completed && r.curl_exit == kLoginDenied)
    return make_error("the mail server refused the login \u2014 check username and password in the [mail] settings");
  // For a reason such as "curl: (6) no host" the colon is at 4, and the first six characters go.
  // The limit of 8 keeps a ": " further along in the message from cutting off its beginning.
  std::string reason = trim_copy(r.error);
  // The transfer program names itself before its message.
  if (const auto colon = reason.find(": "); colon != std::string::npos && colon < 8) reason.erase(0, colon + 2);
  return make_error("mail server error: " + (reason.empty() ? std::string("the transfer failed") : reason));
}

// Runs one IMAP command as the request's method and gives back the server's answer lines as text
// for the parsers. The mailbox in the URL is the one the command works in; sequence numbers and
// UIDs hold only within it.
Result<std::string> imap_command(const config::MailSettings& account, std::string_view mailbox,
                                 const std::string& command) {
  net::Request request = mail_request(account, mailbox_url(account.imap_url, mailbox));
  request.method = command;
  return transfer(request);
}

// ---- dates ----

std::string local_minutes(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// ---- the Inbox order ----

// Messages whose flags and arrival time one transfer asks for. The transfer
// program counts every untagged response line against a limit of its own,
// and the count grows with the square of the lines that arrive together:
// a hundred at once already fail. Forty stay far below it.
constexpr std::size_t kFetchBatch = 40;
// An envelope line is several times as long as a line of flags.
constexpr std::size_t kEnvelopeBatch = 20;

using Listed = FetchedFlags;

// The UIDs from `from` on, at most `count` of them, as an IMAP set.
std::string uid_batch(const std::vector<std::uint64_t>& uids, std::size_t from, std::size_t count = kFetchBatch) {
  // With 45 UIDs and the default count, a start of 40 gives the last five joined by commas. A
  // start at or past the end gives an empty string, which is no valid IMAP set, so callers must
  // not send it.
  std::string set;
  for (std::size_t k = from; k < std::min(uids.size(), from + count); ++k)
    set += (set.empty() ? "" : ",") + std::to_string(uids[k]);
  return set;
}

// Newest first; messages that arrived in the same second by arrival order.
void sort_newest_first(std::vector<Listed>& items) {
  // The order by time and then UID also serves the erase below: std::unique drops only neighbours,
  // and two copies of one message, equal in both values, end up side by side. A message whose time
  // was unreadable has 0 and sorts after those with later times.
  std::sort(items.begin(), items.end(), [](const Listed& a, const Listed& b) {
    if (a.received != b.received) return a.received > b.received;
    return a.uid > b.uid;
  });
  items.erase(std::unique(items.begin(), items.end(), [](const Listed& a, const Listed& b) { return a.uid == b.uid; }),
              items.end());
}

Result<std::uint64_t> inbox_size(const config::MailSettings& account) {
  // Asked outside any mailbox, so the answer is the one STATUS line.
  auto status = imap_command(account, "", "STATUS INBOX (MESSAGES)");
  if (!status.ok()) return std::move(status).take_error();
  // From "* STATUS INBOX (MESSAGES 231)" the number starts 9 characters after the match, the
  // length of "MESSAGES " with its blank. strtoull stops at the closing bracket and gives 231.
  const auto at = status.value().find("MESSAGES ");
  if (at == std::string::npos) return make_error("mail server error: the server did not say how many messages the Inbox holds");
  return std::strtoull(status.value().c_str() + at + 9, nullptr, 10);
}

// "14-Dec-2026", the date form of IMAP searches.
std::string search_date(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // The month names are spelled out because IMAP wants these English forms, while strftime would
  // follow the process's locale.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(tm.tm_mday) + "-" + kMonths[tm.tm_mon] + "-" + std::to_string(tm.tm_year + 1900);
}

// The `wanted` newest messages of the Inbox by arrival time, newest first,
// in transfers of at most kFetchBatch messages. Arrival order mostly follows
// the mailbox order, so the newest are looked for at its end first; a
// search by date then finds any older-placed message that arrived later
// (one moved back into the Inbox, say), however large the Inbox is.
// With `only_if_enough`, an Inbox of fewer than `wanted` gives none.
Result<std::vector<Listed>> inbox_order(const config::MailSettings& account, std::uint64_t wanted,
                                        bool only_if_enough = false) {
  // The count fixes the range arithmetic below. Mail that arrives after this point is still picked
  // up, since the last range is open-ended.
  auto size = inbox_size(account);
  if (!size.ok()) return std::move(size).take_error();
  const std::uint64_t total = size.value();
  std::vector<Listed> found;
  // This leaves before any message is fetched, so asking for position 500 in an Inbox of 20 costs
  // a single STATUS transfer. The caller sees the empty list as "no such position".
  if (only_if_enough && wanted > total) return found;
  wanted = std::min(wanted, total);
  // An empty Inbox ends here; a FETCH needs at least one message to name.
  if (wanted == 0) return found;
  // The window is the wanted count rounded up to whole batches, at least one batch, and never more
  // than the Inbox holds. For 50 wanted of 130 it is (50 + 39) / 40 * 40 = 80, so first is 51 and
  // the ranges are 51:90 and 91:*. For 10 wanted it is 40.
  const std::uint64_t window = std::min<std::uint64_t>(
      total, (std::max<std::uint64_t>(wanted, kFetchBatch) + kFetchBatch - 1) / kFetchBatch * kFetchBatch);
  const std::uint64_t first = total - window + 1;
  for (std::uint64_t from = first; from <= total; from += kFetchBatch) {
    const std::uint64_t to = from + kFetchBatch - 1;
    // The last batch reaches to the end, wherever new mail has moved it.
    const std::string range = std::to_string(from) + ":" + (to >= total ? std::string("*") : std::to_string(to));
    auto lines = imap_command(account, "INBOX", "FETCH " + range + " (UID FLAGS INTERNALDATE)");
    if (!lines.ok()) return std::move(lines).take_error();
    for (const Listed& item : parse_flag_lines(lines.value())) found.push_back(item);
  }
  // Sorting has to come before the cut-off is read below, as the fetch answers in mailbox order
  // and not by time.
  sort_newest_first(found);
  // With first at 1 the window already covered the whole Inbox and there is nothing older to
  // search.
  if (first > 1 && !found.empty()) {
    // This is the oldest message that would make the list so far. A message outside the window can
    // only push it out by having arrived no earlier, so its date bounds the search. The list is
    // not empty here, so the index cannot wrap below zero.
    const Listed& last_kept = found[std::min<std::size_t>(found.size(), wanted) - 1];
    // Dates are searched by day in the server's time zone: a day earlier
    // covers any zone.
    auto hits = imap_command(account, "INBOX",
                             "UID SEARCH " + std::to_string(1) + ":" + std::to_string(first - 1) + " SINCE " +
                                 search_date(last_kept.received - 86'400));
    if (!hits.ok()) return std::move(hits).take_error();
    // The search is limited to the positions before the window, but UID SEARCH answers with UIDs,
    // which is why the follow-up is a UID FETCH. No hits means no further transfer.
    const std::vector<std::uint64_t> uids = parse_search_line(hits.value());
    for (std::size_t i = 0; i < uids.size(); i += kFetchBatch) {
      auto lines = imap_command(account, "INBOX", "UID FETCH " + uid_batch(uids, i) + " (UID FLAGS INTERNALDATE)");
      if (!lines.ok()) return std::move(lines).take_error();
      for (const Listed& item : parse_flag_lines(lines.value())) found.push_back(item);
    }
    // Sorting again merges the late finds into the list. It also removes a message seen twice,
    // which can happen when a deletion moves positions between the transfers.
    sort_newest_first(found);
  }
  if (found.size() > wanted) found.resize(wanted);
  return found;
}

// An empty section asks for the whole message. A section must already be URL-encoded by the
// caller, as the blanks in the header request are.
Result<std::string> fetch_by_uid(const config::MailSettings& account, std::uint64_t uid, std::string_view section) {
  std::string url = mailbox_url(account.imap_url, "INBOX") + ";UID=" + std::to_string(uid);
  if (!section.empty()) url += ";SECTION=" + std::string(section);
  return transfer(mail_request(account, url));
}

// Reading a message over IMAP marks it seen; what was unread stays unread
// when only its headers were looked at.
void keep_unread(const config::MailSettings& account, const std::vector<std::uint64_t>& uids) {
  // An empty list runs no transfer. The result is dropped on purpose, so a failed store does not
  // replace the listing or the error the caller is about to return. The SILENT form asks the
  // server not to send the new flags back.
  for (std::size_t i = 0; i < uids.size(); i += kFetchBatch)
    (void)imap_command(account, "INBOX", "UID STORE " + uid_batch(uids, i) + " -FLAGS.SILENT (\\Seen)");
}

std::string rfc_date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  // The fixed +0000 is right because gmtime_r broke the time down in UTC.
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string new_message_id(const config::MailSettings& account) {
  // The counter keeps two ids apart when one process makes them in the same millisecond; the
  // process id does so between processes.
  static std::atomic<unsigned> counter{0};
  const std::string domain =
      account.from.find('@') != std::string::npos ? one_line(account.from.substr(account.from.rfind('@') + 1)) : "localhost";
  // For a sender written "Name <mailbox@host>" the text after the last "@" is "host>", and this
  // filter drops the bracket. It also keeps quotes and blanks out of the id, which draft_mail_tool
  // puts inside a quoted search string. If no character is left, the id ends in "localhost".
  std::string clean;
  for (char c : domain)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') clean += c;
  return "<" + std::to_string(unix_millis_now()) + "." + std::to_string(platform::this_process_id()) + "." +
         std::to_string(counter.fetch_add(1)) + "@" + (clean.empty() ? "localhost" : clean) + ">";
}

// Sending needs only the SMTP address and the other tools only the IMAP one, so an account with
// one of them set still serves part of the tools. Callers must run this before they dereference
// the account.
std::optional<std::string> account_problem(const std::optional<config::MailSettings>& account, bool sending) {
  if (!account) return mail_not_set_up_message();
  if (sending ? account->smtp_url.empty() : account->imap_url.empty()) return mail_not_set_up_message();
  return std::nullopt;
}

// A private temporary file for an APPEND, removed when it goes away.
struct TempMessage {
  std::filesystem::path dir;
  std::filesystem::path file;
  // A constructor cannot return an error, so failure shows as an empty file path, which the caller
  // must check before uploading. When only the write fails, dir stays set and the destructor still
  // removes the folder.
  explicit TempMessage(const std::string& text) {
    auto made = platform::make_private_temp_dir("orvek-ziru-mail-");
    if (!made.ok()) return;
    dir = std::move(made).value();
    file = dir / "message.eml";
    if (!fs::write_file_atomic(file, text, fs::kSecretFileMode).ok()) file.clear();
  }
  ~TempMessage() {
    platform::remove_private_dir(dir);
  }
};

}  // namespace

std::string mail_not_set_up_message() {
  return std::string("mail is not set up \u2014 add a [mail] table with imap_url, smtp_url, username, password and "
                     "from to settings.toml so the ") +
         platform::os_words().mail_app + " tools can reach your mail account";
}

std::string build_mail_message(const config::MailSettings& account, const std::string& to,
                               const std::string& subject, const std::string& body, const std::string& message_id) {
  // The message id goes in unchanged, so it must hold no line break; the ids from new_message_id
  // meet that. The doubled CR LF after the last header is the blank line that separates headers
  // from body, and 8bit lets the UTF-8 body travel unencoded.
  return "From: " + one_line(account.from) + "\r\nTo: " + one_line(to) + "\r\nSubject: " + encoded_subject(subject) +
         "\r\nDate: " + rfc_date_now() + "\r\nMessage-ID: " + message_id +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         crlf_lines(body);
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
  // A count of 0 becomes 1 and a count of 500 becomes 100, which bounds the number of transfers
  // one call can cause.
  const std::uint64_t wanted = std::clamp<std::uint64_t>(count, 1, 100);
  auto order = inbox_order(*account, wanted);
  if (!order.ok()) return std::move(order).take_error();
  const std::vector<Listed>& listed = order.value();
  // Sender and subject of many messages per transfer; a message the server
  // can only describe in a form the transfer drops is fetched by itself.
  std::map<std::uint64_t, Heading> headings;
  // With 45 messages this makes three transfers of 20, 20 and 5. The UIDs are gathered in a vector
  // of their own, so uid_batch takes all of them from index 0.
  for (std::size_t i = 0; i < listed.size(); i += kEnvelopeBatch) {
    std::vector<std::uint64_t> uids;
    for (std::size_t k = i; k < std::min(listed.size(), i + kEnvelopeBatch); ++k) uids.push_back(listed[k].uid);
    auto lines = imap_command(*account, "INBOX", "UID FETCH " + uid_batch(uids, 0, uids.size()) + " (UID ENVELOPE)");
    // A failed batch is not an error yet. Its messages simply have no heading, and the loop below
    // fetches them one at a time.
    if (!lines.ok()) continue;
    for (auto& heading : parse_envelope_lines(lines.value())) headings[heading.uid] = std::move(heading);
  }
  std::vector<InboxEntry> out;
  std::vector<std::uint64_t> unread;
  const auto tabless = [](std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
  };
  // Walking the list rather than the map keeps the newest-first order, since the map is sorted by
  // UID.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Listed& item = listed[i];
    std::string sender, subject;
    if (auto found = headings.find(item.uid); found != headings.end()) {
      sender = std::move(found->second.sender);
      subject = std::move(found->second.subject);
    } else {
      auto head = fetch_by_uid(*account, item.uid, "HEADER.FIELDS%20(FROM%20SUBJECT)");
      // The UID is noted before the result is looked at, because a transfer that failed late may
      // already have marked the message seen.
      if (!item.seen) unread.push_back(item.uid);
      if (!head.ok()) {
        // The messages fetched so far must get their unread state back on this way out too.
        keep_unread(*account, unread);
        return std::move(head).take_error();
      }
      const MimePart parsed = parse_mime_part(head.value());
      sender = decode_header_words(parsed.header("from").value_or(""));
      subject = decode_header_words(parsed.header("subject").value_or(""));
    }
    // The unread mark comes from the flags read with the order, before any header fetch could
    // change them.
    out.push_back(InboxEntry{i + 1, !item.seen, local_minutes(item.received), tabless(std::move(sender)),
                             tabless(std::move(subject))});
  }
  keep_unread(*account, unread);
  return out;
}

// Finds the message by position, fetches it whole and gives its main headers and readable text.
// Unlike the listing, it does not put the unread state back, so a message that was read this way
// counts as seen.
Result<std::string> read_mail_tool(const std::optional<config::MailSettings>& account, std::uint64_t position) {
  if (auto problem = account_problem(account, false)) return make_error(*problem);
  if (position == 0) position = 1;
  auto order = inbox_order(*account, position, true);
  if (!order.ok()) return std::move(order).take_error();
  // This covers both a position past the end of the Inbox and a list left shorter because some
  // answer lines could not be read.
  if (position > order.value().size()) return make_error("there is no message at that position in the inbox");
  const Listed& item = order.value()[position - 1];
  auto raw = fetch_by_uid(*account, item.uid, "");
  if (!raw.ok()) return std::move(raw).take_error();
  const MimePart message = parse_mime_part(raw.value());
  std::string text = "From: " + decode_header_words(message.header("from").value_or("")) +
                     "\nTo: " + decode_header_words(message.header("to").value_or("")) +
                     "\nDate: " + local_minutes(item.received) +
                     "\nSubject: " + decode_header_words(message.header("subject").value_or("")) + "\n\n" +
                     mime_body_text(message).value_or("");
  if (text.size() > kReadByteLimit) {
    // The limit counts bytes, headers included. Cutting at a character boundary keeps a multi-byte
    // character from being split, and the truncation mark is added on top of the limit.
    text.resize(utf8::floor_boundary(text, kReadByteLimit));
    text += "\n\u2026 [message truncated]";
  }
  return text;
}

Result<std::string> draft_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                    const std::string& subject, const std::string& body) {
  if (utf8::trim(to).empty()) return make_error("a recipient is required");
  if (auto problem = recipient_problem(to)) return make_error(*problem);
  if (auto problem = account_problem(account, false)) return make_error(*problem);
  // The id is made before the upload because it is the only handle on the new message: the search
  // below finds the draft by it.
  const std::string id = new_message_id(*account);
  // This object must live until the transfer is over, as its destructor removes the file being
  // uploaded.
  TempMessage message(build_mail_message(*account, to, subject, body, id));
  if (message.file.empty()) return make_error("could not prepare the draft in the temporary folder");
  net::Request append = mail_request(*account, mailbox_url(account->imap_url, "Drafts"));
  append.mail->upload = true;
  append.body_file = message.file;
  if (auto sent = transfer(append); !sent.ok()) return std::move(sent).take_error();
  // The client's APPEND cannot set flags; find the new message and mark it a draft.
  auto found = imap_command(*account, "Drafts", "UID SEARCH HEADER Message-ID \"" + id + "\"");
  if (!found.ok()) return std::move(found).take_error();
  const std::vector<std::uint64_t> hits = parse_search_line(found.value());
  const std::string uids = uid_batch(hits, 0, hits.size());
  // With no hit there is no set to name, so the flagging is left out; the message itself was
  // stored by the upload above.
  if (!uids.empty())
    if (auto flagged = imap_command(*account, "Drafts", "UID STORE " + uids + " +FLAGS (\\Draft)"); !flagged.ok())
      return std::move(flagged).take_error();
  return "Draft saved to Drafts, addressed to " + to + ".";
}

Result<std::string> send_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                   const std::string& subject, const std::string& body) {
  if (utf8::trim(to).empty()) return make_error("a recipient is required");
  if (auto problem = recipient_problem(to)) return make_error(*problem);
  if (auto problem = account_problem(account, true)) return make_error(*problem);
  std::vector<std::string> recipients;
  // The server delivers to these bare addresses, while the To header keeps the text as it was
  // written, names included.
  for (const auto& recipient : split_recipients(to))
    if (auto address = recipient_address(recipient); !address.empty()) recipients.push_back(std::move(address));
  // Text such as "," passes the first check, as it is not blank, but leaves no recipient after
  // splitting.
  if (recipients.empty()) return make_error("a recipient is required");
  net::Request request = mail_request(*account, account->smtp_url);
  request.mail->upload = true;
  // The From setting may carry a display name, so it is split and stripped like a recipient; only
  // its first address becomes the envelope sender.
  const auto sender = split_recipients(account->from);
  request.mail->mail_from = sender.empty() ? std::string() : recipient_address(sender.front());
  request.mail->mail_rcpt = recipients;
  request.body = build_mail_message(*account, to, subject, body, new_message_id(*account));
  if (auto sent = transfer(request); !sent.ok()) return std::move(sent).take_error();
  return "Sent to " + to + ".";
}

}  // namespace orvek::connectors

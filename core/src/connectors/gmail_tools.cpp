/*
 * Searches and reads Gmail messages and creates, replaces, sends and discards drafts over REST
 * calls. Mail goes out through encode_gmail_message, which packs headers and body into the single
 * `raw` field, and comes in through gmail_header and message_body_text, which pick values out of
 * the JSON reply. The record returned by gmail_draft_tool holds what later calls need: its id for
 * sending or discarding, and all its fields for replacing the draft. No mail is sent until
 * send_gmail_draft is called.
 */
#include "connectors/gmail_tools.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "connectors/google_connection.hpp"
#include "connectors/google_transport.hpp"
#include "connectors/mail_headers.hpp"
#include "net/request.hpp"

namespace orvek::connectors {

namespace {

constexpr std::size_t kBodyCharLimit = 40'000;

Result<std::string> token_for(const std::string& account_key) {
  if (!google_connected()) return make_error(kNotConnectedMessage);
  return google_access_token(account_key);
}

// The pointer leads into `object` and lasts only as long as it does. A null result may be passed
// straight to text_of, so optional members can be read in one expression.
const JsonValue* member(const JsonValue& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// Builds a plain-text mail by hand: header lines end in CRLF, and the empty line after
// Content-Type is what separates them from the body.
std::string encode_gmail_message(const std::string& to, const std::string& subject, const std::string& body) {
  const std::string message = "To: " + one_line(to) + "\r\nSubject: " + encoded_subject(subject) +
                              "\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + crlf_lines(body);
  // Gmail takes the URL-safe alphabet here, so standard base64 is rewritten: `ab+/cQ==` becomes
  // `ab-_cQ`.
  std::string raw = base64_encode(message);
  for (char& c : raw) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!raw.empty() && raw.back() == '=') raw.pop_back();
  return raw;
}

// Header names differ in case between senders, so case is ignored. The first match decides: if its
// value is not a string the answer is empty, and later headers of the same name are not tried.
std::optional<std::string> gmail_header(const JsonValue& message, std::string_view name) {
  const JsonValue* payload = member(message, "payload");
  const JsonValue* headers = payload ? member(*payload, "headers") : nullptr;
  if (headers == nullptr || !headers->is_array()) return std::nullopt;
  for (const auto& header : *headers) {
    auto header_name = text_of(member(header, "name"));
    if (!header_name || !utf8::equals_ignore_ascii_case(*header_name, name)) continue;
    return text_of(member(header, "value"));
  }
  return std::nullopt;
}

std::optional<std::string> decode_base64url(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
  return bytes;
}

// Searches the MIME tree depth first and returns the first readable text. In a mail whose
// alternatives are text/plain and then text/html, the plain part wins by coming first; if it can't
// be decoded it gives nothing and the loop moves on to the HTML.
std::optional<std::string> message_body_text(const JsonValue& part) {
  if (!part.is_object()) return std::nullopt;
  const auto mime = text_of(member(part, "mimeType"));
  const JsonValue* body = member(part, "body");
  const auto data = body ? text_of(member(*body, "data")) : std::nullopt;
  if (mime && *mime == "text/plain" && data) return decode_base64url(*data);
  const JsonValue* parts = member(part, "parts");
  if (parts != nullptr && parts->is_array() && !parts->empty()) {
    for (const auto& nested : *parts)
      if (auto text = message_body_text(nested)) return text;
    return std::nullopt;
  }
  if (mime && *mime == "text/html" && data) {
    auto decoded = decode_base64url(*data);
    if (!decoded) return std::nullopt;
    return html_to_text(*decoded);
  }
  return std::nullopt;
}

Result<std::string> gmail_search_tool(const std::string& account_key, const std::string& query,
                                      std::size_t max_messages) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  // 0 becomes 1 and 100 becomes 25. The cap matters because the list reply is followed by one
  // request for each hit: 25 messages cost 26 requests.
  const std::size_t limit = std::clamp<std::size_t>(max_messages, 1, 25);
  const std::string trimmed(utf8::trim(query));
  auto reply = google_get(token.value(), gmail_api_base() + "/messages?q=" + percent_encode(trimmed) +
                                             "&maxResults=" + std::to_string(limit));
  if (!reply.ok()) return std::move(reply).take_error();
  const JsonValue* messages = member(reply.value(), "messages");
  if (messages == nullptr || !messages->is_array() || messages->empty())
    return "No mail matching \"" + trimmed + "\".";
  std::string out = std::to_string(messages->size()) + " message(s):\n\n";
  for (const auto& entry : *messages) {
    const auto id = text_of(member(entry, "id"));
    if (!id) continue;
    // The list holds ids, not headers; format=metadata brings the three named headers and the
    // snippet without the body.
    auto message = google_get(token.value(), gmail_api_base() + "/messages/" + percent_encode(*id) +
                                                 "?format=metadata&metadataHeaders=From&metadataHeaders=Subject&"
                                                 "metadataHeaders=Date");
    // One failed lookup ends the search with that error, and the entries gathered so far are
    // dropped.
    if (!message.ok()) return std::move(message).take_error();
    const JsonValue& m = message.value();
    out += gmail_header(m, "Subject").value_or("(no subject)") + "\n";
    out += "  from " + gmail_header(m, "From").value_or("?") + " \u00b7 " + gmail_header(m, "Date").value_or("") +
           "\n";
    out += "  " + text_of(member(m, "snippet")).value_or("") + "\n";
    out += "  id: " + *id + "\n\n";
  }
  out += "Use gmail_read with an id for the full message.";
  return out;
}

Result<std::string> gmail_read_tool(const std::string& account_key, const std::string& id) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string trimmed(utf8::trim(id));
  if (trimmed.empty()) return make_error("gmail_read needs a message id \u2014 get one from gmail_search.");
  auto reply = google_get(token.value(), gmail_api_base() + "/messages/" + percent_encode(trimmed) + "?format=full");
  if (!reply.ok()) return std::move(reply).take_error();
  const JsonValue& m = reply.value();
  // Falls back in steps: the text found in the payload, then Gmail's short snippet, then this
  // placeholder. A mail with only attachments still gives a result.
  std::string body = "(no readable body)";
  if (m.is_object()) {
    std::optional<std::string> text;
    if (const JsonValue* payload = member(m, "payload")) text = message_body_text(*payload);
    if (!text) text = text_of(member(m, "snippet"));
    if (text) body = std::move(*text);
  }
  if (utf8::char_count(body) > kBodyCharLimit)
    body = std::string(utf8::take_chars(body, kBodyCharLimit)) + "\n\n[truncated]";
  return "From: " + gmail_header(m, "From").value_or("?") + "\nTo: " + gmail_header(m, "To").value_or("") +
         "\nDate: " + gmail_header(m, "Date").value_or("") + "\nSubject: " +
         gmail_header(m, "Subject").value_or("(no subject)") + "\n\n" + body;
}

// Stores a draft and sends nothing. The record carries the trimmed recipient, the one actually
// encoded, so that it matches the saved draft.
Result<GmailDraftRecord> gmail_draft_tool(const std::string& account_key, const std::string& to,
                                          const std::string& subject, const std::string& body) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string recipient(utf8::trim(to));
  if (recipient.empty()) return make_error("gmail_draft needs a recipient.");
  if (auto problem = recipient_problem(recipient)) return make_error(*problem);
  Json request = Json::object();
  request["message"] = Json::object();
  request["message"]["raw"] = encode_gmail_message(recipient, subject, body);
  auto reply = google_send(token.value(), "POST", gmail_api_base() + "/drafts", json::compact(request));
  if (!reply.ok()) return std::move(reply).take_error();
  // A reply without an id leaves the id empty, which send_gmail_draft and discard_gmail_draft
  // refuse.
  return GmailDraftRecord{text_of(member(reply.value(), "id")).value_or(""), recipient, subject, body};
}

// Only the id travels: Gmail sends what it has stored, so changes made to a record must go through
// update_gmail_draft first.
Result<std::string> send_gmail_draft(const std::string& account_key, const std::string& draft_id) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string id(utf8::trim(draft_id));
  if (id.empty()) return make_error("no draft to send");
  Json request = Json::object();
  request["id"] = id;
  auto reply = google_send(token.value(), "POST", gmail_api_base() + "/drafts/send", json::compact(request));
  if (!reply.ok()) return std::move(reply).take_error();
  return "sent (message " + text_of(member(reply.value(), "id")).value_or(id) + ")";
}

Status discard_gmail_draft(const std::string& account_key, const std::string& draft_id) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string id(utf8::trim(draft_id));
  if (id.empty()) return make_error("no draft to discard");
  // google_send hands back parsed JSON, which an empty reply cannot give, so the deletion goes
  // through google_raw and the body is checked here.
  net::Request request;
  request.url = gmail_api_base() + "/drafts/" + percent_encode(id);
  request.method = "DELETE";
  request.max_time = std::chrono::seconds(60);
  auto reply = google_raw(token.value(), std::move(request));
  if (!reply.ok()) return std::move(reply).take_error();
  // Gmail answers a deletion with an empty body; only a JSON error object fails.
  auto parsed = json::parse_value(utf8::trim(reply.value()));
  if (parsed.ok())
    if (auto error = google_error_text(parsed.value())) return make_error(*error);
  return {};
}

// PUT replaces the whole message, so recipient, subject and body are all encoded again even if one
// has changed. The record returned keeps the id it was given, whatever the reply says.
Result<GmailDraftRecord> update_gmail_draft(const std::string& account_key, const GmailDraftRecord& draft) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string recipient(utf8::trim(draft.to));
  if (recipient.empty()) return make_error("a draft needs a recipient");
  if (auto problem = recipient_problem(recipient)) return make_error(*problem);
  Json request = Json::object();
  request["id"] = draft.id;
  request["message"] = Json::object();
  request["message"]["raw"] = encode_gmail_message(recipient, draft.subject, draft.body);
  auto reply = google_send(token.value(), "PUT", gmail_api_base() + "/drafts/" + percent_encode(draft.id),
                           json::compact(request));
  if (!reply.ok()) return std::move(reply).take_error();
  return GmailDraftRecord{draft.id, recipient, draft.subject, draft.body};
}

}  // namespace orvek::connectors

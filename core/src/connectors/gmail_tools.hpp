#pragma once
// The Gmail tools (search, read, draft) and the actions on a saved draft
// (send, discard, replace), over Gmail's REST interface.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "connectors/html_text.hpp"
#include "protocol/run_events.hpp"

namespace orvek::connectors {

using protocol::GmailDraftRecord;

Result<std::string> gmail_search_tool(const std::string& account_key, const std::string& query,
                                      std::size_t max_messages);
Result<std::string> gmail_read_tool(const std::string& account_key, const std::string& id);
Result<GmailDraftRecord> gmail_draft_tool(const std::string& account_key, const std::string& to,
                                          const std::string& subject, const std::string& body);

// "sent (message <id>)"
Result<std::string> send_gmail_draft(const std::string& account_key, const std::string& draft_id);
Status discard_gmail_draft(const std::string& account_key, const std::string& draft_id);
Result<GmailDraftRecord> update_gmail_draft(const std::string& account_key, const GmailDraftRecord& draft);

// The message as a draft carries it, in Gmail's URL-safe base64 without padding.
std::string encode_gmail_message(const std::string& to, const std::string& subject, const std::string& body);

std::optional<std::string> gmail_header(const JsonValue& message, std::string_view name);
std::optional<std::string> message_body_text(const JsonValue& part);
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace orvek::connectors

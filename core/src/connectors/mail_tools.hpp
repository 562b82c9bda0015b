#pragma once
// The four mail tools over the user's own mail account: list and read the
// Inbox over IMAP, save a draft into Drafts, send over SMTP. Every transfer
// is one run of the one HTTP client, the password on its pipe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "config/settings.hpp"

namespace orvek::connectors {

struct InboxEntry {
  std::uint64_t index = 0;  // 1 = newest
  bool unread = false;
  std::string received;  // local time, "YYYY-MM-DD HH:MM"
  std::string sender;
  std::string subject;
  bool operator==(const InboxEntry&) const = default;
};

// The one line the tools answer while no [mail] table is set.
std::string mail_not_set_up_message();

// Each takes the account (none: not set up).
Result<std::vector<InboxEntry>> list_mail_tool(const std::optional<config::MailSettings>& account,
                                               std::uint64_t count);
Result<std::string> read_mail_tool(const std::optional<config::MailSettings>& account, std::uint64_t position);
Result<std::string> draft_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                    const std::string& subject, const std::string& body);
Result<std::string> send_mail_tool(const std::optional<config::MailSettings>& account, const std::string& to,
                                   const std::string& subject, const std::string& body);

// The listing text of list_mail.
std::string inbox_listing(const std::vector<InboxEntry>& entries);

// The message a draft or a sent mail carries: header values kept to one
// line, the body with CR LF line ends.
std::string build_mail_message(const config::MailSettings& account, const std::string& to,
                               const std::string& subject, const std::string& body, const std::string& message_id);

}  // namespace orvek::connectors

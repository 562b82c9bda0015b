#pragma once
// Reading the untagged lines an IMAP server answers a FETCH or a SEARCH
// with. A line that cannot be read is left out rather than guessed at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::connectors {

// One message of a "FETCH (UID FLAGS INTERNALDATE)" answer.
struct FetchedFlags {
  std::uint64_t uid = 0;
  bool seen = false;
  std::int64_t received = 0;  // seconds since 1970, UTC; 0 when unreadable
};
std::vector<FetchedFlags> parse_flag_lines(std::string_view text);

// "14-Dec-2026 07:34:18 +0000" as seconds since 1970, UTC.
std::optional<std::int64_t> internal_date_seconds(std::string_view text);

// One message of a "FETCH (UID ENVELOPE)" answer: the sender as
// "Name <mailbox@host>" and the subject, encoded words decoded. Nothing is
// read from an answer that holds a literal (the server's form for text with
// 8-bit or special characters): the transfer program drops the literal's
// bytes but passes on any of its lines that look like an answer line, so a
// subject could pose as another message's envelope. The caller then fetches
// each message's header by itself.
struct Heading {
  std::uint64_t uid = 0;
  std::string sender;
  std::string subject;
  bool operator==(const Heading&) const = default;
};
std::vector<Heading> parse_envelope_lines(std::string_view text);

// The numbers of a "* SEARCH 1 2 3" line.
std::vector<std::uint64_t> parse_search_line(std::string_view text);

}  // namespace orvek::connectors

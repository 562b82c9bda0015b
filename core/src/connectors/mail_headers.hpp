#pragma once
// The header lines and line breaks of a message the agent writes, shared by the IMAP/SMTP
// and the Gmail paths. Recipients and subjects come from the model: a line
// break in one would start a header of its own (a hidden Bcc, say).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::connectors {

// CR and LF as blanks, so the value stays on its header's line.
std::string one_line(std::string_view value);

// A Subject value: one line, as an RFC 2047 UTF-8 word when not plain ASCII.
std::string encoded_subject(std::string_view subject);

// A message body with every line break as CR LF, as mail is carried.
std::string crlf_lines(std::string_view body);

// Why a recipient text cannot go into a To header (a line break or another
// control character in it); none when it can.
std::optional<std::string> recipient_problem(std::string_view to);

// The recipients of a To text as written ("Bob <bob@example.com>"), split at
// "," and ";" outside quotes and angle brackets, trimmed, empty ones dropped.
std::vector<std::string> split_recipients(std::string_view to);

// The address of one recipient: the part in angle brackets where there is one.
std::string recipient_address(std::string_view recipient);

}  // namespace orvek::connectors

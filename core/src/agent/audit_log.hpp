#pragma once
// The per-project audit log: a plain-text journal of what agent runs did,
// one line per entry, "<UTC time stamp>  <entry>", in .orvek-ziru/audit.log.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::agent {

// Longest entry text kept, in characters; longer texts are cut with "…".
inline constexpr std::size_t kMaxAuditEntryChars = 1000;
// Longest label or request that callers should put into one entry.
inline constexpr std::size_t kAuditFieldChars = 300;

// <root>/.orvek-ziru/audit.log; creates and reads nothing.
std::filesystem::path audit_log_path(const std::filesystem::path& project_root);

// Makes outside text safe for one audit line: line breaks (LF, CR, VT, FF,
// NEL, U+2028, U+2029) become blanks and the text is cut to `max_chars`
// characters, the last of them "…" when something was cut.
std::string audit_field(std::string_view text, std::size_t max_chars = kAuditFieldChars);

// Appends "<time stamp>  <entry>\n" in a single write in append mode, creating
// the state folder and the file. The entry is passed through audit_field with
// kMaxAuditEntryChars, so it always stays on one line. Never fails: any error
// loses the entry silently, as does a state folder that is a link.
void append_audit_entry(const std::filesystem::path& project_root, std::string_view entry);

// The log's text; nothing when there is none, or it cannot be read (a log
// that is a link, a pipe or a device is then moved aside and the user told).
std::optional<std::string> read_audit_log(const std::filesystem::path& project_root);

}  // namespace orvek::agent

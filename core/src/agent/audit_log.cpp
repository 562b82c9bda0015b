/*
 * Turns outside text into single time-stamped lines, appends them to a file in the project's state
 * folder and reads that file back whole. Nothing is kept in memory between calls: the project root
 * alone leads each of them to the same log.
 */
#include "agent/audit_log.hpp"

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"

namespace orvek::agent {

std::filesystem::path audit_log_path(const std::filesystem::path& project_root) {
  return config::project_state_dir(project_root) / "audit.log";
}

std::string audit_field(std::string_view text, std::size_t max_chars) {
  std::string flat;
  flat.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A decoder that reports no length still moves on by one byte, or the loop would never end.
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (len == 0) len = 1;
    const bool line_break = cp == U'\n' || cp == U'\r' || cp == U'\v' || cp == U'\f' || cp == 0x85 ||
                            cp == 0x2028 || cp == 0x2029;
    if (line_break)
      flat += ' ';
    else
      flat.append(text.substr(pos, len));
    pos += len;
  }
  if (utf8::char_count(flat) <= max_chars) return flat;
  // Without this, max_chars - 1 below would wrap round to a huge count and nothing would be cut.
  if (max_chars == 0) return {};
  // One place is left for the ellipsis: "abcdefg" with a limit of 5 becomes "abcd…".
  std::string cut(utf8::take_chars(flat, max_chars - 1));
  cut += "\u2026";
  return cut;
}

void append_audit_entry(const std::filesystem::path& project_root, std::string_view entry) {
  // Built whole first: one write in append mode keeps entries of two programs
  // writing at the same moment from interleaving inside a line.
  std::string line = utc_timestamp();
  line += "  ";
  line += audit_field(entry, kMaxAuditEntryChars);
  line += '\n';
  if (!config::ensure_project_state_dir(project_root)) return;
  (void)config::append_state_file(project_root, audit_log_path(project_root).filename(), line, fs::kSecretFileMode);
}

std::optional<std::string> read_audit_log(const std::filesystem::path& project_root) {
  if (config::state_dir_refusal(project_root)) return std::nullopt;
  auto text = config::read_state_file(project_root, "audit.log", config::kLargeRecordLimit);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace orvek::agent

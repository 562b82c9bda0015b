/*
 * Decides whether a tool call may run, from the user's settings combined with the project's own
 * configuration. The lists are merged first, so a project can add restrictions but not lift any; a
 * project file whose policy cannot be read locks all tools instead of being ignored. A call is
 * then tested against the denied tools, the lock and finally the denied patterns. For the
 * patterns, the command's text is reduced to the lines that can run, leaving out here-document
 * bodies that only become file contents, so that writing a file which mentions a denied command is
 * not refused.
 */
#include "config/policy.hpp"

#include <string_view>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "config/project_config.hpp"

namespace orvek::config {

namespace {

bool same_tool(std::string_view a, std::string_view b) {
  return a.size() == b.size() && utf8::equals_ignore_ascii_case(a, b);
}

// Steps by whole characters rather than bytes, so white space beyond ASCII is skipped too. Gives
// line.size() when nothing else follows.
std::size_t skip_white_space(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(line, pos, &len);
    if (!utf8::is_white_space(cp)) break;
    pos += len;
  }
  return pos;
}

// The first here-document marker of a line with a quoted, non-empty word.
struct Marker {
  std::size_t start = 0;  // the first "<"
  std::size_t end = 0;    // just past the closing quote
  std::string word;
};

// Only quoted words count because the shell expands commands inside the body when the word is
// unquoted; such a body can run something and must stay examined. An unclosed quote gives no
// marker, which also keeps the body examined.
std::optional<Marker> quoted_marker(std::string_view line) {
  std::size_t i = 0;
  while (line.size() >= 2 && i + 1 < line.size()) {
    if (line[i] != '<' || line[i + 1] != '<') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t p = i + 2;
    // "<<<" has no body on later lines, so taking it for a here-document would drop lines that are
    // real commands.
    if (p < line.size() && line[p] == '<') {  // a here-string
      i = p + 1;
      continue;
    }
    if (p < line.size() && line[p] == '-') ++p;
    p = skip_white_space(line, p);
    if (p < line.size() && (line[p] == '\'' || line[p] == '"')) {
      const std::size_t close = line.find(line[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      if (close == p + 1) {
        i = close;
        continue;
      }
      // For `cat > f <<'X'` the start is 8, the opening quote is at 10 and the closing one at 12,
      // so the end is 13 and the word is "X".
      return Marker{start, close + 1, std::string(line.substr(p + 1, close - p - 1))};
    }
    i = p;
  }
  return std::nullopt;
}

// Whether line[k] ends a simple command; the "&" of "2>&1" or "&>" is part of a redirect.
bool is_separator(std::string_view line, std::size_t k) {
  const char c = line[k];
  if (c == '&') {
    const bool redirect = (k > 0 && line[k - 1] == '>') || (k + 1 < line.size() && line[k + 1] == '>');
    return !redirect;
  }
  return c == '|' || c == ';' || c == '(' || c == ')' || c == '`';
}

// Whether the here-document only becomes the contents of a file, so that its
// body is data rather than commands: `cat > f <<'X'`, `tee f <<'X'`. A body
// fed to anything else (sh, python3, node, ...) may run, so it is checked.
bool feeds_a_file(std::string_view line, const Marker& m) {
  // Widens from the marker to the nearest separator on each side, so only the simple command that
  // owns the marker is judged. In `cd d; cat > f <<'X'` the part before the semicolon plays no
  // role.
  std::size_t from = m.start;
  while (from > 0 && !is_separator(line, from - 1)) --from;
  std::size_t to = m.end;
  while (to < line.size() && !is_separator(line, to)) ++to;
  const std::string before(line.substr(from, m.start - from));
  const std::string after(line.substr(m.end, to - m.end));
  // A redirect may stand on either side of the marker, as in `cat <<'X' > f`, so both sides are
  // searched together.
  const std::string segment = before + " " + after;

  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < before.size()) {
    while (p < before.size() && (before[p] == ' ' || before[p] == '\t')) ++p;
    std::size_t q = p;
    while (q < before.size() && before[q] != ' ' && before[q] != '\t') ++q;
    if (q > p) words.emplace_back(before.substr(p, q - p));
    p = q;
  }
  std::string command;
  for (const auto& w : words) {
    // Assignments and wrapper words stand before the real command: `FOO=1 sudo /bin/cat > f <<'X'`
    // yields "/bin/cat", and the folder is cut off further down.
    if (w.find('=') != std::string::npos && w.front() != '>' && w.front() != '<') continue;  // VAR=value
    if (w == "sudo" || w == "env" || w == "exec" || w == "command" || w == "nohup" || w == "time") continue;
    if (w.front() == '>' || w.front() == '<' || std::isdigit(static_cast<unsigned char>(w.front()))) {
      // a redirect before the command word: `> f cat <<'X'`
      if (w.find('>') != std::string::npos || w.find('<') != std::string::npos) continue;
    }
    command = w;
    break;
  }
  if (const auto slash = command.rfind('/'); slash != std::string::npos) command.erase(0, slash + 1);
  // tee takes its files as arguments, so no ">" is required. cat needs one, since without it the
  // body goes to the output.
  if (command == "tee") return true;
  if (command != "cat") return false;
  for (std::size_t k = 0; k < segment.size(); ++k) {
    // ">&" copies a descriptor rather than naming a file, so `cat 2>&1 <<'X'` does not count.
    if (segment[k] == '>' && (k + 1 >= segment.size() || segment[k + 1] != '&')) return true;
  }
  return false;
}

// The lines of a command that can run: here-document bodies written to files are left out.
std::string examined_text(std::string_view command) {
  const auto lines = split_lines(command);
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!first) out += '\n';
    // The line holding the marker is kept even when its body is skipped, because the commands on
    // it do run.
    out += lines[i];
    first = false;
    const auto marker = quoted_marker(lines[i]);
    if (!marker || !feeds_a_file(lines[i], *marker)) continue;
    // Lines are trimmed before comparing, so an indented closing word ends the body too.
    std::size_t j = i + 1;
    while (j < lines.size() && utf8::trim(lines[j]) != marker->word) ++j;
    i = j;  // the terminating line (or past the end) is not examined
  }
  // Lowercased because check_tool_policy lowercases its patterns as well; changing only one side
  // would make matches fail.
  return utf8::to_lower(out);
}

}  // namespace

std::vector<std::string> default_denied_patterns() {
  // check_tool_policy looks for these as plain text, so "*" is no wildcard, and "rm -rf /" also
  // matches `rm -rf /tmp/x`.
  return {"rm -rf /",       "rm -rf ~", "rm -rf *",   ":(){",      "mkfs",  "format c:", "del /f /s /q",
          "rmdir /s /q c:", "shutdown", "reg delete", "> /dev/sd", "dd if="};
}

Policy merge_policy(const Policy& settings_policy, const std::vector<std::string>& project_tools,
                    const std::vector<std::string>& project_patterns) {
  Policy out;
  // The user's entries are copied first and only added to, so nothing in a project can remove
  // them. Tool names are duplicates regardless of ASCII case, patterns only when identical.
  out.denied_tools = settings_policy.denied_tools;
  out.denied_patterns = settings_policy.denied_patterns;
  out.locked_reason = settings_policy.locked_reason;
  for (const auto& tool : project_tools) {
    bool present = false;
    for (const auto& t : out.denied_tools) present = present || same_tool(t, tool);
    if (!present) out.denied_tools.push_back(tool);
  }
  for (const auto& pattern : project_patterns) {
    bool present = false;
    for (const auto& p : out.denied_patterns) present = present || p == pattern;
    if (!present) out.denied_patterns.push_back(pattern);
  }
  return out;
}

EffectivePolicy effective_policy_checked(const std::filesystem::path& project_root, const Policy& settings_policy) {
  const auto load = load_project_config(project_root);
  EffectivePolicy out;
  if (!load.invalid()) {
    const auto config = config_or_default(load);
    out.policy = merge_policy(settings_policy, config.policy.denied_tools, config.policy.denied_patterns);
    return out;
  }
  out.config_error = load.error;
  // The file is faulty but its policy part could still be read, so those restrictions apply and
  // tools are not locked.
  if (load.readable_policy) {
    out.policy =
        merge_policy(settings_policy, load.readable_policy->denied_tools, load.readable_policy->denied_patterns);
  } else {
    // The project's restrictions are unknown here. Setting the reason makes check_tool_policy
    // refuse every call, instead of running tools under rules that may be incomplete.
    out.policy = settings_policy;
    out.policy.locked_reason = load.error;
  }
  return out;
}

Policy effective_policy(const std::filesystem::path& project_root, const Policy& settings_policy) {
  return effective_policy_checked(project_root, settings_policy).policy;
}

std::optional<std::string> check_tool_policy(const Policy& policy, const protocol::ToolCall& call) {
  // Gives the reason for a refusal, or no value when the call may go ahead. Denied tools come
  // before the lock so that their message names the actual rule.
  for (const auto& tool : policy.denied_tools) {
    if (same_tool(tool, call.name)) return "the '" + call.name + "' tool is disabled by policy";
  }
  // Tested before the input is looked at, so that calls without any command text are stopped as
  // well.
  if (policy.locked_reason) {
    return "the project's configuration file cannot be read, so its command policy is unknown and no tool may "
           "run until it is fixed: " +
           *policy.locked_reason;
  }
  if (!call.input.is_object()) return std::nullopt;
  // "args" is consulted only when there is no "command" entry. Calls without such text have
  // nothing to match patterns against and pass.
  const JsonValue* text = nullptr;
  if (auto it = call.input.find("command"); it != call.input.end()) text = &*it;
  else if (auto a = call.input.find("args"); a != call.input.end()) text = &*a;
  if (text == nullptr || !text->is_string()) return std::nullopt;
  const auto& command = text->get_ref<const std::string&>();
  if (command.empty()) return std::nullopt;

  const std::string examined = examined_text(command);
  for (const auto& entry : policy.denied_patterns) {
    const std::string_view trimmed = utf8::trim(entry);
    // An empty pattern is found in any text and would block every command.
    if (trimmed.empty()) continue;
    if (examined.find(utf8::to_lower(trimmed)) != std::string::npos) {
      return "command blocked by policy rule \"" + std::string(trimmed) + "\"";
    }
  }
  return std::nullopt;
}

}  // namespace orvek::config

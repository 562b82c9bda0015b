/*
 * Turns a typed slash line into a known command and answers the ones it does not know. A line is
 * split into word and argument, and the word is looked up by exact match. A word that misses goes
 * through the suggestion code, which searches the table's words and the aliases by prefix and then
 * by edit distance. The help text is built from the same table, so a new row shows up there and in
 * the suggestions, but it still needs an entry in the name lookup to run.
 */
#include "slash.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "terminal.hpp"

namespace orvek::console {

std::string_view command_word(const SlashCommand& row) {
  auto end = row.usage.find_first_of(" \t");
  return end == std::string_view::npos ? row.usage : row.usage.substr(0, end);
}

// The list is built once, on the first call. Its views point at string literals, so they stay
// valid for the whole program.
const std::vector<std::string_view>& slash_candidates() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    for (const auto& row : kSlashCommands) out.push_back(command_word(row));
    for (auto alias : kCommandAliases) out.push_back(alias);
    return out;
  }();
  return list;
}

// Only U+0020 ends the word, so a tab stays inside it and the lookup then fails. "/say  hi " gives
// "/say" and "hi". The word is a view into `line`, which must outlive the result.
SlashLine split_slash_line(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), utf8::trim(line.substr(space + 1))};
}

std::optional<SlashName> match_slash_name(std::string_view word) {
  // The bounds fit the names below: "/q" has 2 bytes and "/connectors" has 11. A longer name added
  // to the list is never found unless the upper bound grows with it.
  if (word.size() < 2 || word.size() > 11) return std::nullopt;
  static const std::pair<std::string_view, SlashName> names[] = {
      {"/help", SlashName::Help},         {"/?", SlashName::Help},
      {"/exit", SlashName::Exit},         {"/quit", SlashName::Exit},
      {"/q", SlashName::Exit},            {"/continue", SlashName::Continue},
      {"/resume", SlashName::Continue},   {"/go", SlashName::Continue},
      {"/retry", SlashName::Retry},       {"/edit", SlashName::Edit},
      {"/new", SlashName::New},           {"/clear", SlashName::New},
      {"/plan", SlashName::Plan},         {"/copy", SlashName::Copy},
      {"/read", SlashName::Read},         {"/say", SlashName::Read},
      {"/diff", SlashName::Diff},         {"/apps", SlashName::Apps},
      {"/stop", SlashName::Stop},         {"/cd", SlashName::Cd},
      {"/open", SlashName::Cd},           {"/project", SlashName::Cd},
      {"/cwd", SlashName::Cwd},           {"/chat", SlashName::Chat},
      {"/ask", SlashName::Chat},          {"/build", SlashName::Build},
      {"/work", SlashName::Work},         {"/motion", SlashName::Motion},
      {"/whoami", SlashName::WhoAmI},     {"/account", SlashName::WhoAmI},
      {"/login", SlashName::Login},       {"/logout", SlashName::Logout},
      {"/usage", SlashName::Usage},       {"/cost", SlashName::Cost},
      {"/connectors", SlashName::Connectors}, {"/connect", SlashName::Connectors},
      {"/model", SlashName::Model},       {"/models", SlashName::Model},
      {"/provider", SlashName::Provider}, {"/voice", SlashName::Voice},
      {"/voices", SlashName::Voice},
  };
  for (const auto& [name, id] : names) {
    if (name == word) return id;
  }
  return std::nullopt;
}

// Keeps two rows of the distance table instead of all of it. `prev` holds the distances from the
// first i-1 characters of `a` to each prefix of `b`, and `cur` is filled for i characters. "/hlep"
// against "/help" gives 2, one substitution for each swapped letter.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  auto chars = [](std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = 1;
      out.push_back(utf8::decode_at(s, i, &len));
      // A decoded length of 0 still moves one byte on, or the loop would never end.
      i += len == 0 ? 1 : len;
    }
    return out;
  };
  auto ca = chars(a);
  auto cb = chars(b);
  std::vector<std::size_t> prev(cb.size() + 1), cur(cb.size() + 1);
  for (std::size_t j = 0; j <= cb.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= ca.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= cb.size(); ++j) {
      std::size_t sub = prev[j - 1] + (ca[i - 1] == cb[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    // After the swap the finished row is in `prev`, which is why the result is read from there,
    // also when `a` is empty and the loop never ran.
    std::swap(prev, cur);
  }
  return prev[cb.size()];
}

std::optional<std::string_view> suggest_command(std::string_view word) {
  const auto& candidates = slash_candidates();
  // The first candidate in list order wins, so "/co" suggests "/continue" and not "/copy". The
  // order of the command table therefore decides between shared prefixes.
  for (auto c : candidates) {
    if (c.size() >= word.size() && c.substr(0, word.size()) == word) return c;
  }
  std::size_t allowed = word.size() < 5 ? 1 : 2;
  std::optional<std::string_view> best;
  // Starting one above the limit lets the strict comparison below do two jobs: it rejects anything
  // farther than `allowed`, and on a tie it keeps the earlier candidate.
  std::size_t best_distance = allowed + 1;
  for (auto c : candidates) {
    auto d = edit_distance(word, c);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

// The word is put into the line as it comes, so the caller has to strip control sequences first.
std::string unknown_command_line(bool color, bool truecolor, std::string_view word) {
  std::string text = "  unknown command " + std::string(word);
  if (auto s = suggest_command(word)) {
    text += " — did you mean " + std::string(*s) + "?";
  } else {
    text += " — try /help";
  }
  return red(color, truecolor, text);
}

std::vector<std::string> help_lines(bool color, bool truecolor) {
  static const std::pair<std::string_view, std::string_view> sections[] = {
      {"run", "Running"}, {"surface", "Surfaces"}, {"account", "Account"}, {"setup", "Setup"}};
  std::vector<std::string> out;
  out.emplace_back();
  for (const auto& [key, heading] : sections) {
    out.push_back("  " + bold(color, heading));
    for (const auto& row : kSlashCommands) {
      // A row whose section matches none of the keys above does not appear in the help at all.
      if (row.section != key) continue;
      std::string usage(row.usage);
      auto chars = utf8::char_count(usage);
      // Padding comes before styling, because color codes would otherwise count as characters and
      // shift the column. "/plan" has 5 characters and gets 13 blanks.
      if (chars < 18) usage.append(18 - chars, ' ');
      out.push_back("    " + accent(color, truecolor, usage) + " " + dim(color, row.description));
    }
    out.emplace_back();
  }
  out.push_back(dim(color, "  Tab completes a command. Describe an outcome to start a run."));
  out.emplace_back();
  out.push_back(dim(color, "  Ctrl-C stops a running agent without leaving Orvek Ziru."));
  out.emplace_back();
  return out;
}

void print_help(Terminal& ui) {
  for (const auto& line : help_lines(ui.color(), ui.truecolor())) ui.print_line(line);
}

std::string not_available_yet_line(bool color, std::string_view word) {
  return dim(color, "  " + std::string(word) + " is not available yet in this build");
}

}  // namespace orvek::console

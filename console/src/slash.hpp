#pragma once
// Slash commands of the interactive session: the command table, how a line
// is split and matched, /help, and the answer to an unknown command.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::console {

class Terminal;

struct SlashCommand {
  std::string_view section;
  std::string_view usage;
  std::string_view description;
};

inline constexpr std::array<SlashCommand, 28> kSlashCommands{{
    {"run", "/plan", "the current task plan"},
    {"run", "/continue", "resume a paused run (/resume, /go)"},
    {"run", "/retry", "send the last message again"},
    {"run", "/edit", "change your last message in place, then resend"},
    {"run", "/copy", "copy the last answer to the clipboard"},
    {"run", "/read", "read the last answer out loud"},
    {"run", "/say <text>", "read something out loud"},
    {"run", "/cd <folder>", "work in another project (/open, /project)"},
    {"run", "/diff", "uncommitted changes with +/- counts"},
    {"run", "/apps", "background servers this project started"},
    {"run", "/stop [pid|all]", "stop them"},
    {"run", "/new", "start fresh — clears the run, the chat and the screen (/clear)"},
    {"surface", "/chat", "a conversation — it can read, never changes anything"},
    {"surface", "/build [task]", "coding — add a task to switch and start"},
    {"surface", "/work [task]", "documents, data, research — carries a chat over"},
    {"surface", "/motion [task]", "ziru-native video"},
    {"account", "/connectors", "connect Google Drive and Gmail"},
    {"account", "/whoami", "who is signed in on this machine"},
    {"account", "/login [email]", "sign in — browser, or direct with an email"},
    {"account", "/logout", "forget the token on this machine"},
    {"account", "/usage", "tokens and spend this session"},
    {"account", "/cost", "spend this session"},
    {"setup", "/voice", "voices that read aloud — offline, no tokens"},
    {"setup", "/model [name]", "show or switch the model"},
    {"setup", "/provider [name]", "show or switch the provider"},
    {"setup", "/cwd", "the folder being worked in"},
    {"setup", "/help", "this list"},
    {"setup", "/exit", "leave (Ctrl-D also works)"},
}};

inline constexpr std::array<std::string_view, 9> kCommandAliases{
    "/resume", "/go", "/ask", "/new", "/models", "/account", "/q", "/quit", "/?"};

// The usage up to its first white space ("/say" for "/say <text>").
std::string_view command_word(const SlashCommand& row);

// The 28 command words in table order, then the 9 aliases: 37 entries.
const std::vector<std::string_view>& slash_candidates();

struct SlashLine {
  std::string_view word;  // up to the first U+0020, untrimmed
  std::string_view arg;   // the rest, trimmed
};
SlashLine split_slash_line(std::string_view line);

// Which handler a command word names, or none for an unknown word.
enum class SlashName {
  Help, Exit, Continue, Retry, Edit, New, Plan, Copy, Read, Diff, Apps, Stop,
  Cd, Cwd, Chat, Build, Work, Motion, WhoAmI, Login, Logout, Usage, Cost,
  Connectors, Model, Provider, Voice,
};
std::optional<SlashName> match_slash_name(std::string_view word);

// The "did you mean" candidate for an unknown word: first by prefix, then
// the nearest by edit distance (1 for words under 5 bytes, else 2).
std::optional<std::string_view> suggest_command(std::string_view word);

// Levenshtein distance over characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The red line answering an unknown command word.
std::string unknown_command_line(bool color, bool truecolor, std::string_view word);

// The lines of /help, already styled.
std::vector<std::string> help_lines(bool color, bool truecolor);
void print_help(Terminal& ui);

// One dim line for commands whose feature is not in this build yet.
std::string not_available_yet_line(bool color, std::string_view word);

}  // namespace orvek::console

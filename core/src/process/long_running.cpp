/*
 * Sorts shell command text into work that ends and programs that keep running, by text tests
 * rather than by parsing shell syntax. A line is cut into pieces, and the first piece judged
 * long-running settles the answer. A piece is lowercased, let through if it scaffolds a project,
 * then compared word by word with known server commands while quoted text is blanked, and last put
 * to looser substring tests that still see the quoted text.
 */
#include "process/long_running.hpp"

#include <array>
#include <vector>

#include "base/utf8.hpp"

namespace orvek::process {
namespace {

// A piece that scaffolds a project finishes, even when its name contains a server word.
constexpr std::array<std::string_view, 21> kScaffolding = {
    "npm create",    "npm init",         "npx create-",     "yarn create",      "pnpm create",
    "pnpm dlx create-", "bun create",    "npx degit",       "create vite",      "create-vite",
    "create-next-app", "create-react-app", "cargo new",     "cargo init",       "rails new",
    "django-admin startproject", "dotnet new", "flutter create", "ng new",     "vue create",
    "nest new",
};

// Entries must be lower case, since the piece is lowered first: "php -S" arrives as "php -s". They
// match as runs of whole words, so "serve" does not match "server".
constexpr std::array<std::string_view, 24> kServerPatterns = {
    "npm run dev",   "npm start",     "yarn dev",      "yarn start",          "pnpm dev",
    "pnpm start",    "artisan serve", "manage.py runserver", "rails server", "rails s",
    "flask run",     "next dev",      "nodemon",       "http-server",         "php -s",
    "webpack serve", "ng serve",      "gatsby develop", "vite",               "uvicorn",
    "gunicorn",      "server.js",     "app.js",        "serve",
};

// Searched as substrings, so a trailing space counts: "node " is not found in "nodemon app".
constexpr std::array<std::string_view, 8> kLaunchers = {
    "node ", "npx tsx", "tsx ", "ts-node", "bun ", "deno run", "python -m", "python3 -m",
};

constexpr std::array<std::string_view, 5> kEntryFiles = {"index.", "server.", "main.", "app.", "start."};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  for (auto p : parts)
    if (contains(text, p)) return true;
  return false;
}

// The pieces are views into `text`, which must outlive them. Empty pieces are kept, and `sep` must
// not be empty or the search would never advance.
std::vector<std::string_view> split_on(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (std::size_t at = text.find(sep); at != std::string_view::npos; at = text.find(sep, pos)) {
    out.push_back(text.substr(pos, at - pos));
    pos = at + sep.size();
  }
  out.push_back(text.substr(pos));
  return out;
}

// Splits at Unicode white space, dropping empty words.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (utf8::is_white_space(cp)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no specified value, so it is emptied before the next word.
      current.clear();
    } else {
      current.append(text.substr(pos, len));
    }
    pos += len;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Quoted text is an argument, not a program: a section from a quote to the
// next same quote (or the end) becomes a blank.
std::string blank_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char open = 0;
  for (char c : text) {
    if (open != 0) {
      if (c == open) open = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      open = c;
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

// Only a pattern word with a dot also matches the last part of a path: "server.js" matches
// "src/server.js", but "vite" does not match "bin/vite".
bool word_matches(std::string_view pattern_word, std::string_view word) {
  if (pattern_word == word) return true;
  if (!contains(pattern_word, ".")) return false;
  const auto slash = word.find_last_of("/\\");
  return slash != std::string_view::npos && word.substr(slash + 1) == pattern_word;
}

// The pattern's words must stand next to each other, at any position: "env port=3 npm run dev"
// matches "npm run dev" at start 2.
bool has_word_run(const std::vector<std::string>& words, std::string_view pattern) {
  const auto wanted = words_of(pattern);
  if (wanted.empty() || wanted.size() > words.size()) return false;
  for (std::size_t start = 0; start + wanted.size() <= words.size(); ++start) {
    bool all = true;
    for (std::size_t i = 0; i < wanted.size() && all; ++i) all = word_matches(wanted[i], words[start + i]);
    if (all) return true;
  }
  return false;
}

}  // namespace

bool is_long_running_part(std::string_view piece) {
  const std::string text = utf8::to_lower(utf8::trim(piece));
  // Must come before the server patterns: "npm create vite" holds the word "vite" and would
  // otherwise count as a server.
  if (contains_any(text, kScaffolding)) return false;

  const auto words = words_of(blank_quoted(text));
  for (auto pattern : kServerPatterns)
    if (has_word_run(words, pattern)) return true;

  if (contains(text, "--watch") || contains(text, " -w ")) return true;
  // Trimming removed any space after a final "-w", so "tsc -w" needs this test besides the one
  // above.
  if (text.size() >= 3 && text.ends_with(" -w")) return true;
  if (contains(text, "watchexec")) return true;
  if ((contains(text, "docker compose up") || contains(text, "docker-compose up")) && !contains(text, "-d") &&
      !contains(text, "--detach"))
    return true;
  if (text.size() >= 5 && text.starts_with("ngrok")) return true;
  if (contains(text, "port-forward") || contains(text, "tail -f")) return true;
  // Both halves are needed: "node index.js" counts, "node build.js" does not.
  return contains_any(text, kLaunchers) && contains_any(text, kEntryFiles);
}

// Each piece is judged alone, so in "npm create vite && npm run dev" the second piece still gives
// true. Empty pieces match nothing.
bool has_long_running_statement(std::string_view command) {
  for (auto statement_line : split_on(command, "\n"))
    for (auto statement : split_on(statement_line, ";"))
      for (auto and_part : split_on(statement, "&&"))
        for (auto or_part : split_on(and_part, "||"))
          for (auto piece : split_on(or_part, "|"))
            if (is_long_running_part(piece)) return true;
  return false;
}

std::string long_running_refusal(std::string_view command) {
  const std::string c(command);
  return "This looks like a long-running server/watcher (\"" + c +
         "\"). Not running it with run_command — that would block forever. Use start_app(\"" + c +
         "\") to run it in the background, then app_logs(pid) to read its output and http_get / open_url to check it.";
}

}  // namespace orvek::process

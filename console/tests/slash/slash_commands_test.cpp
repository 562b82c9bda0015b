/*
 * Compares the lines that the slash commands print with the exact text expected, by calling the
 * functions that build them and running no session. What those functions would take from the
 * user's machine is handed in: settings as values, the allowance query and the environment as
 * callbacks, projects as temporary folders. The callbacks also record what they were asked, which
 * shows whether a key was passed on. The diff tests run the real git through a shell, so both must
 * be installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "slash_account.hpp"
#include "slash_project.hpp"
#include "slash_run.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_repositories.hpp"

namespace orvek::console {
namespace {

// Counts are cut, not rounded: 1999 is "1k" and 999999 is "999k", so a figure never looks larger
// than it is. Thousands have no decimals and millions have one, as 12345678 gives "12.3M".
TEST(SlashAccount, FormatCountConsole) {
  struct Case {
    std::uint64_t n;
    const char* text;
  } cases[] = {{0, "0"},         {999, "999"},          {1000, "1k"},          {1999, "1k"},
               {999999, "999k"}, {1000000, "1.0M"},     {1500000, "1.5M"},     {12345678, "12.3M"}};
  for (const auto& c : cases) EXPECT_EQ(format_count_console(c.n), c.text) << c.n;
}

TEST(SlashAccount, AllowanceLines) {
  using provider::Allowance;
  // The three numbers are the cap, the amount used and what is left; a cap of 0 means none. With
  // 1500 used of 1000 the share stops at 100%, and "1k of 1k" comes from cutting 1500 to "1k". 799
  // of 1000 is 79.9%, shown rounded as 80% but still without the line about topping up.
  struct Case {
    std::optional<Allowance> a;
    std::vector<std::string> lines;
  } cases[] = {
      {std::nullopt, {"  your daily allowance is on the dashboard: orvekziru.com/dashboard"}},
      {Allowance{0, 12, std::nullopt}, {"  today: 12 used · no daily cap"}},
      {Allowance{1000, 850, 150},
       {"  today: 850 of 1k used (85%) · 150 left", "  top up or raise the cap: orvekziru.com/dashboard"}},
      {Allowance{1000, 1500, 0},
       {"  today: 1k of 1k used (100%) · 0 left", "  top up or raise the cap: orvekziru.com/dashboard"}},
      {Allowance{1000, 799, 201}, {"  today: 799 of 1k used (80%) · 201 left"}},
      {Allowance{1000, 10, std::nullopt}, {"  today: 10 of 1k used (1%) · unknown left"}},
  };
  for (const auto& c : cases) EXPECT_EQ(allowance_lines(false, false, c.a), c.lines);
  // Yellow only from 80 % on.
  EXPECT_NE(allowance_lines(true, false, Allowance{1000, 850, 150})[0].find("\x1b[33m"), std::string::npos);
  // The limit is tested on the exact share and not on the rounded one: 79.9% reads as 80% and yet
  // has no colour.
  EXPECT_EQ(allowance_lines(true, false, Allowance{1000, 799, 201})[0].find("\x1b["), std::string::npos);
}

TEST(SlashAccount, UsageWithoutActiveProviderAsksNothing) {
  config::Settings settings;
  bool asked = false;
  // The settings are empty, so no provider is active. The session's own counts are still shown,
  // since they need no request: 1500 is cut to "1k" and 2000000 becomes "2.0M".
  auto lines = usage_lines(false, false, settings, protocol::TokenUsage{1500, 20, 2000000, 0},
                           [&](std::string_view) -> std::optional<provider::Allowance> {
                             asked = true;
                             return provider::Allowance{};
                           });
  EXPECT_FALSE(asked);
  EXPECT_EQ(lines, (std::vector<std::string>{"  this session: 1k in · 20 out · 2.0M cached",
                                             "  your daily allowance is on the dashboard: orvekziru.com/dashboard"}));
}

TEST(SlashAccount, UsageAsksWithTheActiveKey) {
  config::Settings settings;
  config::ProviderSettings p;
  p.kind = config::ProviderKind::Anthropic;
  // This address marks the entry as the managed service, although its kind is Anthropic and its
  // model is unknown.
  p.base_url = config::kManagedBaseUrl;
  p.api_key = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";
  p.model = "no-such-model";
  settings.providers["orvek"] = p;
  settings.active_provider = "orvek";
  std::string key_seen;
  auto query = [&](std::string_view key) {
    key_seen = key;
    return std::optional<provider::Allowance>(provider::Allowance{0, 5, std::nullopt});
  };
  auto lines = usage_lines(false, false, settings, {}, query);
  EXPECT_EQ(key_seen, "orvek_live_abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(lines.back(), "  today: 5 used · no daily cap");

  // Another provider's key is never sent to the managed service.
  key_seen.clear();
  // The entry keeps the name "orvek" and stays active, so neither of these is enough to have its
  // key sent.
  settings.providers["orvek"].base_url = "http://127.0.0.1:1";
  settings.providers["orvek"].api_key = "secret-token-1234";
  lines = usage_lines(false, false, settings, {}, query);
  EXPECT_EQ(key_seen, "");
  EXPECT_EQ(lines.back(), "  your daily allowance is on the dashboard: orvekziru.com/dashboard");
}

// The first and last four characters of an 18-character token are shown. Of "short", four and four
// would give away everything, so just the ellipsis is left.
TEST(SlashAccount, TokenMaskShowsAtMostFourAndFour) {
  EXPECT_EQ(mask_token("abcd1234567890wxyz"), "abcd…wxyz");
  EXPECT_EQ(mask_token("short"), "…");
  EXPECT_EQ(mask_token(""), "…");
}

TEST(SlashAccount, LogoutForgetsOnlyManagedKeys) {
  config::Settings settings;
  config::ProviderSettings managed;
  managed.base_url = config::kManagedBaseUrl;
  managed.api_key = "t";
  config::ProviderSettings other;
  other.base_url = "http://localhost:1234";
  other.api_key = "k";
  settings.providers["a"] = other;
  settings.providers["b"] = managed;
  // The managed entry is known by its address, whatever its name. It stays in the settings with an
  // empty key, and the result tells whether there was one to forget.
  EXPECT_TRUE(forget_managed_keys(settings));
  EXPECT_EQ(settings.providers["b"].api_key, "");
  EXPECT_EQ(settings.providers["a"].api_key, "k");
  settings.providers.erase("b");
  // With the managed entry gone there is nothing to forget, even though the other provider still
  // has a key.
  EXPECT_FALSE(forget_managed_keys(settings));
  EXPECT_EQ(cost_line(false, 0.01234), "  $0.0123 this session");
}

TEST(SlashProject, CdResolution) {
  test::TempDir tmp;
  tmp.write("proj/notes.txt", "x");
  tmp.write("home/src/keep", "");
  tmp.write("proj/sub/keep", "");
  // The results are compared as exact paths, so both folders are resolved first; a temporary
  // folder reached through a link would otherwise differ.
  auto root = std::filesystem::canonical(tmp.path() / "proj");
  auto home = std::filesystem::canonical(tmp.path() / "home");
  std::string home_text = home.string();
  auto env = [&](const char* name) -> const char* {
    // The pointer refers into home_text, which therefore has to outlive each call and stay
    // unchanged.
    return std::string_view(name) == "HOME" ? home_text.c_str() : nullptr;
  };
  // A null `problem` selects the check for a folder. Both slashes are accepted after '~', and
  // "~//" is still the home folder and not the root of the file system.
  struct Case {
    const char* arg;
    std::filesystem::path folder;  // empty: a problem
    const char* problem;
  } cases[] = {
      {"~", home, nullptr},
      {"~/src", home / "src", nullptr},
      {"~\\src", home / "src", nullptr},
      {"~//", home, nullptr},
      {"..", root.parent_path(), nullptr},
      {"sub", root / "sub", nullptr},
      {"missing", {}, "  missing — no such folder"},
      {"notes.txt", {}, "  notes.txt is a file, not a folder"},
  };
  for (const auto& c : cases) {
    auto r = resolve_cd_target(root, c.arg, env);
    if (c.problem == nullptr) {
      // std::get throws on the wrong alternative, so the kind is asserted first and a failure
      // names the argument.
      ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(r)) << c.arg;
      EXPECT_EQ(std::get<std::filesystem::path>(r), c.folder) << c.arg;
    } else {
      ASSERT_TRUE(std::holds_alternative<CdProblem>(r)) << c.arg;
      EXPECT_EQ(std::get<CdProblem>(r).line, c.problem);
    }
  }
  // An environment without HOME must give a message, not a null pointer used as a path.
  auto none = resolve_cd_target(root, "~", [](const char*) -> const char* { return nullptr; });
  ASSERT_TRUE(std::holds_alternative<CdProblem>(none));
  EXPECT_EQ(std::get<CdProblem>(none).line, "  no home directory");
  auto absolute = resolve_cd_target(root, home_text, env);
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(absolute));
  EXPECT_EQ(std::get<std::filesystem::path>(absolute), home);
  EXPECT_EQ(picked_up_text(12), "  picked up where you left off — 12 messages");
  EXPECT_EQ(picked_up_text(0), "  nothing here yet");
}

// Runs the command inside the folder and returns the shell's status, 0 when all of it succeeded;
// if the cd fails, the command is not run. The quotes keep a path with spaces in one piece.
int sh(const std::filesystem::path& dir, const std::string& cmd) {
  return std::system(("cd '" + dir.string() + "' && " + cmd + " >/dev/null 2>&1").c_str());
}

TEST(SlashRun, DiffAgainstRealGit) {
  test::TempDir tmp;
  EXPECT_EQ(diff_lines(false, false, tmp.path()), std::vector<std::string>{"  not a git repository"});
  // A commit needs a name and an address, and the machine may have none set, so the repository
  // gets its own.
  ASSERT_EQ(sh(tmp.path(), "git init -q . && git config user.email t@t && git config user.name t"), 0);
  tmp.write("a.txt", "one\ntwo\nthree\n");
  ASSERT_EQ(sh(tmp.path(), "git add a.txt && git commit -qm init"), 0);
  EXPECT_EQ(diff_lines(false, false, tmp.path()), std::vector<std::string>{"  no uncommitted changes"});
  // Changing "two" counts as one line added and one removed, "four" adds another and the untracked
  // b.txt a third: +3 -1.
  tmp.write("a.txt", "one\nTWO\nthree\nfour\n");
  tmp.write("b.txt", "new\n");
  auto lines = diff_lines(false, false, tmp.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  2 file(s) changed  +3  -1");
  EXPECT_EQ(lines[1], "     M a.txt");

  // Opened in a sub-folder, only the folder's changes are listed, under a
  // line that says the repository reaches further.
  tmp.write("app/main.c", "int main;\n");
  // a.txt and b.txt are still changed at this point but lie outside app, so neither the count nor
  // the list may include them. The file's path is still given from the root of the repository, as
  // app/main.c.
  lines = diff_lines(false, false, tmp.path() / "app");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  This project is a sub-folder of the repository at " +
                          std::filesystem::canonical(tmp.path()).string() +
                          ": only changes inside the project are shown, checkpointed and kept.");
  EXPECT_EQ(lines[1], "  1 file(s) changed  +1  -0");
  EXPECT_EQ(lines[2], "     A app/main.c");
}

// git failing on a repository (an index or configuration it cannot read) is
// said with git's message: the tree is neither clean nor no repository.
TEST(SlashRun, DiffSaysGitFailedWithItsMessage) {
  for (const test::UnreadableRepository& broken : test::unreadable_repositories()) {
    SCOPED_TRACE(broken.name);
    test::TempDir tmp;
    ASSERT_FALSE(test::make_unreadable_repository(tmp.path(), broken.name).empty());
    const auto lines = diff_lines(false, false, tmp.path());
    ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "  git failed, so the changes could not be read:");
    std::string message;
    // Git's message may span several lines, so all after the heading are joined before its words
    // are looked for; each has to be indented by four spaces.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with("    ")) << lines[i];
      message += lines[i] + "\n";
    }
    EXPECT_NE(message.find(broken.git_says), std::string::npos) << message;
  }
}

TEST(SlashRun, PreviewAndLineCount) {
  EXPECT_EQ(slash_preview("  first line  \nsecond"), "first line");
  // A long line is cut to 71 characters and the ellipsis, 72 in all.
  EXPECT_EQ(slash_preview(std::string(80, 'x')), std::string(71, 'x') + "…");
  // A line break at the end does not open another line, and "\r\n" counts as one break.
  EXPECT_EQ(count_text_lines("a\nb\n"), 2u);
  EXPECT_EQ(count_text_lines("a\r\nb"), 2u);
  EXPECT_EQ(count_text_lines("one"), 1u);
}

TEST(SlashRun, NothingToActOn) {
  test::TempDir tmp;
  EXPECT_EQ(plan_lines(false, false, tmp.path()), std::vector<std::string>{"  no plan yet"});
  EXPECT_EQ(apps_lines(false, false, tmp.path()), std::vector<std::string>{"  nothing running in the background"});
  // With no app running, the number makes no difference: the answer is the same as for the list.
  EXPECT_EQ(stop_lines(false, false, tmp.path(), "12"), std::vector<std::string>{"  nothing running in the background"});
  // A text of nothing but white space counts as empty and must not replace what is on the
  // clipboard.
  EXPECT_EQ(copy_lines(false, false, "  \n"), std::vector<std::string>{"  nothing to copy yet"});
}

// OSC 52 carries the text in base64; tmux passes it on only inside its own
// wrapper, with the sequence's ESC doubled.
TEST(SlashRun, TerminalClipboardSequence) {
  // The three bytes of "hi\n" give "aGkK", so the line break at the end is copied too.
  EXPECT_EQ(terminal_clipboard_sequence("hi\n", false), "\x1b]52;c;aGkK\x07");
  EXPECT_EQ(terminal_clipboard_sequence("hi\n", true), "\x1bPtmux;\x1b\x1b]52;c;aGkK\x07\x1b\\");
}

}  // namespace
}  // namespace orvek::console

/*
 * Pins the settings file from both sides: the exact text the writer gives, and what the reader
 * makes of good, odd and broken text. Writer tests compare rendered text with fixed layouts, or
 * save a file and read it back, once through Python's tomllib so that a mistake shared by writer
 * and reader shows up. Reader tests put small texts into a temporary folder and compare the result
 * with default settings changed by hand. The location tests point APPDATA at a temporary folder
 * and follow which file is read, saved or moved aside. The last test works on a list of recent
 * entries in memory.
 */
#include "config/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <functional>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "config/paths.hpp"
#include "env_guard.hpp"
#include "platform/process.hpp"
#include "support/file_mode.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// Puts raw text at a path whose folders need not exist yet, without going through the settings
// writer, so a test can start from a file written by hand.
bool fs_write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

using test::mode_of;

// Reuses the name s.toml in the given folder, so each call replaces the text before it, and a test
// can read the same file again with the checked reader.
Settings read_text(const TempDir& dir, std::string_view text) {
  return read_settings_file(dir.write("s.toml", text));
}

// Values that are not set, such as `active_provider`, `work_folder` and the budget limits, have no
// line at all, while the headers of their tables stay. The lone `[providers]` header appears only
// while there are no entries; compare kFullText.
const char* const kDefaultText =
    "recent_projects = []\n"
    "ask_permission = true\n"
    "work_recents = []\n"
    "\n[user]\n"
    "\n[providers]\n"
    "\n[budget]\n"
    "\n[policy]\n"
    "denied_tools = []\n"
    "denied_patterns = [\n"
    "    \"rm -rf /\",\n    \"rm -rf ~\",\n    \"rm -rf *\",\n    \":(){\",\n    \"mkfs\",\n"
    "    \"format c:\",\n    \"del /f /s /q\",\n    \"rmdir /s /q c:\",\n    \"shutdown\",\n"
    "    \"reg delete\",\n    \"> /dev/sd\",\n    \"dd if=\",\n"
    "]\n"
    "\n[layout]\n"
    "explorer_open = true\n"
    "chat_open = true\n"
    "chat_width = 0.0\n"
    "compose_height = 0.0\n";

// Sets values that put the writer to the test: quotes, a backslash and a tab in texts, a provider
// name with a dot, an empty API key and numbers that need care. kFullText and the tomllib test
// spell out the same values, so a change here has to be made there too.
Settings full_settings() {
  Settings s;
  s.user.name = "Ada \"Q\" Lovelace";
  s.user.email = "ada@example.org";
  s.active_provider = "z.ai";
  // Inserted before "claude" but expected after it in the file: the entries come out sorted by
  // name, not in the order they were added.
  s.providers["z.ai"] = {ProviderKind::OpenAi, "https://api.z.ai/api/paas/v4", "", "glm-5.2"};
  s.providers["claude"] = {ProviderKind::Anthropic, "https://api.anthropic.com", "sk-1", "claude-opus-4-8"};
  s.recent_projects = {"C:\\work\\app"};
  s.budget.session_limit = 5;
  s.budget.daily_limit = 0.1;
  s.policy.denied_tools = {"git", "start_app"};
  // An empty list differs from a missing key: the writer has to put out `denied_patterns = []`,
  // because the reader fills in the built-in patterns when the key is absent.
  s.policy.denied_patterns = {};
  s.ask_permission = true;
  s.work_folder = "/home/ada/work";
  s.work_recents = {"/a", "/b\tc"};
  // 0.1f has no exact binary form. Widened to double it is 0.10000000149011612, which is the text
  // expected in the file, whereas the daily limit, a double, is written as 0.1.
  s.layout = {false, true, 320.5f, 0.1f};
  return s;
}

// Top-level keys come before the first table header, since TOML would count a later key as part of
// the table above it. A list of one item stays on its line, a longer one gets a line for each item
// with a trailing comma, and an empty one is `[]`. The name z.ai is quoted because a bare dot
// would make it two nested tables.
const char* const kFullText =
    "active_provider = \"z.ai\"\n"
    "recent_projects = [\"C:\\\\work\\\\app\"]\n"
    "ask_permission = true\n"
    "work_folder = \"/home/ada/work\"\n"
    "work_recents = [\n    \"/a\",\n    \"/b\\tc\",\n]\n"
    "\n[user]\n"
    "name = \"Ada \\\"Q\\\" Lovelace\"\n"
    "email = \"ada@example.org\"\n"
    "\n[providers.claude]\n"
    "kind = \"anthropic\"\n"
    "base_url = \"https://api.anthropic.com\"\n"
    "api_key = \"sk-1\"\n"
    "model = \"claude-opus-4-8\"\n"
    "\n[providers.\"z.ai\"]\n"
    "kind = \"openai\"\n"
    "base_url = \"https://api.z.ai/api/paas/v4\"\n"
    "api_key = \"\"\n"
    "model = \"glm-5.2\"\n"
    "\n[budget]\n"
    "session_limit = 5.0\n"
    "daily_limit = 0.1\n"
    "\n[policy]\n"
    "denied_tools = [\n    \"git\",\n    \"start_app\",\n]\n"
    "denied_patterns = []\n"
    "\n[layout]\n"
    "explorer_open = false\n"
    "chat_open = true\n"
    "chat_width = 320.5\n"
    "compose_height = 0.10000000149011612\n";

// Compares byte for byte, so a change in key order, spacing or number format fails here even when
// the file would still read back the same.
TEST(SettingsWriter, DefaultAndFullSettingsHaveTheFixedLayout) {
  EXPECT_EQ(render_settings(Settings{}).value(), kDefaultText);
  EXPECT_EQ(render_settings(full_settings()).value(), kFullText);
}

// Has Python parse the saved file and print it as JSON, which is then compared as a value; the
// order of keys plays no part.
TEST(SettingsWriter, OutputReadsBackWithAnIndependentTomlReader) {
  TempDir dir;
  const auto path = dir / "settings.toml";
  ASSERT_TRUE(write_settings_file(path, full_settings()).ok());
  const char* script =
      "import json,sys,tomllib\n"
      "print(json.dumps(tomllib.load(open(sys.argv[1],'rb')), sort_keys=True))\n";
  platform::SpawnOptions spawn;
  spawn.program = test::python3();
  spawn.args = {"-c", script, path.string()};
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(30);
  auto out = platform::run(spawn, run);
  // Skips only when the interpreter can't be run. A script that starts and then exits with an
  // error, say on TOML it can't parse, fails at the next check.
  if (!out.ok()) GTEST_SKIP() << "python3 not available: " << out.error();
  ASSERT_EQ(out->exit_code, 0) << out->err;
  auto doc = json::parse_value(out->out);
  ASSERT_TRUE(doc.ok()) << out->out;
  const JsonValue expected = JsonValue::parse(R"({
    "active_provider": "z.ai", "ask_permission": true,
    "budget": {"daily_limit": 0.1, "session_limit": 5.0},
    "layout": {"chat_open": true, "chat_width": 320.5, "compose_height": 0.10000000149011612, "explorer_open": false},
    "policy": {"denied_patterns": [], "denied_tools": ["git", "start_app"]},
    "providers": {
      "claude": {"api_key": "sk-1", "base_url": "https://api.anthropic.com", "kind": "anthropic", "model": "claude-opus-4-8"},
      "z.ai": {"api_key": "", "base_url": "https://api.z.ai/api/paas/v4", "kind": "openai", "model": "glm-5.2"}},
    "recent_projects": ["C:\\work\\app"],
    "user": {"email": "ada@example.org", "name": "Ada \"Q\" Lovelace"},
    "work_folder": "/home/ada/work", "work_recents": ["/a", "/b\tc"]})");
  EXPECT_EQ(doc.value(), expected);
}

// Saves into folders that don't exist yet, so the writer has to create them, and then checks both
// the values and the access bits.
TEST(SettingsWriter, RoundTripsThroughOwnReader) {
  TempDir dir;
  const auto path = dir / "cfg" / "orvek-ziru" / "settings.toml";
  Settings s = full_settings();
  // Spaces and a control character are not allowed in a bare TOML key, so this name survives only
  // if the writer quotes it and escapes the \x01.
  s.providers["odd name \x01"] = {ProviderKind::OpenAi, "http://localhost:1234/v1", "k", "m"};
  s.layout.chat_width = 1e-7f;
  s.budget.daily_limit = 1e21;
  ASSERT_TRUE(write_settings_file(path, s).ok());
  EXPECT_EQ(read_settings_file(path), s);
  // The file holds API keys, so only the owner may read or write it, and only the owner may enter
  // its folder.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);

  // A file and folder left readable by others are narrowed on the next save.
  ::chmod(path.c_str(), 0644);
  ::chmod(path.parent_path().c_str(), 0755);
  ASSERT_TRUE(write_settings_file(path, s).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
}

// Every number the writer writes reads back as the same value, however far
// from everyday amounts: plain digits for those, an exponent where plain
// digits would run past what the reader takes (a budget of 1e308 was once
// written as 309 digits, and the next start moved the file aside).
TEST(SettingsWriter, EveryNumberReadsBackAsTheSameValue) {
  TempDir dir;
  const auto path = dir / "settings.toml";
  // Covers both zeros, everyday amounts, the largest and smallest normal doubles, and subnormal
  // ones such as 1e-320. With the six sizes below that makes 18 × 6 = 108 files written and read.
  const double amounts[] = {0.0,
                            -0.0,
                            0.1,
                            5.0,
                            1500.25,
                            1e21,
                            1e22,
                            1e126,
                            1e127,
                            1e300,
                            1e308,
                            -1e308,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            1e-320,
                            1e-7,
                            123456789.123456789};
  const float sizes[] = {0.0f, 320.5f, 0.1f, 1e-7f, std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min()};
  for (const double amount : amounts) {
    for (const float size : sizes) {
      Settings s;
      s.budget.session_limit = amount;
      // The second field of each pair takes the opposite sign, so every magnitude is tried as
      // positive and as negative. An amount of 0.0 also gives a daily limit of -0.0.
      s.budget.daily_limit = -amount;
      s.layout.chat_width = size;
      s.layout.compose_height = -size;
      ASSERT_TRUE(write_settings_file(path, s).ok()) << amount;
      const SettingsRead read = read_settings_file_checked(path);
      ASSERT_FALSE(read.problem) << amount << " " << size << ": " << *read.problem << "\n"
                                 << fs::read_file(path).value();
      // Compares the bits because `==` holds 0.0 and -0.0 to be equal and would let a lost sign
      // pass.
      const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      // A limit that went missing turns into 1 here. Neither the amounts nor their negatives
      // contain 1, so the comparison then fails.
      EXPECT_EQ(bits(read.settings.budget.session_limit.value_or(1)), bits(amount));
      EXPECT_EQ(bits(read.settings.budget.daily_limit.value_or(1)), bits(-amount));
      // Sizes are floats but stand in the file as doubles; widening is exact, so narrowing on the
      // way back must restore the very same bits.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(read.settings.layout.chat_width), std::bit_cast<std::uint32_t>(size));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(read.settings.layout.compose_height), std::bit_cast<std::uint32_t>(-size));
    }
  }
  // Everyday amounts keep their plain form.
  Settings s;
  s.budget.session_limit = 2500.0;
  s.budget.daily_limit = 0.25;
  const std::string text = render_settings(s).value();
  EXPECT_NE(text.find("session_limit = 2500.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("daily_limit = 0.25\n"), std::string::npos) << text;
}

// No cap is "not a number" or infinite: such a value is not written, and one
// written by hand reads as no cap (a layout size as none set).
TEST(SettingsWriter, NumbersThatAreNotFiniteAreKeptOut) {
  // Covers the writing side: a limit goes through the full save and a layout size through
  // rendering alone, and both must be refused. The reading side has its rows in
  // AcceptsEveryFormTheFileMayTake.
  TempDir dir;
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    Settings s;
    s.budget.daily_limit = bad;
    const auto st = write_settings_file(dir / "settings.toml", s);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_NE(st.error().find("invalid data"), std::string::npos) << st.error();
    Settings sized;
    // The cast keeps NaN as NaN and infinity as infinity, so the same three values serve for the
    // float field.
    sized.layout.chat_width = static_cast<float>(bad);
    EXPECT_FALSE(render_settings(sized).ok()) << bad;
  }
  // A refused save leaves nothing behind, not even an empty file that a later start would read as
  // plain defaults.
  EXPECT_FALSE(stdfs::exists(dir / "settings.toml"));
}

// Starts from a [mail] table written by hand, since full_settings has none, and takes it through
// read, save and read again.
TEST(SettingsWriter, TheMailAccountSurvivesEverySave) {
  TempDir dir;
  const auto path = dir / "orvek-ziru" / "settings.toml";
  ASSERT_TRUE(fs_write(path, "[mail]\nimap_url = \"imaps://imap.example.com\"\npassword = \"p\\\"w\"\n"));
  Settings s = read_settings_file(path);
  ASSERT_TRUE(s.mail);
  EXPECT_EQ(s.mail->imap_url, "imaps://imap.example.com");
  EXPECT_EQ(s.mail->password, "p\"w");
  // The text has no `smtp_url`; inside a [mail] table that is present, a missing key reads as an
  // empty text and is no problem.
  EXPECT_EQ(s.mail->smtp_url, "");
  s.ask_permission = true;
  ASSERT_TRUE(write_settings_file(path, s).ok());
  // The password contains a quote, so this comparison also depends on the writer escaping it
  // again.
  EXPECT_EQ(read_settings_file(path), s);
  // A value of the wrong kind makes the file unfit like anywhere else.
  ASSERT_TRUE(fs_write(path, "[mail]\nimap_url = 3\n"));
  EXPECT_TRUE(read_settings_file_checked(path).problem.has_value());
}

TEST(SettingsWriter, TextThatIsNotUtf8IsAnInvalidDataError) {
  TempDir dir;
  Settings s;
  // The byte 0xff can't occur in UTF-8, and TOML files must be UTF-8, so the save has to fail
  // instead of writing a file that the reader would turn down.
  s.user.name = std::string("bad\xff");
  const auto st = write_settings_file(dir / "settings.toml", s);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("invalid data"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(dir / "settings.toml"));
}

// One accepted text and its meaning. `expect` changes only what the text sets, so everything it
// leaves alone is checked against the defaults as well.
struct ReaderCase {
  const char* label;
  const char* text;
  std::function<void(Settings&)> expect;  // turns the defaults into the expected value
};

TEST(SettingsReader, AcceptsEveryFormTheFileMayTake) {
  // Some rows fix rules that are easy to break: a provider without `api_key` gets an empty one,
  // unknown keys are skipped at each level, and `kind` may be a string or a table with an empty
  // table under the kind's name.
  const ReaderCase cases[] = {
      {"empty file", "", [](Settings&) {}},
      {"unknown keys everywhere are ignored",
       "color = 'red'\n[layout]\nzoom = 2\n[providers.a]\nkind='openai'\nbase_url='u'\nmodel='m'\nextra=1\n",
       [](Settings& s) { s.providers["a"] = {ProviderKind::OpenAi, "u", "", "m"}; }},
      {"integer read as float", "[budget]\nsession_limit = 5\n", [](Settings& s) { s.budget.session_limit = 5.0; }},
      {"layout with only chat width", "[layout]\nchat_width = 320.0\n",
       [](Settings& s) { s.layout.chat_width = 320; }},
      {"empty pattern list replaces the built-ins", "[policy]\ndenied_patterns = []\n",
       [](Settings& s) { s.policy.denied_patterns.clear(); }},
      {"policy without patterns keeps the built-ins", "[policy]\ndenied_tools = ['git']\n",
       [](Settings& s) { s.policy.denied_tools = {"git"}; }},
      {"inline tables", "user = { name = 'n' }\nproviders = { p = { kind = 'anthropic', base_url = 'b', model = 'm' } }\n",
       [](Settings& s) {
         s.user.name = "n";
         s.providers["p"] = {ProviderKind::Anthropic, "b", "", "m"};
       }},
      {"records as arrays of their values",
       "user = ['n', 'e']\nbudget = [1, 2.5]\nlayout = [false]\n[providers]\np = ['openai', 'b', 'k', 'm']\n",
       [](Settings& s) {
         // Array values fill the fields by position: 'n' is the name and 'e' the email.
         s.user = {"n", "e"};
         s.budget = {1.0, 2.5};
         // An array may be shorter than the record. `[false]` sets only the first field, and the
         // other three keep their defaults.
         s.layout.explorer_open = false;
         s.providers["p"] = {ProviderKind::OpenAi, "b", "k", "m"};
       }},
      {"kind as a tagged table", "[providers.p]\nkind = { openai = {} }\nbase_url = 'b'\nmodel = 'm'\n",
       [](Settings& s) { s.providers["p"] = {ProviderKind::OpenAi, "b", "", "m"}; }},
      {"the ask-permission switch turned off", "ask_permission = false\n",
       [](Settings& s) { s.ask_permission = false; }},
      {"amounts that are not finite are no caps", "[budget]\nsession_limit = inf\ndaily_limit = nan\n",
       [](Settings&) {}},
      {"sizes that are not finite are none set", "[layout]\nchat_width = -inf\ncompose_height = +nan\n",
       [](Settings&) {}},
      {"a far amount written with an exponent", "[budget]\nsession_limit = 1e308\ndaily_limit = 5E-324\n",
       [](Settings& s) { s.budget = {1e308, 5e-324}; }},
      {"texts kept exactly", "active_provider = '  Spaced  '\nwork_folder = \"\"\n",
       [](Settings& s) {
         s.active_provider = "  Spaced  ";
         // An empty text counts as set; the expected value is a `work_folder` holding "", not one
         // left without a value.
         s.work_folder = "";
       }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(read_text(dir, c.text), expected) << c.label;
  }
  // A file that does not mention the switch, old or new, leaves it on.
  EXPECT_TRUE(read_text(dir, "").ask_permission);
  EXPECT_TRUE(read_text(dir, "recent_projects = ['a']\n[budget]\nsession_limit = 1\n").ask_permission);
}

// One bad value discards the whole file, good keys included, so a program never runs on half of
// what the user wrote.
TEST(SettingsReader, AnythingThatDoesNotFitGivesTheDefaultsAsAWhole) {
  // Many rows carry a valid `recent_projects` next to the fault. If the reader kept what it could,
  // that list would differ from the defaults and the comparison would catch it.
  const char* cases[] = {
      "ask_permission = 'yes'\nrecent_projects = ['kept?']\n",
      "recent_projects = ['a']\n[providers.p]\nkind = 'openai'\nbase_url = 'b'\n",   // no model
      "recent_projects = ['a']\n[providers.p]\nkind = 'OpenAI'\nbase_url = 'b'\nmodel = 'm'\n",
      "recent_projects = ['a']\n[providers.p]\nkind = { openai = { x = 1 } }\nbase_url = 'b'\nmodel = 'm'\n",
      "recent_projects = ['a']\n[providers.p]\nkind = 1\nbase_url = 'b'\nmodel = 'm'\n",
      "recent_projects = ['a'\n",                                                        // syntax
      "recent_projects = ['a']\nrecent_projects = ['b']\n",                             // duplicate
      "recent_projects = ['a', 1]\n",
      "user = 'me'\nrecent_projects = ['a']\n",
      "[budget]\nsession_limit = 'five'\n",
      "[layout]\nchat_open = 1\n",
      "providers = ['not', 'a', 'map']\n",
      "recent_projects = ['a']\nwork_folder = 1979-05-27\n",
  };
  TempDir dir;
  for (const char* text : cases) {
    // The plain reader returns defaults for a broken file just as for an empty one. The checked
    // reader, run on the same s.toml, is what tells them apart through `found` and `problem`.
    EXPECT_EQ(read_text(dir, text), Settings{}) << text;
    auto checked = read_settings_file_checked(dir / "s.toml");
    EXPECT_TRUE(checked.found);
    EXPECT_TRUE(checked.problem.has_value()) << text;
  }
  EXPECT_EQ(read_settings_file(dir.write("bytes.toml", "recent_projects = ['\xff']\n")), Settings{});
  EXPECT_EQ(read_settings_file(dir / "missing.toml"), Settings{});
  // A missing file also gives defaults, but with `found` false, so a caller can tell it from a
  // file that exists and is unfit.
  EXPECT_FALSE(read_settings_file_checked(dir / "missing.toml").found);
}

// The reason a file is set aside names the table, the key and the line, so
// that the user can mend it.
TEST(SettingsReader, TheProblemNamesTheKeyAndTheLine) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"active_provider = 'p'\n\n[providers.p]\nkind = 'openai'\nbase_url = 'b'\n",
       "[providers.p] missing field `model` at line 3"},
      {"[providers.p]\nkind = 'openai'\nmodel = 'm'\n", "[providers.p] missing field `base_url` at line 1"},
      {"[providers.p]\nbase_url = 'b'\nmodel = 'm'\n", "[providers.p] missing field `kind` at line 1"},
      {"[providers.p]\nkind = 'OpenAI'\nbase_url = 'b'\nmodel = 'm'\n",
       "[providers.p] unknown provider kind \"OpenAI\" (`kind` is \"anthropic\" or \"openai\") at line 2"},
      {"[providers.p]\nkind = 'openai'\nbase_url = 'b'\nmodel = 5\n",
       "[providers.p] `model` must be a string at line 4"},
      {"[budget]\nsession_limit = 'five'\n", "[budget] `session_limit` must be a number at line 2"},
      {"\nask_permission = 'yes'\n", "`ask_permission` must be a boolean at line 2"},
      {"[layout]\nchat_open = 1\n", "[layout] `chat_open` must be a boolean at line 2"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    dir.write("s.toml", c.text);
    EXPECT_EQ(read_settings_file_checked(dir / "s.toml").problem.value_or("<none>"), c.problem) << c.text;
  }
  // A file that is not TOML at all: the parser's own words and the place.
  dir.write("s.toml", "recent_projects = ['a'\n");
  const std::string syntax = read_settings_file_checked(dir / "s.toml").problem.value_or("");
  // Only the place is compared, so the parser may word the rest of its message as it likes.
  EXPECT_NE(syntax.find(" at line 1, column "), std::string::npos) << syntax;
}

// When the base URL is the managed sentinel, a model that is not a managed one is replaced by
// orvek-zedra-code: "gpt-5" and "" both become that. The sentinel is matched without regard to
// case or outer spaces, but a trailing slash makes it an ordinary URL, whose model is left alone.
TEST(SettingsReader, ManagedEntriesAlwaysNameAManagedModel) {
  struct Case {
    const char* base;
    const char* model;
    const char* expected;
  };
  const Case cases[] = {
      {"orvek://managed", "gpt-5", "orvek-zedra-code"},
      {"orvek://managed", "", "orvek-zedra-code"},
      {" ORVEK://Managed ", "  ORVEK-CORE  ", "  ORVEK-CORE  "},
      {"orvek://managed", "orvek-core", "orvek-core"},
      {"orvek://managed/", "gpt-5", "gpt-5"},  // not the sentinel
      {"https://api.openai.com/v1", "", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string text = std::string("[providers.m]\nkind = 'openai'\nbase_url = '") + c.base +
                             "'\nmodel = '" + c.model + "'\n";
    auto s = read_text(dir, text);
    // Has to come before the lookups below, because `operator[]` on a map adds an empty entry when
    // the name is missing.
    ASSERT_EQ(s.providers.count("m"), 1u) << text;
    EXPECT_EQ(s.providers["m"].model, c.expected) << text;
    // The base URL is never rewritten, even where its tidied form was what matched.
    EXPECT_EQ(s.providers["m"].base_url, c.base);
  }
}

// Gives each test its own settings root by pointing APPDATA into a temporary folder, so load and
// save stay away from the real settings of whoever runs the tests. Below that root, orvek-ziru
// holds the current file and vindaro the older one.
class SettingsLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (dir_ / "cfg").string());
  }
  TempDir dir_;
  test::EnvGuard env_;
};

TEST_F(SettingsLocation, NoFileGivesDefaults) {
  auto load = load_settings_checked();
  EXPECT_EQ(load.settings, Settings{});
  // Twelve is the number of built-in patterns, the same ones listed in kDefaultText; adding or
  // removing one means changing both places.
  EXPECT_EQ(load.settings.policy.denied_patterns.size(), 12u);
  EXPECT_TRUE(load.settings.layout.explorer_open && load.settings.layout.chat_open);
  // Having no file at all is the normal first start and must not be reported as a problem.
  EXPECT_FALSE(load.problem);
}

TEST_F(SettingsLocation, OlderFileIsReadUntilTheFirstSaveAndNeverTouched) {
  const std::string older = "recent_projects = ['/old']\n";
  dir_.write("cfg/vindaro/settings.toml", older);
  // Nothing exists at the current location yet, so the load falls back to the older file.
  Settings s = load_settings();
  EXPECT_EQ(s.recent_projects, std::vector<std::string>{"/old"});
  // The save goes to `settings_path()` and not to the file the values came from; from then on the
  // current file wins, as the last load shows.
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_TRUE(stdfs::exists(settings_path()));
  EXPECT_EQ(dir_.read("cfg/vindaro/settings.toml"), older);
  s.recent_projects = {"/new"};
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(load_settings().recent_projects, std::vector<std::string>{"/new"});
}

TEST_F(SettingsLocation, UnusableFileIsMovedAsideAndTheOlderFileIgnored) {
  dir_.write("cfg/vindaro/settings.toml", "recent_projects = ['/old']\n");
  const std::string broken = "recent_projects = [\n";
  dir_.write("cfg/orvek-ziru/settings.toml", broken);
  auto load = load_settings_checked();
  // Equality with the defaults also shows that '/old' was not picked up: an unusable current file
  // still counts as present and blocks the fallback.
  EXPECT_EQ(load.settings, Settings{});
  ASSERT_TRUE(load.problem.has_value());
  ASSERT_TRUE(load.moved_aside.has_value());
  EXPECT_NE(load.moved_aside->filename().string().find("settings.toml.unreadable-"), std::string::npos);
  // The moved file has to hold the same bytes as before, so the user can mend it and put it back.
  std::ifstream in(*load.moved_aside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

// The file breaks between load and save, so the save itself must look at what is on disk before it
// replaces it. Writing straight over it would lose the user's edit.
TEST_F(SettingsLocation, SaveKeepsAFileThatBrokeAfterTheLoad) {
  Settings s = load_settings();
  dir_.write("cfg/orvek-ziru/settings.toml", "ask_permission = 'maybe'\n");
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(load_settings(), s);
  // Exactly one is expected: the save moves the broken file once, and the load after it finds a
  // good file and moves nothing.
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(dir_ / "cfg" / "orvek-ziru"))
    if (e.path().filename().string().starts_with("settings.toml.unreadable-")) ++aside;
  EXPECT_EQ(aside, 1);
}

TEST(PushRecent, MovesCaseInsensitiveDuplicatesToTheFrontAndKeepsTwelve) {
  std::vector<std::string> list = {"/a", "/Proj/Ä", "/b"};
  // Matching folds case beyond ASCII (Ä and ä), and the new spelling replaces the old one instead
  // of being added beside it.
  push_recent(list, "/proj/ä");
  EXPECT_EQ(list, (std::vector<std::string>{"/proj/ä", "/a", "/b"}));
  push_recent(list, "/a/");  // trailing separator is a different entry
  EXPECT_EQ(list.front(), "/a/");
  EXPECT_EQ(list.size(), 4u);

  std::vector<std::string> full;
  // Each push goes to the front, so after twelve the list runs from /p12 down to /p1. The
  // thirteenth drops the last entry, /p1, which leaves /p2 at the back.
  for (int i = 1; i <= 12; ++i) push_recent(full, "/p" + std::to_string(i));
  EXPECT_EQ(full.size(), 12u);
  push_recent(full, "/p13");
  ASSERT_EQ(full.size(), 12u);
  EXPECT_EQ(full.front(), "/p13");
  EXPECT_EQ(full.back(), "/p2");

  std::vector<std::string> lossy;
  // A path may hold bytes that are not UTF-8, but the settings writer refuses such text. The bad
  // byte therefore becomes U+FFFD, whose UTF-8 form is EF BF BD, and the list can still be saved.
  push_recent(lossy, stdfs::path("/x\xff"));
  EXPECT_EQ(lossy.front(), "/x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvek::config

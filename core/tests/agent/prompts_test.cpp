/*
 * Pins the texts of the system prompts for the agent modes and the compact prompt for small
 * context windows. The early tests fix lengths, openings, endings and the order of the inserted
 * parts: project memory, then linked repositories, then the root folder. The later ones vary the
 * operating system's words and the set of offered tools, and check that a prompt does not name a
 * tool the model lacks. Builders are called with explicit words where the result must not depend
 * on the host, and with the defaults where the host's own words are the point.
 */
#include "agent/prompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "base/utf8.hpp"
#include "tools/catalog.hpp"
#include "tools/tool_sets.hpp"

using namespace orvek;
using agent::LinkedRepo;
using agent::PromptContext;

namespace {

// Fixed words give the same expected text on any host, which the length test depends on.
const platform::OsWords& windows() { return platform::os_words_for(platform::Os::Windows); }

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test must come first: with a tail longer than the text, the unsigned subtraction
  // would wrap and compare would throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Counts characters rather than bytes, so a dash outside ASCII adds one to a length and not three.
std::size_t chars(const std::string& text) { return utf8::char_count(text); }

// Ends with an empty line because the builders put the next section straight after it.
const char* kMemory = "Project memory:\n- [command] make test\n\n";

}  // namespace

TEST(Prompts, EnvironmentLine) {
  EXPECT_EQ(agent::environment_line(windows()), "Windows (x86_64), default shell powershell");
  const auto& words = platform::os_words();
  EXPECT_EQ(agent::environment_line(), std::string(words.os_name) + " (" + words.arch + "), default shell " +
                                           words.shell_name);
}

// The stated lengths are those of the Windows words, without the inserted
// values; matching them shows every text is whole.
TEST(Prompts, LengthsUnderTheWindowsWords) {
  // Plain ASCII, so root.size() in bytes can be taken from a length in characters.
  const std::string root = "C:\\Users\\ana\\proj";
  const std::size_t env = chars(agent::environment_line(windows()));
  EXPECT_EQ(chars(agent::build_ziru_prompt(root, PromptContext{}, windows())) - env - root.size(), 6997u);
  EXPECT_EQ(chars(agent::build_work_prompt(root, "", windows())) - env - root.size(), 3576u);
  EXPECT_EQ(chars(agent::build_motion_prompt(root, "", windows())) - env - root.size(), 2584u);
  // The 10 is the length of the date. No environment line is subtracted here, since the chat
  // prompt does not carry one.
  EXPECT_EQ(chars(agent::build_chat_prompt(root, "2026-03-04")) - root.size() - 10, 1961u);
  EXPECT_EQ(chars(agent::build_compact_prompt(root)) - root.size(), 656u);
}

TEST(Prompts, ZiruAssembly) {
  const std::string root = "/home/ana/my proj";
  const std::string plain = agent::build_ziru_prompt(root, PromptContext{});
  EXPECT_TRUE(ends_with(plain, "what verification showed.\n\nThe current project root is: /home/ana/my proj"));
  // rfind with position 0 can match only at the start, so a result of 0 means the prompt opens
  // with this text.
  EXPECT_EQ(plain.rfind("You are Orvek Ziru, an autonomous coding agent running natively on the user's machine: " +
                            agent::environment_line() + ". Write commands",
                        0),
            0u);

  const std::vector<LinkedRepo> repos{{"api", "/w/api"}, {"web", "/w/web"}};
  const std::string section =
      "This project is part of a MULTI-REPOSITORY workspace. Linked repositories: \"api\" (/w/api), \"web\" "
      "(/w/web). Call list_repos() to see them all with their paths. To reason across repos, search a linked repo "
      "with search(query, repo=\"name\"), and read a file from one with read_file using its absolute path. Writes "
      "still go only to the primary project.\n\n";
  EXPECT_EQ(agent::multi_repo_section(repos), section);
  // Without linked repositories the section vanishes along with its empty line, so the plain
  // prompt has no gap before the root.
  EXPECT_EQ(agent::multi_repo_section({}), "");

  const std::string with_repos = agent::build_ziru_prompt(root, PromptContext{"", repos});
  EXPECT_TRUE(ends_with(with_repos, "showed.\n\n" + section + "The current project root is: " + root));
  // With both parts present, memory comes before the repositories; the full tail is compared so
  // that swapped parts or a stray empty line would fail.
  const std::string with_both = agent::build_ziru_prompt(root, PromptContext{kMemory, repos});
  EXPECT_TRUE(ends_with(with_both, "showed.\n\n" + std::string(kMemory) + section + "The current project root is: " + root));

  // The tool lines follow the opening line without empty lines: eighteen of them.
  const std::string head = plain.substr(0, plain.find("\n\n"));
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 18);
}

TEST(Prompts, WorkAndMotionAssembly) {
  const std::string root = "/w";
  // Default arguments are lost when a function is called through a pointer, so the loop passes the
  // words and an empty tool set itself.
  for (const auto& [name, build] :
       std::vector<std::pair<std::string, std::string (*)(std::string_view, std::string_view,
                                                           const platform::OsWords&, const agent::OfferedTools&)>>{
           {"work", agent::build_work_prompt}, {"motion", agent::build_motion_prompt}}) {
    const std::string plain = build(root, "", platform::os_words(), {});
    const std::string memory = build(root, kMemory, platform::os_words(), {});
    EXPECT_NE(plain.find(agent::environment_line()), std::string::npos) << name;
    EXPECT_TRUE(ends_with(plain, ".\n\nThe workspace folder is: /w")) << name;
    EXPECT_TRUE(ends_with(memory, ".\n\n" + std::string(kMemory) + "The workspace folder is: /w")) << name;
    // Equal sizes after adding the memory show that it is inserted once and that nothing else in
    // the prompt changes.
    EXPECT_EQ(memory.size(), plain.size() + std::string(kMemory).size()) << name;
  }
  const std::string work = agent::build_work_prompt(root, "", platform::os_words());
  const std::size_t tools_at = work.find("Your tools:\n");
  ASSERT_NE(tools_at, std::string::npos);
  // The cut stops before the empty line, so the last tool line brings no newline of its own. The
  // heading's newline plus nine between the lines makes 10 for ten tools.
  const std::string tools = work.substr(tools_at, work.find("\n\n", tools_at) - tools_at);
  EXPECT_EQ(std::count(tools.begin(), tools.end(), '\n'), 10);
}

TEST(Prompts, ChatAndCompact) {
  const std::string chat = agent::build_chat_prompt("/w", "2026-12-31");
  EXPECT_NE(chat.find("\n\nYou are in /w.\nToday is 2026-12-31.\n\nHow to answer:\n- Lead"), std::string::npos);
  EXPECT_TRUE(ends_with(chat, "say what would settle it."));
  EXPECT_EQ(chat.find(agent::environment_line()), std::string::npos);
  EXPECT_EQ(chat.find("workspace folder"), std::string::npos);

  // The date is read before and after the build, because midnight UTC may pass in between; either
  // value is accepted.
  const std::string before = agent::utc_date_today();
  const std::string today = agent::build_chat_prompt("/w");
  const std::string after = agent::utc_date_today();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(today, m, std::regex("Today is (\\d{4}-\\d{2}-\\d{2})\\.\n")));
  EXPECT_TRUE(m[1].str() == before || m[1].str() == after) << m[1].str();

  const std::string compact = agent::build_compact_prompt("/w");
  EXPECT_EQ(compact.rfind("You are Orvek Ziru, an autonomous coding agent working in /w.\n\nWork, do not narrate.", 0),
            0u);
  EXPECT_TRUE(ends_with(compact, "finish.\n\nPrefer the smallest number of steps that finishes the job. When the task "
                                 "is done, say so in one sentence."));
}

TEST(Prompts, CompactBelowTheSmallContextWindow) {
  // The boundary is 32768, which already gets the full prompt. A window of 0 falls on the compact
  // side.
  EXPECT_TRUE(agent::uses_compact_prompt(0));
  EXPECT_TRUE(agent::uses_compact_prompt(32767));
  EXPECT_FALSE(agent::uses_compact_prompt(32768));
  EXPECT_FALSE(agent::uses_compact_prompt(200000));
}

TEST(Prompts, ThisSystemsWordsReplaceTheWindowsOnes) {
  const auto& words = platform::os_words();
  // Later checks use the position in this list: 0 is the Ziru prompt and 1 the work prompt. The
  // search for foreign words presumes a host that is not Windows, as the builders use the host's
  // words here.
  const std::vector<std::string> prompts{agent::build_ziru_prompt("/p", PromptContext{}),
                                         agent::build_work_prompt("/p", ""), agent::build_motion_prompt("/p", "")};
  for (const auto& p : prompts) {
    for (const char* foreign : {"winget", "Windows", "PowerShell", "powershell", "Outlook"}) {
      EXPECT_EQ(p.find(foreign), std::string::npos) << foreign;
    }
  }
  EXPECT_NE(prompts[0].find(std::string("install it via ") + words.installer + " if missing"), std::string::npos);
  EXPECT_NE(prompts[1].find(std::string("(") + words.shell_title + " is available)"), std::string::npos);
  const std::string windows_work = agent::build_work_prompt("/p", "", windows());
  EXPECT_NE(windows_work.find("(PowerShell is available)"), std::string::npos);
  EXPECT_NE(windows_work.find("the user's Outlook inbox"), std::string::npos);
}

namespace {

// Joins the core, Google and motion lists, so a name counts as known whatever mode offers it.
std::vector<std::string> catalogue_names() {
  std::vector<std::string> names;
  for (const auto& t : tools::core_tool_definitions()) names.push_back(t.name);
  for (const auto& t : tools::google_tool_list()) names.push_back(t.name);
  for (const auto& t : tools::motion_tool_definitions()) names.push_back(t.name);
  return names;
}

// Catalogue names with an underscore that the text names but `offered` lacks.
std::vector<std::string> unoffered_mentions(const std::string& text, const std::vector<std::string>& offered) {
  std::vector<std::string> out;
  for (const auto& name : catalogue_names()) {
    // Names without an underscore, such as search or verify, are also ordinary words in the
    // prompts and would give false hits.
    if (name.find('_') == std::string::npos) continue;
    if (std::find(offered.begin(), offered.end(), name) != offered.end()) continue;
    // An underscore is a word character in a regex, so the boundaries keep read_file from matching
    // inside read_files.
    if (std::regex_search(text, std::regex("\\b" + name + "\\b"))) out.push_back(name);
  }
  return out;
}

// The default window is well above the compact boundary; passing 8192 gives the tools offered with
// a small one.
std::vector<std::string> offered_names(protocol::AgentMode mode, std::uint64_t window = 200000) {
  std::vector<std::string> names;
  for (const auto& t : tools::tools_for_context(mode, window)) names.push_back(t.name);
  return names;
}

}  // namespace

TEST(Prompts, EveryToolOfferedGivesTheTextsAsWritten) {
  const std::string root = "/p";
  const agent::OfferedTools all(catalogue_names());
  const auto& words = platform::os_words();
  PromptContext context;
  // A linked repository brings in the multi-repository section, which names tools itself, so that
  // text is compared as well.
  context.linked_repos = {{"api", "/w/api"}};
  // Offering the whole catalogue must equal leaving the argument out: filtering only removes text
  // and does not reword what stays.
  EXPECT_EQ(agent::build_ziru_prompt(root, context, words, all), agent::build_ziru_prompt(root, context, words));
  EXPECT_EQ(agent::build_work_prompt(root, kMemory, words, all), agent::build_work_prompt(root, kMemory, words));
  EXPECT_EQ(agent::build_motion_prompt(root, kMemory, words, all), agent::build_motion_prompt(root, kMemory, words));
  EXPECT_EQ(agent::build_chat_prompt(root, "2026-03-04", all), agent::build_chat_prompt(root, "2026-03-04"));
  EXPECT_EQ(agent::build_compact_prompt(root, all), agent::build_compact_prompt(root));
}

TEST(Prompts, OnlyOfferedToolsAreNamed) {
  const std::string root = "/p";
  const auto& words = platform::os_words();
  for (protocol::AgentMode mode :
       {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Motion, protocol::AgentMode::Chat}) {
    const auto offered = offered_names(mode);
    const agent::OfferedTools tools(offered);
    std::string prompt;
    if (mode == protocol::AgentMode::Work) prompt = agent::build_work_prompt(root, "", words, tools);
    if (mode == protocol::AgentMode::Motion) prompt = agent::build_motion_prompt(root, "", words, tools);
    if (mode == protocol::AgentMode::Chat) prompt = agent::build_chat_prompt(root, "2026-03-04", tools);
    if (mode == protocol::AgentMode::Ziru) {
      prompt = agent::build_ziru_prompt(root, PromptContext{}, words, tools);
    }
    EXPECT_EQ(unoffered_mentions(prompt, offered), std::vector<std::string>{}) << static_cast<int>(mode);
    // At 8192 the compact prompt applies, so it is checked against the smaller tool list of each
    // mode.
    const auto small = offered_names(mode, 8192);
    EXPECT_EQ(unoffered_mentions(agent::build_compact_prompt(root, agent::OfferedTools(small)), small),
              std::vector<std::string>{})
        << static_cast<int>(mode);
  }
  // Lists in words keep their shape.
  const agent::OfferedTools readers({"read_file", "list_dir", "search"});
  EXPECT_NE(agent::build_chat_prompt(root, "2026-03-04", readers)
                .find("What you can read: the folder above, with read_file, list_dir and search. Use them"),
            std::string::npos);
  const std::string compact = agent::build_compact_prompt(root, agent::OfferedTools({"read_file", "run_command"}));
  EXPECT_NE(compact.find("- Check your work with run_command before you finish.\n\nPrefer"), std::string::npos)
      << compact;
  // The mention check above passes over verify because it has no underscore, so its absence is
  // tested directly.
  EXPECT_EQ(compact.find("verify"), std::string::npos);
  EXPECT_EQ(compact.find("write_file"), std::string::npos);
}

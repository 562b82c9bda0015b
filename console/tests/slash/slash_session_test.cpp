// Slash commands run through the dispatcher against a session state: what
// they print, what they change in the state and which files they touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../session/capture_io.hpp"
#include "agent/plan.hpp"
#include "session/session_files.hpp"
#include "banner.hpp"
#include "platform/confine.hpp"
#include "repl.hpp"
#include "slash_dispatch.hpp"
#include "slash_surface.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using orvek::test::ScopedEnv;

// A colourless terminal whose output is kept, one entry per printed line.
struct Screen {
  std::string text;
  // The terminal writes into text, and members are built in the order they are declared, so text
  // has to stay above term.
  Terminal term{false, testing::capture_io(text)};
  std::vector<std::string> lines() const {
    return testing::finished_lines(text);
  }
  void clear() { text.clear(); }
};

protocol::AgentMessage user(std::string text) { return protocol::UserText{std::move(text)}; }
protocol::AgentMessage assistant(std::string text) { return protocol::AssistantTurn{std::move(text), {}}; }

// The tag shows which conversation ended up where: conversation(3, "w") gives the user messages
// w0, w1 and w2. A count of zero gives an empty conversation.
std::vector<protocol::AgentMessage> conversation(std::size_t n, const std::string& tag) {
  std::vector<protocol::AgentMessage> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(user(tag + std::to_string(i)));
  return out;
}

// One console session in a temporary folder tree, with the services a command may call replaced by
// recorders. Tests set state by hand, run a line, then compare the screen, the state, the recorded
// calls and the files on disk.
struct Session {
  test::TempDir dir;
  Screen screen;
  ReplState state;
  // Holds the attempted saves in order, including those answered with save_error, because the
  // recorder stores the settings before it decides whether to fail.
  std::vector<config::Settings> saved;
  std::optional<std::string> save_error;
  std::optional<provider::Allowance> allowance;
  std::vector<std::string> tokens_asked;
  std::string home;

  Session() {
    // Writing a file is what brings its folder into being, and canonical() further down fails on a
    // path that does not exist.
    dir.write("proj/keep", "");
    dir.write("other/keep", "");
    dir.write("home/keep", "");
    // Commands print folders as text and the tests compare that text, so links in the temporary
    // path are resolved here. Otherwise two spellings of one folder could make an equal result
    // look different.
    state.project_root = std::filesystem::canonical(dir.path() / "proj");
    home = std::filesystem::canonical(dir.path() / "home").string();
  }
  ReplAction run(std::string_view line) {
    SlashServices services;
    // Just HOME has a value here; other names come back as null, so what a command reads through
    // this service does not depend on the machine. The pointer stays valid because home is a
    // member that outlives the call.
    services.getenv = [this](const char* name) -> const char* {
      return std::string_view(name) == "HOME" ? home.c_str() : nullptr;
    };
    services.save_settings = [this](const config::Settings& s) -> Status {
      saved.push_back(s);
      if (save_error) return make_error(*save_error);
      return {};
    };
    // The token is noted even when there is no allowance to return, so a test can tell which
    // account was asked about and how often.
    services.allowance = [this](std::string_view token) {
      tokens_asked.emplace_back(token);
      return allowance;
    };
    return handle_slash(state, screen.term, line, services);
  }
  // Returns what was printed during this one command. The ReplAction is dropped, so text that a
  // command hands back in action.text, as /new does, must be read through run() instead.
  std::vector<std::string> run_lines(std::string_view line) {
    screen.clear();
    run(line);
    return screen.lines();
  }
};

std::size_t stored_messages(const std::filesystem::path& folder, protocol::AgentMode mode) {
  return session::load_session(folder, mode).messages.size();
}

TEST(SlashSession, CdSavesToTheSurfacesOwnFileAndPicksUpTheNewFolder) {
  Session s;
  const auto other = std::filesystem::canonical(s.dir.path() / "other");
  // The main conversation file is filled first so that a save under the wrong mode would show up
  // as a changed file. The Work file in the other folder gives /cd something to load.
  ASSERT_TRUE(session::save_session(s.state.project_root, protocol::AgentMode::Ziru, {{user("main")}, {}, {}}).ok());
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Work, {conversation(12, "w"), {}, {}}).ok());
  s.state.surface = protocol::AgentMode::Work;
  // surface is where the user is now, while conversation_mode says which conversation messages
  // holds. They agree here; the chat test below sets them apart.
  s.state.conversation_mode = protocol::AgentMode::Work;
  s.state.messages = conversation(2, "x");
  s.state.chat_messages = conversation(3, "c");
  s.state.paused = true;
  s.state.awaiting_answer = true;
  s.state.last_reply = "done";
  s.state.last_request = "keep me";

  // The path is taken from the project folder, so ../other leads from proj to its neighbour. The
  // two x messages must be saved before the switch, since loading the new folder replaces them
  // with the twelve w messages.
  EXPECT_EQ(s.run_lines("/cd ../other"),
            (std::vector<std::string>{"  ▸ " + other.string(), "  picked up where you left off — 12 messages"}));
  // The Work conversation went to the Work file; the main one is untouched.
  EXPECT_EQ(stored_messages(s.dir.path() / "proj", protocol::AgentMode::Work), 2u);
  EXPECT_EQ(session::load_session(s.dir.path() / "proj", protocol::AgentMode::Ziru).messages,
            std::vector<protocol::AgentMessage>{user("main")});
  EXPECT_EQ(s.state.project_root, other);
  EXPECT_EQ(s.state.messages, conversation(12, "w"));
  // The pause, the open question and the last reply belong to the conversation left behind, so
  // they are reset. The last request and the chat are not tied to the folder and survive the move.
  EXPECT_FALSE(s.state.paused);
  EXPECT_FALSE(s.state.awaiting_answer);
  EXPECT_EQ(s.state.last_reply, "");
  EXPECT_EQ(s.state.last_request, "keep me");
  EXPECT_EQ(s.state.chat_messages.size(), 3u);

  // /open goes home; that folder has no Work conversation yet.
  EXPECT_EQ(s.run_lines("/open ~"), (std::vector<std::string>{"  ▸ " + s.home, "  nothing here yet"}));
  // Leaving this folder saved its loaded conversation back, and the count is still 12, so the
  // round trip neither lost nor doubled a message.
  EXPECT_EQ(stored_messages(other, protocol::AgentMode::Work), 12u);
}

TEST(SlashSession, SessionSaveFollowsTheSurfaceItsConversationBelongsTo) {
  Session s;
  const auto root = s.state.project_root;
  ASSERT_TRUE(session::save_session(root, protocol::AgentMode::Ziru, {{user("main")}, {}, {}}).ok());
  // Switching surface also switches which file later saves go to; the three messages set next must
  // land in the Work file and leave the main one alone.
  s.run("/work");
  s.state.messages = conversation(3, "w");
  save_repl_session(s.state);
  EXPECT_EQ(stored_messages(root, protocol::AgentMode::Work), 3u);
  EXPECT_EQ(session::load_session(root, protocol::AgentMode::Ziru).messages, std::vector<protocol::AgentMessage>{user("main")});

  // Build is the Ziru mode, so this save replaces the single main message with two, while the Work
  // file keeps its three.
  s.run("/build");
  s.state.messages = conversation(2, "b");
  save_repl_session(s.state);
  EXPECT_EQ(stored_messages(root, protocol::AgentMode::Ziru), 2u);
  EXPECT_EQ(stored_messages(root, protocol::AgentMode::Work), 3u);
}

TEST(SlashSession, CdOnChatKeepsTheChatAndSavesTheWorkConversationWhereItBelongs) {
  Session s;
  s.state.surface = protocol::AgentMode::Chat;
  // With the chat on screen, messages still holds a Motion conversation. The save has to follow
  // conversation_mode; following surface would put these four messages in the chat's file.
  s.state.conversation_mode = protocol::AgentMode::Motion;
  s.state.messages = conversation(4, "m");
  s.state.chat_messages = conversation(2, "c");
  s.run("/project ../other");
  EXPECT_EQ(stored_messages(s.dir.path() / "proj", protocol::AgentMode::Motion), 4u);
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(s.dir.path() / "proj", protocol::AgentMode::Ziru)));
  // The chat is carried along in memory and /cd writes no file for it in the old folder.
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(s.dir.path() / "proj", protocol::AgentMode::Chat)));
  EXPECT_EQ(s.state.chat_messages.size(), 2u);
}

TEST(SlashSession, CdRefusalsChangeNothing) {
  Session s;
  s.dir.write("proj/notes.txt", "x");
  // Gives the session something worth saving, so that the missing session file checked below shows
  // the target was refused before a save took place.
  s.state.messages = conversation(2, "x");
  const auto root = s.state.project_root;
  EXPECT_EQ(s.run_lines("/cd missing"), std::vector<std::string>{"  missing — no such folder"});
  EXPECT_EQ(s.run_lines("/cd notes.txt"), std::vector<std::string>{"  notes.txt is a file, not a folder"});
  EXPECT_EQ(s.state.project_root, root);
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(root, protocol::AgentMode::Ziru)));

  const std::vector<std::string> here{"  " + root.string(), "  /cd <folder> to work somewhere else"};
  // No argument and an argument of nothing but spaces count as the same question, where am I, and
  // both add the hint. /cwd prints the bare path and ignores what follows it.
  EXPECT_EQ(s.run_lines("/cd"), here);
  EXPECT_EQ(s.run_lines("/cd    "), here);
  EXPECT_EQ(s.run_lines("/cwd anything"), std::vector<std::string>{"  " + root.string()});
}

TEST(SlashSession, NewNamesTheFilesItDeletes) {
  Session s;
  const auto root = s.state.project_root;
  // Three things lie on disk for /new to find: the main conversation with a transcript, the chat
  // and a plan. Each is checked separately afterwards.
  ASSERT_TRUE(session::save_session(root, protocol::AgentMode::Ziru, {conversation(3, "b"), {{"user", "transcript"}}, {}}).ok());
  ASSERT_TRUE(session::save_session(root, protocol::AgentMode::Chat, {conversation(2, "c"), {}, {}}).ok());
  ASSERT_TRUE(agent::save_plan(root, {"goal", {{"step", protocol::PlanStatus::Todo}}}).ok());
  s.state.messages = conversation(3, "b");
  s.state.chat_messages = conversation(2, "c");
  s.state.last_reply = "answer";
  s.state.last_request = "request";
  s.state.paused = true;
  // Being on Work must not matter: the surface stays as it was, and the files named are the ones
  // found in the folder.
  s.state.surface = protocol::AgentMode::Work;

  s.screen.clear();
  // run() is used instead of run_lines() because the answer comes in two parts. The names go to
  // the screen before the deletion, and the outcome comes back as action.text for the caller to
  // show.
  const ReplAction action = s.run("/new");
  EXPECT_EQ(s.screen.lines(), std::vector<std::string>{
                                  "  deleting .orvek-ziru/agent-session.json, .orvek-ziru/agent-session-chat.json"});
  EXPECT_EQ(action.kind, ReplAction::Kind::Show);
  // The count adds both conversations held in memory, 3 main messages and 2 chat messages, which
  // gives 5. The plan file is removed too but is not named in the text.
  EXPECT_EQ(action.text,
            "  fresh start — cleared 5 messages\n"
            "  deleted .orvek-ziru/agent-session.json, .orvek-ziru/agent-session-chat.json");
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(root, protocol::AgentMode::Chat)));
  EXPECT_FALSE(std::filesystem::exists(agent::plan_file_path(root)));
  // The main conversation file is written again, empty, without the old transcript.
  const auto stored = session::load_session(root, protocol::AgentMode::Ziru);
  // The /clear at the end of this test names this file but not the chat's, which shows that the
  // first was put back on disk and the second stayed gone.
  EXPECT_TRUE(stored.messages.empty());
  EXPECT_TRUE(stored.transcript.empty());
  EXPECT_TRUE(s.state.messages.empty());
  EXPECT_TRUE(s.state.chat_messages.empty());
  EXPECT_EQ(s.state.last_reply, "");
  EXPECT_FALSE(s.state.paused);
  // The last request outlives a fresh start, as it outlives /cd.
  EXPECT_EQ(s.state.last_request, "request");
  EXPECT_EQ(s.state.surface, protocol::AgentMode::Work);

  // Nothing to clear: the plain message, still naming the file it removes.
  EXPECT_EQ(s.run("/clear").text, "  fresh start\n  deleted .orvek-ziru/agent-session.json");
}

// A folder whose state folder the repository committed as a link to the
// user's own files: /cd says what to do, /new deletes nothing there.
TEST(SlashSession, ALinkedStateFolderIsNamedOnCdAndNotEmptiedByNew) {
  // The link is made from the project side, so a write or a delete that followed it would reach
  // the outside folder and be noticed there.
  Session s;
  test::TempDir outside;
  outside.write("agent-session.json", "the user's own\n");
  const auto other = std::filesystem::canonical(s.dir.path() / "other");
  std::filesystem::create_directory_symlink(outside.path(), other / ".orvek-ziru");
  const std::string refusal = (other / ".orvek-ziru").string() +
                              " is a link, not a folder: Orvek Ziru keeps its state only in a folder of the project; "
                              "remove the link";

  // The folder itself is still accepted and becomes the project root. The refusal concerns the
  // state folder alone, and the second half of the line tells the user what that costs.
  EXPECT_EQ(s.run_lines("/cd ../other"),
            (std::vector<std::string>{"  ▸ " + other.string(), "  nothing here yet",
                                      "  " + refusal + " — until then nothing of this session is saved"}));
  s.state.messages = conversation(2, "x");
  s.screen.clear();
  // Memory and disk are handled apart: the two messages are cleared although the files could not
  // be touched, and the text reports both.
  EXPECT_EQ(s.run("/new").text,
            "  fresh start — cleared 2 messages\n  could not delete every conversation file: " + refusal);
  // No "deleting" line appears, because announcing files that are then left in place would
  // mislead.
  EXPECT_TRUE(s.screen.lines().empty());
  EXPECT_EQ(outside.read("agent-session.json"), "the user's own\n");
  // One entry means that the user's file is still there and that nothing was written through the
  // link beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

TEST(SlashSession, LeavingChatCarriesTheLastSixTurnsOver) {
  Session s;
  s.state.surface = protocol::AgentMode::Chat;
  for (int i = 1; i <= 8; ++i) {
    // Each round adds a question with stray spaces, a tool result and an answer. The spaces must
    // be trimmed and the tool result left out, and the eighth answer is blank so that it has to be
    // skipped as well.
    s.state.chat_messages.push_back(user("  question " + std::to_string(i) + " "));
    s.state.chat_messages.push_back(protocol::ToolResults{{{"t", "web_search", "result"}}});
    s.state.chat_messages.push_back(assistant(i == 8 ? " \n " : "answer " + std::to_string(i)));
  }
  const auto chat_before = s.state.chat_messages;
  EXPECT_EQ(s.run_lines("/work"), (std::vector<std::string>{"  switched to Orvek Ziru Work — documents, data, research",
                                                             "  brought the conversation with you"}));
  ASSERT_EQ(s.state.messages.size(), 1u);
  const auto* carried = std::get_if<protocol::UserText>(&s.state.messages[0]);
  ASSERT_NE(carried, nullptr);
  // A turn here is one question or one answer with real text. Eight questions and seven answers
  // make 15 texts, and the last six run from answer 5 to question 8. Blank texts are dropped
  // before counting: had the empty eighth answer taken a place, the list would start at question
  // 6.
  EXPECT_EQ(carried->text,
            "Context — this came out of a conversation we just had. Do not summarise it back to me; use it.\n\n"
            "You answered: answer 5\n\nThey asked: question 6\n\n"
            "You answered: answer 6\n\nThey asked: question 7\n\nYou answered: answer 7\n\n"
            "They asked: question 8");
  EXPECT_EQ(s.state.surface, protocol::AgentMode::Work);
  EXPECT_EQ(s.state.conversation_mode, protocol::AgentMode::Work);
  // The chat is copied, not moved, so the user can find it unchanged after leaving.
  EXPECT_EQ(s.state.chat_messages, chat_before);

  // On Work again: the line again, nothing carried, nothing run.
  s.state.last_request.clear();
  // The surface is already Work, so there is no chat to leave. The chat messages are still in the
  // state, and carrying them again would double the context.
  EXPECT_EQ(s.run_lines("/work"),
            std::vector<std::string>{"  switched to Orvek Ziru Work — documents, data, research"});
  EXPECT_EQ(s.state.messages.size(), 1u);
  EXPECT_EQ(s.state.last_request, "");
}

TEST(SlashSession, HandoverOnlyIntoAnEmptyConversationAndOnlyOfRealText) {
  // Blank text and tool results give no value at all instead of an introduction with nothing under
  // it, so a caller can tell that there is nothing to hand over.
  EXPECT_FALSE(chat_handover({user("  "), assistant("\t"), protocol::ToolResults{}}).has_value());
  EXPECT_FALSE(chat_handover({}).has_value());

  Session s;
  s.state.surface = protocol::AgentMode::Chat;
  s.state.chat_messages = {user(" "), assistant("")};
  EXPECT_EQ(s.run_lines("/motion"), std::vector<std::string>{"  switched to Orvek Ziru Motion — ziru-native video"});
  EXPECT_TRUE(s.state.messages.empty());

  s.state.surface = protocol::AgentMode::Chat;
  s.state.chat_messages = {user("hi"), assistant("hello")};
  // The chat now has real text, but the conversation being entered is not empty. It wins and is
  // left as it is, and no line claims that something was brought along.
  s.state.messages = conversation(1, "b");
  EXPECT_EQ(s.run_lines("/build"), std::vector<std::string>{"  switched to Orvek Ziru Build — coding"});
  EXPECT_EQ(s.state.messages, conversation(1, "b"));
}

TEST(SlashSession, BuildWithATaskCarriesTheChatThenRunsTheTask) {
  Session s;
  s.state.surface = protocol::AgentMode::Chat;
  // A question sent with images counts as a question through its text.
  s.state.chat_messages = {protocol::UserWithImages{"what is this page?", {}}, assistant("a sign-up form")};
  const auto lines = s.run_lines("/build   add a login page  ");
  // The first three lines belong to the switch. The started run may print more after them, so the
  // number of lines is not fixed.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  switched to Orvek Ziru Build — coding");
  EXPECT_EQ(lines[1], "  brought the conversation with you");
  EXPECT_EQ(lines[2], "");
  // The run that follows may add messages of its own, so the test looks for the handover at the
  // front and does not count. It has to come first for the task to be read in its light.
  ASSERT_FALSE(s.state.messages.empty());
  const auto* carried = std::get_if<protocol::UserText>(&s.state.messages[0]);
  ASSERT_NE(carried, nullptr);
  EXPECT_NE(carried->text.find("They asked: what is this page?\n\nYou answered: a sign-up form"), std::string::npos);
  // The task is kept without the spaces around it, and its presence here shows that a run was
  // started, unlike after a bare /work.
  EXPECT_EQ(s.state.last_request, "add a login page");
}

TEST(SlashSession, ChatTogglesAndStartsAfresh) {
  Session s;
  // Entering the chat drops what an earlier chat left in memory, which is why this list must be
  // empty after the command.
  s.state.chat_messages = conversation(2, "old");
  EXPECT_EQ(s.run_lines("/chat ignored words"),
            (std::vector<std::string>{"  Orvek Ziru Chat — just a conversation",
                                      "  No files, no commands, nothing on this machine. It can look things up.",
                                      "  /chat again to leave, or /build · /work · /motion."}));
  EXPECT_EQ(s.state.surface, protocol::AgentMode::Chat);
  EXPECT_TRUE(s.state.chat_messages.empty());
  s.state.chat_messages = conversation(1, "new");
  // Leaving by the toggle hands nothing over: the chat has real text and the Build conversation is
  // empty, yet no "brought" line appears, as it does after /build. The chat message itself is
  // kept.
  EXPECT_EQ(s.run_lines("/ask"), std::vector<std::string>{"  back to Orvek Ziru Build — coding"});
  EXPECT_EQ(s.state.surface, protocol::AgentMode::Ziru);
  EXPECT_EQ(s.state.chat_messages.size(), 1u);
}

// The kind is the same for every entry made here, whatever its URL; tests tell entries apart by
// their name in the map, their URL, model and key.
config::ProviderSettings entry(std::string base_url, std::string model, std::string key = "") {
  config::ProviderSettings p;
  p.kind = config::ProviderKind::Anthropic;
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  p.api_key = std::move(key);
  return p;
}

TEST(SlashSession, ProviderListAndSwitch) {
  Session s;
  EXPECT_TRUE(s.run_lines("/provider").empty());
  s.state.settings.providers["openai"] = entry("https://api.openai.com/v1", "gpt-5");
  s.state.settings.providers["anthropic"] = entry("https://api.anthropic.com", "claude-sonnet-5");
  s.state.settings.active_provider = "openai";
  // The list follows the names in sorted order, not the order of insertion: openai was added first
  // but comes second.
  EXPECT_EQ(s.run_lines("/provider"), (std::vector<std::string>{"  ○ anthropic", "  ● openai"}));

  // Names are compared with their exact case. The refusal repeats what was typed, leaves the
  // active provider alone and saves nothing.
  EXPECT_EQ(s.run_lines("/provider Anthropic"), std::vector<std::string>{"  no provider named Anthropic"});
  EXPECT_EQ(s.state.settings.active_provider, "openai");
  EXPECT_TRUE(s.saved.empty());

  EXPECT_EQ(s.run_lines("/provider anthropic"), std::vector<std::string>{"  provider → anthropic"});
  EXPECT_EQ(s.state.settings.active_provider, "anthropic");
  ASSERT_EQ(s.saved.size(), 1u);
  EXPECT_EQ(s.saved[0].active_provider, "anthropic");

  // A failed save is said, and the choice still holds for this session.
  s.save_error = "disk full";
  EXPECT_EQ(s.run_lines("/provider openai"),
            (std::vector<std::string>{"  provider → openai", "  not saved for later sessions: disk full"}));
  EXPECT_EQ(s.state.settings.active_provider, "openai");
}

TEST(SlashSession, ModelShowAndSwitch) {
  Session s;
  // No provider: an empty model and no list; a name changes nothing.
  EXPECT_EQ(s.run_lines("/model"), std::vector<std::string>{"  model: "});
  EXPECT_TRUE(s.run_lines("/model gpt-5").empty());
  EXPECT_TRUE(s.saved.empty());

  s.state.settings.providers["anthropic"] = entry("https://api.anthropic.com", "claude-sonnet-5");
  s.state.settings.active_provider = "anthropic";
  const std::vector<std::string> shown{"  model: claude-sonnet-5",
                                       "  claude-opus-4-8, claude-sonnet-5, claude-fable-5, claude-haiku-4-5"};
  EXPECT_EQ(s.run_lines("/model"), shown);
  EXPECT_EQ(s.run_lines("/models"), shown);

  // Part of a name is enough: haiku is resolved to the full claude-haiku-4-5, and the full name is
  // what gets stored and saved.
  EXPECT_EQ(s.run_lines("/model haiku"), std::vector<std::string>{"  model → claude-haiku-4-5"});
  EXPECT_EQ(s.state.settings.providers["anthropic"].model, "claude-haiku-4-5");
  ASSERT_EQ(s.saved.size(), 1u);
  EXPECT_EQ(s.saved[0].providers.at("anthropic").model, "claude-haiku-4-5");

  const auto unknown = s.run_lines("/models gpt-5");
  ASSERT_EQ(unknown.size(), 1u);
  // rfind with position 0 is a starts-with test, so the rest of the sentence may change without
  // breaking it.
  EXPECT_EQ(unknown[0].rfind("  No model called \"gpt-5\"", 0), 0u) << unknown[0];
  EXPECT_EQ(s.state.settings.providers["anthropic"].model, "claude-haiku-4-5");
  EXPECT_EQ(s.saved.size(), 1u);

  // The active name points at nothing: nothing offered, nothing changed.
  s.state.settings.active_provider = "gone";
  EXPECT_EQ(s.run_lines("/model"), std::vector<std::string>{"  model: "});
  // The dangling name gets one line in reply, where having no provider at all got none. The test
  // fixes the number of lines and that nothing was saved, not the wording.
  EXPECT_EQ(s.run_lines("/model haiku").size(), 1u);
  EXPECT_EQ(s.saved.size(), 1u);
}

TEST(SlashSession, LogoutSaysWhatReallyHappened) {
  test::TempDir config_home;
  // These three variables are pinned for the whole test, with the config folder pointing into a
  // temporary one, so that settings or a token of the person running it cannot change the answers.
  ScopedEnv appdata("APPDATA", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", config_home.path().string().c_str());
  ScopedEnv key("ORVEK_API_KEY", nullptr);
  const std::string token = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

  Session s;
  // A key for some other server is not a sign-in: /logout finds no account, and this key must
  // still be there after the real sign-out below.
  s.state.settings.providers["local"] = entry("http://localhost:1234", "m", "k");
  EXPECT_EQ(s.run_lines("/logout"), std::vector<std::string>{"  not signed in"});
  EXPECT_TRUE(s.saved.empty());

  s.state.settings.providers["orvek"] = entry(std::string(config::kManagedBaseUrl), "m", token);
  EXPECT_EQ(s.run_lines("/logout"),
            std::vector<std::string>{"  signed out on this machine — the account is untouched"});
  ASSERT_EQ(s.saved.size(), 1u);
  EXPECT_EQ(s.saved[0].providers.at("orvek").api_key, "");
  EXPECT_EQ(s.saved[0].providers.at("local").api_key, "k");

  // The first /logout emptied the key, so it is put back to give the failing save something to
  // sign out of.
  s.state.settings.providers["orvek"].api_key = token;
  s.save_error = "read-only file system";
  EXPECT_EQ(s.run_lines("/logout"),
            std::vector<std::string>{
                "  signed out for this session only — could not save the settings: read-only file system"});
  // The token leaves memory even though the save failed, which is what "for this session only"
  // promises.
  EXPECT_EQ(s.state.settings.providers["orvek"].api_key, "");

  s.save_error.reset();
  // The variable is set in the process environment, because the fixture's own getenv answers null
  // for it.
  ScopedEnv env_key("ORVEK_API_KEY", token.c_str());
  EXPECT_EQ(s.run_lines("/logout"),
            (std::vector<std::string>{
                "  forgot the stored token — the account is untouched",
                "  still signed in through $ORVEK_API_KEY — remove the token there to sign out fully"}));
}

TEST(SlashSession, WhoamiUsageAndCost) {
  Session s;
  EXPECT_EQ(s.run_lines("/whoami"), std::vector<std::string>{"  no Orvek account configured — /login to sign in"});
  const std::string token = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";
  s.state.settings.providers["b-orvek"] = entry(std::string(config::kManagedBaseUrl), "first-model", token);
  s.state.settings.providers["z-orvek"] = entry(std::string(config::kManagedBaseUrl), "second-model", token);
  // Two entries carry the same account token; the model shown is that of the active one.
  s.state.settings.active_provider = "b-orvek";
  const auto who = s.run_lines("/account");
  ASSERT_EQ(who.size(), 3u);
  EXPECT_EQ(who[1], "  token orve…0123");
  EXPECT_EQ(who[2], "  model first-model");
  // Four characters at each end of the token may be shown. The middle part must not turn up in any
  // line, including the first one, whose wording is not checked.
  for (const auto& line : who) EXPECT_EQ(line.find("abcdefgh"), std::string::npos);

  s.state.input_tokens = 1500;
  s.state.output_tokens = 20;
  s.state.cache_read_tokens = 2000000;
  s.allowance = provider::Allowance{1000, 850, 150};
  // Thousands are cut, not rounded, so 1500 becomes 1k, while millions keep one decimal and small
  // counts stay as they are. The share is 850 of 1000, or 85%.
  EXPECT_EQ(s.run_lines("/usage"),
            (std::vector<std::string>{"  this session: 1k in · 20 out · 2.0M cached",
                                      "  today: 850 of 1k used (85%) · 150 left",
                                      "  top up or raise the cap: orvekziru.com/dashboard"}));
  // One question was asked although two entries hold this token. The check stands before the
  // second /usage, which could add another.
  EXPECT_EQ(s.tokens_asked, std::vector<std::string>{token});
  s.allowance.reset();
  EXPECT_EQ(s.run_lines("/usage").back(), "  your daily allowance is on the dashboard: orvekziru.com/dashboard");

  s.state.session_cost = 1.5;
  EXPECT_EQ(s.run_lines("/cost"), std::vector<std::string>{"  $1.5000 this session"});
}

TEST(SlashSession, RunCommandsWithNothingToActOn) {
  Session s;
  // The cases share one session, so a command that left something behind would disturb the next.
  // Some carry arguments on purpose: a stray word, a malformed number and a blank text must not
  // change the answer.
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"/continue", "  nothing paused to continue"},
      {"/go now", "  nothing paused to continue"},
      {"/retry", "  nothing to retry yet"},
      {"/plan", "  no plan yet"},
      {"/copy", "  nothing to copy yet"},
      {"/apps", "  nothing running in the background"},
      {"/stop 12x", "  nothing running in the background"},
      {"/diff", "  not a git repository"},
      {"/read", "  nothing to read yet"},
      {"/say   ", "  /say <something to read out loud>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.run_lines(c.line), std::vector<std::string>{c.answer}) << c.line;
    EXPECT_EQ(s.state.last_request, "") << c.line;  // no run started
  }
  // These commands do nothing to the session themselves; they return a kind, and the caller acts
  // on it.
  EXPECT_EQ(s.run("/quit").kind, ReplAction::Kind::Leave);
  EXPECT_EQ(s.run("/edit").kind, ReplAction::Kind::EditLast);
}

TEST(SlashSession, RetryShowsTheFirstLineAndResendsTheWhole) {
  Session s;
  // The first line is trimmed for display, but the stored request keeps its spaces and its second
  // line, so the retry sends what was first asked.
  s.state.last_request = "  fix the parser  \nand add tests";
  const auto lines = s.run_lines("/retry");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "  retrying: fix the parser");
  EXPECT_EQ(s.state.last_request, "  fix the parser  \nand add tests");
}

TEST(SessionHeader, Lines) {
  // The override is switched off first so that the next line asks the real system. Without kernel
  // support the header has one more line, and the exact comparison below could not hold.
  platform::testing::pretend_no_confinement(false);
  if (platform::confinement_support().abi == 0) GTEST_SKIP() << "the header says the kernel offers no rule";
  ReplState state;
  state.project_root = "/work/site";
  const std::vector<std::string> fallback{
      "", "  🦅 ORVEK_ZIRU  Autonomous. Efficient. Built for real work.", "  /work/site",
      "  model no provider configured  · /help for commands", ""};
  EXPECT_EQ(banner_text(false, false, state), fallback);
  // An active name with no entry behind it reads the same as no provider at all.
  state.settings.active_provider = "missing";
  EXPECT_EQ(banner_text(false, false, state), fallback);
  state.settings.providers["anthropic"] = entry("https://api.anthropic.com", "claude-sonnet-5");
  state.settings.active_provider = "anthropic";
  EXPECT_EQ(banner_text(false, false, state)[3], "  model claude-sonnet-5  · /help for commands");
  // In colour the mark is bold inside the accent colour.
  EXPECT_NE(banner_text(true, true, state)[1].find("\x1b[38;2;220;141;31m\x1b[1m🦅 ORVEK_ZIRU"), std::string::npos);
}

// Where the kernel offers no rule for our own git commands, the header says
// so on a line of its own.
TEST(SessionHeader, SaysWhenOurGitRunsWithoutTheKernelRule) {
  ReplState state;
  state.project_root = "/work/site";
  platform::testing::pretend_no_confinement(true);
  const auto lines = banner_text(false, false, state);
  // The override reaches beyond this test, so it is taken back right after the call. A failing
  // ASSERT leaves the function at once and would skip a reset placed further down.
  platform::testing::pretend_no_confinement(false);
  // Five usual lines plus the warning make six. It sits at index 4, after the model line and
  // before the closing blank one.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].rfind("  This system offers no Landlock kernel rule", 0), 0u) << lines[4];
  EXPECT_NE(lines[4].find("own git commands run without it"), std::string::npos) << lines[4];
}

}  // namespace
}  // namespace orvek::console

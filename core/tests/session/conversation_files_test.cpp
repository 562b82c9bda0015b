/*
 * Checks how conversations are kept on disk in a project's .orvek-ziru folder. A test saves
 * through save_session or plants raw bytes with dir.write, then compares the loaded AgentSession,
 * the file text or the folder listing with what it expects. load_session returns a plain session
 * without an error, so a fault shows only as an empty result, while saves and deletes return a
 * status that is checked first. The folders are temporary and made inside the test that uses them,
 * so no test depends on another having run.
 */
#include "session/session_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "agent/audit_log.hpp"
#include "session/conversation_json.hpp"
#include "base/fs.hpp"
#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::session;
using namespace orvek::protocol;
using orvek::test::TempDir;
using orvek::test::mode_of;

namespace {

// One whole tool round: the request, an assistant turn with empty text that calls read_file, the
// result under the same id c1, and the closing reply. The transcript has only the two visible
// texts, so 4 messages stand against 2 transcript entries.
AgentSession sample_session() {
  AgentSession s;
  s.messages = {UserText{"fix the build"},
                AssistantTurn{"", {{"c1", "read_file", JsonValue{{"path", "CMakeLists.txt"}}}}},
                ToolResults{{{"c1", "read_file", "cmake_minimum_required(VERSION 3.25)"}}},
                AssistantTurn{"Done.", {}}};
  s.transcript = {{"user", "fix the build"}, {"assistant", "Done."}};
  s.created_files = {"src/main.cpp"};
  return s;
}

// The stored files of the folder; the empty lock companions that guard
// their read-modify-write are left out.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!name.ends_with(".lock")) out.push_back(std::move(name));
  }
  // directory_iterator gives no set order. Sorting lets callers compare with a fixed list or use
  // an index, and the leading dot puts .gitignore ahead of names that start with a letter.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SessionFiles, EachModeHasItsOwnFile) {
  const struct {
    AgentMode mode;
    const char* file;
  } cases[] = {{AgentMode::Ziru, "agent-session.json"},
               {AgentMode::Work, "agent-session-work.json"},
               {AgentMode::Motion, "agent-session-motion.json"},
               {AgentMode::Chat, "agent-session-chat.json"}};
  TempDir dir;
  for (const auto& c : cases) {
    AgentSession s;
    s.messages = {UserText{c.file}};
    ASSERT_TRUE(save_session(dir.path(), c.mode, s).ok());
    EXPECT_EQ(dir.read(std::string(".orvek-ziru/") + c.file), write_session(s));
  }
  // Loading starts only after all four saves: if two modes shared a file, the later save would
  // have replaced the earlier text by now.
  for (const auto& c : cases) {
    const AgentSession back = load_session(dir.path(), c.mode);
    ASSERT_EQ(back.messages.size(), 1u);
    EXPECT_EQ(std::get<UserText>(back.messages[0]).text, c.file);
  }
}

TEST(SessionFiles, SaveCreatesStateFolderAndWritesOneCompactLine) {
  TempDir dir;
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Work, {}).ok());
  const std::string empty = dir.read(".orvek-ziru/agent-session-work.json");
  EXPECT_EQ(empty, R"({"messages":[],"transcript":[],"created_files":[]})");

  const AgentSession s = sample_session();
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Work, s).ok());
  const std::string text = dir.read(".orvek-ziru/agent-session-work.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(load_session(dir.path(), AgentMode::Work), s);
  // The atomic write leaves nothing else behind but the folder's ignore file.
  EXPECT_EQ(names_in(dir / ".orvek-ziru"), (std::vector<std::string>{".gitignore", "agent-session-work.json"}));
}

TEST(SessionFiles, WriteSessionFileCreatesParentsAndReportsFailures) {
  TempDir dir;
  ASSERT_TRUE(write_session_file(dir / "a/b/c.json", sample_session()).ok());
  // Parsed with read_session from the raw text, because load_session takes a folder and a mode,
  // not a path.
  EXPECT_EQ(read_session(dir.read("a/b/c.json")).value(), sample_session());

  // A file where the state folder should be: the save fails and writes nothing.
  TempDir blocked;
  blocked.write(".orvek-ziru", "not a folder");
  EXPECT_FALSE(save_session(blocked.path(), AgentMode::Ziru, sample_session()).ok());
  EXPECT_EQ(blocked.read(".orvek-ziru"), "not a folder");
}

// A fault empties the whole session, not just the faulty part: the lower-case row also holds a
// valid message, a transcript entry and a created file, and none of them may survive. Whitespace
// around the document is no fault, but other text after it is.
TEST(SessionFiles, LoadingTurnsEveryFaultIntoAnEmptySession) {
  const std::string good = write_session(sample_session());
  const struct {
    const char* name;
    std::string content;
    bool expect_sample;
  } cases[] = {
      {"empty file", "", false},
      {"whitespace only", " \t\r\n ", false},
      {"byte-order mark", "\xEF\xBB\xBF" + good, false},
      {"line break after the closing brace", good + "\r\n", true},
      {"leading whitespace", "\n\t " + good, true},
      {"another character after the closing brace", good + "x", false},
      {"a second document", good + good, false},
      {"not UTF-8", std::string("{\"created_files\":[\"\xFF\"]}"), false},
      {"variant key in lower case",
       R"({"messages":[{"User":"ok"},{"user":"hi"}],"transcript":[{"role":"user","content":"kept?"}],"created_files":["a"]})",
       false},
      {"top level is a string", "\"x\"", false},
      {"top level is a number", "1", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(".orvek-ziru/agent-session.json", c.content);
    const AgentSession got = load_session(dir.path(), AgentMode::Ziru);
    EXPECT_EQ(got, c.expect_sample ? sample_session() : AgentSession{}) << c.name;
    // Loading never changes the file.
    EXPECT_EQ(dir.read(".orvek-ziru/agent-session.json"), c.content) << c.name;
  }
  // Neither the file nor its folder exists here, and that too loads as an empty session.
  TempDir none;
  EXPECT_EQ(load_session(none.path(), AgentMode::Chat), AgentSession{});
}

TEST(SessionFiles, PrettyPrintedAndPartialFilesLoad) {
  TempDir dir;
  dir.write(".orvek-ziru/agent-session.json",
            "{\n  \"messages\": [\n    {\n      \"User\": \"fix the build\"\n    }\n  ],\n"
            "  \"transcript\": [],\n  \"created_files\": [\n    \"a.txt\"\n  ]\n}\n");
  const AgentSession pretty = load_session(dir.path(), AgentMode::Ziru);
  EXPECT_EQ(pretty, (AgentSession{{UserText{"fix the build"}}, {}, {"a.txt"}}));

  // Only transcript is present; the two absent members come back empty instead of making the load
  // fail.
  dir.write(".orvek-ziru/agent-session.json", R"({"transcript":[{"role":"user","content":"hi"}]})");
  EXPECT_EQ(load_session(dir.path(), AgentMode::Ziru), (AgentSession{{}, {{"user", "hi"}}, {}}));
}

TEST(SessionFiles, UnknownTopLevelMemberIsDroppedOnTheNextSave) {
  TempDir dir;
  dir.write(".orvek-ziru/agent-session.json",
            R"({"version":2,"messages":[{"User":"a"}],"transcript":[],"created_files":[]})");
  AgentSession s = load_session(dir.path(), AgentMode::Ziru);
  // An unknown member is no fault. Had the load come back empty, the save below would store an
  // empty session, so the test stops here in that case.
  ASSERT_EQ(s.messages.size(), 1u);
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Ziru, s).ok());
  EXPECT_EQ(dir.read(".orvek-ziru/agent-session.json"),
            R"({"messages":[{"User":"a"}],"transcript":[],"created_files":[]})");
}

TEST(SessionFiles, FaultyFileIsMovedAsideBeforeItIsReplaced) {
  TempDir dir;
  const std::string faulty = "\xEF\xBB\xBF" + write_session(sample_session());
  dir.write(".orvek-ziru/agent-session.json", faulty);
  // Confirms that the byte-order mark makes the file unreadable. Loading leaves it in place; it is
  // the save below that moves it.
  ASSERT_EQ(load_session(dir.path(), AgentMode::Ziru), AgentSession{});
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Ziru, {}).ok());

  const auto names = names_in(dir / ".orvek-ziru");
  // Stops before the indexing below if the count is off. Sorted, agent-session.json comes before
  // the name set aside because it is a prefix of it.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], ".gitignore");
  EXPECT_EQ(names[1], "agent-session.json");
  // rfind with position 0 can only match at the start, so this is a prefix test; the rest of the
  // name is left open.
  EXPECT_EQ(names[2].rfind("agent-session.json.unreadable-", 0), 0u) << names[2];
  EXPECT_EQ(dir.read(".orvek-ziru/" + names[2]), faulty);

  // A readable file is simply replaced; nothing more is set aside.
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Ziru, sample_session()).ok());
  EXPECT_EQ(names_in(dir / ".orvek-ziru").size(), 3u);
}

TEST(SessionFiles, ConsoleSaveKeepsTheDesktopTranscript) {
  TempDir dir;
  ASSERT_TRUE(save_session(dir.path(), AgentMode::Ziru, sample_session()).ok());
  const std::vector<AgentMessage> history = {UserText{"from the console"}, AssistantTurn{"ok", {}}};
  ASSERT_TRUE(save_history_keeping_transcript(dir.path(), history).ok());
  // Only messages change; transcript and created_files must come from the file already stored. The
  // save takes no mode, and the load below shows that it writes the Ziru file.
  AgentSession expected = sample_session();
  expected.messages = history;
  EXPECT_EQ(load_session(dir.path(), AgentMode::Ziru), expected);

  TempDir fresh;
  ASSERT_TRUE(save_history_keeping_transcript(fresh.path(), history).ok());
  EXPECT_EQ(load_session(fresh.path(), AgentMode::Ziru), (AgentSession{history, {}, {}}));
}

TEST(SessionFiles, DeleteAllSessionsRemovesOnlyConversationFiles) {
  TempDir dir;
  for (const auto mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Motion, AgentMode::Chat})
    ASSERT_TRUE(save_session(dir.path(), mode, sample_session()).ok());
  // Shares the folder but is no conversation, so deleting must leave it. names_in hides lock
  // files, so the listing below says nothing about them.
  dir.write(".orvek-ziru/memory.json", "[]");
  ASSERT_TRUE(delete_all_sessions(dir.path()).ok());
  EXPECT_EQ(names_in(dir / ".orvek-ziru"), (std::vector<std::string>{".gitignore", "memory.json"}));
  EXPECT_TRUE(delete_all_sessions(dir.path()).ok());  // nothing left to delete is fine
  TempDir none;
  EXPECT_TRUE(delete_all_sessions(none.path()).ok());
}

TEST(StateFilePermissions, ConversationsAndTheAuditLogArePrivate) {
  TempDir dir;
  // A state folder and an audit log left readable to all by an older version.
  std::filesystem::create_directories(dir / ".orvek-ziru");
  // Set outright, because the mode of a newly made folder depends on the process umask.
  std::filesystem::permissions(dir / ".orvek-ziru", std::filesystem::perms(0755));
  dir.write(".orvek-ziru/audit.log", "old entry\n");
  std::filesystem::permissions(dir / ".orvek-ziru/audit.log", std::filesystem::perms(0644));

  for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Chat, AgentMode::Motion})
    ASSERT_TRUE(save_session(dir.path(), mode, sample_session()).ok());
  // The log planted above has mode 0644 and the check below wants 0600, so an existing file has to
  // be tightened, not just a new one.
  append_audit_entry(dir.path(), "TOOL read_file");

  EXPECT_EQ(mode_of(dir / ".orvek-ziru"), 0700u);
  EXPECT_EQ(mode_of(audit_log_path(dir.path())), 0600u);
  for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Chat, AgentMode::Motion})
    EXPECT_EQ(mode_of(session_file_path(dir.path(), mode)), 0600u) << session_file_name(mode);
}

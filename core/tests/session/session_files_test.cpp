// The session core's files without a terminal: per-mode conversation files,
// folder moves, fresh starts, the mark of a session in its folder, and the
// notice of a stored file moved aside.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "config/memory.hpp"
#include "agent/plan.hpp"
#include "session/session_files.hpp"
#include "base/fs.hpp"
#include "session/conversations.hpp"
#include "session/folder.hpp"
#include "session/notices.hpp"
#include "session/presence.hpp"
#include "support/temp_dir.hpp"

namespace orvek::session {
namespace {

using protocol::AgentMode;

std::vector<protocol::AgentMessage> said(std::initializer_list<const char*> texts) {
  std::vector<protocol::AgentMessage> out;
  for (const char* t : texts) out.push_back(protocol::UserText{t});
  return out;
}

TEST(SessionFiles, EachWorkSurfaceSavesToItsOwnFileKeepingTheTranscript) {
  test::TempDir dir;
  protocol::AgentSession stored;
  stored.messages = said({"old"});
  stored.transcript = {protocol::ChatMessage{"user", "seen in the desktop"}};
  stored.created_files = {"report.docx"};
  ASSERT_TRUE(session::save_session(dir.path(), AgentMode::Work, stored).ok());

  SessionState state = open_session({}, dir.path());
  EXPECT_TRUE(state.messages.empty()) << "a session opens on Build's conversation";
  state.conversation_mode = AgentMode::Work;
  state.messages = said({"new", "newer"});
  ASSERT_TRUE(save_session_conversation(state).ok());

  const protocol::AgentSession work = session::load_session(dir.path(), AgentMode::Work);
  EXPECT_EQ(work.messages, said({"new", "newer"}));
  EXPECT_EQ(work.transcript, stored.transcript);
  EXPECT_EQ(work.created_files, stored.created_files);
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(dir.path(), AgentMode::Ziru)));
  EXPECT_EQ(existing_conversation_files(dir.path()), std::vector<std::string>{".orvek-ziru/agent-session-work.json"});
}

TEST(SessionFiles, MovingFolderSavesForTheOldAndPicksUpTheNewOfTheSameMode) {
  test::TempDir a;
  test::TempDir b;
  ASSERT_TRUE(save_conversation(b.path(), AgentMode::Motion, said({"b's motion"})).ok());
  ASSERT_TRUE(save_conversation(b.path(), AgentMode::Ziru, said({"b's build", "more"})).ok());
  SessionState state;
  state.project_root = a.path();
  state.surface = state.conversation_mode = AgentMode::Motion;
  state.messages = said({"a's motion"});
  state.paused = state.awaiting_answer = true;
  state.last_reply = "done?";

  EXPECT_FALSE(move_to_folder(state, b.path()));
  EXPECT_EQ(session::load_session(a.path(), AgentMode::Motion).messages, said({"a's motion"}));
  EXPECT_EQ(state.project_root, b.path());
  EXPECT_EQ(state.messages, said({"b's motion"}));
  EXPECT_FALSE(state.paused || state.awaiting_answer);
  EXPECT_TRUE(state.last_reply.empty());
}

// A session that has said nothing in its folder (the desktop starts so, and
// a console whose stored conversation could not be read) leaves what the
// folder has stored when it moves, whoever stored it.
TEST(SessionFiles, MovingWithAnEmptyConversationKeepsWhatTheFolderLeftHasStored) {
  test::TempDir a;
  test::TempDir b;
  SessionState state;
  state.project_root = a.path();
  state.surface = state.conversation_mode = AgentMode::Ziru;
  // Another session stores a conversation here meanwhile.
  protocol::AgentSession stored;
  stored.messages = said({"a's own", "more"});
  stored.transcript = {protocol::ChatMessage{"user", "a's own"}};
  ASSERT_TRUE(session::save_session(a.path(), AgentMode::Ziru, stored).ok());

  EXPECT_FALSE(move_to_folder(state, b.path()));
  const protocol::AgentSession kept = session::load_session(a.path(), AgentMode::Ziru);
  EXPECT_EQ(kept.messages, stored.messages);
  EXPECT_EQ(kept.transcript, stored.transcript);
  EXPECT_EQ(state.project_root, b.path());
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(b.path(), AgentMode::Ziru)))
      << "nothing is written for the folder moved to either";
}

// Every save of a session's conversation keeps what the file holds when
// the conversation is empty and the stored one is not (a window or console
// that never loaded it, or could not read it); only a new conversation asked
// for replaces it.
TEST(SessionFiles, AnEmptyConversationNeverReplacesAStoredOneUnlessAskedTo) {
  protocol::AgentSession stored;
  stored.messages = said({"kept", "more"});
  stored.transcript = {protocol::ChatMessage{"user", "kept"}};
  stored.created_files = {"notes.md"};
  struct Case {
    const char* what;
    std::function<Status(const SessionState&)> save;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"messages alone", [](const SessionState& s) { return save_session_conversation(s); }, false},
      {"with the view", [](const SessionState& s) { return save_session_conversation(s, ConversationView{}); }, false},
      {"a new conversation",
       [](const SessionState& s) {
         return save_session_conversation(s, ConversationView{}, EmptyConversation::Replace);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const auto mode : {AgentMode::Ziru, AgentMode::Work})
      ASSERT_TRUE(session::save_session(dir.path(), mode, stored).ok());
    for (const auto mode : {AgentMode::Ziru, AgentMode::Work}) {
      SessionState empty;
      empty.project_root = dir.path();
      empty.conversation_mode = mode;
      ASSERT_TRUE(c.save(empty).ok());
      const protocol::AgentSession after = session::load_session(dir.path(), mode);
      if (c.replaced) {
        EXPECT_TRUE(after.messages.empty() && after.transcript.empty() && after.created_files.empty());
      } else {
        EXPECT_EQ(after.messages, stored.messages);
        EXPECT_EQ(after.transcript, stored.transcript);
        EXPECT_EQ(after.created_files, stored.created_files);
      }
    }
  }
  // Where nothing is stored, the empty conversation is written: the folder
  // then has its file, as after any session.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " where nothing is stored");
    test::TempDir fresh;
    SessionState empty;
    empty.project_root = fresh.path();
    ASSERT_TRUE(c.save(empty).ok());
    EXPECT_TRUE(std::filesystem::exists(session::session_file_path(fresh.path(), AgentMode::Ziru)));
  }
  // A conversation with something in it is written as always.
  test::TempDir dir;
  ASSERT_TRUE(session::save_session(dir.path(), AgentMode::Ziru, stored).ok());
  SessionState state;
  state.project_root = dir.path();
  ConversationView view;
  view.transcript = {protocol::ChatMessage{"user", "only seen"}};
  ASSERT_TRUE(save_session_conversation(state, view).ok());
  EXPECT_TRUE(session::load_session(dir.path(), AgentMode::Ziru).messages.empty());
  EXPECT_EQ(session::load_session(dir.path(), AgentMode::Ziru).transcript, view.transcript);
}

TEST(SessionFiles, FreshStartDeletesEveryConversationAndThePlan) {
  test::TempDir dir;
  for (const auto mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Chat})
    ASSERT_TRUE(save_conversation(dir.path(), mode, said({"x"})).ok());
  ASSERT_TRUE(agent::save_plan(dir.path(), protocol::Plan{"", {{"step", protocol::PlanStatus::Todo}}}).ok());
  SessionState state;
  state.project_root = dir.path();
  state.messages = said({"1", "2"});
  state.chat_messages = said({"3"});
  state.paused = true;

  const FreshStart done = fresh_start(state);
  EXPECT_EQ(done.cleared, 3u);
  EXPECT_TRUE(done.deleted.ok());
  EXPECT_TRUE(state.messages.empty() && state.chat_messages.empty());
  EXPECT_FALSE(state.paused);
  EXPECT_TRUE(agent::load_plan(dir.path()).steps.empty());
  EXPECT_EQ(existing_conversation_files(dir.path()), std::vector<std::string>{".orvek-ziru/agent-session.json"})
      << "only the empty Build conversation is written back";
}

TEST(SessionPresence, ASecondSessionInTheFolderIsTold) {
  test::TempDir dir;
  SessionState first;
  first.project_root = dir.path();
  EXPECT_FALSE(mark_folder(first));
  ASSERT_NE(first.presence, nullptr);

  SessionState second;
  second.project_root = dir.path();
  EXPECT_TRUE(mark_folder(second));
  EXPECT_TRUE(mark_folder(second)) << "re-marking is never told about itself, only about the first";

  // Once both have left (or were killed), the folder is free again.
  first.presence.reset();
  second.presence.reset();
  SessionState third;
  third.project_root = dir.path();
  EXPECT_FALSE(mark_folder(third));

  // Moving a marked session marks the new folder and frees the old.
  test::TempDir other;
  EXPECT_FALSE(move_to_folder(third, other.path()));
  SessionState fourth;
  fourth.project_root = dir.path();
  EXPECT_FALSE(mark_folder(fourth));
  fourth.project_root = other.path();
  EXPECT_TRUE(mark_folder(fourth));
}

TEST(SessionNotices, AFileMovedAsideIsToldOnceNamingBothPlaces) {
  test::TempDir dir;
  (void)take_file_notices(dir.path());
  dir.write(".orvek-ziru/memory.json", "{ not json");
  ASSERT_TRUE(config::remember_note(dir.path(), "tests run with ctest", "command").ok());

  const std::vector<std::string> lines = take_file_notices(dir.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("could not read .orvek-ziru/memory.json — kept it as "
                                   ".orvek-ziru/memory.json.unreadable-"))
      << lines[0];
  const std::string kept = lines[0].substr(lines[0].find("kept it as ") + 11);
  EXPECT_EQ(dir.read(kept), "{ not json");
  EXPECT_TRUE(take_file_notices(dir.path()).empty()) << "told once";

  // Outside the folder the full path is shown.
  const fs::MovedAside elsewhere{"/etc/x.json", "/etc/x.json.unreadable-1", ""};
  EXPECT_EQ(moved_aside_text(elsewhere, dir.path()), "could not read /etc/x.json — kept it as /etc/x.json.unreadable-1");
  // What was wrong with it, when the reader said.
  const fs::MovedAside with_reason{"/etc/s.toml", "/etc/s.toml.unreadable-1", "missing field `model` at line 3"};
  EXPECT_EQ(moved_aside_text(with_reason, dir.path()),
            "could not read /etc/s.toml: missing field `model` at line 3 — kept it as /etc/s.toml.unreadable-1");
}

TEST(SessionLocks, TwoSessionsAddingNotesAtOnceLoseNone) {
  test::TempDir dir;
  constexpr int kEach = 25;
  auto add = [&](const char* who) {
    for (int i = 0; i < kEach; ++i) {
      auto added = config::remember_note(dir.path(), std::string(who) + " note " + std::to_string(i), "note");
      ASSERT_TRUE(added.ok()) << added.error();
    }
  };
  std::thread one(add, "first");
  std::thread two(add, "second");
  one.join();
  two.join();
  EXPECT_EQ(config::load_memory(dir.path()).size(), 2u * kEach);
}

TEST(SessionLocks, TheConsolesSaveNeverPutsBackAnOlderTranscript) {
  // The desktop writes the whole file with its growing transcript while the
  // console replaces only the messages: the console's read and write must be
  // one step, or it writes back the transcript it read before the desktop's.
  test::TempDir dir;
  const auto path = session::session_file_path(dir.path(), AgentMode::Ziru);
  constexpr int kWrites = 60;
  std::thread desktop([&] {
    protocol::AgentSession session;
    for (int i = 0; i < kWrites; ++i) {
      session.transcript.push_back(protocol::ChatMessage{"user", std::to_string(i)});
      ASSERT_TRUE(session::write_session_file(path, session).ok());
    }
  });
  std::thread console([&] {
    for (int i = 0; i < kWrites; ++i) ASSERT_TRUE(save_conversation(dir.path(), AgentMode::Ziru, said({"mine"})).ok());
  });
  desktop.join();
  console.join();
  // Whoever wrote last, the desktop's last transcript is there.
  EXPECT_EQ(session::load_session(dir.path(), AgentMode::Ziru).transcript.size(), static_cast<std::size_t>(kWrites));
}

}  // namespace
}  // namespace orvek::session

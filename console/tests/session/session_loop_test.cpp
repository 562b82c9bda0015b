// The read loop with a scripted editor: what reaches the history, the
// conversation file and the screen, and how leaving goes.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "session/session_files.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "capture_io.hpp"
#include "repl.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

// Stands in for the terminal editor. Each call takes the next read from the front of the script
// and records the prompt and initial text it was given, so index n in either record belongs to the
// read at index n of the script.
class ScriptedEditor : public LineEditor {
 public:
  explicit ScriptedEditor(std::deque<LineRead> reads) : reads_(std::move(reads)) {}
  LineRead read_line(std::string_view prompt, std::string_view initial) override {
    prompts.emplace_back(prompt);
    initials.emplace_back(initial);
    // A script that runs out reads as end of input, so a test need not finish with /exit for the
    // loop to leave.
    if (reads_.empty()) return {LineRead::Kind::EndOfInput, {}, {}};
    LineRead next = reads_.front();
    reads_.pop_front();
    return next;
  }
  std::vector<std::string> prompts;
  std::vector<std::string> initials;

 private:
  std::deque<LineRead> reads_;
};

LineRead line(std::string text) { return {LineRead::Kind::Line, std::move(text), {}}; }
LineRead ctrl_c() { return {LineRead::Kind::Interrupted, {}, {}}; }

// Holds all that one session run touches, under a temporary folder of its own, so that a test can
// prepare state and files before run() and look at them after it.
struct Session {
  test::TempDir dir;
  std::string screen;
  std::ostringstream out, err;
  std::istringstream answers;
  History history;
  ReplState state;

  // Only the project root is set in the state here; what a test put there earlier, such as
  // messages or awaiting_answer, reaches the session as it was.
  void run(ScriptedEditor& editor) {
    Terminal term(false, testing::capture_io(screen));
    state.project_root = dir.path() / "project";
    // An existing folder is left as it is, which lets a test place a link or a damaged file under
    // "project" before the run.
    std::filesystem::create_directories(state.project_root);
    ReplIo io;
    io.editor = &editor;
    io.history = &history;
    // The folders above this file are not created here, so saving the history has to make them.
    io.history_path = dir.path() / "cfg" / "orvek-ziru" / "cli-history.txt";
    io.answers = &answers;
    io.out = &out;
    io.err = &err;
    run_session(state, term, io);
  }
};

TEST(SessionLoop, BlankAndRepeatedLinesAndLeaving) {
  Session s;
  // Six of the seven reads are used: two blank lines, the second with a leading byte order mark, a
  // Ctrl-C that does not leave, two hellos and /exit. The second hello differs only by a trailing
  // space, so after trimming it repeats the last entry and is not added.
  ScriptedEditor editor({line("   "), line("\xEF\xBB\xBF  "), ctrl_c(), line("hello"), line("hello "),
                         line("/exit"), line("never read")});
  s.run(editor);
  EXPECT_EQ(s.history.entries(), (std::deque<std::string>{"hello", "/exit"}));
  EXPECT_EQ(s.out.str(), "bye.\n");
  EXPECT_EQ(editor.prompts.size(), 6u);  // nothing read after /exit
  // The history file is written at leaving, escaped form.
  auto saved = fs::read_file(s.dir.path() / "cfg" / "orvek-ziru" / "cli-history.txt");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value(), "#V2\nhello\n/exit\n");
  // The conversation file exists after leaving.
  EXPECT_TRUE(std::filesystem::exists(session::session_file_path(s.state.project_root, protocol::AgentMode::Ziru)));
}

TEST(SessionLoop, ALinkedStateFolderIsToldAtTheStartAndNothingIsSavedThroughIt) {
  Session s;
  test::TempDir outside;
  std::filesystem::create_directories(s.dir.path() / "project");
  // The link has to be in place before the run. It leads to a second temporary folder, so any file
  // written through it would show up there.
  std::filesystem::create_directory_symlink(outside.path(), s.dir.path() / "project" / ".orvek-ziru");
  ScriptedEditor editor({line("/exit")});
  s.run(editor);
  const auto lines = testing::finished_lines(s.screen);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "  " + (s.dir.path() / "project" / ".orvek-ziru").string() +
                               " is a link, not a folder: Orvek Ziru keeps its state only in a folder of the "
                               "project; remove the link — until then nothing of this session is saved");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(SessionLoop, NoNewEntryLeavesHistoryFileAlone) {
  Session s;
  // Ctrl-C adds no entry, and the end of the script then makes the session leave with the history
  // unchanged.
  ScriptedEditor editor({ctrl_c()});
  s.run(editor);
  EXPECT_FALSE(std::filesystem::exists(s.dir.path() / "cfg" / "orvek-ziru" / "cli-history.txt"));
  EXPECT_EQ(s.out.str(), "bye.\n");
}

// The list of background apps is read on the way out; when it cannot be
// read it is moved aside, and the user is told why and where.
TEST(SessionLoop, ADamagedAppListMovedAsideAtLeavingIsTold) {
  Session s;
  // The JSON breaks off inside its first object, so it cannot be parsed.
  s.dir.write("project/.orvek-ziru/processes.json", "[{\"pid\": 1,");
  ScriptedEditor editor({line("/exit")});
  s.run(editor);
  const std::string told = "could not read .orvek-ziru/processes.json — kept it as .orvek-ziru/processes.json.unreadable-";
  EXPECT_NE(s.screen.find(told), std::string::npos) << s.screen;
  bool kept = false;
  // Only the fixed start of the new name is compared, since what follows the last dash is not
  // known to the test.
  for (const auto& e : std::filesystem::directory_iterator(s.dir.path() / "project" / ".orvek-ziru")) {
    kept = kept || e.path().filename().string().starts_with("processes.json.unreadable-");
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(s.out.str(), "bye.\n");
}

TEST(SessionLoop, ReadErrorIsReportedAndLeaves) {
  Session s;
  // The third field carries the error text. It goes to the error stream, while the goodbye still
  // goes to the normal output.
  ScriptedEditor editor({{LineRead::Kind::Failed, {}, "Input/output error"}});
  s.run(editor);
  EXPECT_EQ(s.err.str(), "input error: Input/output error\n");
  EXPECT_EQ(s.out.str(), "bye.\n");
}

TEST(SessionLoop, EditFlow) {
  Session s;
  // The first /edit finds no request and takes no extra read. Each later one takes the next read
  // as its edited text: read 3 replaces the parser request, the Ctrl-C at 5 gives the edit up, and
  // the /help at 7 changes neither the last request nor the end of the history.
  ScriptedEditor editor({line("/edit"), line("fix the parser"), line("/edit"), line("  fix the lexer "),
                         line("/edit"), ctrl_c(), line("/edit"), line("/help")});
  s.run(editor);
  EXPECT_NE(s.screen.find("  nothing to edit yet\n"), std::string::npos);
  // The second /edit offers the last request; the edited text runs and is stored.
  EXPECT_EQ(editor.initials[3], "fix the parser");
  EXPECT_EQ(s.state.last_request, "fix the lexer");
  EXPECT_EQ(editor.initials[5], "fix the lexer");
  EXPECT_EQ(s.history.entries().back(), "/edit");
  // The entries so far are /edit, the parser request, /edit and then the edited text, stored
  // trimmed.
  EXPECT_EQ(s.history.entries()[3], "fix the lexer");
}

// A short answer is spelled out only when a question is open and the whole trimmed line matches,
// whatever its case. " YES " becomes the full sentence, "yeah" runs as typed, and "y" with no open
// question stays "y".
TEST(SessionLoop, ShortAnswersOnlyAfterAQuestion) {
  const struct {
    bool awaiting;
    std::string typed;
    std::string runs;
  } cases[] = {{true, " YES ", "Yes — go ahead."}, {true, "n", "No, skip that."},
               {true, "yeah", "yeah"}, {false, "y", "y"}};
  for (const auto& c : cases) {
    Session s;
    s.state.awaiting_answer = c.awaiting;
    ScriptedEditor editor({line(c.typed)});
    s.run(editor);
    EXPECT_EQ(s.state.last_request, c.runs) << c.typed;
    // The flag is down after the run in all four cases, also when the reply was no short answer.
    EXPECT_FALSE(s.state.awaiting_answer);
    EXPECT_EQ(s.history.entries().front(), std::string(utf8::trim(c.typed)));  // what was typed is kept
  }
}

TEST(SessionLoop, RestoredConversationIsSavedBackWithTheDesktopTranscript) {
  Session s;
  const auto root = s.dir.path() / "project";
  protocol::AgentSession stored;
  stored.messages.push_back(protocol::UserText{"earlier request"});
  stored.transcript.push_back(protocol::ChatMessage{"user", "desktop view"});
  stored.created_files = {"a.txt", "b.txt"};
  ASSERT_TRUE(session::save_session(root, protocol::AgentMode::Ziru, stored).ok());

  // Only the messages are taken into the state. The transcript and the created files exist just in
  // the stored file, so they survive only if saving carries them over from there.
  s.state.messages = session::load_session(root, protocol::AgentMode::Ziru).messages;
  s.state.messages.push_back(protocol::UserText{"later request"});
  // With an empty script the first read is already end of input, so the save checked below comes
  // from leaving and not from a request.
  ScriptedEditor editor({});
  s.run(editor);
  const auto back = session::load_session(root, protocol::AgentMode::Ziru);
  ASSERT_EQ(back.messages.size(), 2u);
  EXPECT_EQ(back.transcript.size(), 1u);
  EXPECT_EQ(back.created_files, stored.created_files);
}

}  // namespace
}  // namespace orvek::console

// What a new user meets first, with the real program on a pseudo-terminal
// against the loopback model server: a terminal of its own width, a pasted
// block, --help after a command, a settings file with a mistake, a refused
// request, /copy without a working clipboard tool and a verify that takes a
// while.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "program_pty.hpp"
#include "screen.hpp"
#include "support/eventually.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

using test::ProgramPty;
using test::PtySize;
using test::ScriptedTurn;

struct Project : test::ConsoleProject {
  // Where the program looks for its settings in this project; tests write broken content here or
  // check that the file has gone.
  std::filesystem::path settings_file() const { return dir.path() / "cfg" / "orvek-ziru" / "settings.toml"; }
};

// The spinner's frames: a status line left behind shows one of them.
bool shows_a_spinner_frame(const std::string& row) {
  // Compared as UTF-8 text, so one frame anywhere in the row is enough.
  for (const char* frame : {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C", "\u2834", "\u2826", "\u2827", "\u2807",
                            "\u280F"})
    if (row.find(frame) != std::string::npos) return true;
  return false;
}

// A long answer in many pieces: each piece redraws the status line with the
// reply's tail, which is wider than the terminal.
ScriptedTurn long_streamed_answer(const std::string& last_words) {
  // The closing words come as the last piece and appear nowhere else in the answer, so waiting for
  // them means waiting for the whole stream.
  ScriptedTurn turn;
  for (int i = 0; i < 24; ++i)
    turn.text.push_back("Sentence number " + std::to_string(i) + " of a long streamed answer that keeps going. ");
  turn.text.push_back(last_words);
  return turn;
}

TEST(ConsoleFirstSteps, StatusLineLeavesNothingBehindAtTheTerminalsOwnWidth) {
  Project s;
  // One answer for the request at 80 columns, one for the request at 60.
  s.server.push(long_streamed_answer("The end."));
  s.server.push(long_streamed_answer("Narrower now."));
  auto env = s.env();
  env["COLUMNS"] = "";   // shells do not export it
  env["NO_COLOR"] = "";  // colour on: the status line is drawn
  env["TERM"] = "xterm-256color";
  ProgramPty program(s.project, env, {}, PtySize{50, 80});
  ASSERT_TRUE(program.send_at_prompt("tell me a long story"));
  ASSERT_TRUE(program.expect("The end."));
  ASSERT_TRUE(program.expect("› "));

  // Replays the raw output on a model of the screen with the same size. Only what is still visible
  // after all redraws and erasures counts, which the raw bytes alone can't tell.
  test::Screen screen(50, 80);
  screen.feed(program.screen());
  for (const auto& row : screen.rows()) EXPECT_FALSE(shows_a_spinner_frame(row)) << screen.text();
  // The status line shows the reply's tail, so a leftover would make these words appear a second
  // time.
  EXPECT_EQ(screen.rows_with("The end."), 1u) << screen.text();

  // Narrower: the window tells the program (SIGWINCH) and the line follows.
  const std::size_t before = program.screen().size();
  // The program's window and the model of it must change together, or the replayed cursor
  // movements would land on other rows.
  program.resize(PtySize{50, 60});
  screen.resize(50, 60);
  program.type("and another\r");
  ASSERT_TRUE(program.expect("Narrower now."));
  ASSERT_TRUE(program.expect("› "));
  // Only the output since the resize is fed in; the part before it has been drawn already.
  screen.feed(std::string_view(program.screen()).substr(before));
  for (const auto& row : screen.rows()) EXPECT_FALSE(shows_a_spinner_frame(row)) << screen.text();
  program.type("/exit\r");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleFirstSteps, APastedBlockIsOneRequestWithItsIndentation) {
  Project s;
  s.server.push(ScriptedTurn::say("Looked at it."));
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.expect("› "));
  // ESC[200~ and ESC[201~ mark the start and end of a bracketed paste. Line breaks between them
  // are text, not Enter, so nothing is submitted until the separate \r that follows.
  program.type("\x1b[200~Why does this fail?\r\n    if ready:\r\n        start()\x1b[201~");
  program.type("\r");
  ASSERT_TRUE(program.expect("Looked at it."));
  ASSERT_TRUE(program.send_at_prompt("/exit"));
  EXPECT_EQ(program.wait_exit(), 0);
  const auto requests = s.model_requests();
  ASSERT_EQ(requests.size(), 1u) << "the paste started more than one run";
  // The raw JSON body is searched, where a line break is written as a backslash and an n. The
  // pasted CRLF pairs have become single line breaks, and the indentation is intact.
  EXPECT_NE(requests[0].body.find("Why does this fail?\\n    if ready:\\n        start()"), std::string::npos)
      << requests[0].body;
}

TEST(ConsoleFirstSteps, HelpAfterACommandOnlyHelps) {
  Project s;
  auto env = s.env();
  env["ORVEK_DOWNLOAD_URL"] = s.server.base_url();  // an update would ask here first
  const struct {
    std::vector<std::string> args;
    std::string usage;
  } cases[] = {
      {{"update", "--help"}, "Usage: orvek-ziru update [--check]"},
      {{"run", "--help"}, "Usage: orvek-ziru run \"<command>\" [path]"},
      {{"chat", "--help"}, "Usage: orvek-ziru chat [path]"},
      {{"ask", "--help"}, "Usage: orvek-ziru ask \"<question>\" [path]"},
      {{"ask", "what is this?", "-h"}, "Usage: orvek-ziru ask \"<question>\" [path]"},
      {{"symbols", "--help"}, "Usage: orvek-ziru symbols [path]"},
      {{"verify", "-h"}, "Usage: orvek-ziru verify [path]"},
  };
  // Each case is a new process in the same project, so the checks after the loop cover what any of
  // them may have left behind.
  for (const auto& c : cases) {
    ProgramPty program(s.project, env, c.args);
    ASSERT_TRUE(program.expect(c.usage)) << c.args[0];
    EXPECT_EQ(program.wait_exit(), 0) << c.args[0];
    EXPECT_EQ(program.screen().find("Orvek Ziru run ["), std::string::npos) << "run started a command";
    EXPECT_EQ(program.screen().find("Illegal option"), std::string::npos) << "the shell saw --help";
    EXPECT_EQ(program.screen().find("Error"), std::string::npos) << program.screen();
  }
  EXPECT_TRUE(s.server.requests().empty()) << "a request went out";
  EXPECT_FALSE(std::filesystem::exists(s.project / "--help")) << "a folder named --help was opened";
  EXPECT_FALSE(std::filesystem::exists(s.project / ".orvek-ziru")) << "a session or an index was started";
}

TEST(ConsoleFirstSteps, ASettingsFileWithAMistakeIsKeptAndBothProgramsSayWhyAndWhere) {
  Project s;
  const std::string broken = "active_provider = \"local\"\n\n[providers.local]\nkind = \"anthropic\"\nbase_url = \"" +
                             s.server.base_url() + "\"\n";
  const std::string file = s.settings_file().string();
  // Ends at the fixed part of the new name; what follows it is left open here and in the search
  // below.
  const std::string why = ": [providers.local] missing field `model` at line 3 — kept it as " + file + ".unreadable-";

  ASSERT_TRUE(fs::write_file_atomic(s.settings_file(), broken).ok());
  {
    // The block makes sure the first program is finished before the broken file is written again.
    ProgramPty program(s.project, s.env());
    ASSERT_TRUE(program.expect("could not read " + file + why));
    ASSERT_TRUE(program.send_at_prompt("/exit"));
    EXPECT_EQ(program.wait_exit(), 0);
  }
  // The first program has moved the file away, so the second needs a new copy to stumble over.
  ASSERT_TRUE(fs::write_file_atomic(s.settings_file(), broken).ok());
  {
    ProgramPty program(s.project, s.env(), {"ask", "what does this do?"});
    ASSERT_TRUE(program.expect("could not read " + file + why));
    // A single question can't go on without a provider and fails, while the interactive program
    // stays usable and ends with 0.
    EXPECT_EQ(program.wait_exit(), 1);
  }
  // The file was moved, not copied, and no fresh one was put in its place.
  EXPECT_FALSE(std::filesystem::exists(s.settings_file()));
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(s.settings_file().parent_path())) {
    if (!entry.path().filename().string().starts_with("settings.toml.unreadable-")) continue;
    ++kept;
    EXPECT_EQ(fs::read_file(entry.path()).value_or(""), broken);
  }
  // One kept file per program, each with the full original text: the second did not overwrite the
  // first.
  EXPECT_EQ(kept, 2u);
  EXPECT_TRUE(s.model_requests().empty());
}

TEST(ConsoleFirstSteps, ARefusalWithAnEmptyBodyNamesItsStatus) {
  Project s;
  // One refusal for each program below. Neither an empty body nor "{}" holds a message to show, so
  // the status and the address have to explain the failure.
  s.server.push(ScriptedTurn::http_error(401, ""));
  s.server.push(ScriptedTurn::http_error(401, "{}"));
  const std::string refused = "HTTP 401 from " + s.server.base_url() + "/v1/messages";
  {
    ProgramPty program(s.project, s.env());
    ASSERT_TRUE(program.send_at_prompt("hello"));
    ASSERT_TRUE(program.expect(refused));
    ASSERT_TRUE(program.send_at_prompt("/exit"));
    EXPECT_EQ(program.wait_exit(), 0);
  }
  {
    ProgramPty program(s.project, s.env(), {"ask", "hello?"});
    ASSERT_TRUE(program.expect(refused));
    EXPECT_EQ(program.wait_exit(), 1);
  }
}

TEST(ConsoleFirstSteps, CopyFallsBackToTheTerminalWhenTheClipboardToolFails) {
  Project s;
  s.server.push(ScriptedTurn::say("Copy me, please."));
  const auto bin = s.dir.path() / "bin";
  std::filesystem::create_directories(bin);
  // Fails the way the real tool does without a display: a reason on stderr and exit code 1.
  const std::string failing_xclip = "#!/bin/sh\necho \"Error: Can't open display: (null)\" >&2\nexit 1\n";
  ASSERT_TRUE(fs::write_file_atomic(bin / "xclip", failing_xclip).ok());
  ::chmod((bin / "xclip").c_str(), 0755);
  auto env = s.env();
  // The folder comes first so that this xclip is found before an installed one; the rest of PATH
  // stays for everything else.
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  // Emptied, along with the two below, so that the desktop or tmux the tests happen to run in has
  // no influence.
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  env["TMUX"] = "";
  ProgramPty program(s.project, env);
  ASSERT_TRUE(program.send_at_prompt("say something"));
  ASSERT_TRUE(program.expect("Copy me, please."));
  ASSERT_TRUE(program.send_at_prompt("/copy"));
  // The OSC 52 sequence: the text in base64 between the opening ESC]52;c; and the closing BEL.
  ASSERT_TRUE(program.expect("\x1b]52;c;" + base64_encode("Copy me, please.") + "\x07"));
  ASSERT_TRUE(program.expect("xclip failed: Error: Can't open display: (null)"));
  ASSERT_TRUE(program.expect("sent the last answer (1 lines) to the terminal's clipboard instead (OSC 52)"));
  program.type("/exit\r");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleFirstSteps, VerifyShowsTheStepThatRuns) {
  Project s;
  // The first step loops until a file named go exists in the project, so it is certain to be still
  // running when its line is looked for, however slow the machine.
  ASSERT_TRUE(fs::write_file_atomic(s.project / "orvek-ziru.toml",
                                    "[verify]\nsteps = [\"while [ ! -f go ]; do sleep 0.05; done\", \"true\"]\n")
                  .ok());
  ProgramPty program(s.project, s.env(), {"verify"});
  ASSERT_TRUE(program.expect("Orvek Ziru verify — 2 step(s) (orvek-ziru.toml)"));
  ASSERT_TRUE(program.expect("[....] while — `while [ ! -f go ]; do sleep 0.05; done` running…"));
  // Lets the first step finish. Created any earlier, it could end the step before the running line
  // was seen.
  ASSERT_TRUE(fs::write_file_atomic(s.project / "go", "").ok());
  // Stops at the opening bracket, as what stands inside it is not compared.
  ASSERT_TRUE(program.expect("[PASS] while — `while [ ! -f go ]; do sleep 0.05; done` ("));
  ASSERT_TRUE(program.expect("[PASS] true — `true` ("));
  ASSERT_TRUE(program.expect("Verification PASSED"));
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace orvek::console

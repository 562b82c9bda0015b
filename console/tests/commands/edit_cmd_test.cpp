/*
 * Drives the edit command from argument parsing through the prompt, the model's reply, the diff
 * and the write to verification and repair. A command test makes a project folder with a scripted
 * server, pushes the replies in the order the command will use them, runs the command line, then
 * checks the exit code, the output streams, the file on disk or the requests that arrived. Replies
 * must be pushed before the run that needs them, and one run with repair takes several. The
 * parsing and text helpers are tested without a server, and some link tests call the writing
 * function directly.
 */
#include "edit_cmd.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "edit_apply.hpp"
#include "one_shot_test_support.hpp"

namespace orvek::console {
namespace {

using testing::OneShotSetup;
using testing::run;
using test::ScriptedTurn;

// Counts matches that don't overlap, because the search resumes after the whole match: "aa" is
// found twice in "aaaa". The searched text must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The body has to bring its own final newline, otherwise the closing fence would not start a line
// of its own. An empty body gives an empty but complete block.
ScriptedTurn fenced(const std::string& body) { return ScriptedTurn::say("```\n" + body + "```\n"); }

// Both a file and an instruction are required. In the third call "x" is taken as the value of
// --model, so one positional is left and parsing fails.
TEST(EditArgs, FlagsRepairAndPositionals) {
  EXPECT_FALSE(parse_edit_args({}));
  EXPECT_FALSE(parse_edit_args({"file.rs"}));
  EXPECT_FALSE(parse_edit_args({"--apply", "file.rs", "--model", "x"}));

  // Bad or surplus words don't fail the parse: "third" is dropped, and "nope" is no number, so the
  // budget stays unset. A limit of 0 is a real value and is kept as 0.
  auto a = parse_edit_args({"--apply", "f.rs", "do it", "third", "-b", "nope", "--max-tokens", "0", "--dry-run",
                            "--revert-on-fail"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->file, "f.rs");
  EXPECT_EQ(a->instruction, "do it");
  EXPECT_TRUE(a->apply);
  EXPECT_FALSE(a->verify);
  EXPECT_FALSE(a->budget);
  EXPECT_EQ(a->max_tokens, 0u);
  EXPECT_TRUE(a->dry_run);
  EXPECT_TRUE(a->revert_on_fail);

  struct Case {
    const char* flag;
    std::uint64_t repair;
    // Whether the flag also turns on apply and verify, which a repair loop can't work without.
    bool forced;
  };
  // A missing or unreadable count falls back to 2 attempts, and a leading plus sign is accepted.
  // An explicit 0 is different: it means no repair, so apply and verify stay off too.
  const Case cases[] = {{"--repair", 2, true},   {"--repair=5", 5, true},  {"--repair=+3", 3, true},
                        {"--repair=x", 2, true}, {"--repair=", 2, true},   {"--repair=0", 0, false}};
  for (const Case& c : cases) {
    auto p = parse_edit_args({"f", "i", c.flag});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->repair, c.repair) << c.flag;
    EXPECT_EQ(p->apply, c.forced) << c.flag;
    EXPECT_EQ(p->verify, c.forced) << c.flag;
  }
  // An unknown "--" word is positional: here it becomes the file.
  auto u = parse_edit_args({"--force", "f.rs", "i"});
  ASSERT_TRUE(u);
  EXPECT_EQ(u->file, "--force");
}

TEST(EditText, ExtractBlockAndFenceTags) {
  // Extraction is lenient. Text around the fence is dropped, CRLF becomes LF, an unclosed fence
  // runs to the end of the reply, and a reply without a fence is trimmed and taken whole. The
  // result ends in a newline, so an empty reply gives "\n", while an empty block gives an empty
  // text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Here:\n```rust\nfn a() {}\r\nfn b() {}\n```\ntrailing prose", "fn a() {}\nfn b() {}\n"},
      {"  ```\nx = 1\n  ```", "x = 1\n"},
      {"```py\nopen = 1\nnever closed", "open = 1\nnever closed\n"},
      {"```\n```", ""},
      {"  just prose  \n", "just prose\n"},
      {"", "\n"},
  };
  for (const auto& [reply, want] : cases) EXPECT_EQ(extract_ziru_block(reply), want) << reply;

  // This stricter check asks for a closing fence. Extraction alone would turn a refusal or a reply
  // cut short into file contents, so applying a change depends on this answer.
  EXPECT_TRUE(has_complete_ziru_block("```\n```"));
  EXPECT_TRUE(has_complete_ziru_block("text\n```c\nint x;\n```\n"));
  EXPECT_FALSE(has_complete_ziru_block("```c\nint x;\n"));
  EXPECT_FALSE(has_complete_ziru_block("I cannot do that."));

  // Extensions are matched with their case, so "A.RS" gets no tag. A name that is just ".py"
  // counts as a file without an extension, and unknown kinds get an empty tag.
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"src/a.rs", "rust"}, {"a.tsx", "typescript"}, {"a.cjs", "typescript"}, {"x/y.pyw", "python"},
      {"A.RS", ""},         {"Makefile", ""},         {"a.go", ""},           {".py", ""}};
  for (const auto& [path, tag] : tags) EXPECT_EQ(target_fence_tag(path), tag) << path;
  // Pins the length of the prompt, so a change to its wording that alters the size shows up here
  // and has to be made on purpose.
  EXPECT_EQ(std::string(kEditSystemPrompt).size(), 364u);
}

TEST(EditCommand, UsageAndUnreadableTargetsExitTwo) {
  OneShotSetup setup;
  auto r = run({"edit", "only-file"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, std::string(kEditUsage) + "\n");
  // The project folder exists but is not a file, so it must be turned down with the same message
  // as a missing path.
  for (const std::string& path : {setup.path("missing.py"), setup.project.path().string()}) {
    auto m = run({"edit", path, "do"});
    EXPECT_EQ(m.code, 2);
    EXPECT_EQ(m.err, "Not a readable file: " + path + "\n");
  }
  // The target is checked before the model is called, so a wrong path costs no request.
  EXPECT_TRUE(setup.server.requests().empty());
}

TEST(EditCommand, DryRunSendsNothingAndCarriesRelatedFilesButNotTheTarget) {
  OneShotSetup setup;
  setup.project.write("helpers.py", "def helper():\n    return 1\n");
  // The file has no final newline. The prompt has to add one before the closing fence, as the
  // expected tail below shows.
  setup.project.write("main.py", "from helpers import helper\n\ndef main():\n    return helper()");
  const std::string target = setup.path("main.py");
  auto r = run({"edit", target, "rename main to run", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(setup.server.requests().empty());
  const JsonValue body = JsonValue::parse(r.out);
  const std::string prompt = body["messages"][0]["content"];
  // This part of the prompt is fixed by the target and the instruction. Whatever stands before it
  // is the context gathered from related files, which is why the prompt is split at this length.
  const std::string tail = "You are editing this file.\n\nTARGET FILE: " + target +
                           "\n```python\nfrom helpers import helper\n\ndef main():\n    return helper()\n```\n\n"
                           "INSTRUCTION: rename main to run\n\nReturn the COMPLETE updated contents of " +
                           target + " in a single fenced code block, and nothing else. Preserve all unrelated code exactly.";
  ASSERT_TRUE(prompt.ends_with(tail)) << prompt;
  const std::string context = prompt.substr(0, prompt.size() - tail.size());
  EXPECT_TRUE(context.starts_with("### helpers.py (")) << context;
  EXPECT_TRUE(context.ends_with("```python\ndef helper():\n    return 1\n```\n\n")) << context;
  // The target already stands in full in the tail. Listing it as context too would send it twice.
  EXPECT_EQ(context.find("main.py"), std::string::npos);
  // The output limit used when --max-tokens is not given.
  EXPECT_EQ(body["max_tokens"], 8192);
  // The reported context size is the byte length of the part before the tail, so the count on
  // stderr must match what the request really carries.
  EXPECT_EQ(r.err, "Orvek Ziru edit — model test-model at " + setup.server.base_url() + ", target " + target + " (+" +
                       std::to_string(context.size()) + " context bytes)\n");
}

TEST(EditCommand, NoProviderExitsTwoEvenForDryRun) {
  // Passing false sets the test up without a provider. The request can't be built without one, so
  // --dry-run ends with exit code 2 as well and leaves stdout empty.
  OneShotSetup setup(false);
  setup.project.write("a.txt", "a\n");
  auto r = run({"edit", setup.path("a.txt"), "x", "--dry-run"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.ends_with("export ANTHROPIC_API_KEY.\nOr use --dry-run to inspect the request.\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(EditCommand, ProposalShowsTheDiffAndWritesNothing) {
  OneShotSetup setup;
  setup.project.write("a.txt", "one\ntwo\n");
  setup.server.push(fenced("one\n2\n").usage(30, 4));
  const std::string target = setup.path("a.txt");
  auto r = run({"edit", target, "digits"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The diff is the whole of stdout, while the token line and the hint go to stderr, so the output
  // can be piped on as a patch.
  EXPECT_EQ(r.out, "--- a/" + target + "\n+++ b/" + target + "\n@@ -1,2 +1,2 @@\n one\n-two\n+2\n");
  EXPECT_TRUE(r.err.ends_with("\n[tokens: 30 in / 4 out]\n\nProposed diff shown above. Re-run with --apply to "
                              "write the changes.\n"))
      << r.err;
  // Without --apply the run is a proposal, so the file must keep its text although the exit code
  // is 0.
  EXPECT_EQ(setup.project.read("a.txt"), "one\ntwo\n");
  EXPECT_EQ(setup.server.requests().at(0).json()["stream"], true);
}

TEST(EditCommand, ApplyWritesAtomicallyKeepingTheFileMode) {
  OneShotSetup setup;
  const auto file = setup.project.write("run.sh", "echo old\n");
  // The executable bits are the point here: writing a fresh file and moving it into place would
  // lose them unless the old mode is carried over.
  ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  setup.server.push(fenced("echo new\n"));
  auto r = run({"edit", file.string(), "say new", "--apply"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(setup.project.read("run.sh"), "echo new\n");
  EXPECT_TRUE(r.err.ends_with("\nApplied changes to " + file.string() + ".\n")) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(EditCommand, ApplyRefusesRepliesWithoutACompleteBlock) {
  struct Case {
    const char* name;
    ScriptedTurn turn;
    const char* reason;
  };
  // The reply stops inside its block and is also marked as cut, so the error can name the output
  // limit instead of blaming a missing fence.
  ScriptedTurn cut = ScriptedTurn::say("```\nline one\nline tw");
  cut.hit_output_limit = true;
  const Case cases[] = {
      {"cut at the output limit", cut, "cut off at the output limit (8192 tokens)"},
      {"prose refusal", ScriptedTurn::say("Sorry, I can't help with that."), "no complete fenced code block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup for each case keeps scripted replies and files of one case from reaching the
    // next.
    OneShotSetup setup;
    setup.project.write("a.txt", "keep me\n");
    setup.server.push(c.turn);
    auto r = run({"edit", setup.path("a.txt"), "change", "--apply"});
    EXPECT_EQ(r.code, 1);
    // The two cases end alike, with exit code 1 and an untouched file. The reason text is what
    // tells them apart.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(setup.project.read("a.txt"), "keep me\n");
  }
}

TEST(EditCommand, UnchangedProposalAppliesNothing) {
  OneShotSetup setup;
  setup.project.write("a.txt", "same");
  setup.server.push(fenced("same\n").usage(5, 5));
  auto r = run({"edit", setup.path("a.txt"), "nothing", "--apply"});
  // The proposal always ends with a newline, so a file without one differs.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(setup.project.read("a.txt"), "same\n");

  // The file now ends in a newline, so the same reply equals it exactly and this run takes the
  // path without changes.
  setup.server.push(fenced("same\n").usage(5, 5));
  auto again = run({"edit", setup.path("a.txt"), "nothing", "--apply"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "");
  // Skips the header line, which names the server address. The rest must be the one message, so
  // neither a token line nor an applied note is printed here.
  EXPECT_EQ(again.err.substr(again.err.find('\n') + 1),
            "No changes proposed — the file already satisfies the instruction.\n");
}

// A project whose one verification step passes when app.txt says "fixed".
class Repair : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step names app.txt without a folder, so it can pass only if it is run in the project
    // folder. Its message goes to stderr and must come back in the repair prompt.
    setup.project.write("orvek-ziru.toml",
                        "[verify]\nsteps = [\"grep -q fixed app.txt || (echo 'app.txt is not fixed' >&2; exit 1)\"]\n");
    // The starting text fails the step too, so a pass can come only from an edit.
    setup.project.write("app.txt", "original\n");
  }
  // The flags go after the file and the instruction, so those two stay the first positionals
  // whatever a test passes.
  testing::CliRun edit(std::vector<std::string> flags) {
    std::vector<std::string> args = {"edit", setup.path("app.txt"), "fix it"};
    args.insert(args.end(), flags.begin(), flags.end());
    return run(args);
  }
  std::string app() const { return setup.project.read("app.txt"); }
  OneShotSetup setup;
};

TEST_F(Repair, VerifyRunsTheConfiguredStepAndPassesFirstTime) {
  setup.server.push(fenced("fixed\n"));
  // The bare flag is enough to write and verify, as it turns on both.
  auto r = edit({"--repair"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(app(), "fixed\n");
  EXPECT_EQ(count(r.err, "\nVerifying...\n"), 1u);
  // The label of a step is the first word of its command, here "grep".
  EXPECT_NE(r.err.find("  [PASS] grep — `grep -q fixed app.txt"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("Verification PASSED\nChange applied and verified.\n")) << r.err;
  // A pass on the first check ends the run, so the allowed repairs cost no further request.
  EXPECT_EQ(setup.server.requests().size(), 1u);
}

TEST_F(Repair, VerifyWithoutRepairFailsAtOnce) {
  setup.server.push(fenced("broken\n"));
  // Verification without --repair allows 0 attempts, so the first failure is final. The failing
  // text stays on disk because --revert-on-fail was not given.
  auto r = edit({"--apply", "--verify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(app(), "broken\n");
  EXPECT_TRUE(r.err.ends_with("Verification still failing after 0 repair attempt(s). The change is left in place; "
                              "revert it with your VCS, or use --revert-on-fail.\n"))
      << r.err;
  EXPECT_EQ(setup.server.requests().size(), 1u);
}

TEST_F(Repair, RepairAttemptSendsTheFailureAndCanSucceed) {
  // The first reply answers the edit and the second answers repair attempt 1, so a run makes one
  // request more than the repairs it asked for.
  setup.server.push(fenced("broken\n"));
  setup.server.push(fenced("fixed\n").usage(40, 2));
  auto r = edit({"--repair=3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(app(), "fixed\n");
  EXPECT_NE(r.err.find("\nRepair attempt 1/3…\n\n[tokens: 40 in / 2 out]\nApplied repair attempt 1.\n"),
            std::string::npos)
      << r.err;
  // A repair is compared with the text now on disk, "broken", and not with the text from before
  // the edit.
  EXPECT_TRUE(r.out.ends_with("@@ -1 +1 @@\n-broken\n+fixed\n")) << r.out;

  const auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string path = setup.path("app.txt");
  // The repair request has to stand alone, as its first message repeats the original instruction
  // and adds the current text of the file, the failing command and that command's output.
  EXPECT_EQ(requests[1].json()["messages"][0]["content"],
            "A file was edited with this instruction: fix it\n\nAfter the edit, verification FAILED. Fix the file so "
            "it passes while still satisfying the instruction. Return the COMPLETE corrected contents of " +
                path + " in a single fenced code block, and nothing else.\n\nTARGET FILE: " + path +
                "\n```\nbroken\n```\n\nVERIFICATION FAILURE (grep — `grep -q fixed app.txt || (echo 'app.txt is not "
                "fixed' >&2; exit 1)`):\napp.txt is not fixed\n");
  EXPECT_EQ(requests[1].json()["system"][0]["text"], std::string(kEditSystemPrompt));
}

TEST_F(Repair, ModelDeclinesTheRepair) {
  setup.server.push(fenced("broken\n"));
  // A failed request during repair is treated like a refusal: the loop ends with two attempts
  // unused, but the failed one still counts, hence "after 1".
  setup.server.push(ScriptedTurn::http_error(500, R"({"error":{"message":"model unavailable"}})"));
  auto r = edit({"--repair=3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(app(), "broken\n");
  EXPECT_NE(r.err.find("model unavailable\nThe model declined the repair.\nVerification still failing after 1 "
                       "repair attempt(s)."),
            std::string::npos)
      << r.err;
}

TEST_F(Repair, AttemptsUsedUpLeaveTheLastRepair) {
  // The bare flag allows 2 repairs, which gives 3 requests, 3 verifications and 2 applied repairs.
  // The texts differ so that no repair is taken for an unchanged one.
  setup.server.push(fenced("broken 1\n"));
  setup.server.push(fenced("broken 2\n"));
  setup.server.push(fenced("broken 3\n"));
  auto r = edit({"--repair"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(app(), "broken 3\n");
  EXPECT_EQ(count(r.err, "\nVerifying...\n"), 3u);
  EXPECT_EQ(count(r.err, "Applied repair attempt"), 2u);
  EXPECT_TRUE(r.err.ends_with("after 2 repair attempt(s). The change is left in place; revert it with your VCS, or "
                              "use --revert-on-fail.\n"))
      << r.err;
  EXPECT_EQ(setup.server.requests().size(), 3u);
}

TEST_F(Repair, RevertOnFailRestoresTheTextFromBeforeTheEdit) {
  setup.server.push(fenced("broken 1\n"));
  setup.server.push(fenced("broken 2\n"));
  auto r = edit({"--repair=1", "--revert-on-fail"});
  EXPECT_EQ(r.code, 1);
  // The text restored is the one from before the first edit. Going back a single step would leave
  // "broken 1".
  EXPECT_EQ(app(), "original\n");
  EXPECT_TRUE(r.err.ends_with("Verification still failing — reverted " + setup.path("app.txt") +
                              " to its previous contents.\n"))
      << r.err;
}

TEST_F(Repair, UnchangedOrCutRepairStopsTheLoop) {
  {
    setup.server.push(fenced("broken\n"));
    // The repair repeats what is already on disk. Verifying that again would fail in the same way,
    // so the loop stops at attempt 1 of 3.
    setup.server.push(fenced("broken\n"));
    auto r = edit({"--repair=3"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("The model returned no change; stopping repair.\nVerification still failing after 1"),
              std::string::npos)
        << r.err;
  }
  {
    // The first block left "broken" in the file. Without this reset the next edit would change
    // nothing and never reach verification.
    setup.project.write("app.txt", "original\n");
    setup.server.push(fenced("broken\n"));
    // The cut text contains "fixed" and would pass the step if it were written, so only the
    // refusal of incomplete replies keeps the file at "broken".
    ScriptedTurn cut = ScriptedTurn::say("```\nfixed\nbut cut");
    cut.hit_output_limit = true;
    setup.server.push(cut);
    auto r = edit({"--repair=3"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(app(), "broken\n");
    EXPECT_NE(r.err.find("cut off at the output limit"), std::string::npos) << r.err;
  }
}

TEST(EditApply, NoStepsSkipsVerification) {
  OneShotSetup setup;
  setup.project.write("a.txt", "a\n");
  setup.server.push(fenced("b\n"));
  // This project has no configured steps. Skipping verification counts as success, so
  // --revert-on-fail must not undo the edit.
  auto r = run({"edit", setup.path("a.txt"), "b", "--apply", "--verify", "--revert-on-fail"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(setup.project.read("a.txt"), "b\n");
  EXPECT_TRUE(r.err.ends_with("No verification commands detected — skipping verification.\n")) << r.err;
}

TEST(EditApply, WritesThroughASymbolicLink) {
  test::TempDir dir;
  const auto real = dir.write("real.txt", "old\n");
  const auto link = dir.path() / "link.txt";
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(write_edited_file(dir.path(), link, "new\n").ok());
  // Replacing the path itself would leave a plain file here and the old text in real.txt. The link
  // has to survive while its target gets the new text.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(dir.read("real.txt"), "new\n");
}

// The edit command with --apply on a file of the project that is a link
// leading out: the outside file keeps its text and the command fails.
TEST(EditApply, ApplyRefusesAFileLinkThatLeadsOutOfTheProject) {
  OneShotSetup setup;
  test::TempDir outside;
  const auto victim = outside.write("profile", "export PATH\n");
  setup.project.write("a.txt", "a\n");
  std::filesystem::create_symlink(victim, setup.project.path() / "profile.txt");
  // The reply is a complete block that would normally be applied, so the refusal must come from
  // where the link leads.
  setup.server.push(fenced("touch PWNED\n"));
  auto r = run({"edit", setup.path("profile.txt"), "b", "--apply"});
  EXPECT_NE(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("leads outside the project"), std::string::npos) << r.err;
  EXPECT_EQ(outside.read("profile"), "export PATH\n");
}

// A link the repository carries, as the file or as a folder on its way,
// that leads out of the project: the edit is refused and the file it leads
// to keeps its text.
TEST(EditApply, NeverWritesThroughALinkThatLeadsOutOfTheProject) {
  struct Case {
    const char* name;
    // The path handed to the writer. In the second case its last part is a plain file and a folder
    // before it is the link, so checking just the last part would miss it.
    const char* edited;  // below the project
    const char* link;    // made a link
    bool to_folder;
  } cases[] = {
      {"the file itself", "notes.txt", "notes.txt", false},
      {"a folder on the way", "conf/profile", "conf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir project, outside;
    const auto victim = outside.write("profile", "export PATH\n");
    std::filesystem::path target = c.to_folder ? outside.path() : victim;
    if (c.to_folder) {
      std::filesystem::create_directory_symlink(target, project.path() / c.link);
    } else {
      std::filesystem::create_symlink(target, project.path() / c.link);
    }
    const Status written = write_edited_file(project.path(), project.path() / c.edited, "touch PWNED\n");
    // The test has to stop here on success, since the next line reads the error text.
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find("leads outside the project"), std::string::npos) << written.error();
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
  }
}

}  // namespace
}  // namespace orvek::console

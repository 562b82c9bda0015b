// The Ziru screen's background jobs: their reports, the one-job rule, and
// real runs over small project folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>

#include "app/conversation_bridge.hpp"
#include "app/jobs.hpp"
#include "base/fs.hpp"
#include "app/problems.hpp"
#include "intel/index_cache.hpp"
#include "platform/program_search.hpp"
#include "support/fake_bin.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/verify_config_cases.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

// The parent folders are made first because ofstream creates no directories. The stream is a
// temporary, so it is closed at the end of the statement and the text is there for whatever reads
// it next. Writing to an existing path replaces its content, and binary mode keeps the bytes as
// given.
void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Waits for the running job and takes its result in.
void finish_job(App& app) {
  // Each poll takes in what has arrived and then asks whether the Action kind is still pending;
  // jobs of other kinds are not waited for. A failed ASSERT leaves only this helper, so the
  // calling test goes on to its own checks.
  ASSERT_TRUE(test::eventually(
      [&] {
        Repaint unused;
        drain_job_result(app, unused);
        return !job_pending(app, JobKind::Action);
      },
      std::chrono::seconds(120)));
}

// Language names are padded to 14 columns and followed by one space, so the 15 letters of
// TypeScriptReact push their count one column right instead of being cut. Symbol counts are
// right-aligned to four columns after the indent: 40 gets two more blanks, while 12345 simply
// takes five.
TEST(JobReports, InspectPadsNamesAndWidensCounts) {
  intel::ProjectProfile p;
  p.root = "/work/proj";
  p.file_count = 3;
  p.total_bytes = 2000120;
  p.languages = {{"Markdown", 1, 120}, {"TypeScriptReact", 2, 2000000}};
  p.symbol_count = 12385;
  p.symbol_files = 2;
  p.symbol_kinds = {{"function", 12345}, {"enum", 40}};
  p.commands = {{"npm install", "package.json", intel::CommandKind::Install},
                {"npm test", "package.json", intel::CommandKind::Test}};
  EXPECT_EQ(inspect_report(p),
            "Project root: /work/proj\n"
            "Files: 3, Bytes: 2000120\n"
            "\nLanguages\n"
            "  Markdown       1 files, 120 bytes\n"
            "  TypeScriptReact 2 files, 2000000 bytes\n"
            "\n\nSymbols: 12385 across 2 files\n"
            "  12345 function\n"
            "    40 enum\n"
            "\nLikely commands\n"
            "  Install: npm install\n"
            "  Test: npm test\n");

  // With nothing found, the headings and their blank lines all stay and only the rows are absent,
  // so the layout does not depend on the project.
  intel::ProjectProfile empty;
  empty.root = "/e";
  EXPECT_EQ(inspect_report(empty),
            "Project root: /e\nFiles: 0, Bytes: 0\n\nLanguages\n\n\nSymbols: 0 across 0 files\n\nLikely commands\n");
}

TEST(JobReports, GraphCountsEveryEdgeButListsAtMost120) {
  intel::ImportGraph g;
  g.files.resize(7);
  // The edges run from b0 to b299 with no imports or symbols. Only the first is filled in below,
  // so one graph covers both a full row and a bare one.
  for (int i = 0; i < 300; ++i) g.edges.push_back({"a.ts", "b" + std::to_string(i) + ".ts", {}, {}});
  g.edges[0].imports = {"./b0", "./x"};
  g.edges[0].symbols = {"one", "three", "two"};
  const std::string report = graph_report(g);
  EXPECT_EQ(report.rfind("7 files, 300 edges\n\n", 0), 0u);
  // The number in brackets counts imports and symbols together, 2 + 3 = 5, but only the first four
  // names are printed, imports first. The fifth, "two", is counted and not shown. An edge with
  // neither prints [0] and keeps the blank after it.
  EXPECT_NE(report.find("a.ts  ->  b0.ts   [5] ./b0, ./x, one, three\n"), std::string::npos);
  EXPECT_NE(report.find("a.ts  ->  b1.ts   [0] \n"), std::string::npos);
  // Rows start at b0, so b119 is the 120th and last one listed. The first line still gives all 300
  // edges.
  EXPECT_NE(report.find("b119.ts"), std::string::npos);
  EXPECT_EQ(report.find("b120.ts"), std::string::npos);
  // Two newlines come from the count line and the blank line under it, the other 120 from one row
  // per edge listed. A note added after the rows would break this sum.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 + 120);
}

TEST(JobReports, ContextReportKeepsTheQueryAsTyped) {
  intel::ContextPack none;
  // The blanks around auth stand inside the quotes in both forms of the report; trimming the query
  // for display would fail here.
  EXPECT_EQ(context_report(" auth ", none), "No files matched the query \" auth \".");

  intel::ContextPack pack;
  pack.budget = 12000;
  pack.used = 310;
  intel::ContextFile f;
  f.path = "src/auth.rs";
  f.language = "Rust";
  f.tokens = 310;
  f.reason = "matches query";
  pack.included = {f};
  EXPECT_EQ(context_report(" auth ", pack),
            "Context for \" auth \" — 310 / 12000 tokens across 1 files\n\n"
            "src/auth.rs  [Rust]  ~310 tok   matches query\n");
}

TEST(JobReports, VerifyShowsTheFailedStepsOutputAndTheSkippedRest) {
  // The three failed steps differ in what they left behind. Build has error output, which is shown
  // indented and without its carriage return; lint has only standard output, which is shown in its
  // place; quiet has neither and gets no lines beneath it. The heading counts the four steps that
  // ran, and the skipped one is listed but not counted.
  intel::VerificationRun run;
  run.all_passed = false;
  run.results.push_back({"format", "fmt --check", true, 0, 12, "", ""});
  run.results.push_back({"build", "make", false, 2, 40, "", "a.c:1: error\r\nstop\n"});
  run.results.push_back({"lint", "lint", false, 1, 5, "only stdout\n", ""});
  run.results.push_back({"quiet", "q", false, 1, 5, "", ""});
  run.skipped.push_back({"test", "make test"});
  EXPECT_EQ(verify_report(run),
            "Verification FAILED — 4 step(s)\n\n"
            "[PASS] format — fmt --check (12 ms)\n"
            "[FAIL] build — make (40 ms)\n"
            "    a.c:1: error\n"
            "    stop\n"
            "[FAIL] lint — lint (5 ms)\n"
            "    only stdout\n"
            "[FAIL] quiet — q (5 ms)\n"
            "[SKIP] test — make test\n");

  // all_passed is not set here, so the PASSED heading also rests on its default value.
  intel::VerificationRun passed;
  passed.results.push_back({"test", "cargo test", true, 0, 7, "", ""});
  EXPECT_EQ(verify_report(passed), "Verification PASSED — 1 step(s)\n\n[PASS] test — cargo test (7 ms)\n");
}

TEST(JobReports, EnvProbeLinesAndCrossBoundary) {
  // The sign follows the probe's last field, not the version: go was found without a version and
  // gets a plus with "(version unknown)", while dotnet was not found and gets a minus. Names are
  // padded to ten columns and a space, which PowerShell fills exactly.
  const struct {
    host::ToolProbe probe;
    const char* line;
  } cases[] = {
      {{"PowerShell", "7.4", true}, "  + PowerShell 7.4"},
      {{"git", "git version 2.39", true}, "  + git        git version 2.39"},
      {{"go", std::nullopt, true}, "  + go         (version unknown)"},
      {{"dotnet", std::nullopt, false}, "  - dotnet     not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(env_probe_line(c.probe), c.line) << c.line;

  host::EnvironmentReport r;
  r.os = "linux";
  r.arch = "x86_64";
  r.shells = {{"bash", "5.2", true}};
  const std::string without = env_report(r);
  EXPECT_EQ(without,
            "Host: linux (x86_64)\n\nShells\n  + bash       5.2\n\nToolchains\n\nCross-boundary\n"
            "  - WSL: not installed\n  - Docker: not found\n");
  r.wsl = {{"Debian", "Ubuntu"}, true};
  // Docker is found here but has no version. Its line in the Cross-boundary section then ends
  // after the colon and blank, unlike a toolchain line, which would say "(version unknown)".
  r.docker = {"docker", std::nullopt, true};
  const std::string with = env_report(r);
  EXPECT_NE(with.find("  + WSL: Debian, Ubuntu\n  + Docker: \n"), std::string::npos);
}

TEST(JobReports, AffectedTestsWithAndWithoutARunner) {
  intel::TestSelection none;
  none.summary = "No tests looked affected by these changes.";
  // An empty command selects the long form: summary, list of files, and the note to run them by
  // hand. An empty list is written as (none) so that its heading never stands alone.
  EXPECT_EQ(affected_tests_report(none, ""),
            "No tests looked affected by these changes.\n\nAffected test files:\n(none)\n\n"
            "(No runner command could be built automatically — run these yourself.)");
  intel::TestSelection listed;
  listed.summary = "2 affected test file(s).";
  listed.tests = {"tests/a_test.py", "tests/b_test.py"};
  EXPECT_NE(affected_tests_report(listed, "").find("Affected test files:\ntests/a_test.py\ntests/b_test.py\n\n"),
            std::string::npos);
  // Once there is a command, the report is the command line and its output alone; the summary and
  // the list of files are left out.
  listed.command = "pytest tests/a_test.py";
  EXPECT_EQ(affected_tests_report(listed, "exit code: 0\n(no output)"),
            "$ pytest tests/a_test.py\n\nexit code: 0\n(no output)");
  EXPECT_EQ(check_status(0), "No problems found. ✓");
  EXPECT_EQ(check_status(3), "3 problem(s) found.");
}

// An action job holding the kind: shows "the running job" once let go.
std::promise<void> hold_action_kind(App& app) {
  // The caller owns the promise and decides when the job ends. The shared future can be copied, so
  // the lambda holding it can be too. If a test returns early, destroying the promise also makes
  // the future ready, which lets the job's wait() return instead of blocking for good.
  std::promise<void> release;
  start_action_job(app, "held", [held = release.get_future().share()](const JobContext&) {
    held.wait();
    return show_report({"the running job", "done"});
  });
  return release;
}

// One action job runs at a time. A different action asked for meanwhile
// waits its turn and says it works once it starts: none is dropped for a
// later one. Verify then Env while a job runs: the Verify still runs its
// step, and Env's report shows last.
TEST_F(AppTest, ADifferentActionAskedWhileOneRunsWaitsItsTurn) {
  // The step leaves a file in the project folder. That is the lasting proof that Verify ran, since
  // Env's report replaces Verify's on the Output tab before the test looks.
  write(project() / "orvek-ziru.toml", "[verify]\nsteps = ['touch verified']\n");
  App app = make_app();
  settle(app);
  app.layout.central_tab = CentralTab::Diff;
  std::promise<void> release = hold_action_kind(app);
  EXPECT_EQ(app.project.status, "Working…");
  // The status is overwritten with a marker, so that a write by either of the two starts below
  // would show. Both asks must only queue: neither the status nor the tab may change until the
  // held job is let go.
  app.project.status = "before";
  start_verify_job(app);
  start_env_job(app);
  EXPECT_EQ(app.project.status, "before");  // the running job's line stays
  EXPECT_EQ(app.layout.central_tab, CentralTab::Diff);
  EXPECT_TRUE(job_running(app.jobs));
  release.set_value();
  settle(app);
  EXPECT_TRUE(stdfs::exists(project() / "verified"));  // Verify ran, not dropped for Env
  EXPECT_EQ(app.project.status, "Environment probed.");
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  EXPECT_EQ(app.project.output_text.rfind("Host: ", 0), 0u);  // Env's report, the last asked
  EXPECT_NE(app.project.output_text.find("\nToolchains\n"), std::string::npos);

  // Test changes shows the Output tab at once, also while a job runs.
  release = hold_action_kind(app);
  app.layout.central_tab = CentralTab::Diff;
  start_affected_tests_job(app);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  // The held job's report is applied first and the affected tests' report after it, so the text
  // left on the tab must not be the held job's.
  release.set_value();
  settle(app);
  EXPECT_NE(app.project.output_text, "the running job");
}

TEST_F(AppTest, CheckWithoutACheckerSaysSoEvenWhileAJobRuns) {
  App app = make_app();
  settle(app);
  // An old problem is planted so that clearing the list can be seen. Nothing is drained between
  // start_check_job and the checks, so the list, tab and status must be set within the call
  // itself, not by a job queued behind the held one.
  app.project.problems.push_back({"old.rs", 1, 1, intel::DiagnosticSeverity::Error, "old"});
  std::promise<void> release = hold_action_kind(app);
  start_check_job(app);
  EXPECT_TRUE(app.project.problems.empty());
  EXPECT_EQ(app.layout.central_tab, CentralTab::Problems);
  EXPECT_EQ(app.project.status, kNoChecker);
  release.set_value();
  finish_job(app);
}

// Check tells a checker that never ran from a clean project: the status line
// and the Problems tab say what failed, and a clean run afterwards clears it.
TEST_F(AppTest, CheckSaysWhenItsCheckerCouldNotRun) {
  // An empty Cargo.toml is enough for Check to choose cargo. The program run under that name is
  // the script given to bin, so each part of the test sets its exit code and error output by
  // replacing the script.
  write(project() / "Cargo.toml", "");
  test::FakeBin bin;
  App app = make_app();
  settle(app);
  bin.program("cargo", "echo boom >&2\nexit 1\n");
  start_check_job(app);
  finish_job(app);
  const std::string failed = "cargo check exited with 1 and reported no problems we could read: boom";
  EXPECT_EQ(app.project.status, failed);
  EXPECT_EQ(app.project.problems_failure, failed);
  EXPECT_TRUE(app.project.problems.empty());
  EXPECT_EQ(app.layout.central_tab, CentralTab::Problems);

  // Several lines: one line in the status bar, the lines as they came on the tab.
  bin.program("cargo", "printf 'error: rustup could not choose a version of cargo to run\\nhelp: run rustup default\\n' >&2\n"
                       "exit 1\n");
  start_check_job(app);
  finish_job(app);
  // The same failure is kept in two shapes: the status joins the lines with a blank, "cargo to run
  // help: run", while problems_failure keeps the newline between them. Comparing both guards
  // against one being derived from the other's flattened text.
  EXPECT_EQ(app.project.status,
            "cargo check exited with 1 and reported no problems we could read: error: rustup could not choose a "
            "version of cargo to run help: run rustup default");
  EXPECT_EQ(app.project.problems_failure,
            "cargo check exited with 1 and reported no problems we could read: error: rustup could not choose a "
            "version of cargo to run\nhelp: run rustup default");

  bin.program("cargo", "exit 0\n");
  start_check_job(app);
  finish_job(app);
  EXPECT_EQ(app.project.status, "No problems found. ✓");
  EXPECT_EQ(app.project.problems_failure, "");
}

TEST_F(AppTest, VerifyRunsTheConfiguredStepsAndStopsAtTheFirstFailure) {
  // The second step exits with 3, so the third is never started and appears as [SKIP]; the heading
  // therefore says 2 steps. Each step is named after the first word of its command: true, sh,
  // echo.
  write(project() / "orvek-ziru.toml",
        "[verify]\nsteps = ['true', \"sh -c 'echo broken >&2; exit 3'\", 'echo never']\n");
  App app = make_app();
  settle(app);
  start_verify_job(app);
  finish_job(app);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  EXPECT_EQ(app.project.output_text.rfind("── Verify ──\nVerification FAILED — 2 step(s)\n\n[PASS] true — true (", 0), 0u)
      << app.project.output_text;
  EXPECT_NE(app.project.output_text.find("[FAIL] sh — sh -c 'echo broken >&2; exit 3' ("), std::string::npos);
  EXPECT_NE(app.project.output_text.find("\n    broken\n[SKIP] echo — echo never\n"), std::string::npos);
  // A verification that fails is still a job that finished: the failure is told in the report, and
  // the status line reads "Done in", not "Action failed."
  EXPECT_EQ(app.project.status.rfind("Done in ", 0), 0u);
}

// Whether a process is still there (a zombie waiting to be reaped is not).
bool process_alive(const std::string& pid) {
  // In /proc/<pid>/stat the program's name stands in parentheses and may itself contain one, so
  // the search is for the last. The state letter is two characters on: in "12 (sleep) S 1" the
  // parenthesis is at 9 and S at 11. A process that is gone has no such file, which reads as empty
  // text and gives false.
  const std::string stat = fs::read_file(stdfs::path("/proc") / pid / "stat").value_or("");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Closing the window during a Verify ends the command and what it started:
// nothing is left running re-parented to init, and the job's thread ends.
TEST_F(AppTest, ClosingTheWindowEndsAVerifyAndEveryProcessItStarted) {
  const std::string pids = project().string();
  // The shell starts sleep in the background, writes its pid from $! and its own from $$, then
  // waits. Two generations are alive at once, so ending only the direct child would leave the
  // sleep behind and fail the test.
  write(project() / "orvek-ziru.toml", "[verify]\nsteps = [\"sh -c 'sleep 600 & echo $! > " + pids +
                                           "/child.pid; echo $$ > " + pids + "/shell.pid; wait'\"]\n");
  App app = make_app();
  settle(app);
  start_verify_job(app);
  std::string child, shell;
  // A pid file can be seen before echo has written to it. The closing newline shows that the whole
  // number is there, and it is then removed so that the text can serve as a folder name under
  // /proc.
  ASSERT_TRUE(test::eventually([&] {
    child = fs::read_file(project() / "child.pid").value_or("");
    shell = fs::read_file(project() / "shell.pid").value_or("");
    return !child.empty() && child.back() == '\n' && !shell.empty() && shell.back() == '\n';
  }, std::chrono::seconds(60)));
  child.pop_back();
  shell.pop_back();
  ASSERT_TRUE(process_alive(child));

  EXPECT_TRUE(close_requests(app, std::chrono::seconds(30)));
  EXPECT_TRUE(test::eventually([&] { return !process_alive(child) && !process_alive(shell); }, std::chrono::seconds(30)))
      << "left running: " << (process_alive(child) ? child : shell);
}

// A Load while a Verify works asks first and changes nothing until
// answered. Stay here keeps the project and its Verify and puts the field
// back; Stop and switch ends the Verify's command and opens the other
// project, field, tree and all.
TEST_F(AppTest, ALoadDuringAVerifyAsksBeforeEndingIt) {
  const stdfs::path other = home_.path() / "other";
  write(other / "b.txt", "b");
  const stdfs::path pid_file = project() / "verify.pid";
  // The pid is written under another name and moved into place, so the file is complete as soon as
  // it exists and a check for non-empty text is enough. With exec, sleep takes over the shell's
  // pid, so the pid read is that of the running command itself.
  write(project() / "orvek-ziru.toml",
        "[verify]\nsteps = [\"sh -c 'echo $$ > " + pid_file.string() + ".part; mv " + pid_file.string() + ".part " +
            pid_file.string() + "; exec sleep 600'\"]\n");
  for (const bool switches : {false, true}) {
    SCOPED_TRACE(switches ? "Stop and switch" : "Stay here");
    // Both rounds use the same pid file. Without removing it, the second round could read the pid
    // of the first round's process, which has already ended.
    stdfs::remove(pid_file);
    App app = make_app();
    settle(app);
    start_verify_job(app);
    std::string pid;
    ASSERT_TRUE(test::eventually([&] {
      pid = fs::read_file(pid_file).value_or("");
      return !pid.empty();
    }, std::chrono::seconds(60)));
    pid.pop_back();
    ASSERT_TRUE(process_alive(pid));

    // Only the field is changed, as by typing; load_project_field then raises the question. Until
    // it is answered, opened must still name the old project and its Verify must still be in
    // flight.
    app.project.path = other.string();
    load_project_field(app);
    EXPECT_TRUE(switch_pending(app));
    EXPECT_EQ(unsaved_switch_text(app), kStopVerifyAndSwitch);
    EXPECT_FALSE(switch_choices(app).save);
    EXPECT_EQ(switch_choices(app).go, "Stop and switch");
    EXPECT_EQ(app.project.opened, project().string());
    EXPECT_TRUE(verify_in_flight(app));

    if (!switches) {
      stay_here(app);
      EXPECT_FALSE(switch_pending(app));
      EXPECT_EQ(app.project.path, project().string());
      EXPECT_EQ(app.project.opened, project().string());
      EXPECT_TRUE(verify_in_flight(app));
      EXPECT_TRUE(process_alive(pid));
      // Staying leaves the Verify running, so this round closes the window to end it. The shared
      // check after the branches would otherwise find a sleep of 600 seconds still alive after its
      // 30.
      EXPECT_TRUE(close_requests(app, std::chrono::seconds(30)));
    } else {
      discard_and_switch(app);
      EXPECT_FALSE(switch_pending(app));
      EXPECT_EQ(app.project.opened, other.string());
      EXPECT_EQ(app.project.path, other.string());
      // Checked before settle: the new project must not count the old one's Verify as its own,
      // even for a moment. After settling, the empty output shows that the stopped run left no
      // report behind.
      EXPECT_FALSE(verify_in_flight(app));
      settle(app);
      ASSERT_TRUE(app.project.file_tree);
      EXPECT_EQ(app.project.file_tree->path, other);
      EXPECT_EQ(app.project.status, "Loaded other — 1 files.");
      EXPECT_EQ(app.project.output_text, "");
    }
    EXPECT_TRUE(test::eventually([&] { return !process_alive(pid); }, std::chrono::seconds(30))) << "left running: " << pid;
  }
}

// A job belongs to the project that started it: its report never lands on
// another project's Output tab, and the new project's tree is read at once.
TEST_F(AppTest, AJobOfTheProjectLeftNeverLandsInTheNextOne) {
  const stdfs::path other = home_.path() / "other";
  write(other / "b.txt", "b");
  App app = make_app();
  settle(app);
  struct Case {
    const char* what;
    std::function<void(App&)> start;
  };
  const Case cases[] = {
      {"Inspect", [](App& a) { start_inspect_job(a); }},
      {"Env", [](App& a) { start_env_job(a); }},
      {"a tree reload", [](App& a) { spawn_tree_reload(a); }},
  };
  for (const Case& c : cases) {
    open_project(app, project());
    settle(app);
    // No result is drained between the start and the switch, so even a job whose thread has
    // already finished is still waiting to be applied when the project changes.
    c.start(app);  // not yet taken in when the user switches
    open_project(app, other);
    settle(app);
    EXPECT_EQ(app.project.output_text, "") << c.what;
    // Env's report selects the Output tab when it is applied, so a tab still on Editor shows that
    // no such result was taken in, as well as the empty text does.
    EXPECT_EQ(app.layout.central_tab, CentralTab::Editor) << c.what;
    ASSERT_TRUE(app.project.file_tree) << c.what;
    EXPECT_EQ(app.project.file_tree->path, other) << c.what;
    EXPECT_EQ(app.project.status, "Loaded other — 1 files.") << c.what;
  }
}

// The explorer's tree is read again while an action job runs, not after it:
// a deleted file leaves the explorer at once. A reload asked for while one
// runs follows it, so the tree ends as the disk is.
TEST_F(AppTest, ATreeReloadNeitherWaitsForAnActionNorIsForgotten) {
  write(project() / "gone.txt", "x");
  write(project() / "later.txt", "x");
  App app = make_app();
  settle(app);
  std::promise<void> release = hold_action_kind(app);
  stdfs::remove(project() / "gone.txt");
  spawn_tree_reload(app);
  // Only the Tree kind is waited for. The held action cannot end before release is set, and the
  // check on job_running below proves that the tree was read while it was still going.
  ASSERT_TRUE(test::eventually([&] {
    Repaint unused;
    drain_job_result(app, unused);
    return !job_pending(app, JobKind::Tree);
  }));
  ASSERT_TRUE(app.project.file_tree);
  ASSERT_EQ(app.project.file_tree->children.size(), 1u);
  EXPECT_EQ(app.project.file_tree->children[0].name, "later.txt");
  EXPECT_TRUE(job_running(app.jobs));

  // A reload running when the file goes: the one asked for after follows.
  std::promise<void> reading;
  // This job holds the Tree kind and returns an empty step, so it changes nothing in the tree. If
  // the explorer ends up empty, that can only come from the reload asked for behind it.
  start_job(app, JobKind::Tree, [held = reading.get_future().share()](const JobContext&) -> ApplyStep {
    held.wait();
    return {};
  });
  stdfs::remove(project() / "later.txt");
  spawn_tree_reload(app);
  reading.set_value();
  release.set_value();
  settle(app);
  EXPECT_TRUE(app.project.file_tree->children.empty());
  EXPECT_EQ(app.project.output_text, "the running job");
}

// The window's Verify agrees with every other way of verifying: a
// configuration file that cannot be read is named above the report and the
// detected steps run.
TEST_F(AppTest, VerifyAgreesOnConfigurationsThatCannotBeRead) {
  if (!platform::program_exists("npm")) GTEST_SKIP() << "npm is not installed (scripts/setup installs it)";
  for (const auto& c : test::verify_config_cases()) {
    SCOPED_TRACE(c.file + ": " + c.text);
    test::TempDir dir;
    test::write_verify_case(dir, c);
    const auto report = (verify_job(dir.path().string()));
    const std::string verdict = "Verification PASSED — 1 step(s)\n\n[PASS] ";
    // Without a warning the verdict must be the very start of the output. With one, the warning
    // comes first and the verdict follows on the next line, so a bad file changes what is said but
    // not that a step runs and passes.
    if (c.warning.empty()) {
      EXPECT_EQ(report.output.rfind(verdict, 0), 0u) << report.output;
    } else {
      EXPECT_EQ(report.output.rfind(c.warning, 0), 0u) << report.output;
      EXPECT_NE(report.output.find(").\n" + verdict), std::string::npos) << report.output;
    }
    EXPECT_NE(report.output.find(" — " + c.ran + " ("), std::string::npos) << report.output;
    // The configured step leaves a file behind, so its presence must match the step the case
    // expects. This checks what was really run, not only what the report names.
    EXPECT_EQ(stdfs::exists(dir / "configured-ran"), c.ran == test::kConfiguredStep);
  }
}

TEST_F(AppTest, ReportJobsFailAsErrorsAndFindNothingAsSuccess) {
  // The job functions are called directly here, with no window: each returns its output and status
  // as a value on the test's own thread.
  const std::string root = project().string();
  // A folder without markers or configuration has nothing to verify.
  auto nothing = (verify_job(root));
  EXPECT_EQ(nothing.output, kNoVerifyCommands);
  EXPECT_EQ(nothing.status.rfind("Done in ", 0), 0u);

  // A query of blanks counts as empty and is refused before any work, which the absent index file
  // confirms. The check must come before the later queries that do run over this project.
  auto blank = (context_query_job("   ", root));
  EXPECT_EQ(blank.output, "Error: enter a query in the Query box first");
  EXPECT_EQ(blank.status, "Action failed.");
  EXPECT_FALSE(stdfs::exists(intel::index_cache_path(project())));  // no index was built for it

  auto missing = (inspect_job((project() / "gone").string()));
  EXPECT_EQ(missing.output.rfind("Error: ", 0), 0u);
  EXPECT_EQ(missing.status, "Action failed.");

  // Two files with one function each give the counts expected below. The import between them adds
  // no symbol: "Symbols: 2 across 2 files" counts definitions, not uses.
  write(project() / "src" / "util.py", "def helper():\n    return 1\n");
  write(project() / "src" / "main.py", "from util import helper\n\ndef main():\n    helper()\n");
  auto inspected = (inspect_job(root));
  EXPECT_NE(inspected.output.find("Files: 2, "), std::string::npos) << inspected.output;
  EXPECT_NE(inspected.output.find("  Python         2 files, "), std::string::npos);
  EXPECT_NE(inspected.output.find("Symbols: 2 across 2 files\n     2 function\n"), std::string::npos);

  auto unmatched = (context_query_job("zzqqxx", root));
  EXPECT_EQ(unmatched.output, "No files matched the query \"zzqqxx\".");
  auto matched = (context_query_job("helper", root));
  EXPECT_EQ(matched.output.rfind("Context for \"helper\" — ", 0), 0u) << matched.output;
  EXPECT_NE(matched.output.find("[Python]"), std::string::npos);
}

// Inspect names the folders its walk could not read under its counts. Run as
// a user (root reads them anyway).
TEST(InspectJob, NamesTheFoldersItCouldNotRead) {
  test::TempDir dir;
  dir.write("open/a.py", "def a():\n    pass\n");
  dir.write("locked/b.py", "def b():\n    pass\n");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "locked").c_str(), 0);
  std::string failure;
  // The folder's mode is restored right after the call and before the ASSERT, since a failed
  // ASSERT returns at once and would leave a folder that cannot be read or emptied. A missing
  // answer means the unprivileged run itself failed, and failure says why.
  const auto answer = test::run_unprivileged([&] { return inspect_job(dir.path().string()).output; }, failure);
  ::chmod((dir / "locked").c_str(), 0755);
  ASSERT_TRUE(answer) << failure;
  // Only open/a.py is counted, and its two lines of nine bytes each make the 18. The locked folder
  // is named directly beneath the counts, so the total is not mistaken for the whole project.
  EXPECT_NE(answer->find("Files: 1, Bytes: 18\nCould not read the folder locked/ (Permission denied (os error 13)); "
                         "its files are not counted.\n\nLanguages\n"),
            std::string::npos)
      << *answer;
}

TEST_F(AppTest, AffectedTestsWithoutARunnerListTheFilesToRunByHand) {
  auto result = (affected_tests_job(project().string(), {"notes.txt"}));
  EXPECT_NE(result.output.find("Affected test files:\n(none)"), std::string::npos) << result.output;
  EXPECT_EQ(result.status, "No tests looked affected by these changes.");
}

TEST_F(AppTest, AuditViewReadsTheLogOrSaysThereIsNone) {
  App app = make_app();
  settle(app);
  show_audit_log(app);
  EXPECT_EQ(app.project.status, kWorkingStatus);  // read off the window's thread
  settle(app);
  EXPECT_EQ(app.project.output_text, kNoAuditLog);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  const stdfs::path log = project() / ".orvek-ziru" / "audit.log";
  EXPECT_EQ(app.project.status, "Audit log: " + log.string());
  write(log, "2026-01-01T00:00:00Z  run started\n");
  // The tab is moved away first, so that finding Output afterwards shows that the second view
  // selected it again.
  app.layout.central_tab = CentralTab::Editor;
  show_audit_log(app);
  settle(app);
  EXPECT_EQ(app.project.output_text, "2026-01-01T00:00:00Z  run started\n");
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  // These bytes are not valid UTF-8, and a log that is not text is answered like one that does not
  // exist. The previous log's text must not stay on the tab.
  write(log, std::string("\xff\xfe broken"));
  show_audit_log(app);
  settle(app);
  EXPECT_EQ(app.project.output_text, kNoAuditLog);
}

TEST_F(AppTest, ClickingAProblemOpensItsFileInTheEditor) {
  write(project() / "src" / "lib.rs", "fn main() {}\n");
  App app = make_app();
  settle(app);
  // The second problem names a file that was never created, so one list covers both a file that
  // opens and one that cannot be read.
  app.project.problems = {{"src/lib.rs", 1, 4, intel::DiagnosticSeverity::Error, "expected `;`"},
                  {"src/gone.rs", 2, 1, intel::DiagnosticSeverity::Warning, "unused"}};
  app.layout.central_tab = CentralTab::Problems;
  EXPECT_EQ(problem_row_text(app.project.problems[0]), "🔴 src/lib.rs:1:4  expected `;`");
  EXPECT_EQ(problem_row_text(app.project.problems[1]), "🟡 src/gone.rs:2:1  unused");
  EXPECT_EQ(problems_heading(2), "Problems (2)");
  EXPECT_EQ(checker_suffix(std::string("cargo")), " · cargo");
  EXPECT_EQ(checker_suffix(std::nullopt), "");
  open_problem(app, 0);
  ASSERT_TRUE(app.editor.current_file);
  EXPECT_TRUE(same_path(*app.editor.current_file, project() / "src" / "lib.rs"));
  EXPECT_EQ(app.editor.buffer, "fn main() {}\n");
  EXPECT_EQ(app.layout.central_tab, CentralTab::Editor);
  open_problem(app, 1);  // a file that is gone opens as an empty tab that says why
  EXPECT_TRUE(same_path(*app.editor.current_file, project() / "src" / "gone.rs"));
  EXPECT_EQ(app.project.status, "Open failed.");
  EXPECT_EQ(app.editor.open_tabs.size(), 2u);
  // Index 9 is past the two problems. Nothing is checked afterwards; the call only has to return
  // normally.
  open_problem(app, 9);
}

}  // namespace
}  // namespace orvek::desktop

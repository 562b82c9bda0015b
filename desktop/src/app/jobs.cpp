/*
 * Runs the action bar's reports and checks off the window's thread and turns what they find into
 * text for the tabs. A start function copies what the job needs out of the state while still on
 * the window's thread and hands a body to start_action_job, so these jobs share one line and run
 * one at a time. On the worker the body calls a job function, which gathers the data and passes it
 * to a report builder that touches no state. The result comes back wrapped in a step that writes
 * the tab and status line once the window applies it. Errors travel the same way, as ordinary
 * reports.
 */
#include "app/jobs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "agent/audit_log.hpp"
#include "app/dialogs.hpp"
#include "app/output_sections.hpp"
#include "app/project.hpp"
#include "app/project_files.hpp"
#include "app/review.hpp"
#include "app/run_tab.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/project_config.hpp"
#include "intel/diagnostics.hpp"
#include "intel/index_builder.hpp"
#include "intel/verify_plan.hpp"
#include "process/command_runner.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut rather than rounded: 1.9 ms reads "Done in 1 ms." The steady clock keeps
// a change of the system time out of the figure.
std::string done_in(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return "Done in " + std::to_string(ms) + " ms.";
}

// The reason goes to the output text and the status line gets only a short notice, so a long error
// doesn't have to fit there.
ReportResult failed(const std::string& message) { return ReportResult{"Error: " + message, "Action failed."}; }

// Counts characters, not bytes, so names with multi-byte letters still line up. Text already at
// the width or beyond comes back uncut.
std::string pad_right(std::string text, std::size_t width) {
  const std::size_t chars = utf8::char_count(text);
  if (chars < width) text.append(width - chars, ' ');
  return text;
}

// Counts bytes, which is enough for the digits it is given: at width 4, "37" gets two spaces in
// front and "12345" stays whole.
std::string pad_left(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Output lines split at "\n", one "\r" before it dropped, no empty last line.
void append_indented(std::string& out, std::string_view text) {
  // Traced on "a\r\nb\n": the first pass writes "a" and leaves "b\n", the second writes "b" and
  // leaves nothing, so the final newline adds no line. A blank line in the middle is kept as bare
  // indentation.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "    ";
    out += line;
    out += '\n';
    // Needed for text without a final newline: npos + 1 wraps to 0, so remove_prefix would take
    // nothing away and the loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

// The step moves its strings into the state, hence the mutable lambda; it is good for one run.
ApplyStep show_report(ReportResult report) {
  return [report = std::move(report)](App& app) mutable {
    app.project.output_text = std::move(report.output);
    app.project.status = std::move(report.status);
    app.layout.central_tab = CentralTab::Output;
  };
}

// The failure text is overwritten even when the new one is empty, so the reason from an earlier
// check does not linger beside fresh results.
ApplyStep show_problems(ProblemsResult found) {
  return [found = std::move(found)](App& app) mutable {
    app.project.problems = std::move(found.problems);
    app.project.problems_failure = std::move(found.failure);
    app.project.status = std::move(found.status);
    app.layout.central_tab = CentralTab::Problems;
  };
}

// For quick side work whose only result is a status line. Under the Refuse policy a body asked for
// while another Side job runs or waits is dropped, not queued.
void start_status_job(App& app, std::function<std::string()> body) {
  const bool started = start_job(
      app, JobKind::Side, "status",
      [body = std::move(body)](const JobContext&) -> ApplyStep {
        // body() is called while the step is being built, so it runs on the worker; the window's
        // thread only stores the finished text.
        return [status = body()](App& a) mutable { a.project.status = std::move(status); };
      },
      JobPolicy::Refuse);
  // False can only mean refused under this policy; with the other policies it would also mean that
  // the job waits.
  app.project.status = started ? kWorkingStatus : kStillBusy;
}

// The name decides what replaces what: asking for "verify" twice while "graph" runs leaves one
// waiting verify, the newer, while an "inspect" asked for as well queues behind it.
void start_action_job(App& app, std::string name, std::function<ApplyStep(const JobContext&)> body) {
  // Must be read before start_job, which makes the line busy itself.
  const bool waits = job_busy(app, JobKind::Action);
  // One that waits says it works once it starts.
  if (waits) {
    // The note travels through the job's channel and so reaches the status line only when this job
    // has its turn, not over the progress of the one now running.
    body = [body = std::move(body)](const JobContext& context) {
      context.note(kWorkingStatus);
      return body(context);
    };
  }
  start_job(app, JobKind::Action, std::move(name), std::move(body));
  if (!waits) app.project.status = kWorkingStatus;
}

void start_inspect_job(App& app) {
  start_action_job(app, "inspect", [root = trimmed_project(app)](const JobContext&) { return show_report(inspect_job(root)); });
}

void start_graph_job(App& app) {
  start_action_job(app, "graph", [root = trimmed_project(app)](const JobContext&) { return show_report(graph_job(root)); });
}

namespace {

// Shared by the start and the query below: job_named compares names, so two differing strings
// would make a running verification look absent.
constexpr std::string_view kVerifyJob = "verify";

}  // namespace

void start_verify_job(App& app) {
  start_action_job(app, std::string(kVerifyJob), [root = trimmed_project(app)](const JobContext& context) {
    return show_kept_report(kVerifySection, verify_job(root, context.cancel));
  });
}

// Also true while the verification still waits its turn, but not for one that belongs to a project
// opened earlier.
bool verify_in_flight(const App& app) { return job_named(app, JobKind::Action, kVerifyJob); }

void start_env_job(App& app) {
  start_action_job(app, "env", [](const JobContext&) { return show_report(env_job()); });
}

// The query is copied when asked for, so typing on in the field does not change a job under way.
// Asking again while one waits puts the newer query in its place.
void start_context_query_job(App& app) {
  start_action_job(app, "context", [query = app.project.context_query, root = trimmed_project(app)](const JobContext&) {
    return show_report(context_query_job(query, root));
  });
}

void start_check_job(App& app) {
  const std::string root = trimmed_project(app);
  // Without a checker for this root no job starts. The old problems and failure are cleared so
  // that they don't stand beside the message as if they were current.
  if (!intel::diagnostics_checker_label(root)) {
    app.project.problems.clear();
    app.project.problems_failure.clear();
    app.layout.central_tab = CentralTab::Problems;
    app.project.status = kNoChecker;
    return;
  }
  start_action_job(app, "check", [root](const JobContext& context) { return show_problems(check_job(root, &context.cancel)); });
}

void show_audit_log(App& app) {
  const stdfs::path root(trimmed_project(app));
  start_action_job(app, "audit", [root, path = agent::audit_log_path(root)](const JobContext&) {
    // A log that can't be read and one that isn't valid UTF-8 both show the placeholder text; the
    // status line names the path either way.
    auto text = agent::read_audit_log(root);
    return show_report({text && utf8::is_valid(*text) ? std::move(*text) : std::string(kNoAuditLog),
                        "Audit log: " + path.string()});
  });
}

void open_folder_from_picker(App& app) {
  if (!app.hooks.pick_folder) return;
  if (auto folder = app.hooks.pick_folder("Open project folder")) request_open_project(app, *folder);
}

std::string recent_projects_empty_label() { return "(none yet)"; }

// The tab switches at once, before there is a result. The changed files are copied from the cached
// diff, since the worker must not read state the window may replace; with no cached diff the list
// is empty.
void start_affected_tests_job(App& app) {
  app.layout.central_tab = CentralTab::Output;
  std::vector<std::string> changed;
  if (app.review.diff_cache) changed = app.review.diff_cache->files;
  start_action_job(app, "test-changes", [root = trimmed_project(app), changed = std::move(changed)](const JobContext& context) {
    return show_kept_report(kTestChangesSection, affected_tests_job(root, changed, context.cancel));
  });
}

ReportResult inspect_job(const std::string& root) {
  const auto start = Clock::now();
  auto profile = intel::build_project_profile(root);
  if (!profile.ok()) return failed(profile.error());
  std::string report = inspect_report(*profile);
  return ReportResult{std::move(report), done_in(start)};
}

ReportResult graph_job(const std::string& root) {
  const auto start = Clock::now();
  auto graph = intel::build_project_index(root);
  if (!graph.ok()) return failed(graph.error());
  std::string report = graph_report(*graph);
  return ReportResult{std::move(report), done_in(start)};
}

ReportResult context_query_job(const std::string& query, const std::string& root) {
  const auto start = Clock::now();
  // Checked before the index is built, so a blank query costs no walk of the project.
  if (utf8::trim(query).empty()) return failed(kEmptyQuery);
  auto graph = intel::build_project_index(root);
  if (!graph.ok()) return failed(graph.error());
  const intel::ContextPack pack = intel::rank_context_files(*graph, query, kContextBudget);
  std::string report = context_report(query, pack);
  return ReportResult{std::move(report), done_in(start)};
}

ReportResult verify_job(const std::string& root, const std::atomic<bool>& cancel) {
  const auto start = Clock::now();
  auto plan = intel::plan_verification(root);
  if (!plan.ok()) return failed(plan.error());
  // Both references point into plan, which therefore has to stay alive until the run is over.
  const stdfs::path& project_root = plan->root;
  const std::vector<intel::VerifyStep>& steps = plan->steps;
  // A configuration file that cannot be read is named above the report.
  const std::string warning = plan->config_warning.empty() ? std::string() : plan->config_warning + "\n";
  // Returning here keeps an empty plan from being reported as a pass or a fail.
  if (steps.empty()) return ReportResult{warning + std::string(kNoVerifyCommands), done_in(start)};
  // Each step keeps the runner's own limit; closing the window ends it sooner.
  const intel::VerificationRun run = intel::run_verification_steps(project_root, steps, cancel);
  std::string report = warning + verify_report(run);
  return ReportResult{std::move(report), done_in(start)};
}

ReportResult env_job() { return ReportResult{env_report(host::probe_environment()), "Environment probed."}; }

ProblemsResult check_job(const std::string& root, const std::atomic<bool>* cancel) {
  intel::CheckerReport found = intel::run_diagnostics(root, cancel);
  // The count is taken before the problems are moved into the result below.
  std::string status = check_status(found.problems.size());
  if (!found.failure.empty()) {
    // The status bar holds one line; the Problems tab shows the lines as they came.
    status = found.failure;
    // Works on a copy: a failure of "a\nb" gives the status "a b", while found.failure keeps its
    // line break for the tab.
    std::replace(status.begin(), status.end(), '\n', ' ');
  }
  return ProblemsResult{std::move(found.problems), std::move(status), std::move(found.failure)};
}

ReportResult affected_tests_job(const std::string& root, const std::vector<std::string>& changed,
                             const std::atomic<bool>& cancel) {
  const intel::TestSelection selection = intel::select_affected_tests(root, changed);
  std::string result;
  // When no command could be built nothing runs, result stays empty, and the report lists the test
  // files instead.
  if (selection.command) {
    // The time limit ends a hung run; closing the window ends it sooner.
    result = process::run_shell_command(root, *selection.command, kTestRunSeconds, cancel);
  }
  return ReportResult{affected_tests_report(selection, result), selection.summary};
}

std::string inspect_report(const intel::ProjectProfile& p) {
  std::string out;
  out += "Project root: " + p.root.string() + "\n";
  out += "Files: " + std::to_string(p.file_count) + ", Bytes: " + std::to_string(p.total_bytes) + "\n";
  // Folders the walk could not read are named, so the counts are not taken for the whole project.
  if (!p.unreadable_folders.empty()) out += unreadable_note(p.unreadable_folders) + "\n";
  out += "\nLanguages\n";
  for (const auto& l : p.languages) {
    out += "  " + pad_right(l.name, 14) + " " + std::to_string(l.files) + " files, " + std::to_string(l.bytes) +
           " bytes\n";
  }
  out += "\n\nSymbols: " + std::to_string(p.symbol_count) + " across " + std::to_string(p.symbol_files) +
         " files\n";
  for (const auto& k : p.symbol_kinds) out += "  " + pad_left(std::to_string(k.count), 4) + " " + k.label + "\n";
  out += "\nLikely commands\n";
  for (const auto& c : p.commands) {
    out += "  " + std::string(intel::command_kind_name(c.kind)) + ": " + c.command + "\n";
  }
  return out;
}

std::string graph_report(const intel::ImportGraph& graph) {
  std::string out = std::to_string(graph.files.size()) + " files, " + std::to_string(graph.edges.size()) +
                    " edges\n\n";
  // Caps the edge lines only; the header above still counts all edges.
  const std::size_t shown = std::min(graph.edges.size(), kGraphEdgeLines);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& e = graph.edges[i];
    std::vector<std::string> names = e.imports;
    names.insert(names.end(), e.symbols.begin(), e.symbols.end());
    // Imports come first, so symbols fill just what is left of the four places: three imports and
    // five symbols show as three imports and one symbol. The weight printed beside them is not
    // cut.
    if (names.size() > 4) names.resize(4);
    std::string joined;
    for (std::size_t n = 0; n < names.size(); ++n) joined += (n ? ", " : "") + names[n];
    out += e.from.string() + "  ->  " + e.to.string() + "   [" + std::to_string(e.weight()) + "] " + joined + "\n";
  }
  return out;
}

std::string context_report(const std::string& query, const intel::ContextPack& pack) {
  if (pack.included.empty()) return "No files matched the query \"" + query + "\".";
  std::string out = "Context for \"" + query + "\" — " + std::to_string(pack.used) + " / " +
                    std::to_string(pack.budget) + " tokens across " + std::to_string(pack.included.size()) +
                    " files\n\n";
  for (const auto& f : pack.included) {
    out += f.path.string() + "  [" + f.language + "]  ~" + std::to_string(f.tokens) + " tok   " + f.reason + "\n";
  }
  return out;
}

std::string verify_report(const intel::VerificationRun& run) {
  std::string out = std::string(run.all_passed ? "Verification PASSED" : "Verification FAILED") + " — " +
                    std::to_string(run.results.size()) + " step(s)\n\n";
  for (const auto& r : run.results) {
    out += std::string(r.passed ? "[PASS] " : "[FAIL] ") + r.name + " — " + r.command + " (" +
           std::to_string(r.duration_ms) + " ms)\n";
    // Only failed steps show output, and standard output is used just when the error tail is
    // empty. If both are empty, the [FAIL] line stands alone.
    if (!r.passed) append_indented(out, !r.stderr_tail.empty() ? r.stderr_tail : r.stdout_tail);
  }
  // Skipped steps are listed but not included in the step count of the header, which comes from
  // the results.
  for (const auto& s : run.skipped) out += "[SKIP] " + s.name + " — " + s.command + "\n";
  return out;
}

// Names are padded to 10 characters so the versions form a column. A tool that was found but gave
// no version says so, which keeps it apart from a missing one.
std::string env_probe_line(const host::ToolProbe& probe) {
  if (!probe.found) return "  - " + pad_right(probe.name, 10) + " not found";
  return "  + " + pad_right(probe.name, 10) + " " + probe.version.value_or("(version unknown)");
}

std::string env_report(const host::EnvironmentReport& r) {
  std::string out = "Host: " + r.os + " (" + r.arch + ")\n\nShells\n";
  for (const auto& p : r.shells) out += env_probe_line(p) + "\n";
  out += "\nToolchains\n";
  for (const auto& p : r.toolchains) out += env_probe_line(p) + "\n";
  out += "\nCross-boundary\n";
  if (r.wsl.installed) {
    std::string names;
    for (std::size_t i = 0; i < r.wsl.names.size(); ++i) names += (i ? ", " : "") + r.wsl.names[i];
    out += "  + WSL: " + names + "\n";
  } else {
    out += "  - WSL: not installed\n";
  }
  if (r.docker.found) {
    out += "  + Docker: " + r.docker.version.value_or("") + "\n";
  } else {
    out += "  - Docker: not found\n";
  }
  return out;
}

// With a command the text reads like a shell session, the command line and then its output.
// Otherwise command_result is ignored and the summary and test files are given, "(none)" standing
// in for an empty list.
std::string affected_tests_report(const intel::TestSelection& selection, const std::string& command_result) {
  if (selection.command) return "$ " + *selection.command + "\n\n" + command_result;
  std::string files;
  for (std::size_t i = 0; i < selection.tests.size(); ++i) files += (i ? "\n" : "") + selection.tests[i];
  if (files.empty()) files = "(none)";
  return selection.summary + "\n\nAffected test files:\n" + files +
         "\n\n(No runner command could be built automatically — run these yourself.)";
}

// Zero reads as success here, which is why check_job replaces this text when the checker itself
// failed.
std::string check_status(std::size_t problems) {
  return problems > 0 ? std::to_string(problems) + " problem(s) found." : std::string("No problems found. ✓");
}

// Takes the same request path as the folder picker, so both ways of opening a project are handled
// alike.
void AppActionBarActions::open_project(const std::filesystem::path& path) { request_open_project(app_, path); }

}  // namespace orvek::desktop

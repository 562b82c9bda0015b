#pragma once
// The Ziru screen's action bar jobs: Inspect, Graph, Context query, Verify,
// Env, Check, the audit log and the Diff tab's affected-tests run. Each runs
// as a job of the action bar's kind; one asked for while another runs
// waits its turn. The report texts are built by pure functions so they can be
// checked without running anything.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/job_runner.hpp"
#include "host/toolchain.hpp"
#include "intel/context.hpp"
#include "intel/graph.hpp"
#include "intel/profile.hpp"
#include "intel/tests_select.hpp"
#include "intel/verify.hpp"

namespace orvek::desktop {

inline constexpr std::size_t kGraphEdgeLines = 120;
inline constexpr std::uint64_t kContextBudget = 12000;
inline constexpr std::uint64_t kTestRunSeconds = 300;

inline constexpr const char* kNoChecker = "No supported checker (cargo/tsc/ruff) detected for this project.";
inline constexpr const char* kNoAuditLog = "No audit log yet for this project.";
inline constexpr const char* kEmptyQuery = "enter a query in the Query box first";
inline constexpr const char* kNoVerifyCommands = "No verification commands detected for this project.";

// The steps that show a report on the Output tab and Check's answer on the
// Problems tab.
ApplyStep show_report(ReportResult report);
ApplyStep show_problems(ProblemsResult found);

// A quick side action whose whole answer is the status line, which reads
// "Working…" until then; refused with kStillBusy while a side job runs.
void start_status_job(App& app, std::function<std::string()> body);
// A job of the action bar, `name` the request (Inspect, Verify, …): the
// status reads "Working…" while it runs. One asked for while another runs
// waits its turn; asked again before its turn, the newer ask takes the
// waiting one's place.
void start_action_job(App& app, std::string name, std::function<ApplyStep(const JobContext&)> body);

// The action bar.
void start_inspect_job(App& app);
void start_graph_job(App& app);
void start_verify_job(App& app);
// A Verify of the open project runs, or waits behind another action.
bool verify_in_flight(const App& app);
void start_env_job(App& app);
void start_context_query_job(App& app);  // the query as typed, blanks kept
// Reports a project without a checker at once (also while a job runs).
void start_check_job(App& app);
// The project's audit log on the Output tab, read as a job.
void show_audit_log(App& app);
// "📂 Open…": the folder picker, then the usual project switch.
void open_folder_from_picker(App& app);
std::string recent_projects_empty_label();

// What the action bar asks of the rest of the program: its jobs, the audit
// log, the folder picker and the project switch.
struct ActionBarActions {
  virtual ~ActionBarActions() = default;
  virtual void open_folder() = 0;
  virtual void open_project(const std::filesystem::path& path) = 0;
  virtual void inspect() = 0;
  virtual void graph() = 0;
  virtual void verify() = 0;
  virtual void check() = 0;
  virtual void env() = 0;
  virtual void audit() = 0;
  virtual void context_query() = 0;
};

// The action bar's actions as the operations above carry them out on the App.
class AppActionBarActions final : public ActionBarActions {
 public:
  explicit AppActionBarActions(App& app) : app_(app) {}
  void open_folder() override { open_folder_from_picker(app_); }
  void open_project(const std::filesystem::path& path) override;
  void inspect() override { start_inspect_job(app_); }
  void graph() override { start_graph_job(app_); }
  void verify() override { start_verify_job(app_); }
  void check() override { start_check_job(app_); }
  void env() override { start_env_job(app_); }
  void audit() override { show_audit_log(app_); }
  void context_query() override { start_context_query_job(app_); }

 private:
  App& app_;
};

// The Diff tab's "🧪 Test changes": always shows the Output tab; the run of
// the affected tests starts at once, or after the action that runs.
void start_affected_tests_job(App& app);

// The job bodies, run on the job's thread.
ReportResult inspect_job(const std::string& root);
ReportResult graph_job(const std::string& root);
ReportResult context_query_job(const std::string& query, const std::string& root);
// Verify and the affected tests stop their commands, process trees and all,
// when `cancel` is set (the window closes).
ReportResult verify_job(const std::string& root, const std::atomic<bool>& cancel = std::atomic<bool>{false});
ReportResult env_job();
ProblemsResult check_job(const std::string& root, const std::atomic<bool>* cancel = nullptr);
ReportResult affected_tests_job(const std::string& root, const std::vector<std::string>& changed,
                             const std::atomic<bool>& cancel = std::atomic<bool>{false});

// The reports.
std::string inspect_report(const intel::ProjectProfile& profile);
std::string graph_report(const intel::ImportGraph& graph);
std::string context_report(const std::string& query, const intel::ContextPack& pack);
std::string verify_report(const intel::VerificationRun& run);
std::string env_report(const host::EnvironmentReport& report);
std::string env_probe_line(const host::ToolProbe& probe);
std::string affected_tests_report(const intel::TestSelection& selection, const std::string& command_result);
std::string check_status(std::size_t problems);

}  // namespace orvek::desktop

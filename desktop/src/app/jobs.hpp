#pragma once
// The Ziru screen's background jobs: Inspect, Graph, Context query, Verify,
// Env, Check, the audit log and the Diff tab's affected-tests run. Each runs
// on a thread of its own and reports one `JobResult` through the one job slot
// of the state;
// a job asked for while another runs is dropped. The report texts are built
// by pure functions so they can be checked without running anything.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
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

// Which of the App's slots a job takes: the action bar's (Output, Problems,
// tree reloads), the Diff tab's git work, or the quick side actions.
enum class JobSlot { Main, Review, Side };
std::optional<Receiver<JobResult>>& job_slot(App& app, JobSlot slot);
bool slot_busy(const App& app, JobSlot slot);

// Runs `body` on a worker thread that sends its one result, unless a job
// already holds the slot (then nothing happens and false comes back). The
// status bar is left to the caller.
bool start_job_in(App& app, JobSlot slot, std::function<JobResult(const JobNote& note)> body);
// A job in the action bar's slot; the status reads "Working…" while it runs.
bool start_job(App& app, std::function<JobResult()> body);
// The same for a job that tells its progress on the way: each text given to
// `note` replaces the status until the next one or the result.
bool start_job_with_progress(App& app, std::function<JobResult(const JobNote& note)> body);
// Queues one of the explorer's file changes: `body` runs on a worker thread
// after the ones asked for before it, and the step it returns is applied
// when it ends, unless another project has been opened since.
void start_file_op(App& app, std::function<ApplyStep()> body);
void drain_file_ops(App& app);
bool file_ops_running(const App& app);
// Applies a job's result to the state, on the window's thread.
void apply_job_result(App& app, JobResult& result);

// The action bar.
void start_inspect_job(App& app);
void start_graph_job(App& app);
void start_verify_job(App& app);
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

// The Diff tab's "🧪 Test changes": always shows the Output tab; starts the
// run of the affected tests only when no job runs.
void start_affected_tests_job(App& app);

// The job bodies, run on the job's thread.
JobResult inspect_job(const std::string& root);
JobResult graph_job(const std::string& root);
JobResult context_query_job(const std::string& query, const std::string& root);
// Verify and the affected tests stop their commands, process trees and all,
// when `cancel` is set (the window closes).
JobResult verify_job(const std::string& root, const std::atomic<bool>& cancel = std::atomic<bool>{false});
JobResult env_job();
JobResult check_job(const std::string& root, const std::atomic<bool>* cancel = nullptr);
JobResult affected_tests_job(const std::string& root, const std::vector<std::string>& changed,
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

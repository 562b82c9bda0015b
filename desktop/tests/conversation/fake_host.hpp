#pragma once
// The rest of the application state as plain fields, for driving the
// conversation logic without a window. The settings, the conversation and
// the usage totals are the conversation state's own (its session).
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversation/conversation_state.hpp"
#include "conversation/event_pump.hpp"

namespace orvek::desktop::conversation::test {

class FakeHost : public ConversationHost {
 public:
  std::string project;
  std::string work;
  protocol::AgentMode mode = protocol::AgentMode::Ziru;
  int saves = 0;
  int tree_reloads = 0;
  std::vector<RunFileScan> scans;
  int diff_drops = 0;
  int repaints = 0;
  std::vector<std::string> statuses;
  int editor_reloads = 0;
  Clock::time_point clock = Clock::now();
  bool real_clock = false;
  bool keep_jobs = false;
  std::vector<AgentRunJob> agent_jobs;
  std::vector<PlainChatJob> chat_jobs;

  std::string project_path() const override { return project; }
  std::string work_folder() const override { return work; }
  protocol::AgentMode screen_mode() const override { return mode; }
  void save_mode_session() override { ++saves; }
  void set_status(std::string text) override { statuses.push_back(std::move(text)); }
  void reload_file_tree(RunFileScan scan) override {
    ++tree_reloads;
    scans.push_back(std::move(scan));
  }
  // Carries out the reloads asked for so far, as the window does when they arrive.
  void deliver(ConversationState& state) {
    std::vector<RunFileScan> asked = std::move(scans);
    scans.clear();
    for (const RunFileScan& scan : asked) take_run_files(state, *this, find_run_files(scan, files_on_disk(scan.folder)));
  }
  void request_tree_reload() override { ++tree_reloads; }
  FileLister file_lister() const override { return files_on_disk; }
  // The files below `base` as the disk has them now, the state folder and
  // .git left out.
  static std::vector<TreeFile> files_on_disk(const std::filesystem::path& base) {
    std::vector<TreeFile> files;
    std::error_code ec;
    if (base.empty() || !std::filesystem::is_directory(base, ec)) return files;
    for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == ".git" || it->path().filename() == ".orvek-ziru") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      files.push_back({it->path().lexically_relative(base).generic_string(), it->path()});
    }
    std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.relative < b.relative; });
    return files;
  }
  void drop_diff_cache() override { ++diff_drops; }
  void request_repaint() override { ++repaints; }
  void reload_unedited_files() override { ++editor_reloads; }
  Clock::time_point now() const override { return real_clock ? Clock::now() : clock; }
  void start_agent_run(AgentRunJob job, WorkerThreads& workers) override {
    if (keep_jobs) {
      agent_jobs.push_back(std::move(job));
    } else {
      ConversationHost::start_agent_run(std::move(job), workers);
    }
  }
  void start_plain_chat(PlainChatJob job, WorkerThreads& workers) override {
    if (keep_jobs) {
      chat_jobs.push_back(std::move(job));
    } else {
      ConversationHost::start_plain_chat(std::move(job), workers);
    }
  }
};

// One provider entry, active.
inline void use_provider(config::Settings& settings, config::ProviderSettings entry, std::string name = "main") {
  settings.providers[name] = std::move(entry);
  settings.active_provider = name;
}

}  // namespace orvek::desktop::conversation::test

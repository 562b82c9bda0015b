#pragma once
// The rest of the application state as plain fields, for driving the
// conversation logic without a window.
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
  config::Settings config;
  std::string project;
  std::string work;
  protocol::AgentMode mode = protocol::AgentMode::Ziru;
  double cost = 0;
  double today = 0;
  double dollars_per_output_token = 0;
  std::vector<protocol::TokenUsage> usages;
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

  const config::Settings& settings() const override { return config; }
  std::string project_path() const override { return project; }
  std::string work_folder() const override { return work; }
  protocol::AgentMode screen_mode() const override { return mode; }
  double conversation_cost() const override { return cost; }
  double spent_today() const override { return today; }
  // Priced at `dollars_per_output_token`, whatever the session priced the turn at.
  void record_usage(const protocol::TokenUsage& usage, const std::optional<protocol::TurnCost>&) override {
    usages.push_back(usage);
    cost += static_cast<double>(usage.output) * dollars_per_output_token;
    today += static_cast<double>(usage.output) * dollars_per_output_token;
  }
  void reset_conversation_usage() override { cost = 0; }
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
    for (const RunFileScan& scan : asked) {
      if (scan.at_start) {
        take_run_start_files(state, tree_files(scan.folder));
      } else {
        take_run_files(state, find_run_files(scan, tree_files(scan.folder)));
      }
    }
  }
  std::vector<TreeFile> tree_files(const std::filesystem::path& base) const {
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

  // One provider entry, active.
  void use_provider(config::ProviderSettings entry, std::string name = "main") {
    config.providers[name] = std::move(entry);
    config.active_provider = name;
  }
};

}  // namespace orvek::desktop::conversation::test

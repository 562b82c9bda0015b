#pragma once
// The Usage screen: what the current conversation and the project's usage
// log add up to, per model, and the log's reload and CSV export. The texts
// are built here from the App; the screen only shows them.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/drains.hpp"

namespace orvek::desktop {

inline constexpr const char* kUsageHeading = "📊 Usage & cost";
inline constexpr const char* kUsageNote =
    "Real tokens billed by the provider, logged per request to .orvek-ziru/usage.jsonl.";
inline constexpr const char* kNoUsageYet = "No usage recorded yet for this project.";
inline constexpr const char* kUsageCsvName = "orvek-code-usage.csv";

struct UsageTexts {
  // This conversation: all prompt tokens (fresh, read from and written to
  // the cache) count as input.
  std::string conversation_tokens;
  std::string conversation_cost;
  std::optional<std::string> conversation_saving;  // only when caching saved something
  // All time, from the log as last loaded: only fresh prompt tokens count as input.
  std::string all_time_heading;
  std::string all_time_tokens;
  std::string all_time_cost;
  std::optional<std::string> all_time_saving;
  // By model: name, requests, input (fresh and cache-read), output, cost.
  std::vector<std::array<std::string, 5>> by_model;
};
UsageTexts usage_texts(const App& app);
UsageTexts usage_texts(const UsageState& usage, const conversation::ConversationState& conv);

// "$0.1234"
std::string money4(double dollars);

// "⟳ Refresh": reads the project's log again, off the window's thread.
void refresh_usage(App& app);
// Takes in the log when it has been read, and today's spending from it.
void drain_usage(App& app, Repaint& repaint);
// "⬇ Export CSV" is offered only while records are loaded.
bool can_export_usage(const App& app);
bool can_export_usage(const UsageState& usage);
// Writes the records as last loaded to `path`; the status bar tells the outcome.
void export_usage_csv(App& app, const std::filesystem::path& path);

// What the Usage screen asks of the rest of the program: the reload runs on
// the conversation's workers and the export's outcome goes to the status line.
struct UsageActions {
  virtual ~UsageActions() = default;
  virtual void refresh() = 0;
  virtual void export_csv(const std::filesystem::path& path) = 0;
};

// The Usage screen's actions as the operations above carry them out on the App.
class AppUsageActions final : public UsageActions {
 public:
  explicit AppUsageActions(App& app) : app_(app) {}
  void refresh() override { refresh_usage(app_); }
  void export_csv(const std::filesystem::path& path) override { export_usage_csv(app_, path); }

 private:
  App& app_;
};

}  // namespace orvek::desktop

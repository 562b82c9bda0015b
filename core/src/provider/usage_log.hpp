#pragma once
// The per-project log of what each model request cost: one JSON line per
// request in the project state folder's usage.jsonl, the totals shown in the
// usage window and the CSV export.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/reply.hpp"

namespace orvek::provider {

inline constexpr std::string_view kUsageLogName = "usage.jsonl";

struct UsageRecord {
  std::uint64_t ts = 0;  // seconds since 1970 UTC
  std::string provider;  // the provider entry's name, or empty
  std::string model;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;
  double cost = 0;  // US dollars
  bool operator==(const UsageRecord&) const = default;
};

struct ModelUsage {
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
  double cost = 0;
  std::uint64_t requests = 0;
  bool operator==(const ModelUsage&) const = default;
};

struct UsageSummary {
  std::vector<std::pair<std::string, ModelUsage>> by_model;  // byte order of the model name
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
  double cost = 0;
  std::uint64_t requests = 0;
  double cache_savings = 0;  // what cached prompt tokens saved at 90% of the input price
  std::uint64_t cached_tokens = 0;
};

// Dollars for one request at the model's prices; 0 for a model without prices.
double request_cost(std::string_view model, const protocol::TokenUsage& usage);
// What prompt tokens read from the cache saved against sending them fresh:
// 90% of the input price (dollars a million tokens); 0 without a price.
double cache_saving(std::uint64_t cache_read_tokens, std::optional<double> input_per_mtok);
// The same at the model's prices.
double cache_saving(std::uint64_t cache_read_tokens, std::string_view model);

// One compact JSON line (without its line feed); a cost that is not finite is null.
std::string usage_line(const UsageRecord& record);
// None for a line that is not a whole, well-typed record.
std::optional<UsageRecord> parse_usage_line(std::string_view line);

// Appends to usage.jsonl in the state folder of `project_root` (trimmed of
// white space). Never fails: a record that cannot be written is lost, as is
// one for a state folder that is a link.
void append_usage(std::string_view project_root, const UsageRecord& record);
// Records one request of the given provider entry and model; nothing when it
// reported no tokens. Returns the cost.
double record_request_usage(std::string_view project_root, const std::string& provider, const std::string& model,
                            const protocol::TokenUsage& usage);
// In file order; bad lines are skipped, a missing or unreadable log is empty.
std::vector<UsageRecord> load_usage(std::string_view project_root);
UsageSummary summarize_usage(const std::vector<UsageRecord>& records);
// Header plus one line per record; fields quoted per RFC 4180 when needed.
std::string usage_csv(const std::vector<UsageRecord>& records);

}  // namespace orvek::provider

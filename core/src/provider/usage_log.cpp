/*
 * Prices model requests, keeps one record per request in the project's log and turns that log back
 * into totals and an export. On the way in, record_request_usage prices and stamps a turn, and
 * append_usage writes it as the text made by usage_line. On the way out, load_usage splits the
 * file and passes each line to parse_usage_line; the resulting records feed summarize_usage and
 * usage_csv. The log file is the sole state the two directions share, so the writer and the parser
 * must agree on field names and types.
 */
#include "provider/usage_log.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "config/model_catalog.hpp"

namespace orvek::provider {

namespace {

// Writing and loading both go through this, so a root with stray white space around it leads to
// the same folder either way.
std::filesystem::path root_of(std::string_view project_root) {
  return std::filesystem::path(std::string(utf8::trim(project_root)));
}

// A text cell as a spreadsheet reads it back as text: one that starts like
// a formula (=, +, -, @, a tab or a carriage return) gets a leading "'", so
// a model id or a log line from the project folder never becomes a live
// formula. Then RFC 4180: a field holding a separator, a quote or a line
// break is quoted, its quotes doubled. A spreadsheet's import splits on the
// semicolon and the tab as well as on the comma unless told otherwise, so
// those count as separators too: left bare, they would shift the columns and
// let what follows them start a cell of its own.
std::string csv_field(std::string_view text) {
  std::string cell;
  // The guard goes on before the test for quoting, so both can apply: =a,b becomes '=a,b and then,
  // because of the comma, "'=a,b" with the quotes around the whole cell.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell += '\'';
  cell += text;
  if (cell.find_first_of(",;\t\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_timestamp(std::uint64_t ts) {
  // A log line can hold any unsigned 64-bit number, so the value is capped at half the signed
  // maximum before the cast; otherwise a huge one would turn negative.
  const auto secs = static_cast<std::int64_t>(std::min<std::uint64_t>(ts, std::numeric_limits<std::int64_t>::max() / 2));
  std::string stamp = format_utc_timestamp(secs);
  if (!stamp.empty() && stamp.back() == 'Z') stamp.pop_back();
  return stamp;
}

}  // namespace

double request_cost(std::string_view model, const protocol::TokenUsage& usage) {
  const auto prices = config::model_prices(model);
  // An unpriced model costs 0, so its requests still count in the totals but can never bring a
  // spending cap closer.
  if (!prices) return 0;
  const double in = prices->input_per_mtok;
  // Prices are per million tokens and the cache factors scale the input price. With input at 3,
  // output at 15 and a read factor of 0.1, 1,000 input, 10,000 cache-read and 500 output tokens
  // give 3,000 + 3,000 + 7,500 = 13,500, or 0.0135 dollars. The four counts are summed as separate
  // amounts, so a token must not appear in two of them.
  return (static_cast<double>(usage.input) * in +
          static_cast<double>(usage.cache_read) * in * prices->cache_read_factor +
          static_cast<double>(usage.cache_write) * in * prices->cache_write_factor +
          static_cast<double>(usage.output) * prices->output_per_mtok) /
         1'000'000.0;
}

double cache_saving(std::uint64_t cache_read_tokens, std::optional<double> input_per_mtok) {
  if (!input_per_mtok) return 0;
  // One million cached tokens at an input price of 3 save 3 * 0.9 = 2.70 dollars.
  return static_cast<double>(cache_read_tokens) * *input_per_mtok * 0.9 / 1'000'000.0;
}

double cache_saving(std::uint64_t cache_read_tokens, std::string_view model) {
  const auto prices = config::model_prices(model);
  return prices ? cache_saving(cache_read_tokens, prices->input_per_mtok) : 0;
}

std::string usage_line(const UsageRecord& r) {
  Json line = Json::object();
  // These names are the ones parse_usage_line looks up. Renaming one means changing both places,
  // and lines already on disk keep the old name.
  line["ts"] = r.ts;
  line["provider"] = r.provider;
  line["model"] = r.model;
  line["input"] = r.input;
  line["output"] = r.output;
  line["cache_read"] = r.cache_read;
  line["cache_write"] = r.cache_write;
  // JSON has no way to write infinity or NaN, hence the null.
  if (std::isfinite(r.cost))
    line["cost"] = r.cost;
  else
    line["cost"] = nullptr;
  return json::compact(line);
}

std::optional<UsageRecord> parse_usage_line(std::string_view line) {
  auto parsed = json::parse_strict(line);
  if (!parsed.ok()) return std::nullopt;
  auto record = json::Record::open_struct(
      parsed.value(), "UsageRecord", {"ts", "provider", "model", "input", "output", "cache_read", "cache_write", "cost"});
  if (!record.ok()) return std::nullopt;
  const json::Record& r = record.value();
  auto ts = r.u64("ts");
  auto provider = r.string("provider");
  auto model = r.string("model");
  auto input = r.u64("input");
  auto output = r.u64("output");
  auto cache_read = r.u64("cache_read");
  auto cache_write = r.u64("cache_write");
  auto cost = r.f64("cost");
  // One missing or mistyped field rejects the whole line, so no record comes back half filled.
  if (!ts.ok() || !provider.ok() || !model.ok() || !input.ok() || !output.ok() || !cache_read.ok() ||
      !cache_write.ok() || !cost.ok())
    return std::nullopt;
  // Filled by position: the token counts share one type, so a swapped pair or a reordered struct
  // would compile and mix up the numbers.
  return UsageRecord{ts.value(),          std::move(provider).value(), std::move(model).value(),
                     input.value(),       output.value(),              cache_read.value(),
                     cache_write.value(), cost.value()};
}

void append_usage(std::string_view project_root, const UsageRecord& record) {
  // Without a usable state folder the record is dropped here, and the caller is not told.
  if (!config::ensure_project_state_dir(root_of(project_root))) return;
  (void)config::append_state_file(root_of(project_root), std::string(kUsageLogName), usage_line(record) + "\n");
}

double record_request_usage(std::string_view project_root, const std::string& provider, const std::string& model,
                            const protocol::TokenUsage& usage) {
  // Priced before the check below, so the caller gets the cost whether or not a line is written.
  const double cost = request_cost(model, usage);
  if (usage.input + usage.output + usage.cache_read + usage.cache_write == 0) return cost;
  const std::int64_t now = unix_seconds_now();
  // The stamp is unsigned, so a clock set before 1970 is stored as 0 instead of wrapping to a huge
  // number.
  append_usage(project_root, {now > 0 ? static_cast<std::uint64_t>(now) : 0, provider, model, usage.input,
                              usage.output, usage.cache_read, usage.cache_write, cost});
  return cost;
}

std::vector<UsageRecord> load_usage(std::string_view project_root) {
  std::vector<UsageRecord> out;
  // A log that cannot be read is moved aside by the read, which tells the user.
  if (config::state_dir_refusal(root_of(project_root))) return out;
  auto text = config::read_state_file(root_of(project_root), std::string(kUsageLogName), config::kLargeRecordLimit);
  // Invalid UTF-8 anywhere in the file gives an empty list, not just the loss of the line it is
  // in.
  if (!text.ok() || !text.value() || !utf8::is_valid(*text.value())) return out;
  std::string_view rest = *text.value();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // When no line feed is left, end is npos and substr takes all that remains, so a last line
    // without its line feed is still read; the next step then empties rest and ends the loop. The
    // views point into text, which must outlive them.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto record = parse_usage_line(line)) out.push_back(std::move(*record));
  }
  return out;
}

UsageSummary summarize_usage(const std::vector<UsageRecord>& records) {
  UsageSummary s;
  std::map<std::string, ModelUsage> by_model;
  for (const UsageRecord& r : records) {
    // The first record of a model creates a zeroed entry. The map sorts by name, which gives
    // by_model its order.
    ModelUsage& m = by_model[r.model];
    m.input += r.input;
    m.output += r.output;
    m.cache_read += r.cache_read;
    m.cache_write += r.cache_write;
    m.cost += r.cost;
    ++m.requests;
    s.input += r.input;
    s.output += r.output;
    s.cache_read += r.cache_read;
    s.cache_write += r.cache_write;
    s.cost += r.cost;
    ++s.requests;
    s.cached_tokens += r.cache_read;
    // The saving uses the catalog's prices at the time of this call, while the cost added above is
    // the one stored with the record.
    s.cache_savings += cache_saving(r.cache_read, r.model);
  }
  s.by_model.assign(by_model.begin(), by_model.end());
  return s;
}

std::string usage_csv(const std::vector<UsageRecord>& records) {
  std::string out = "timestamp,provider,model,input,output,cache_read,cache_write,cost\n";
  char cost[64];
  for (const UsageRecord& r : records) {
    // Fixed notation with six decimals: 0.0135 prints as 0.013500. snprintf cuts off what does not
    // fit the buffer.
    std::snprintf(cost, sizeof cost, "%.6f", r.cost);
    // The order must match the header line above. Just the two free-text fields need csv_field.
    out += csv_timestamp(r.ts) + ',' + csv_field(r.provider) + ',' + csv_field(r.model) + ',' +
           std::to_string(r.input) + ',' + std::to_string(r.output) + ',' + std::to_string(r.cache_read) + ',' +
           std::to_string(r.cache_write) + ',' + cost + '\n';
  }
  return out;
}

}  // namespace orvek::provider

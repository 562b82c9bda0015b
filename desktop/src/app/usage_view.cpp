/*
 * Builds the usage texts from token counts and logged records, and reloads or exports those
 * records. A reload runs on a worker that sends its result through a channel; `drain_usage` picks
 * it up later, replaces the records and works out today's spending from them. The export and the
 * all-time figures use the records last taken in, so they stay as they were while a reload is
 * running.
 */
#include "app/usage_view.hpp"

#include <cstdio>

#include "app/conversation/transcript_texts.hpp"
#include "app/project.hpp"
#include "base/time.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "provider/usage_log.hpp"

namespace orvek::desktop {

namespace {

using conversation::format_count;

std::string tokens_line(std::uint64_t input, std::uint64_t output, std::uint64_t cached) {
  return format_count(input) + " input · " + format_count(output) + " output · " + format_count(cached) + " cached";
}

// What the cache-read tokens would have cost as fresh input, less what they
// cost read from the cache.
double conversation_saving(const conversation::ConversationState& conv) {
  // All cache-read tokens of the conversation are priced by the model of the active provider
  // entry. Without such an entry the result is 0, which makes the caller leave the line out.
  const config::ProviderSettings* entry = config::active_provider_settings(conv.settings);
  if (!entry) return 0;
  return provider::cache_saving(conversation::conversation_tokens(conv).cache_read, entry->model);
}

}  // namespace

std::string money4(double dollars) {
  char buf[64];
  // Four decimals keep the cost of small requests visible: 0.0004 would show as $0.00 with two.
  std::snprintf(buf, sizeof buf, "$%.4f", dollars);
  return buf;
}

UsageTexts usage_texts(const App& app) { return usage_texts(app.usage, app.conversation); }

UsageTexts usage_texts(const UsageState& usage, const conversation::ConversationState& conv) {
  UsageTexts out;
  const protocol::TokenUsage u = conversation::conversation_tokens(conv);
  // Cache reads are part of the input figure and are shown again as cached: 100 fresh, 800 read
  // and 50 written give 950 input and 800 cached.
  out.conversation_tokens = tokens_line(u.input + u.cache_read + u.cache_write, u.output, u.cache_read);
  out.conversation_cost = "Cost: " + money4(conversation::conversation_cost(conv));
  if (const double saving = conversation_saving(conv); saving > 0) {
    out.conversation_saving = "Prompt caching saved ~" + money4(saving) + " (" + format_count(u.cache_read) +
                              " tokens read from cache)";
  }
  const provider::UsageSummary sum = provider::summarize_usage(usage.records);
  out.all_time_heading = "All time · " + std::to_string(sum.requests) + " requests";
  out.all_time_tokens = tokens_line(sum.input, sum.output, sum.cache_read);
  out.all_time_cost = "Cost: " + money4(sum.cost);
  if (sum.cache_savings > 0) {
    out.all_time_saving = "Prompt caching saved ~" + money4(sum.cache_savings) + " (" +
                          format_count(sum.cached_tokens) + " tokens) — that's off your bill.";
  }
  for (const auto& [model, row] : sum.by_model) {
    out.by_model.push_back({config::model_display_name(model), std::to_string(row.requests),
                            format_count(row.input + row.cache_read), format_count(row.output), money4(row.cost)});
  }
  return out;
}

void refresh_usage(App& app) {
  // A newer read replaces one still running: its result has nobody to reach.
  auto [tx, rx] = make_channel<UsageLoaded>();
  // Set before the worker starts, so that the wake hook is in place when the result is sent.
  rx.set_wake(app.hooks.wake);
  app.usage.rx.emplace(std::move(rx));
  // The project's folder is captured by value now, because the user may switch projects while the
  // worker reads; the result carries it back for the check in `drain_usage`.
  app.conversation.workers->start([tx = std::move(tx), root = trimmed_project(app)]() mutable {
    auto records = provider::load_usage(root);
    tx.send(UsageLoaded{root, std::move(records)});
  });
}

void drain_usage(App& app, Repaint& repaint) {
  if (!app.usage.rx) return;
  auto got = app.usage.rx->try_recv();
  // Nothing has arrived yet, so the receiver is kept for a later call. Any other state ends this
  // read, with or without a message.
  if (got.state == RecvState::Empty) return;
  app.usage.rx.reset();
  // A log read for a project that is no longer the current one is dropped, and the records already
  // held stay.
  if (got.state != RecvState::Message || got.value->root != trimmed_project(app)) return;
  app.usage.records = std::move(got.value->records);
  // Must follow the move above, since it sums the new records. The day begins at midnight UTC, not
  // local time.
  app.conversation.spent_today = spent_since(app.usage.records, utc_day_start(unix_seconds_now()));
  repaint.ask(std::chrono::milliseconds(0));
}

bool can_export_usage(const App& app) { return can_export_usage(app.usage); }
bool can_export_usage(const UsageState& usage) { return !usage.records.empty(); }

void export_usage_csv(App& app, const std::filesystem::path& path) {
  // With no records it returns without writing a file or touching the status line.
  if (!can_export_usage(app)) return;
  Status written = fs::write_file_atomic(path, provider::usage_csv(app.usage.records));
  // A path need not be valid UTF-8, so it is decoded lossily for display, while the file is
  // written under the path as given.
  app.project.status = written.ok() ? "Exported usage to " + utf8::decode_lossy(path.string())
                            : "Export failed: " + written.error();
}

}  // namespace orvek::desktop

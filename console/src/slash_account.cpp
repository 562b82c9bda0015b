/*
 * Builds the text of the account and spending commands from the settings and the session's token
 * counts. Nothing here prints or saves: the functions return finished lines, or change the
 * settings in memory, and the caller does the rest. Provider entries are told apart by their base
 * address, and only those of the managed service count for sign-in, sign-out and the daily
 * allowance.
 */
#include "slash_account.hpp"

#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/model_catalog.hpp"
#include "terminal.hpp"

namespace orvek::console {

// Thousands are cut off by integer division, so 999999 gives "999k", while millions are rounded to
// one decimal, so 1960000 gives "2.0M".
std::string format_count_console(std::uint64_t count) {
  if (count < 1000) return std::to_string(count);
  if (count < 1000000) return std::to_string(count / 1000) + "k";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(count) / 1000000.0);
  return buf;
}

// Lengths are counted in characters, not bytes, so a multi-byte character is never cut in half.
// With exactly 12 characters, 8 are shown and 4 hidden.
std::string mask_token(std::string_view token) {
  auto chars = utf8::char_count(token);
  if (chars < 12) return "…";
  std::string head(utf8::take_chars(token, 4));
  // The last four characters: skip all but them.
  std::string_view rest = token;
  // A 20-character token takes 16 steps here, which leaves the last 4 in `rest`.
  for (std::size_t skip = chars - 4; skip > 0; --skip) {
    std::size_t len = 1;
    utf8::decode_at(rest, 0, &len);
    rest.remove_prefix(len == 0 ? 1 : len);
  }
  return head + "…" + std::string(rest);
}

std::vector<std::string> allowance_lines(bool color, bool truecolor, const std::optional<provider::Allowance>& allowance) {
  std::vector<std::string> out;
  if (!allowance) {
    out.push_back(dim(color, "  your daily allowance is on the dashboard: " + std::string(kDashboardAddress)));
    return out;
  }
  const auto& a = *allowance;
  // A limit of 0 means no cap. It has to be handled before the division below.
  if (a.limit == 0) {
    out.push_back("  today: " + format_count_console(a.used) + " used · no daily cap");
    return out;
  }
  // Use above the limit is held at 100 %, so 120 of 100 does not print as 120 %.
  double fraction = std::min(1.0, static_cast<double>(a.used) / static_cast<double>(a.limit));
  long percent = std::lround(fraction * 100.0);
  std::string left = a.remaining ? format_count_console(*a.remaining) + " left" : std::string("unknown left");
  std::string line = "  today: " + format_count_console(a.used) + " of " + format_count_console(a.limit) + " used (" +
                     std::to_string(percent) + "%) · " + left;
  // The test uses the exact fraction, not the rounded percentage: 799 of 1000 prints as 80 % but
  // stays plain.
  if (fraction >= 0.8) {
    out.push_back(yellow(color, truecolor, line));
    out.push_back(dim(color, "  top up or raise the cap: " + std::string(kDashboardAddress)));
  } else {
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> usage_lines(bool color, bool truecolor, const config::Settings& settings,
                                     const protocol::TokenUsage& t,
                                     const std::function<std::optional<provider::Allowance>(std::string_view)>& query) {
  std::vector<std::string> out;
  out.push_back("  this session: " + bold(color, format_count_console(t.input)) + " in · " +
                bold(color, format_count_console(t.output)) + " out · " + bold(color, format_count_console(t.cache_read)) +
                " cached");
  const auto* active = config::active_provider_settings(settings);
  std::string model = active ? active->model : std::string();
  // Without known prices for the active model the cost line is left out instead of showing a zero.
  if (auto prices = config::model_prices(model)) {
    // Prices are per million tokens, and the cache factors scale the input price. At 3 for input
    // and 15 for output, 200000 in and 10000 out make (600000 + 150000) / 1000000, shown as
    // "$0.7500". The figure comes from the token counts, whereas cost_line prints a sum it is
    // given.
    double cost = (static_cast<double>(t.input) * prices->input_per_mtok +
                   static_cast<double>(t.output) * prices->output_per_mtok +
                   static_cast<double>(t.cache_read) * prices->input_per_mtok * prices->cache_read_factor +
                   static_cast<double>(t.cache_write) * prices->input_per_mtok * prices->cache_write_factor) /
                  1000000.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "$%.4f", cost);
    out.push_back("  cost " + bold(color, buf));
  }
  // Only the managed service's own token goes to the managed service; another
  // provider's key must never leave for a host it was not issued for.
  const bool managed = active != nullptr && config::is_managed_base(active->base_url);
  std::string key = managed ? config::resolve_api_key(*active) : std::string();
  std::optional<provider::Allowance> allowance;
  // With no key or no query function the allowance stays empty, and allowance_lines then answers
  // with the dashboard line.
  if (!key.empty() && query) allowance = query(key);
  for (auto& l : allowance_lines(color, truecolor, allowance)) out.push_back(std::move(l));
  return out;
}

std::string cost_line(bool color, double session_cost) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "$%.4f", session_cost);
  return "  " + bold(color, buf) + " this session";
}

std::vector<std::string> whoami_lines(bool color, bool truecolor, const config::Settings& settings) {
  std::vector<std::string> out;
  const config::ProviderSettings* entry = nullptr;
  // The first managed entry in the map's order is the one reported, whichever provider is active.
  for (const auto& [name, p] : settings.providers) {
    if (config::is_managed_base(p.base_url)) {
      entry = &p;
      break;
    }
  }
  if (entry == nullptr) {
    out.push_back(dim(color, "  no Orvek account configured — /login to sign in"));
    return out;
  }
  // A sign-in problem ends the answer here, so the token and model lines appear only for an entry
  // without one.
  if (auto problem = config::managed_sign_in_problem(*entry)) {
    out.push_back("  " + yellow(color, truecolor, "○") + " " + strip_control_sequences(*problem));
    return out;
  }
  out.push_back("  " + green(color, truecolor, "●") + " " + bold(color, "signed in to the Orvek managed service"));
  out.push_back("  token " + mask_token(config::resolve_api_key(*entry)));
  out.push_back("  model " + strip_control_sequences(config::model_display_name(entry->model)));
  return out;
}

// Clears the keys in memory only, so the caller must save the settings for the sign-out to last.
// The result is true for a managed entry even if its key was already empty.
bool forget_managed_keys(config::Settings& settings) {
  bool any = false;
  for (auto& [name, p] : settings.providers) {
    if (config::is_managed_base(p.base_url)) {
      p.api_key.clear();
      any = true;
    }
  }
  return any;
}

}  // namespace orvek::console

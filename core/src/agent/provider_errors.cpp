/*
 * Turns a provider's error text into the end of a run. The text is matched against known quota
 * phrases; a match gives a completed, paused outcome with a friendly note, and no match gives a
 * failed outcome carrying the raw text. Both branches then share the same tail, so history and
 * token totals survive either way.
 */
#include "agent/provider_errors.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace orvek::agent {

bool is_allowance_error(std::string_view error_text) {
  const std::string lower = utf8::to_lower(error_text);
  // Markers must be written in lower case because they are searched in the lowered text. The colon
  // in "allowance:" is part of the match, so "allowance used up" alone does not count.
  for (std::string_view marker :
       {"daily limit reached", "insufficient_quota", "exceeded your current quota", "allowance:"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string allowance_message(std::string_view error_text) {
  const std::string lower = utf8::to_lower(error_text);
  // Daily wording is the fallback: "insufficient_quota" without "monthly" anywhere in the text
  // still promises a midnight UTC reset.
  const std::string_view reason =
      lower.find("monthly") != std::string::npos
          ? "This month's allowance is used — it frees up as the 30-day window rolls on. Everything written so far "
            "is on disk and the conversation is saved"
          : "Today's allowance is used — it resets at midnight UTC. Everything written so far is on disk and the "
            "conversation is saved";
  std::string out = "⏸ ";
  out += reason;
  out += ". To keep going now, top up at ";
  out += kAccountDashboard;
  out += " — credits never expire — then /continue.";
  return out;
}

protocol::RunOutcome finish_on_provider_error(std::string error_text, std::vector<protocol::AgentMessage> history,
                                              const protocol::TokenUsage& totals) {
  protocol::RunOutcome outcome;
  if (is_allowance_error(error_text)) {
    outcome.status = protocol::RunStatus::Completed;
    outcome.paused = true;
    outcome.text = allowance_message(error_text);
  } else {
    outcome.status = protocol::RunStatus::Failed;
    outcome.paused = false;
    outcome.text = std::move(error_text);
  }
  outcome.messages = std::move(history);
  outcome.input_tokens = totals.input;
  outcome.output_tokens = totals.output;
  outcome.cache_read_tokens = totals.cache_read;
  outcome.cache_write_tokens = totals.cache_write;
  return outcome;
}

}  // namespace orvek::agent

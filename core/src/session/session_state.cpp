/*
 * Keeps the running usage totals in SessionState: add_usage raises the cost and the four token
 * counts, clear_usage zeroes them together, and usage_totals packs the counts into a TokenUsage,
 * leaving the cost out.
 */
#include "session/session_state.hpp"

#include "session/presence.hpp"

namespace orvek::session {

void add_usage(SessionState& state, double dollars, const protocol::TokenUsage& tokens) {
  state.session_cost += dollars;
  state.input_tokens += tokens.input;
  state.output_tokens += tokens.output;
  state.cache_read_tokens += tokens.cache_read;
  state.cache_write_tokens += tokens.cache_write;
}

void clear_usage(SessionState& state) {
  state.session_cost = 0;
  state.input_tokens = state.output_tokens = state.cache_read_tokens = state.cache_write_tokens = 0;
}

protocol::TokenUsage usage_totals(const SessionState& state) {
  // Filled by position, so the order here must follow the fields of TokenUsage.
  return protocol::TokenUsage{state.input_tokens, state.output_tokens, state.cache_read_tokens,
                              state.cache_write_tokens};
}

}  // namespace orvek::session

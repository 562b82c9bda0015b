/*
 * Estimates the byte size of a conversation and shortens it to a target. Compaction splits the
 * messages into groups that stay or go together, marks the groups to keep, and only then moves the
 * kept messages into a new vector. Single messages, groups and whole histories are all weighed by
 * the same visitor, so their sizes can be compared.
 */
#include "agent/compaction.hpp"

#include <utility>

namespace orvek::agent {

namespace {

struct Group {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last message
  std::uint64_t size = 0;
};

// A call turn and the results right after it share a group, so dropping one drops both. Every
// other message forms its own group. The groups cover the history in order and without gaps.
std::vector<Group> group_history(const std::vector<protocol::AgentMessage>& history) {
  std::vector<Group> groups;
  std::size_t i = 0;
  while (i < history.size()) {
    Group g{i, i + 1, estimate_message_size(history[i])};
    const auto* turn = std::get_if<protocol::AssistantTurn>(&history[i]);
    if (turn && !turn->calls.empty() && i + 1 < history.size() &&
        std::holds_alternative<protocol::ToolResults>(history[i + 1])) {
      g.end = i + 2;
      g.size += estimate_message_size(history[i + 1]);
    }
    groups.push_back(g);
    i = g.end;
  }
  return groups;
}

}  // namespace

std::uint64_t estimate_message_size(const protocol::AgentMessage& message) {
  struct Visitor {
    std::uint64_t operator()(const protocol::UserText& m) const { return m.text.size(); }
    std::uint64_t operator()(const protocol::UserWithImages& m) const {
      std::uint64_t n = m.text.size();
      for (const auto& image : m.images) n += image.data_base64.size();
      return n;
    }
    std::uint64_t operator()(const protocol::AssistantTurn& m) const {
      std::uint64_t n = m.text.size();
      for (const auto& call : m.calls) n += call.name.size() + json::compact(call.input).size();
      return n;
    }
    std::uint64_t operator()(const protocol::ToolResults& m) const {
      std::uint64_t n = 0;
      for (const auto& r : m.results) n += r.content.size();
      return n;
    }
  };
  return std::visit(Visitor{}, message);
}

std::uint64_t estimate_history_size(const std::vector<protocol::AgentMessage>& messages) {
  std::uint64_t total = 0;
  for (const auto& m : messages) total += estimate_message_size(m);
  return total;
}

// Multiplying first keeps the fraction: a window of 8192 gives 229376 / 10 = 22937, while dividing
// first would give 22932.
std::uint64_t history_budget(std::uint64_t context_window) { return context_window * 28 / 10; }
std::uint64_t compaction_target(std::uint64_t context_window) { return context_window * 16 / 10; }

std::optional<std::size_t> compact_history(std::vector<protocol::AgentMessage>& history, std::uint64_t target,
                                           std::optional<std::size_t> pinned) {
  const std::vector<Group> groups = group_history(history);
  if (groups.size() <= 1) return pinned;

  std::size_t pinned_group = groups.size();  // none
  if (pinned && *pinned < history.size()) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (*pinned >= groups[g].begin && *pinned < groups[g].end) pinned_group = g;
    }
  }

  std::vector<bool> keep(groups.size(), false);
  keep[0] = true;
  std::uint64_t total = groups[0].size;
  // The pinned group stays whatever happens, so it weighs in from the start.
  if (pinned_group != 0 && pinned_group < groups.size()) {
    keep[pinned_group] = true;
    total += groups[pinned_group].size;
  }
  bool taken_any = false;
  // Stopping at 1 keeps the unsigned index from wrapping; group 0 is already kept.
  for (std::size_t g = groups.size() - 1; g >= 1; --g) {
    if (g == pinned_group) {
      taken_any = true;
      continue;
    }
    total += groups[g].size;
    // The first misfit ends the walk, so the recent groups form an unbroken run, though the newest
    // stays even when too large. Sizes 10, 50, 40, 30, 20 with target 100 give totals 30, 60, 100,
    // then 150: group 1 is dropped.
    if (total > target && taken_any) break;
    keep[g] = true;
    taken_any = true;
  }

  bool dropping = false;
  for (bool k : keep) dropping = dropping || !k;
  if (!dropping) return pinned;

  std::vector<protocol::AgentMessage> kept;
  std::optional<std::size_t> new_pinned;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!keep[g]) continue;
    for (std::size_t i = groups[g].begin; i < groups[g].end; ++i) {
      if (pinned && i == *pinned) new_pinned = kept.size();
      kept.push_back(std::move(history[i]));
    }
  }
  history = std::move(kept);
  return new_pinned ? new_pinned : pinned;
}

}  // namespace orvek::agent

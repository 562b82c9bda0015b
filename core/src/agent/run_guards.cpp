/*
 * Supplies the checks and message texts that steer a run between model turns. One group inspects
 * model output: it fingerprints tool calls to spot repetition, finds calls written as plain text,
 * and strips calls that arrived incomplete. Another builds the notices and requests for cut
 * replies, self-review, unfinished plans and stalls. The last samples the project tree and plan so
 * that two moments can be compared. Nothing here remembers earlier turns, so counters, streaks and
 * previous fingerprints are the caller's to keep and pass in.
 */
#include "agent/run_guards.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "agent/project_snapshot.hpp"
#include "base/join.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace orvek::agent {

namespace {

// `b` must stay between 1 and 63: a shift of a 64-bit value by 64 is undefined, which rules out 0
// as well. The callers here use 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The four running words of the hash. Each statement in round() reads results of the ones before
// it, so reordering them changes every fingerprint.
struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// Skips Unicode white space from `pos`.
std::size_t skip_white(std::string_view text, std::size_t pos) {
  // May return a position at or past the end, so callers compare it with the size before indexing.
  // A decoded length of 0 is treated as 1, otherwise the loop would never advance.
  while (pos < text.size()) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (!utf8::is_white_space(cp)) break;
    pos += len == 0 ? 1 : len;
  }
  return pos;
}

}  // namespace

// Works in 8-byte blocks with one round per block, then a final block and three closing rounds.
// For 11 bytes, `whole` is 8: one full block is mixed in, and the remaining 3 bytes go into the
// final block.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipState s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
             0x7465646279746573ULL ^ k1};
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Assembles the word from its highest byte down, giving a little-endian value on any machine,
    // without an unaligned read. The cast to unsigned char stops bytes above 0x7F from
    // sign-extending over the rest of the word.
    for (int j = 7; j >= 0; --j) m = (m << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(j)]);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The top byte holds the length modulo 256 and the lower seven have room for the at most 7
  // leftover bytes. This block is mixed in even when nothing is left over, so empty input is
  // hashed too.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t j = 0; j < n % 8; ++j) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[whole + j])) << (8 * j);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The order of calls counts, so the same two calls swapped give another value. The 0xFF after each
// text keeps boundaries distinct: name "ab" with input "1" cannot run together like name "a" with
// input "b1". That byte never occurs in valid UTF-8.
std::uint64_t call_fingerprint(const std::vector<protocol::ToolCall>& calls) {
  std::string bytes;
  for (const auto& call : calls) {
    bytes += call.name;
    bytes += '\xff';
    bytes += json::compact(call.input);
    bytes += '\xff';
  }
  return siphash13(bytes);
}

// One call of another kind brings a whole turn down to 2. An empty list gives 12, since all_of is
// true for no elements.
std::size_t repeat_threshold(const std::vector<protocol::ToolCall>& calls) {
  const bool polling = std::all_of(calls.begin(), calls.end(), [](const protocol::ToolCall& c) {
    return c.name == "app_logs" || c.name == "task_status";
  });
  return polling ? 12 : 2;
}

// Scans without parsing JSON, so it copes with broken or partial objects inside prose. The text is
// cut at every opening brace and only the first "name" key of each piece is examined. In `{"name":
// "foo", "input": {"name": "bar"}}` the pieces after the two braces yield foo and then bar,
// provided neither is offered.
std::vector<std::string> written_out_tool_names(std::string_view text, const std::vector<std::string>& offered) {
  constexpr std::string_view kKey = "\"name\"";
  std::vector<std::string> found;
  std::size_t start = 0;
  // `<=` matters when the last character is a brace: `start` then equals the size, the piece is
  // empty, and the missing next brace ends the loop.
  while (start <= text.size()) {
    const std::size_t brace = text.find('{', start);
    const std::size_t end = brace == std::string_view::npos ? text.size() : brace;
    const std::string_view piece = text.substr(start, end - start);
    const std::size_t key = piece.find(kKey);
    if (key != std::string_view::npos) {
      std::size_t pos = skip_white(piece, key + kKey.size());
      while (pos < piece.size() && piece[pos] == ':') ++pos;
      pos = skip_white(piece, pos);
      if (pos < piece.size() && piece[pos] == '"') {
        const std::size_t close = piece.find('"', pos + 1);
        // Without a closing quote the name runs to the end of the piece. The 64-byte limit below
        // then discards long runs of prose, while a short cut-off name is still reported.
        const std::string_view name =
            piece.substr(pos + 1, close == std::string_view::npos ? std::string_view::npos : close - pos - 1);
        if (!name.empty() && name.size() <= 64 &&
            std::find(offered.begin(), offered.end(), name) == offered.end() &&
            std::find(found.begin(), found.end(), name) == found.end()) {
          // Stores a copy, because `name` is only a view into the reply text.
          found.emplace_back(name);
        }
      }
    }
    if (brace == std::string_view::npos) break;
    start = brace + 1;
  }
  return found;
}

// An exact, case-sensitive match on two spellings; any other stop reason counts as not cut.
bool is_output_limit_stop(std::string_view stop_reason) {
  return stop_reason == "length" || stop_reason == "max_tokens";
}

// Positions are sorted and made unique first, so one listed twice cannot remove a neighbour. With
// calls A, B, C, D and positions 3, 1, 1, it erases D, then B, returns those names in that order
// and leaves A and C.
std::vector<std::string> drop_malformed_calls(provider::ModelReply& reply) {
  std::vector<std::size_t> positions = reply.malformed_calls;
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::string> names;
  // Goes from the back because each erase shifts later elements down; lower positions stay valid.
  // Positions beyond the list are skipped, and the name is moved out before its call is destroyed.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it >= reply.tool_calls.size()) continue;
    names.push_back(std::move(reply.tool_calls[*it].name));
    reply.tool_calls.erase(reply.tool_calls.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  // Old positions no longer fit the shortened list, so a second call must find none.
  reply.malformed_calls.clear();
  return names;
}

// The "3 times" here and the "of 3" in the notice below are literal text, not built from
// kMaxCutStreak; change them together.
std::string output_limit_pause_text(std::uint64_t limit) {
  return "⏸ The model's replies hit the " + std::to_string(limit) +
         "-token output limit before finishing 3 times in a row, so I stopped rather than keep paying for replies "
         "that cannot land. Everything written so far is on disk. Try asking for one part at a time — for example "
         "the data model first — then /continue.";
}

std::string output_limit_notice(std::size_t streak) {
  return "— the reply hit the output limit before it finished (" + std::to_string(streak) +
         " of 3) — asking for smaller steps —";
}

// The sentence about unrun calls appears only when something was dropped, so the model knows those
// calls had no effect.
std::string continuation_note(std::uint64_t limit, const std::vector<std::string>& dropped) {
  std::string out = "Your previous reply was cut off: it reached the " + std::to_string(limit) +
                    "-token output limit before it finished.";
  if (!dropped.empty()) out += " The " + join(dropped, ", ") + " call you had started was incomplete and was NOT run.";
  out +=
      " Your reasoning from that reply was not kept, so do not try to reproduce it. Act now, with a tool call, and "
      "keep each call small: for a large file, write a working first version with the core pieces, then add the "
      "rest with edit_file. Settle design details in the code rather than in long deliberation.";
  return out;
}

std::string missing_tool_notice(const std::vector<std::string>& names) {
  return "— no tool called " + join(names, ", ") + " — telling the model what it has —";
}

// Lists the offered tools by name so the model can correct itself within the next turn.
std::string missing_tool_request(const std::vector<std::string>& names, const std::vector<std::string>& offered) {
  return "There is no tool called " + join(names, ", ") + ". Your tools are: " + join(offered, ", ") +
         ". Scaffolding is done by running the real command with run_command (for example `npx "
         "create-next-app@latest . --yes`), and files are written with write_file using a path RELATIVE to the "
         "project root. Try again using only the tools listed.";
}

// The order of cases decides: motion mode wins even if nothing was written, and a run without
// writes never reaches the git check.
std::string review_hint(const std::filesystem::path& project_root, bool wrote_files, protocol::AgentMode mode) {
  if (mode == protocol::AgentMode::Motion) {
    return "Use read_file, search, and motion_status to inspect what you actually built, and run verify_motion to "
           "catch broken references, overflow, or timing errors.";
  }
  if (!wrote_files) {
    return "You did not write any files this run, so there is nothing to build and nothing to diff. Do NOT run git, "
           "verify() or a build. Re-check the actual outcome instead: read back what you produced (a draft, a "
           "document, a saved file) and confirm it says what was asked for.";
  }
  std::error_code ec;
  // A `.git` file counts as well as a directory, which covers linked worktrees. With the
  // error_code overload a failed lookup does not throw; it reads as no repository and gives the
  // hint without git.
  if (std::filesystem::exists(project_root / ".git", ec)) {
    return "Use read_file, search, and `git diff` to inspect your own changes, and run the build (run_command) or "
           "verify() to catch errors.";
  }
  return "Use read_file and search to inspect what you changed, and run the build (run_command) or verify() to "
         "catch errors. This folder is NOT a git repository, so do not run git.";
}

std::string self_review_request(std::string_view request, std::string_view hint, std::string_view snapshot) {
  std::string out =
      "Now do a rigorous self-review before you finish. Re-check everything you just did against the ORIGINAL "
      "request:\n\n\"";
  out += request;
  out += "\"\n\n";
  out += hint;
  out +=
      " Look specifically for: compile/type errors, missing or broken imports, unmet requirements, inconsistent "
      "data, and any unrelated code you may have damaged. Fix every problem you find, then re-verify. If everything "
      "is already correct and builds cleanly, briefly confirm that — do not make needless changes.\n\n";
  out += snapshot;
  return out;
}

// "of 2" is fixed text that has to agree with kMaxPlanNudges.
std::string plan_nudge_notice(std::size_t plan_nudges) {
  return "— checking the plan before finishing (" + std::to_string(plan_nudges) + " of 2) —";
}

// Titles are borrowed views, so the plan's strings must outlive this call; the result owns its
// copy.
std::string plan_nudge_request(const std::vector<std::string_view>& titles, std::string_view snapshot) {
  std::string out = "Before you finish: your plan still lists these steps as not done: " + join(titles, "; ") + ". ";
  out += snapshot;
  out +=
      "\n\nDo the next unfinished step now — actually do it, with a tool, this turn. Do not re-audit what is "
      "already there; if a step is genuinely done or unnecessary, call update_plan to say so and move on. Only wrap "
      "up when nothing is left.";
  return out;
}

std::string carry_on_notice(std::size_t steps_left, std::size_t carry_ons) {
  return "— " + std::to_string(steps_left) + " step(s) left; carrying on by myself (" + std::to_string(carry_ons) +
         ") —";
}

std::string carry_on_request(const std::vector<std::string_view>& titles) {
  return "Not finished yet — these steps remain: " + join(titles, "; ") +
         ".\n\nKeep working. Do the next one now, with a tool, this turn. Nobody is waiting at the keyboard to tell "
         "you to carry on, so do not stop to ask or to summarise; stop only when every step is done or you are "
         "genuinely blocked, and if you are blocked say precisely by what.";
}

std::string carry_on_limit_reason(std::size_t carry_ons) {
  return "after carrying on " + std::to_string(carry_ons) + " times";
}

// `reason` is set between "Stopping " and a full stop, so it must be a phrase without its own
// closing period, such as "after carrying on 30 times". The model's reply stays in front,
// unchanged.
std::string outstanding_steps_text(std::string_view reply_text, std::string_view reason,
                                   const std::vector<std::string_view>& titles) {
  std::string out(reply_text);
  out += "\n\n⚠ Stopping ";
  out += reason;
  out += ". These steps are still outstanding: " + join(titles, "; ") + ". Continue to try again.";
  return out;
}

// The step title is followed directly by a full stop, so pass it as a bare title.
std::string planning_stall_request(std::string_view first_unfinished) {
  std::string out =
      "You have called update_plan several times in a row without doing any work. The plan is written; stop "
      "revising it. Your next message must call run_command or write_file — not update_plan. Start with: ";
  out += first_unfinished;
  out +=
      ". Scaffolding is a real command, for example `npm create vite@latest . -- --template react` via run_command. "
      "Files are written with write_file using a path relative to the project root.";
  return out;
}

// Has external linkage only because the header declares it extern; a const at namespace scope
// would otherwise be private to this source.
const std::string_view kRepeatStallRequest =
    "You've repeated the same action several times without making progress. Stop repeating it. Re-read your plan, "
    "try a DIFFERENT approach to the current step (inspect the actual error, read the relevant file, or revise the "
    "plan). If you are genuinely blocked, stop and explain clearly what is blocking you.";

// Meant to be compared with an earlier value using ==, where a difference in any one field makes
// them unequal. Only steps marked Done are counted, so moving a step between other statuses does
// not register as progress.
ProgressFingerprint progress_fingerprint(const std::filesystem::path& project_root, const protocol::Plan& plan) {
  ProgressFingerprint fp;
  walk_project_tree(project_root, 0, fp.file_count, fp.newest_mtime);
  fp.done_steps = static_cast<std::size_t>(std::count_if(
      plan.steps.begin(), plan.steps.end(), [](const protocol::PlanStep& s) { return s.status == protocol::PlanStatus::Done; }));
  return fp;
}

}  // namespace orvek::agent

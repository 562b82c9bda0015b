/*
 * Compares two texts line by line and prints the result as a unified diff. The texts are cut into
 * lines, a shortest script of keep, remove and insert entries is computed over them, and the
 * script is then grouped into hunks and written out. The lines are views into the caller's texts
 * and the entries hold line indexes, so both texts must stay alive until rendering is done.
 */
#include "unified_diff.hpp"

#include <algorithm>
#include <cstddef>

namespace orvek::console {

namespace {

constexpr std::size_t kContext = 3;

enum class Op { Keep, Remove, Insert };

struct Entry {
  Op op;
  std::size_t old_index;  // valid for Keep and Remove
  std::size_t new_index;  // valid for Keep and Insert
};

// Myers' O(ND) shortest edit script, recovered by walking the saved frontiers
// backwards. Files edited by the agent are small enough for the trace's
// O(D * (N + M)) memory.
std::vector<Entry> myers_script(const std::vector<std::string_view>& a,
                                const std::vector<std::string_view>& b) {
  const auto n = static_cast<long>(a.size());
  const auto m = static_cast<long>(b.size());
  // No script is longer than removing every old line and inserting every new one, so the search
  // ends by round n + m.
  const long max = n + m;
  const long offset = max + 1;
  // Slot offset + k belongs to diagonal k = x - y. Rounds read the neighbours k - 1 and k + 1, so
  // k spans -max - 1 to max + 1, which is 2 * max + 3 slots with the lowest at index 0.
  std::vector<long> v(static_cast<std::size_t>(2 * max + 3), 0);
  std::vector<std::vector<long>> trace;
  long found_d = -1;
  for (long d = 0; d <= max && found_d < 0; ++d) {
    // Saved before the round changes it: trace[d] holds the frontier of round d - 1, which is what
    // the walk back from round d needs.
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      long x;
      // Steps down from k + 1 (an insertion, x unchanged) or right from k - 1 (a removal, x + 1),
      // whichever starts further along; the outermost diagonals have one neighbour. Round 0 takes
      // the first branch and reads the initial 0.
      if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) {
        x = v[offset + k + 1];
      } else {
        x = v[offset + k - 1] + 1;
      }
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found_d = d;
        break;
      }
    }
  }
  std::vector<Entry> script;
  long x = n;
  long y = m;
  for (long d = found_d; d >= 0; --d) {
    const auto& vd = trace[static_cast<std::size_t>(d)];
    const long k = x - y;
    long prev_k;
    // Repeats the forward choice on the same snapshot, so it finds the very diagonal this round
    // came from. Round 0 has no earlier edit, and what remains is matching lines back to (0, 0).
    if (d == 0) {
      prev_k = k;
    } else if (k == -d || (k != d && vd[offset + k - 1] < vd[offset + k + 1])) {
      prev_k = k + 1;
    } else {
      prev_k = k - 1;
    }
    const long prev_x = d == 0 ? 0 : vd[offset + prev_k];
    const long prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      --x;
      --y;
      script.push_back({Op::Keep, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
    }
    if (d > 0) {
      // With the matching lines undone, one edit is left. An insertion did not move x, so equal x
      // means insertion.
      if (x == prev_x) {
        script.push_back({Op::Insert, 0, static_cast<std::size_t>(prev_y)});
      } else {
        script.push_back({Op::Remove, static_cast<std::size_t>(prev_x), 0});
      }
    }
    x = prev_x;
    y = prev_y;
  }
  std::reverse(script.begin(), script.end());
  // Within a run of changes, removals print before insertions, as diff -u does.
  for (std::size_t i = 0; i < script.size();) {
    if (script[i].op == Op::Keep) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < script.size() && script[j].op != Op::Keep) ++j;
    // Stable, so removals and insertions each stay in file order and their line numbers keep
    // rising.
    std::stable_partition(script.begin() + static_cast<long>(i), script.begin() + static_cast<long>(j),
                          [](const Entry& e) { return e.op == Op::Remove; });
    i = j;
  }
  return script;
}

// `start` counts from 0. Start 4 gives "5,3" for three lines, "5" for one, and "4,0" for none,
// where the number names the line before the gap.
std::string range_text(std::size_t start, std::size_t count) {
  if (count == 1) return std::to_string(start + 1);
  const std::size_t shown = count == 0 ? start : start + 1;
  return std::to_string(shown) + "," + std::to_string(count);
}

// A line brings its own terminator. One without gets a newline here, or the next entry would run
// on behind it.
void append_entry(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) {
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::vector<std::string_view> split_keeping_ends(std::string_view text) {
  // "a\nb" gives "a\n" and "b"; "a\n" gives one line, with no empty line after it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::optional<std::string> render_unified_diff(std::string_view old_text, std::string_view new_text,
                                               std::string_view display_path) {
  if (old_text == new_text) return std::nullopt;
  const auto a = split_keeping_ends(old_text);
  const auto b = split_keeping_ends(new_text);
  const auto script = myers_script(a, b);

  std::string out;
  out += "--- a/";
  out += display_path;
  out += "\n+++ b/";
  out += display_path;
  out += "\n";

  // Position of each entry in the old and new files, for hunk ranges.
  std::vector<std::size_t> old_pos(script.size() + 1), new_pos(script.size() + 1);
  // Running totals: old_pos[e] is how many old lines come before entry e. The extra last element
  // lets a hunk end at script.size().
  for (std::size_t i = 0; i < script.size(); ++i) {
    old_pos[i + 1] = old_pos[i] + (script[i].op != Op::Insert ? 1 : 0);
    new_pos[i + 1] = new_pos[i] + (script[i].op != Op::Remove ? 1 : 0);
  }

  std::size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && script[i].op == Op::Keep) ++i;
    if (i == script.size()) break;
    const std::size_t first_change = i;
    std::size_t last_change = i;  // one past the last change of the hunk
    std::size_t j = i;
    while (j < script.size()) {
      if (script[j].op != Op::Keep) {
        ++j;
        last_change = j;
        continue;
      }
      std::size_t run_end = j;
      while (run_end < script.size() && script[run_end].op == Op::Keep) ++run_end;
      // Up to six unchanged lines between two changes would be covered by the three lines of
      // context on either side, so the hunk goes on; seven or more split it.
      if (run_end == script.size() || run_end - j > 2 * kContext) break;
      j = run_end;
    }
    const std::size_t begin = first_change >= kContext ? first_change - kContext : 0;
    const std::size_t end = std::min(script.size(), last_change + kContext);
    out += "@@ -" + range_text(old_pos[begin], old_pos[end] - old_pos[begin]) + " +" +
           range_text(new_pos[begin], new_pos[end] - new_pos[begin]) + " @@\n";
    for (std::size_t e = begin; e < end; ++e) {
      switch (script[e].op) {
        case Op::Keep: append_entry(out, ' ', a[script[e].old_index]); break;
        case Op::Remove: append_entry(out, '-', a[script[e].old_index]); break;
        case Op::Insert: append_entry(out, '+', b[script[e].new_index]); break;
      }
    }
    // The trailing context is scanned again as kept lines. It cannot be printed twice, as the next
    // change is more than six lines away.
    i = last_change;
  }
  return out;
}

}  // namespace orvek::console

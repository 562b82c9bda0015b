#include "intel/context.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <set>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

constexpr double kExactSymbol = 3.0;
constexpr double kPartialSymbol = 1.5;
constexpr double kPathMatch = 1.0;
constexpr double kSpread = 0.5;
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

bool is_term_char(char32_t cp) { return utf8::is_word_char(cp); }

std::string path_text(const stdfs::path& p) { return utf8::decode_lossy(p.native()); }

std::uint64_t tokens_of(std::uint64_t chars) { return chars / 4 + (chars % 4 != 0 ? 1 : 0); }

std::vector<std::string> via_names(const GraphEdge& e) {
  std::vector<std::string> out;
  for (const auto& m : e.imports) {
    if (out.size() == kMaxViaNames) return out;
    out.push_back(m);
  }
  for (const auto& s : e.symbols) {
    if (out.size() == kMaxViaNames) return out;
    out.push_back(s);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

std::string edge_reason(const ImportGraph& graph, const stdfs::path& seed, const stdfs::path& file) {
  std::optional<std::vector<std::string>> used_by;
  std::optional<std::vector<std::string>> depends_on;
  for (const GraphEdge& e : graph.edges) {
    if (!used_by && path_order_equal(e.from.native(), seed.native()) && path_order_equal(e.to.native(), file.native())) {
      used_by = via_names(e);
    } else if (!depends_on && path_order_equal(e.from.native(), file.native()) &&
               path_order_equal(e.to.native(), seed.native())) {
      depends_on = via_names(e);
    }
  }
  if (used_by && depends_on) return "mutual dependency with the seed";
  if (used_by) return "used by the seed via " + joined(*used_by);
  if (depends_on) return "depends on the seed via " + joined(*depends_on);
  return "directly related to the seed";
}

std::string_view fence_tag(std::string_view language) {
  if (language == "Rust") return "rust";
  if (language == "Python") return "python";
  if (language == "TypeScript") return "typescript";
  if (language == "JavaScript") return "javascript";
  return "";
}

}  // namespace

std::vector<std::string> query_terms(std::string_view question) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    if (end - start >= 2) out.push_back(utf8::to_lower(question.substr(start, end - start)));
  };
  while (i < question.size()) {
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(question, i, &len);
    if (len == 0) len = 1;
    if (!is_term_char(cp)) {
      flush(i);
      start = i + len;
    }
    i += len;
  }
  flush(question.size());
  return out;
}

bool context_file_is_less(std::uint64_t hops_a, double score_a, const stdfs::path& path_a, std::uint64_t hops_b,
                          double score_b, const stdfs::path& path_b) {
  if (hops_a != hops_b) return hops_a < hops_b;
  const bool nan_a = std::isnan(score_a);
  const bool nan_b = std::isnan(score_b);
  if (nan_a != nan_b) return nan_b;  // a number ranks before NaN
  if (!nan_a && score_a != score_b) return score_a > score_b;
  return path_order_less(path_a, path_b);
}

RankedFiles rank_from_seeds(const ImportGraph& graph, const ContextSeeds& seeds, std::uint64_t budget) {
  const std::size_t n = graph.files.size();
  std::map<std::string, std::size_t> by_path;
  for (std::size_t i = 0; i < n; ++i) by_path.insert_or_assign(graph.files[i].path.native(), i);

  std::vector<std::vector<std::pair<std::size_t, double>>> neighbours(n);
  for (const GraphEdge& e : graph.edges) {
    auto from = by_path.find(e.from.native());
    auto to = by_path.find(e.to.native());
    if (from == by_path.end() || to == by_path.end()) continue;
    const auto weight = static_cast<double>(e.weight());
    neighbours[from->second].emplace_back(to->second, weight);
    neighbours[to->second].emplace_back(from->second, weight);
  }

  std::vector<std::uint64_t> hops(n, kUnreached);
  std::vector<double> score(n, 0.0);
  std::deque<std::size_t> queue;
  std::vector<bool> seeded(n, false);
  for (const auto& [index, s] : seeds.scores) {
    if (index >= n) continue;
    if (!seeded[index]) {
      seeded[index] = true;
      score[index] = s;
      hops[index] = 0;
      queue.push_back(index);
    } else if (s > score[index]) {
      score[index] = s;
    }
  }
  std::uint64_t max_hop = 0;
  while (!queue.empty()) {
    const std::size_t u = queue.front();
    queue.pop_front();
    for (const auto& [v, w] : neighbours[u]) {
      (void)w;
      if (hops[v] != kUnreached) continue;
      hops[v] = hops[u] + 1;
      max_hop = std::max(max_hop, hops[v]);
      queue.push_back(v);
    }
  }
  for (std::uint64_t h = 1; h <= max_hop; ++h) {
    const double factor = std::pow(kSpread, static_cast<double>(h - 1));
    for (std::size_t w = 0; w < n; ++w) {
      if (hops[w] != h) continue;
      double sum = 0.0;
      for (const auto& [u, weight] : neighbours[w]) {
        if (hops[u] == h - 1) sum += weight * score[u];
      }
      score[w] = factor * sum;
    }
  }

  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    if (hops[i] != kUnreached) candidates.push_back(i);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    return context_file_is_less(hops[a], score[a], graph.files[a].path, hops[b], score[b], graph.files[b].path);
  });

  RankedFiles out;
  for (std::size_t i : candidates) {
    const IndexedFile& f = graph.files[i];
    ContextFile c;
    c.path = f.path;
    c.language = f.language;
    c.symbols = f.symbols;
    c.hops = hops[i];
    c.score = score[i];
    c.tokens = tokens_of(f.source_bytes);
    if (auto r = seeds.reasons.find(i); r != seeds.reasons.end() && hops[i] == 0) {
      c.reason = r->second;
    } else if (seeds.seed_file) {
      if (c.hops == 0) {
        c.reason = "seed file";
      } else if (c.hops == 1) {
        c.reason = edge_reason(graph, *seeds.seed_file, f.path);
      } else {
        c.reason = std::to_string(c.hops) + " hops from the seed";
      }
    } else {
      c.reason = std::to_string(c.hops) + " hops from a query match";
    }
    if (c.tokens <= budget && out.used <= budget - c.tokens) {
      out.used += c.tokens;
      out.included.push_back(std::move(c));
    } else {
      out.omitted.push_back(std::move(c));
    }
  }
  return out;
}

ContextPack rank_context_files(const ImportGraph& graph, std::string_view question, std::uint64_t budget) {
  ContextPack pack;
  pack.target = "query \"" + std::string(question) + "\"";
  pack.budget = budget;
  const std::vector<std::string> terms = query_terms(question);
  if (terms.empty()) return pack;

  struct Candidate {
    std::size_t index;
    double score;
    std::string reason;
  };
  std::vector<Candidate> found;
  for (std::size_t i = 0; i < graph.files.size(); ++i) {
    const IndexedFile& f = graph.files[i];
    std::vector<std::string> lowered;
    lowered.reserve(f.symbols.size());
    for (const Symbol& s : f.symbols) lowered.push_back(utf8::to_lower(s.name));
    const std::string path_lower = utf8::to_lower(path_text(f.path));
    double total = 0.0;
    std::set<std::string> words;
    for (const std::string& term : terms) {
      for (std::size_t k = 0; k < f.symbols.size(); ++k) {
        if (lowered[k] == term) {
          total += kExactSymbol;
          words.insert(f.symbols[k].name);
        } else if (lowered[k].find(term) != std::string::npos) {
          total += kPartialSymbol;
          words.insert(f.symbols[k].name);
        }
      }
      if (path_lower.find(term) != std::string::npos) {
        total += kPathMatch;
        words.insert(term);
      }
    }
    if (!(total > 0.0)) continue;
    std::vector<std::string> shown;
    for (const auto& w : words) {
      if (shown.size() == kMaxReasonWords) break;
      shown.push_back(w);
    }
    found.push_back(Candidate{i, total, "matches query: " + joined(shown)});
  }
  std::stable_sort(found.begin(), found.end(), [&](const Candidate& a, const Candidate& b) {
    return context_file_is_less(0, a.score, graph.files[a.index].path, 0, b.score, graph.files[b.index].path);
  });
  if (found.size() > kMaxQuerySeeds) found.resize(kMaxQuerySeeds);

  ContextSeeds seeds;
  for (auto& c : found) {
    seeds.scores.emplace_back(c.index, c.score);
    seeds.reasons.emplace(c.index, std::move(c.reason));
  }
  RankedFiles ranked = rank_from_seeds(graph, seeds, budget);
  pack.included = std::move(ranked.included);
  pack.omitted = std::move(ranked.omitted);
  pack.used = ranked.used;
  return pack;
}

std::string render_context_files(const stdfs::path& root, const ContextPack& pack) {
  std::string out;
  for (const ContextFile& f : pack.included) {
    auto text = fs::read_file(root / f.path);
    if (!text.ok() || !utf8::is_valid(text.value())) continue;
    const std::string& t = text.value();
    out += "### " + path_text(f.path) + " (" + f.reason + ")\n";
    out += "```" + std::string(fence_tag(f.language)) + "\n" + t;
    if (t.empty() || t.back() != '\n') out += "\n";
    out += "```\n\n";
  }
  return out;
}

}  // namespace orvek::intel

#include "intel/context.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <span>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "intel/index_builder.hpp"
#include "platform/beneath.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

constexpr double kExactSymbol = 3.0;
constexpr double kPartialSymbol = 1.5;
constexpr double kPathMatch = 1.0;
constexpr double kSpread = 0.5;

bool is_term_char(char32_t cp) { return utf8::is_word_char(cp); }

std::string path_text(const stdfs::path& p) { return utf8::decode_lossy(p.native()); }

std::uint64_t tokens_of(std::uint64_t chars) { return chars / 4 + (chars % 4 != 0 ? 1 : 0); }

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

std::vector<std::string> via_names(const IndexView& index, std::size_t edge) {
  std::vector<std::string> out;
  for (std::string_view m : index.edge_imports(edge)) {
    if (out.size() == kMaxViaNames) return out;
    out.emplace_back(m);
  }
  for (std::string_view s : index.edge_symbols(edge)) {
    if (out.size() == kMaxViaNames) return out;
    out.emplace_back(s);
  }
  return out;
}

std::string edge_reason(const IndexView& index, const stdfs::path& seed, std::string_view file) {
  std::optional<std::vector<std::string>> used_by;
  std::optional<std::vector<std::string>> depends_on;
  for (std::size_t k = 0; k < index.edge_count(); ++k) {
    const std::string_view from = index.edge_from(k);
    const std::string_view to = index.edge_to(k);
    if (!used_by && path_order_equal(from, seed.native()) && path_order_equal(to, file)) {
      used_by = via_names(index, k);
    } else if (!depends_on && path_order_equal(from, file) && path_order_equal(to, seed.native())) {
      depends_on = via_names(index, k);
    }
  }
  if (used_by && depends_on) return "mutual dependency with the seed";
  if (used_by) return "used by the seed via " + joined(*used_by);
  if (depends_on) return "depends on the seed via " + joined(*depends_on);
  return "directly related to the seed";
}

// The order of context_file_is_less with the path comparison given.
template <class PathLess>
bool ranks_before(std::uint64_t hops_a, double score_a, std::uint64_t hops_b, double score_b, PathLess path_less) {
  if (hops_a != hops_b) return hops_a < hops_b;
  const bool nan_a = std::isnan(score_a);
  const bool nan_b = std::isnan(score_b);
  if (nan_a != nan_b) return nan_b;  // a number ranks before NaN
  if (!nan_a && score_a != score_b) return score_a > score_b;
  return path_less();
}

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes a text holds, each as one of 64 bits: a term holding a byte
// the text lacks is neither the text nor in it, which rules out most pairs
// of a name and a term without a search.
std::uint64_t byte_set(std::string_view text) {
  std::uint64_t bits = 0;
  for (char c : text) bits |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return bits;
}

struct QueryTerm {
  std::string text;
  std::uint64_t bytes = 0;
};

// A name or path as a match sees it, lowered once into a buffer each worker
// keeps: ASCII text, by far the most common, is folded byte by byte; other
// text is lowered as Unicode says.
struct MatchText {
  std::string lowered;
  std::uint64_t bytes = 0;

  void set(std::string_view text) {
    lowered.resize(text.size());
    bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) {
        set_lowered(utf8::to_lower(text));
        return;
      }
      lowered[i] = fold_ascii(text[i]);
      bytes |= std::uint64_t{1} << (static_cast<unsigned char>(lowered[i]) & 63);
    }
  }
  void set_lowered(std::string text) {
    lowered = std::move(text);
    bytes = byte_set(lowered);
  }
  bool may_hold(const QueryTerm& term) const { return (term.bytes & ~bytes) == 0; }
  bool equals(const QueryTerm& term) const { return may_hold(term) && lowered == term.text; }
  bool contains(const QueryTerm& term) const {
    return may_hold(term) && lowered.find(term.text) != std::string::npos;
  }
};

// A file's score against the question's terms; `words` collects the matched
// names when given.
double match_score(const IndexView& index, std::size_t file, const std::vector<QueryTerm>& terms,
                   std::vector<MatchText>& names, MatchText& path_text, std::set<std::string>* words) {
  const std::size_t count = index.symbol_count(file);
  if (names.size() < count) names.resize(count);
  for (std::size_t k = 0; k < count; ++k) names[k].set(index.symbol_name(file, k));
  const std::string_view path = index.path(file);
  if (utf8::is_valid(path)) {
    path_text.set(path);
  } else {
    path_text.set_lowered(utf8::to_lower(utf8::decode_lossy(path)));
  }
  double total = 0.0;
  for (const QueryTerm& term : terms) {
    for (std::size_t k = 0; k < count; ++k) {
      if (names[k].equals(term)) {
        total += kExactSymbol;
        if (words) words->emplace(index.symbol_name(file, k));
      } else if (names[k].contains(term)) {
        total += kPartialSymbol;
        if (words) words->emplace(index.symbol_name(file, k));
      }
    }
    if (path_text.contains(term)) {
      total += kPathMatch;
      if (words) words->insert(term.text);
    }
  }
  return total;
}

struct Candidate {
  std::size_t index;
  double score;
};

// The few best candidates met so far, best first.
class BestSeeds {
 public:
  template <class Better>
  void offer(const Candidate& c, const Better& better) {
    if (count_ == kMaxQuerySeeds && !better(c, items_[count_ - 1])) return;
    std::size_t at = count_ < kMaxQuerySeeds ? count_ : kMaxQuerySeeds - 1;
    while (at > 0 && better(c, items_[at - 1])) {
      items_[at] = items_[at - 1];
      --at;
    }
    items_[at] = c;
    if (count_ < kMaxQuerySeeds) ++count_;
  }
  std::span<const Candidate> items() const { return std::span(items_).first(count_); }

 private:
  std::array<Candidate, kMaxQuerySeeds> items_{};
  std::size_t count_ = 0;
};

std::string_view fence_tag(std::string_view language) {
  if (language == "Rust") return "rust";
  if (language == "Python") return "python";
  if (language == "TypeScript") return "typescript";
  if (language == "JavaScript") return "javascript";
  return "";
}

// The files a ranking reached, each with its distance and score, found by
// file through a small open-addressed table that grows with them.
class ReachedFiles {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  std::vector<std::uint32_t> file;
  std::vector<std::uint64_t> hops;
  std::vector<double> score;

  std::size_t size() const { return file.size(); }

  std::size_t slot_of(std::uint32_t f) const {
    if (table_.empty()) return kNone;
    for (std::size_t at = spot(f);; at = (at + 1) & (table_.size() - 1)) {
      const std::uint32_t held = table_[at];
      if (held == kEmpty) return kNone;
      if (file[held] == f) return held;
    }
  }

  // `f` must not be held yet.
  void add(std::uint32_t f, std::uint64_t h, double s) {
    if ((file.size() + 1) * 2 > table_.size()) grow();
    place(f, static_cast<std::uint32_t>(file.size()));
    file.push_back(f);
    hops.push_back(h);
    score.push_back(s);
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  std::size_t spot(std::uint32_t f) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(f) * 0x9E3779B97F4A7C15ull) >> 32) &
           (table_.size() - 1);
  }
  void place(std::uint32_t f, std::uint32_t slot) {
    std::size_t at = spot(f);
    while (table_[at] != kEmpty) at = (at + 1) & (table_.size() - 1);
    table_[at] = slot;
  }
  void grow() {
    table_.assign(std::max<std::size_t>(64, table_.size() * 2), kEmpty);
    for (std::size_t k = 0; k < file.size(); ++k) place(file[k], static_cast<std::uint32_t>(k));
  }

  std::vector<std::uint32_t> table_;  // slots, kEmpty where none
};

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
  return ranks_before(hops_a, score_a, hops_b, score_b, [&] { return path_order_less(path_a, path_b); });
}

RankedFiles rank_from_seeds(const IndexView& index, const ContextSeeds& seeds, std::uint64_t budget,
                            PackDetail detail) {
  const std::size_t n = index.file_count();
  // Only the reached files are held, in the order they were reached (so by
  // distance): a question reaches a few files of a large index.
  ReachedFiles reached;
  for (const auto& [i, s] : seeds.scores) {
    if (i >= n) continue;
    const std::uint32_t file = static_cast<std::uint32_t>(i);
    if (const std::size_t at = reached.slot_of(file); at == ReachedFiles::kNone) {
      reached.add(file, 0, s);
    } else if (s > reached.score[at]) {
      reached.score[at] = s;
    }
  }
  for (std::size_t next = 0; next < reached.size(); ++next) {
    const std::uint32_t u = reached.file[next];
    const std::uint64_t h = reached.hops[next] + 1;
    for (const StoreNeighbour& nb : index.neighbours(u)) {
      if (reached.slot_of(nb.file) == ReachedFiles::kNone) reached.add(nb.file, h, 0.0);
    }
  }
  // A file's score comes from its neighbours one step nearer, whose own
  // scores are final by then. The files come by distance, so the spread's
  // power for a distance is the one before it times the spread: a power of
  // two, halved exactly as a power function would give it, and no maths
  // library to load after the walk of a one-shot answer.
  static_assert(kSpread == 0.5, "the factor is exact only for a power of two");
  double factor = 1.0;  // kSpread to the power `level`
  std::uint64_t level = 0;
  for (std::size_t w = 0; w < reached.size(); ++w) {
    const std::uint64_t h = reached.hops[w];
    if (h == 0) continue;
    for (; level < h - 1; ++level) factor *= kSpread;
    double sum = 0.0;
    for (const StoreNeighbour& nb : index.neighbours(reached.file[w])) {
      const std::size_t at = reached.slot_of(nb.file);
      if (at != ReachedFiles::kNone && reached.hops[at] == h - 1) {
        sum += static_cast<double>(nb.weight) * reached.score[at];
      }
    }
    reached.score[w] = factor * sum;
  }

  // Slots in file order, then by rank: the files are distinct, so this is
  // the order a stable sort of the files themselves gives.
  std::vector<std::size_t> candidates(reached.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) candidates[k] = k;
  std::sort(candidates.begin(), candidates.end(),
            [&](std::size_t a, std::size_t b) { return reached.file[a] < reached.file[b]; });
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    return ranks_before(reached.hops[a], reached.score[a], reached.hops[b], reached.score[b],
                        [&] { return index.path_rank(reached.file[a]) < index.path_rank(reached.file[b]); });
  });

  RankedFiles out;
  for (const std::size_t slot : candidates) {
    const std::size_t i = reached.file[slot];
    const std::uint64_t tokens = tokens_of(index.source_bytes(i));
    const bool fits = tokens <= budget && out.used <= budget - tokens;
    if (fits) out.used += tokens;
    if (!fits && detail == PackDetail::IncludedOnly) continue;
    ContextFile c;
    c.path = stdfs::path(std::string(index.path(i)));
    c.language = std::string(index.language(i));
    c.symbols = index.symbols(i);
    c.hops = reached.hops[slot];
    c.score = reached.score[slot];
    c.tokens = tokens;
    if (auto r = seeds.reasons.find(i); r != seeds.reasons.end() && c.hops == 0) {
      c.reason = r->second;
    } else if (seeds.seed_file) {
      if (c.hops == 0) {
        c.reason = "seed file";
      } else if (c.hops == 1) {
        c.reason = edge_reason(index, *seeds.seed_file, index.path(i));
      } else {
        c.reason = std::to_string(c.hops) + " hops from the seed";
      }
    } else {
      c.reason = std::to_string(c.hops) + " hops from a query match";
    }
    (fits ? out.included : out.omitted).push_back(std::move(c));
  }
  return out;
}

RankedFiles rank_from_seeds(const ImportGraph& graph, const ContextSeeds& seeds, std::uint64_t budget) {
  const StoredIndex held = StoredIndex::hold(encode_index_store({}, {}, graph));
  return rank_from_seeds(held.view(), seeds, budget);
}

ContextPack rank_context_files(const IndexView& index, std::string_view question, std::uint64_t budget,
                               PackDetail detail) {
  ContextPack pack;
  pack.target = "query \"" + std::string(question) + "\"";
  pack.budget = budget;
  std::vector<QueryTerm> terms;
  for (std::string& t : query_terms(question)) {
    const std::uint64_t bytes = byte_set(t);
    terms.push_back(QueryTerm{std::move(t), bytes});
  }
  if (terms.empty()) return pack;

  // Only the best few matches are kept, so only they are held, in order:
  // by score, then path order, then file order, as a stable sort of every
  // match would put them. Each block of files keeps its best on its own, on
  // every core, and the best of those are the best of all.
  const auto better = [&](const Candidate& a, const Candidate& b) {
    return ranks_before(0, a.score, 0, b.score, [&] {
      const std::uint32_t ra = index.path_rank(a.index);
      const std::uint32_t rb = index.path_rank(b.index);
      return ra != rb ? ra < rb : a.index < b.index;
    });
  };
  const std::size_t n = index.file_count();
  struct Buffers {
    std::vector<MatchText> names;
    MatchText path;
  };
  constexpr std::size_t kBlock = 256;
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<BestSeeds> block_best(blocks);
  platform::for_each_index_with(
      blocks, [] { return Buffers{}; },
      [&](Buffers& b, std::size_t block) {
        for (std::size_t i = block * kBlock; i < std::min(n, (block + 1) * kBlock); ++i) {
          const double score = match_score(index, i, terms, b.names, b.path, nullptr);
          if (score > 0.0) block_best[block].offer(Candidate{i, score}, better);
        }
      });
  BestSeeds best;
  for (const BestSeeds& b : block_best) {
    for (const Candidate& c : b.items()) best.offer(c, better);
  }
  const std::span<const Candidate> found = best.items();
  std::vector<MatchText> names;
  MatchText path;

  // The names behind a match, only for the seeds that are kept.
  ContextSeeds seeds;
  for (const Candidate& c : found) {
    std::set<std::string> words;
    (void)match_score(index, c.index, terms, names, path, &words);
    std::vector<std::string> shown;
    for (const auto& w : words) {
      if (shown.size() == kMaxReasonWords) break;
      shown.push_back(w);
    }
    seeds.scores.emplace_back(c.index, c.score);
    seeds.reasons.emplace(c.index, "matches query: " + joined(shown));
  }
  RankedFiles ranked = rank_from_seeds(index, seeds, budget, detail);
  pack.included = std::move(ranked.included);
  pack.omitted = std::move(ranked.omitted);
  pack.used = ranked.used;
  return pack;
}

ContextPack rank_context_files(const ImportGraph& graph, std::string_view question, std::uint64_t budget) {
  const StoredIndex held = StoredIndex::hold(encode_index_store({}, {}, graph));
  return rank_context_files(held.view(), question, budget);
}

std::string render_context_files(const stdfs::path& root, const ContextPack& pack) {
  std::string out;
  for (const ContextFile& f : pack.included) {
    // Read beneath the root; a file grown past what the index reads is left out.
    std::string t;
    if (platform::read_file_beneath(root, f.path, t, kExtractSizeLimit) != 0 || !utf8::is_valid(t)) continue;
    out += "### " + path_text(f.path) + " (" + f.reason + ")\n";
    out += "```" + std::string(fence_tag(f.language)) + "\n" + t;
    if (t.empty() || t.back() != '\n') out += "\n";
    out += "```\n\n";
  }
  return out;
}

}  // namespace orvek::intel

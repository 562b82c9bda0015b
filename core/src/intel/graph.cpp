/*
 * Builds the graph of which indexed file depends on which, and defines the path order used to sort
 * it. build_import_graph first makes shared tables of definitions, own names and normalized paths,
 * then collects every file's links in parallel: references are matched by name, imports by a
 * resolver for the file's language. The links are grouped into edges, sorted by weight and then by
 * path, and copied into the result. Until that copy, links and edges hold views into the input
 * files, so the files must stay unchanged until the end.
 */
#include "intel/graph.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/utf8.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Components as normalize_path keeps them (before the text conversion).
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!p.empty() && is_sep(p[0])) {
    out.emplace_back("\\");  // a root separator is a component of its own
    i = 1;
  }
  // Taken before the loop because out stops being empty as soon as a part is added.
  const bool relative = out.empty();
  bool first = true;
  while (i <= p.size()) {
    std::size_t j = i;
    while (j < p.size() && !is_sep(p[j])) ++j;
    const std::string_view part = p.substr(i, j - i);
    if (!part.empty()) {
      // A "." survives only at the head of a relative path: "./a/./b" gives ".", "a", "b", while
      // "/./a" gives "\", "a". So "./a" and "a" are different paths to the comparisons below.
      if (part != "." || (first && relative)) out.push_back(part);
      first = false;
    }
    i = j + 1;
  }
  return out;
}

// The same components one at a time, for comparing paths without lists.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view p) : p_(p) {
    if (!p.empty() && is_sep(p[0])) {
      root_ = true;
      relative_ = false;
      i_ = 1;
    }
  }
  // Must yield exactly what components() lists: path_order_less compares through this cursor,
  // while build_import_graph ranks files by those lists, and the two orders have to agree.
  bool next(std::string_view& out) {
    if (root_) {
      root_ = false;
      out = "\\";
      return true;
    }
    while (i_ <= p_.size()) {
      std::size_t j = i_;
      while (j < p_.size() && !is_sep(p_[j])) ++j;
      const std::string_view part = p_.substr(i_, j - i_);
      // Moved on before the return, so the next call resumes after this part; at the end of the
      // text it passes p_.size() and ends the loop.
      i_ = j + 1;
      if (!part.empty()) {
        const bool keep = part != "." || (first_ && relative_);
        first_ = false;
        if (keep) {
          out = part;
          return true;
        }
      }
    }
    return false;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  bool root_ = false;
  bool relative_ = true;
  bool first_ = true;
};

// <0, 0 or >0 as the component lists of a and b compare.
int compare_components(std::string_view a, std::string_view b) {
  ComponentCursor ca(a);
  ComponentCursor cb(b);
  std::string_view x;
  std::string_view y;
  for (;;) {
    const bool has_a = ca.next(x);
    const bool has_b = cb.next(y);
    // When one list is a prefix of the other, the shorter comes first. Comparing by component also
    // puts "a/b" before "a-b", although "-" is a smaller character than "/", because "a" is less
    // than "a-b".
    if (!has_a || !has_b) return has_a == has_b ? 0 : (has_a ? 1 : -1);
    if (const int c = x.compare(y); c != 0) return c;
  }
}

std::string join(const std::vector<std::string>& parts, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out.push_back('/');
    out += parts[i];
  }
  return out;
}

// Empty pieces are dropped, so "::a::b" split at "::" gives "a", "b". The separator must not be
// empty.
std::vector<std::string> split_nonempty(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + sep.size();
  }
  return out;
}

using PathTable = std::unordered_map<std::string, std::size_t>;

// (language, name) of a definition.
struct DefinitionKeyHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& k) const {
    const std::size_t a = std::hash<std::string_view>{}(k.first);
    return a ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

std::optional<std::size_t> lookup(const PathTable& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// An empty dir means the project root; a plain join would give "/lib.rs", a key the path table
// doesn't hold.
std::string under(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

// Turns a file's path into its module path below the crate root. With root "src", "src/net/tcp.rs"
// gives net, tcp; "src/net/mod.rs" gives net; "src/main.rs" gives an empty list, which stands for
// the crate itself.
std::vector<std::string> rust_module_path(const std::string& root, const std::string& np) {
  std::string_view rel = np;
  if (rel.substr(0, root.size()) == root) {
    rel.remove_prefix(root.size());
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  }
  std::vector<std::string> parts = split_nonempty(rel, "/");
  if (parts.empty()) return parts;
  std::string stem = parts.back();
  parts.pop_back();
  if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, ".rs") == 0) stem.resize(stem.size() - 3);
  if (stem != "main" && stem != "mod" && stem != "lib") parts.push_back(stem);
  return parts;
}

std::optional<std::size_t> resolve_rust(const PathTable& table, const std::string& np, const std::string& dir,
                                        std::string_view module) {
  const std::vector<std::string> parts = split_nonempty(module, "::");
  if (parts.empty()) return std::nullopt;
  std::string cur = dir;
  std::optional<std::string> crate_root;
  for (;;) {
    // Climbs from the importing file's folder, so the nearest folder with a lib.rs or main.rs is
    // the crate root. The empty folder is tested too before the climb stops.
    if (table.count(under(cur, "lib.rs")) || table.count(under(cur, "main.rs"))) {
      crate_root = cur;
      break;
    }
    if (cur.empty()) break;
    const auto slash = cur.rfind('/');
    cur = slash == std::string::npos ? std::string() : cur.substr(0, slash);
  }
  if (!crate_root) return std::nullopt;
  std::vector<std::string> segs;
  if (parts[0] == "crate") {
    segs.assign(parts.begin() + 1, parts.end());
  } else if (parts[0] == "self") {
    segs = rust_module_path(*crate_root, np);
    segs.insert(segs.end(), parts.begin() + 1, parts.end());
  } else if (parts[0] == "super") {
    std::size_t k = 0;
    while (k < parts.size() && parts[k] == "super") ++k;
    // Each leading "super" removes one module from the file's own path. From "src/net/tcp.rs",
    // "super::udp" turns net, tcp into net, udp. More supers than there are modules resolve to
    // nothing.
    std::vector<std::string> mp = rust_module_path(*crate_root, np);
    if (mp.size() < k) return std::nullopt;
    segs.assign(mp.begin(), mp.end() - static_cast<std::ptrdiff_t>(k));
    segs.insert(segs.end(), parts.begin() + static_cast<std::ptrdiff_t>(k), parts.end());
  } else {
    // Other first segments, such as the name of an external crate, resolve to no file.
    return std::nullopt;
  }
  // The path names the crate itself, as "crate" alone does, or "super" from "src/net.rs". lib.rs
  // is preferred when both root files exist.
  if (segs.empty()) {
    if (auto t = lookup(table, under(*crate_root, "lib.rs"))) return t;
    return lookup(table, under(*crate_root, "main.rs"));
  }
  const std::string base = under(*crate_root, join(segs, 0, segs.size()));
  if (auto t = lookup(table, base + ".rs")) return t;
  return lookup(table, base + "/mod.rs");
}

void resolve_python_module(const PathTable& table, const std::vector<std::string>& parts,
                           std::vector<std::size_t>& targets) {
  // Without this, an import that resolves to the project root would look for files named ".py" and
  // "/__init__.py".
  if (parts.empty()) return;
  const std::string base = join(parts, 0, parts.size());
  if (auto t = lookup(table, base + ".py")) targets.push_back(*t);
  if (auto t = lookup(table, base + "/__init__.py")) targets.push_back(*t);
}

std::vector<std::size_t> resolve_python(const PathTable& table, const std::string& dir, const Import& im) {
  std::string_view m = im.module;
  std::size_t dots = 0;
  while (dots < m.size() && m[dots] == '.') ++dots;
  const std::string_view rest = m.substr(dots);
  std::vector<std::string> parts;
  // One dot means the file's own folder and each further dot goes up one, stopping at the project
  // root. In "app/core", "..util" pops core and gives app/util. Without dots the module is looked
  // up from the project root.
  if (dots > 0) {
    parts = split_nonempty(dir, "/");
    for (std::size_t i = 1; i < dots && !parts.empty(); ++i) parts.pop_back();
  }
  for (auto& piece : split_nonempty(rest, ".")) parts.push_back(std::move(piece));
  std::vector<std::size_t> targets;
  resolve_python_module(table, parts, targets);
  // An imported name may itself be a module: importing "b" from "a" can reach both "a/__init__.py"
  // and "a/b.py". Names that match no file add nothing.
  for (const auto& n : im.names) {
    std::vector<std::string> with = parts;
    with.push_back(n);
    resolve_python_module(table, with, targets);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

std::optional<std::size_t> resolve_tsjs(const PathTable& table, const std::string& dir, std::string_view m) {
  // Only relative specifiers are resolved; a bare package name gives no edge.
  if (m.empty() || m.front() != '.') return std::nullopt;
  std::vector<std::string> parts = split_nonempty(dir, "/");
  std::size_t i = 0;
  while (i <= m.size()) {
    std::size_t j = m.find('/', i);
    if (j == std::string_view::npos) j = m.size();
    const std::string_view piece = m.substr(i, j - i);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.emplace_back(piece);
    }
    i = j + 1;
  }
  const std::string base = join(parts, 0, parts.size());
  // The path as written comes first, so "./data.js" can match without an added extension.
  if (auto t = lookup(table, base)) return t;
  // The order decides between candidates, and both forms are tried for one extension before the
  // next: for "./util", "util.ts" beats "util/index.ts", which in turn beats "util.tsx".
  static constexpr std::string_view kExts[] = {"ts", "tsx", "d.ts", "js", "jsx", "mjs", "cjs"};
  for (std::string_view ext : kExts) {
    if (auto t = lookup(table, base + "." + std::string(ext))) return t;
    if (auto t = lookup(table, under(base, "index." + std::string(ext)))) return t;
  }
  return std::nullopt;
}

}  // namespace

// A leading separator stays as the component "\", so "/a/b" becomes "\/a/b" and cannot collide
// with the relative "a/b".
std::string normalize_path(std::string_view path) {
  std::string out;
  bool first = true;
  for (std::string_view part : components(path)) {
    if (!first) out.push_back('/');
    first = false;
    out += utf8::is_valid(part) ? std::string(part) : utf8::decode_lossy(part);
  }
  return out;
}

std::string normalize_path(const std::filesystem::path& path) { return normalize_path(std::string_view(path.native())); }

bool path_order_less(std::string_view a, std::string_view b) { return compare_components(a, b) < 0; }

bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_order_less(std::string_view(a.native()), std::string_view(b.native()));
}

bool path_order_equal(std::string_view a, std::string_view b) { return compare_components(a, b) == 0; }

// The views point into the caller's text, which must outlive the returned key.
std::vector<std::string_view> path_order_key(std::string_view path) { return components(path); }

ImportGraph build_import_graph(std::vector<IndexedFile> files) {
  const std::size_t n = files.size();
  // Keyed by language, then name: a name only ever means the same thing
  // within one language, so reference edges never cross languages.
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::vector<std::size_t>, DefinitionKeyHash>
      definitions;
  for (std::size_t i = 0; i < n; ++i) {
    for (const Symbol& s : files[i].symbols) {
      // Names of these kinds don't draw reference edges, but they still count among a file's own
      // names below.
      if (s.kind == SymbolKind::Method || s.kind == SymbolKind::Impl || s.kind == SymbolKind::Module) continue;
      if (s.name.size() < 2) continue;
      auto& list = definitions[{files[i].language, s.name}];
      // Files are visited in ascending order, so checking the last entry is enough to list a file
      // once per name.
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  // Each file's own names, sorted for lookup.
  std::vector<std::vector<std::string_view>> own(n);
  for (std::size_t i = 0; i < n; ++i) {
    own[i].reserve(files[i].symbols.size());
    for (const Symbol& s : files[i].symbols) own[i].push_back(s.name);
    std::sort(own[i].begin(), own[i].end());
  }
  PathTable table;
  table.reserve(n);
  std::vector<std::string> normalized(n);
  for (std::size_t i = 0; i < n; ++i) {
    normalized[i] = normalize_path(files[i].path);
    table.insert_or_assign(normalized[i], i);  // the later file wins
  }

  // Each file's outgoing links are collected, sorted and grouped on their
  // own (target, then symbols before imports, then name), so every edge
  // comes out with its lists ascending and distinct and the edges of one
  // file in target order, without a global map of sets.
  struct Link {
    std::size_t to;
    bool import;
    std::string_view name;
    bool operator<(const Link& o) const {
      if (to != o.to) return to < o.to;
      if (import != o.import) return import < o.import;
      return name < o.name;
    }
    bool operator==(const Link& o) const { return to == o.to && import == o.import && name == o.name; }
  };
  // Holds indices and views only; the strings are copied once the final order is known.
  struct PendingEdge {
    std::size_t from;
    std::size_t to;
    std::vector<std::string_view> symbols;
    std::vector<std::string_view> imports;
  };
  std::vector<std::vector<PendingEdge>> per_file(n);
  // Runs in parallel without locks: each call writes only per_file[i] and reads the shared tables.
  // The look-ups must therefore not insert, which is why definitions is searched with find.
  platform::for_each_index(n, [&](std::size_t i) {
    std::vector<Link> links;
    for (const std::string& r : files[i].references) {
      // A name the file defines itself is taken to mean its own definition, so it links nowhere.
      // The binary search relies on the sort above.
      if (r.size() < 2 || std::binary_search(own[i].begin(), own[i].end(), std::string_view(r))) continue;
      auto it = definitions.find({std::string_view(files[i].language), std::string_view(r)});
      // A name defined in more than four files of the language is too ambiguous to link; with one
      // to four, every defining file other than this one gets a link.
      if (it == definitions.end() || it->second.size() > 4) continue;
      for (std::size_t j : it->second) {
        if (j != i) links.push_back(Link{j, false, r});
      }
    }
    const std::string& np = normalized[i];
    const auto slash = np.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : np.substr(0, slash);
    const std::string& lang = files[i].language;
    for (const Import& im : files[i].imports) {
      std::vector<std::size_t> targets;
      if (lang == kRustLanguage) {
        if (auto t = resolve_rust(table, np, dir, im.module)) targets.push_back(*t);
      } else if (lang == kPythonLanguage) {
        targets = resolve_python(table, dir, im);
      } else if (lang == kTsJsLanguage) {
        if (auto t = resolve_tsjs(table, dir, im.module)) targets.push_back(*t);
      }
      for (std::size_t t : targets) {
        if (t != i) links.push_back(Link{t, true, im.module});
      }
    }
    std::sort(links.begin(), links.end());
    // Repeated references or imports of one target collapse here, so an edge's weight counts
    // distinct names, not uses.
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (std::size_t k = 0; k < links.size();) {
      PendingEdge e{i, links[k].to, {}, {}};
      for (; k < links.size() && links[k].to == e.to; ++k) {
        (links[k].import ? e.imports : e.symbols).push_back(links[k].name);
      }
      per_file[i].push_back(std::move(e));
    }
  });
  // The pointers stay valid because per_file is not changed from here on.
  std::vector<PendingEdge*> order;
  for (auto& list : per_file) {
    for (auto& e : list) order.push_back(&e);
  }

  // Ties on weight go by the paths' component order: each file's rank in
  // that order is found once (equal paths share a rank), so the edge sort
  // compares numbers.
  std::vector<std::vector<std::string_view>> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = components(files[i].path.native());
  std::vector<std::size_t> by_path(n);
  for (std::size_t i = 0; i < n; ++i) by_path[i] = i;
  std::sort(by_path.begin(), by_path.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> rank(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Equal neighbours take the earlier rank: sorted paths a, a, b get 0, 0, 2.
    rank[by_path[k]] = k > 0 && keys[by_path[k]] == keys[by_path[k - 1]] ? rank[by_path[k - 1]] : k;
  }
  const auto weight = [](const PendingEdge* e) { return e->symbols.size() + e->imports.size(); };
  // Heaviest edges come first: three symbols and one import weigh 4. Stability keeps edges that
  // tie on both ranks in file order, so the result doesn't depend on how the threads ran.
  std::stable_sort(order.begin(), order.end(), [&](const PendingEdge* a, const PendingEdge* b) {
    if (weight(a) != weight(b)) return weight(a) > weight(b);
    if (rank[a->from] != rank[b->from]) return rank[a->from] < rank[b->from];
    return rank[a->to] < rank[b->to];
  });
  ImportGraph graph;
  graph.edges.resize(order.size());
  // The edges were sized beforehand, so each call fills its own slot and nothing reallocates.
  platform::for_each_index(order.size(), [&](std::size_t k) {
    const PendingEdge& p = *order[k];
    GraphEdge& e = graph.edges[k];
    e.from = files[p.from].path;
    e.to = files[p.to].path;
    e.symbols.assign(p.symbols.begin(), p.symbols.end());
    e.imports.assign(p.imports.begin(), p.imports.end());
  });
  // Must stay last: the edges above are filled from the paths and strings in files.
  graph.files = std::move(files);
  return graph;
}

}  // namespace orvek::intel

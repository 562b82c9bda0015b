/*
 * Works out which tests to run for a set of changed files and writes the shell command for them.
 * select_affected_tests gets an import graph from a builder, walks at most two edges out from the
 * changed files in either direction, then adds tests that share a changed file's name stem and
 * changed files that are tests themselves. The result is sorted, freed of duplicates and handed to
 * test_command with the runner that the marker files in the root point to. Without a graph, just
 * the changed test files remain.
 */
#include "intel/tests_select.hpp"

#include "intel/index_builder.hpp"

#include <algorithm>
#include <deque>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/beneath.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace orvek::intel {

namespace {

// The result is a view into `path` and lives no longer than the text behind it.
std::string_view file_name_of(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Path components, '/' and '\' both separating, empty components dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last character so that the final component is stored too: "a//b\c"
  // gives a, b, c.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Comparing by component keeps a folder's files together: "a/z" sorts before "a-b/c", although '-'
// is a smaller byte than '/'. Paths that differ just in their separators count as equal, in line
// with component_equal.
bool component_less(std::string_view a, std::string_view b) {
  auto ca = components(a);
  auto cb = components(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}
bool component_equal(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool exists_entry(const std::filesystem::path& p) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a marker that is a dangling link still
  // exists. On an error the status is unknown, which counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    // An empty word is quoted to '' and so adds two characters; an empty `out` therefore means
    // that no word has been written yet.
    if (!out.empty()) out += ' ';
    out += shell_quote_path(w);
  }
  return out;
}

}  // namespace

// Gives one spelling for comparing paths: "Src\App.TS" becomes "src/app.ts". Letter case is lost,
// so two files that differ only in case share a key.
std::string path_match_key(std::string_view path) {
  std::string text = utf8::decode_lossy(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return utf8::to_lower(text);
}

bool is_test_file(std::string_view path) {
  std::string key = path_match_key(path);
  // The prefix test is needed next to "/tests/" because a relative path such as "tests/a.rs" has
  // no slash in front.
  if (key.find("/tests/") != std::string::npos || key.starts_with("tests/") ||
      key.find("__tests__") != std::string::npos || key.find(".test.") != std::string::npos ||
      key.find(".spec.") != std::string::npos) {
    return true;
  }
  std::string name = utf8::to_lower(utf8::decode_lossy(file_name_of(path)));
  std::size_t dot = name.rfind('.');
  // Cuts at the last dot, so "login_test.rs" is judged as "login_test". A name whose only dot
  // comes first is kept whole.
  std::string stem = (dot == std::string::npos || dot == 0 || name == "..") ? name : name.substr(0, dot);
  return stem.size() >= 5 && (stem.starts_with("test_") || ends_with(stem, "_test") || ends_with(stem, "_tests"));
}

// Maps a source file and its test to the same word: "login.tsx", "Login.test.tsx" and
// "test_login.py" all give "login". To do so it cuts at the first dot, unlike is_test_file. A name
// that is not valid UTF-8 gives an empty stem.
std::string test_subject_stem(std::string_view path) {
  std::string_view raw = file_name_of(path);
  std::string name = utf8::is_valid(raw) ? utf8::to_lower(raw) : std::string();
  std::string s = name.substr(0, name.find('.'));
  if (s.size() >= 5 && s.starts_with("test_")) s.erase(0, 5);
  if (s.size() >= 6 && ends_with(s, "_tests")) {
    s.resize(s.size() - 6);
  } else if (s.size() >= 5 && ends_with(s, "_test")) {
    s.resize(s.size() - 5);
  }
  return s;
}

std::vector<std::string> script_sources(const std::vector<std::string>& changed) {
  std::vector<std::string> out;
  for (const auto& c : changed) {
    // The lower-cased copy serves the extension test alone; the path that is returned keeps its
    // letter case and has just its separators changed.
    std::string lower = utf8::to_lower(utf8::decode_lossy(c));
    if (ends_with(lower, ".ts") || ends_with(lower, ".tsx") || ends_with(lower, ".js") || ends_with(lower, ".jsx")) {
      std::string s = c;
      std::replace(s.begin(), s.end(), '\\', '/');
      out.push_back(s);
    }
  }
  return out;
}

std::string shell_quote_path(std::string_view word) {
  std::string w(word);
  // Done before the test for plain characters, so "-x.ts" becomes "./-x.ts" and needs no quotes.
  if (w.starts_with("-")) w = "./" + w;
  bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./+-:@%=,").find(c) != std::string_view::npos;
  });
  if (plain) return w;
  std::string out = "'";
  for (char c : w) {
    if (c == '\'') {
      // Nothing is special between single quotes, not even a backslash, so the string is closed,
      // an escaped quote is added, and it is opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The first marker found decides: a root with both Cargo.toml and package.json runs Cargo. Inside
// package.json the names are looked for anywhere in the text, and "vitest" wins when both occur.
TestRunner detect_test_runner(const std::filesystem::path& root) {
  if (exists_entry(root / "Cargo.toml")) return TestRunner::Cargo;
  if (exists_entry(root / "package.json")) {
    // Read beneath the root: a package.json that leads out of the project
    // says nothing about it.
    constexpr std::uint64_t kManifestLimit = 4u << 20;
    std::string text;
    if (platform::read_file_beneath(root, "package.json", text, kManifestLimit) == 0 && utf8::is_valid(text)) {
      if (text.find("vitest") != std::string::npos) return TestRunner::Vitest;
      if (text.find("jest") != std::string::npos) return TestRunner::Jest;
    }
    return TestRunner::Vitest;  // the package default follows the Vitest rules
  }
  for (const char* marker : {"pyproject.toml", "pytest.ini", "setup.py", "requirements.txt"}) {
    if (exists_entry(root / marker)) return TestRunner::Pytest;
  }
  return TestRunner::None;
}

// For Jest and Vitest the changed scripts take precedence over the chosen tests, since the runner
// then finds the related tests itself. No value means there is nothing to run; Cargo without tests
// runs the whole suite instead.
std::optional<std::string> test_command(TestRunner runner, const std::vector<std::string>& tests,
                                        const std::vector<std::string>& scripts) {
  std::vector<std::string> keys;
  for (const auto& t : tests) keys.push_back(path_match_key(t));
  switch (runner) {
    case TestRunner::None:
      return std::nullopt;
    case TestRunner::Cargo: {
      if (tests.empty()) return std::string("cargo test");
      std::vector<std::string> stems;
      for (const auto& t : tests) stems.push_back(test_subject_stem(t));
      // unique drops neighbours only, so the stems must be sorted first. Two test files with the
      // same stem then give one word.
      std::sort(stems.begin(), stems.end());
      stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
      return "cargo test " + joined(stems);
    }
    case TestRunner::Pytest:
      if (tests.empty()) return std::nullopt;
      return "pytest " + joined(keys);
    // --no-install: a project without the runner installed gets an error
    // instead of a download of whatever package answers to the name.
    case TestRunner::Jest:
      if (!scripts.empty()) return "npx --no-install jest --findRelatedTests " + joined(scripts);
      if (!tests.empty()) return "npx --no-install jest " + joined(keys);
      return std::nullopt;
    case TestRunner::Vitest:
      // Without --run, vitest may stay in watch mode and the command would not return.
      if (!scripts.empty()) return "npx --no-install vitest related " + joined(scripts) + " --run";
      if (!tests.empty()) return "npx --no-install vitest run " + joined(keys);
      return std::nullopt;
  }
  return std::nullopt;
}

TestGraphBuilder project_index_graph_builder() {
  // An index error is passed on as it is; the caller decides what to do without a graph. Files
  // keep the index's order.
  return [](const std::filesystem::path& root) -> Result<TestGraph> {
    auto graph = build_project_index(root);
    if (!graph.ok()) return std::move(graph).take_error();
    TestGraph out;
    out.files.reserve(graph.value().files.size());
    for (const auto& f : graph.value().files) out.files.push_back(f.path.string());
    for (const auto& e : graph.value().edges) out.edges.emplace_back(e.from.string(), e.to.string());
    return out;
  };
}

TestSelection select_affected_tests(const std::filesystem::path& root, const std::vector<std::string>& changed) {
  return select_affected_tests(root, changed, project_index_graph_builder());
}

TestSelection select_affected_tests(const std::filesystem::path& root, const std::vector<std::string>& changed,
                                    const TestGraphBuilder& build_graph) {
  std::optional<TestGraph> graph;
  // An empty builder and a failed build end the same way, with no graph.
  if (build_graph) {
    auto built = build_graph(root);
    if (built.ok()) graph = std::move(built).value();
  }

  // Two ways to recognise a changed file: by its bare stem, which ties a test to its source in any
  // folder, and by its whole path, which finds it in the graph.
  std::unordered_set<std::string> subjects;
  std::unordered_set<std::string> keys;
  for (const auto& c : changed) {
    subjects.insert(test_subject_stem(c));
    keys.insert(path_match_key(c));
  }

  std::vector<std::string> tests;
  if (graph) {
    const auto& files = graph->files;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < files.size(); ++i) index[files[i]] = i;
    std::vector<std::vector<std::size_t>> neighbours(files.size());
    for (const auto& [from, to] : graph->edges) {
      auto f = index.find(from);
      auto t = index.find(to);
      // An edge whose end is not spelled exactly like a listed file is skipped. The others are
      // stored both ways, so importing and being imported count alike.
      if (f == index.end() || t == index.end()) continue;
      neighbours[f->second].push_back(t->second);
      neighbours[t->second].push_back(f->second);
    }
    // No value means not reached yet. All changed files start at 0, so the search measures the
    // distance to the nearest of them.
    std::vector<std::optional<unsigned>> distance(files.size());
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (keys.count(path_match_key(files[i]))) {
        distance[i] = 0;
        queue.push_back(i);
      }
    }
    while (!queue.empty()) {
      std::size_t at = queue.front();
      queue.pop_front();
      // Files at distance 2 are kept but not expanded. If b.ts imports the changed a.ts and
      // b.test.ts imports b.ts, the distances are 0, 1 and 2 and the test is picked; one edge
      // further is not.
      if (*distance[at] >= 2) continue;
      for (std::size_t next : neighbours[at]) {
        if (!distance[next]) {
          distance[next] = *distance[at] + 1;
          queue.push_back(next);
        }
      }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (distance[i] && is_test_file(files[i])) tests.push_back(files[i]);
    }
    // Name matches ignore the distance: a change to login.ts picks login.test.ts even if no edge
    // joins them. A test found both ways is in the list twice until the step below.
    for (const auto& f : files) {
      if (is_test_file(f) && subjects.count(test_subject_stem(f))) tests.push_back(f);
    }
  }
  for (const auto& c : changed) {
    if (is_test_file(c)) tests.push_back(c);
  }
  // The sort brings equal paths together for unique, which keeps the first. Being stable, it
  // leaves a graph path ahead of the same path as the caller spelled it.
  std::stable_sort(tests.begin(), tests.end(),
                   [](const std::string& a, const std::string& b) { return component_less(a, b); });
  tests.erase(std::unique(tests.begin(), tests.end(),
                          [](const std::string& a, const std::string& b) { return component_equal(a, b); }),
              tests.end());

  TestSelection selection;
  // The command and the summary both read `tests`, so they are made before the list is moved out.
  selection.command = test_command(detect_test_runner(root), tests, script_sources(changed));
  selection.summary = tests.empty() ? "No tests looked affected by these changes."
                                    : std::to_string(tests.size()) + " affected test file(s).";
  selection.tests = std::move(tests);
  return selection;
}

}  // namespace orvek::intel

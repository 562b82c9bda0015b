/*
 * Tests the reduction of Python text to a skeleton, in which definition headers stay and other
 * statements shrink to a `0`, so that a parser has less to read for the same outline. Fixed texts
 * pin the exact skeleton, the compact form with its line map, and the inputs that are refused. Two
 * wide runs then compare outlines read through the skeleton with outlines of the whole parse, over
 * the standard library and over randomly damaged modules. A difference is excused only where the
 * parser reports an error or Python itself rejects the text.
 */
#include "intel/python_skeleton.hpp"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "intel/treesitter.hpp"
#include "platform/process.hpp"
#include "support/python.hpp"
#include "symbol_format.hpp"
#include "support/temp_dir.hpp"

// The grammar is a C function that tree_sitter/api.h does not declare; C linkage is needed for the
// name to match at link time.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace orvek::intel {
namespace {

// Where the parser finds fault with a text, its recovery decides what the
// whole parse outlines, and a skeleton (which keeps none of the faulty body)
// may rightly find more.
bool whole_parse_reports_error(std::string_view text) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_python());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
  // The flag on the root covers the whole tree, so one error at any depth is enough. It is read
  // before ts_tree_delete, because a node only points into its tree.
  const bool error = ts_node_has_error(ts_tree_root_node(tree));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return error;
}

// Each line without its trailing blanks, so expectations can be written plainly.
std::string without_trailing_blanks(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The <= lets a text ending in a line break go round once more with an empty last line, so that
  // break is kept. For "a\n", start reaches 2, the size, and the loop ends at the npos check.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    out += line;
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// Positions must survive: same length, line breaks in the same places.
void expect_same_shape(std::string_view text, std::string_view skeleton) {
  // Checked first, since the loop uses positions of text to index the skeleton.
  ASSERT_EQ(skeleton.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(text[i] == '\n', skeleton[i] == '\n') << "at byte " << i;
  }
}

std::vector<std::string> outline_lines(std::string_view text, OutlineParse how) {
  auto symbols = tree_sitter_outline(text, Grammar::Python, how);
  // A visible marker, so that a failed parse is not mistaken for a text without definitions.
  if (!symbols) return {"<no tree>"};
  std::vector<std::string> out;
  // Joining the signature makes a comparison cover the header text as well as kind, name, line and
  // container.
  for (const auto& s : *symbols) out.push_back(test::describe(s) + " | " + s.signature);
  return out;
}

TEST(PythonSkeleton, KeepsDefinitionHeadersAndBlanksEverythingElse) {
  // Each construct here tests one rule: headers and decorators over several lines, definitions
  // inside strings, nested functions, a one-line method, continuation lines, a conditional
  // definition and quotes inside an f-string.
  const std::string text =
      "\"\"\"Module doc.\"\"\"\n"
      "import os\n"
      "\n"
      "X = {\n"
      "    \"a\": 1,\n"
      "}\n"
      "\n"
      "@decorator(\n"
      "    arg)\n"
      "def top(a,\n"
      "        b) -> int:  # trailing comment\n"
      "    \"\"\"Doc.\n"
      "    def not_a_header():\n"
      "    \"\"\"\n"
      "    def inner():\n"
      "        pass\n"
      "    return a \\\n"
      "        + b\n"
      "\n"
      "class Box(Base):\n"
      "    '''def fake(): pass'''\n"
      "    size = (1 +\n"
      "            2)\n"
      "\n"
      "    async def open(self): return 1\n"
      "\n"
      "    @property\n"
      "    def name(self):\n"
      "        return \"x: y\"\n"
      "\n"
      "    class Inner:\n"
      "        pass\n"
      "# a comment at the margin\n"
      "if os.name == \"nt\":\n"
      "    def windows_only():\n"
      "        pass\n"
      "else:\n"
      "    pass\n"
      "def last(): return f\"{x!r:>{width}}\" + r'\\''";
  // At module and class level each statement leaves a `0` at its own indentation, with its further
  // lines blank. A function body leaves just one `0` at its first statement, which is why inner
  // vanishes. The if and else at module level each become a `0` and their blocks are blanked, so
  // windows_only vanishes too. Comments outside the blanked statements and one-line definitions
  // stay as written.
  const std::string expected =
      "0\n"
      "0\n"
      "\n"
      "0\n"
      "\n"
      "\n"
      "\n"
      "@decorator(\n"
      "    arg)\n"
      "def top(a,\n"
      "        b) -> int:  # trailing comment\n"
      "    0\n"
      "\n"
      "\n"
      "\n"
      "\n"
      "\n"
      "\n"
      "\n"
      "class Box(Base):\n"
      "    0\n"
      "    0\n"
      "\n"
      "\n"
      "    async def open(self): return 1\n"
      "\n"
      "    @property\n"
      "    def name(self):\n"
      "        0\n"
      "\n"
      "    class Inner:\n"
      "        0\n"
      "# a comment at the margin\n"
      "0\n"
      "\n"
      "\n"
      "0\n"
      "\n"
      "def last(): return f\"{x!r:>{width}}\" + r'\\''";
  auto skeleton = python_skeleton(text);
  ASSERT_TRUE(skeleton.has_value());
  // Runs on the untrimmed skeleton, because the comparison after it ignores trailing blanks and
  // would miss a wrong length.
  expect_same_shape(text, *skeleton);
  EXPECT_EQ(without_trailing_blanks(*skeleton), expected);
  EXPECT_EQ(outline_lines(text, OutlineParse::Skeleton), outline_lines(text, OutlineParse::Whole));
  // Equality of the two modes does not show that either is right, so the list itself is pinned. A
  // signature is only the first line of the header, hence "def top(a,".
  EXPECT_EQ(outline_lines(text, OutlineParse::Skeleton),
            (std::vector<std::string>{
                "Function top @10 exported | def top(a,",
                "Class Box @20 exported | class Box(Base):",
                "Method open @25 in Box exported | async def open(self): return 1",
                "Method name @28 in Box exported | def name(self):",
                "Class Inner @31 in Box exported | class Inner:",
                "Function last @39 exported | def last(): return f\"{x!r:>{width}}\" + r'\\''",
            }));
}

TEST(PythonSkeleton, KeepsLineEndingsTabsFormFeedsAndByteOrderMark) {
  struct Case {
    std::string text;
    std::string skeleton;
  };
  // A blanked statement loses its carriage return to a space, while kept header lines hold on to
  // theirs: "return 1\r" is 9 bytes, so it becomes `0` and 8 spaces. The byte order mark stays in
  // front and is split from the `0`, which would otherwise extend the hex escape. Empty text gives
  // an empty skeleton, not a refusal.
  const Case cases[] = {
      {"class A:\r\n\tdef f(self):\r\n\t\treturn 1\r\n\tx = 2\r\n",
       "class A:\r\n\tdef f(self):\r\n\t\t0" + std::string(8, ' ') + "\n\t0" + std::string(5, ' ') + "\n"},
      {"\xEF\xBB\xBFimport os\ndef f():\n  pass\n", "\xEF\xBB\xBF" "0        \ndef f():\n  0   \n"},
      {"\fdef f():\n    pass\n", "\fdef f():\n    0   \n"},
      {"def f():\n    pass", "def f():\n    0   "},
      {"", ""},
      {"# only a comment\n\n", "# only a comment\n\n"},
  };
  for (const auto& c : cases) {
    auto skeleton = python_skeleton(c.text);
    ASSERT_TRUE(skeleton.has_value()) << c.text;
    EXPECT_EQ(*skeleton, c.skeleton) << c.text;
  }
}

TEST(PythonSkeleton, LeavesTextsItCannotVouchForToTheWholeParse) {
  // Refusal covers the whole text: one doubtful spot gives no skeleton at all, not a partial one.
  const char* cases[] = {
      "x = 1\rdef f(): pass\n",                  // a carriage return alone
      "def f():\n    s = 'open\n    pass\n",      // string ends at the line break
      "def f():\n    '''never closed\n",          // triple quotes never closed
      "x = (1,\n",                                 // bracket never closed
      "x = 1)\n",                                  // bracket never opened
      "x = 1 \\ 2\n",                              // backslash not before a line break
      "x = `y`\n",                                 // old backquote repr
      "x = f\"{a[\"k\"]}\"\n",                     // quote nested in a replacement field
      "  x = 1\n",                                 // indented first line
      "def f():\n    a\n  b\n",                    // dedent to no open level
      "x = 1\n    y = 2\n",                        // indented with no header
      "def f(): return 1\n    y = 2\n",            // one-line def, then an indent
      "if x:\ny = 1\n",                            // header with no block
      "@decorator:\n    pass\n",                   // decorator opening a block
      "x:\n    int\n",                             // the parser reads `x: int`
  };
  for (const char* text : cases) {
    EXPECT_FALSE(python_skeleton(text).has_value()) << text;
  }
  // The length is given because a string_view made from the plain literal would end at the zero
  // byte. The text is 7 bytes: five for "x = 1", the zero and the line break.
  EXPECT_FALSE(python_skeleton(std::string_view("x = 1\0\n", 7)).has_value());
}

// The compact skeleton drops blank rows and trailing blanks; each row it keeps
// starts the same line of the text, so outlines read through it keep the
// text's lines and signatures.
TEST(PythonSkeleton, CompactSkeletonRowsMapBackToTheTextsLines) {
  struct Case {
    std::string text;
    std::string compact;
    std::vector<std::uint32_t> lines;
  };
  const Case cases[] = {
      {"import os\n\n\ndef f(a,\n\n      b):\n    x = 1\n\n    return x\n\n# note\nclass C:\n    y = 2\n",
       "0\ndef f(a,\n      b):\n    0\n# note\nclass C:\n    0\n",
       {0, 3, 5, 6, 10, 11, 12}},
      {"@deco('''\n\nkept''')\ndef g():\n    pass\n", "@deco('''\nkept''')\ndef g():\n    0\n", {0, 2, 3, 4}},
      {"class A:\r\n\tdef f(self):\r\n\t\treturn 1\r\n", "class A:\r\n\tdef f(self):\r\n\t\t0\n", {0, 1, 2}},
      {"\xEF\xBB\xBFimport os\ndef f():\n  pass", "\xEF\xBB\xBF" "0\ndef f():\n  0", {0, 1, 2}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    auto compact = python_compact_skeleton(c.text);
    ASSERT_TRUE(compact.has_value()) << c.text;
    EXPECT_EQ(compact->text, c.compact) << c.text;
    EXPECT_EQ(compact->lines, c.lines) << c.text;
    // Fatal on purpose: the loop below indexes offsets by row.
    ASSERT_EQ(compact->offsets.size(), c.lines.size()) << c.text;
    // Each row's offset is where its line starts in the text.
    for (std::size_t row = 0; row < c.lines.size(); ++row) {
      std::size_t at = 0;
      for (std::uint32_t line = 0; line < c.lines[row]; ++line) at = c.text.find('\n', at) + 1;
      EXPECT_EQ(compact->offsets[row], at) << c.text << " row " << row;
    }
    EXPECT_EQ(outline_lines(c.text, OutlineParse::Skeleton), outline_lines(c.text, OutlineParse::Whole)) << c.text;
  }
  EXPECT_FALSE(python_compact_skeleton("x = (1,\n").has_value());
}

// Texts whose skeleton the parser rejects are parsed whole, and a body that
// starts with a wide character (where the skeleton's `0` ends the tree's
// node inside that character) still gives the header as signature.
TEST(PythonSkeleton, FaultyHeadersAndWideCharactersGiveTheWholeParsesOutline) {
  const char* cases[] = {
      "def f(a b):\n    pass\ndef g():\n    return 1\n",
      "def f() -> :\n    x = 1\nclass B:\n    def m(self): pass\n",
      "class A(Base)):\n    def m(self):\n        pass\n",
      "class T:\n    def f(self):\n        \xF0\x9D\x94\x98 = 1\n",
  };
  for (const char* text : cases) {
    auto whole = outline_lines(text, OutlineParse::Whole);
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(whole.empty()) << text;
    EXPECT_EQ(outline_lines(text, OutlineParse::Skeleton), whole) << text;
  }
  // Spelled out for the wide-character case, so that a signature cut wrongly in both modes would
  // still be noticed.
  EXPECT_EQ(outline_lines(cases[3], OutlineParse::Skeleton),
            (std::vector<std::string>{"Class T @1 exported | class T:", "Method f @2 in T exported | def f(self):"}));
}

// Every file of the installed standard library, read both ways: the same
// outline wherever the whole parse is clean.
TEST(PythonSkeleton, StandardLibraryOutlinesMatchTheWholeParse) {
  platform::SpawnOptions options;
  options.program = orvek::test::python3();
  // The folder holding os.py is the root of the installed standard library.
  options.args = {"-c", "import os; print(os.path.dirname(os.__file__))"};
  platform::RunOptions run_options;
  run_options.timeout = std::chrono::seconds(30);
  auto where = platform::run(options, run_options);
  ASSERT_TRUE(where.ok()) << where.error();
  // print ends its output with a line break, which would otherwise become part of the path.
  std::string root = std::string(utf8::trim(where.value().out));

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a folder that cannot be read ends the walk without an exception. The
  // minimum count below catches a walk that stopped early.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".py" && it->is_regular_file()) files.push_back(it->path());
  }
  ASSERT_GT(files.size(), 300u) << root;

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> skeletons{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  auto worker = [&] {
    // next++ is atomic, so each index goes to exactly one worker and the files need no lock; the
    // vector is only read once the threads run.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto text = fs::read_file(files[i]);
      // Files that cannot be read or are not UTF-8 are skipped, but they stay in files.size(),
      // which the share at the end is measured against.
      if (!text.ok() || !utf8::is_valid(text.value())) continue;
      if (python_skeleton(text.value())) ++skeletons;
      // The error check comes last because it parses the text once more, which is needed only when
      // the outlines differ.
      if (outline_lines(text.value(), OutlineParse::Skeleton) != outline_lines(text.value(), OutlineParse::Whole) &&
          !whole_parse_reports_error(text.value())) {
        std::lock_guard lock(failures_lock);
        failures.push_back(files[i].string());
      }
    }
  };
  std::vector<std::thread> pool;
  // hardware_concurrency may return 0 when the number is unknown; the minimum of two also keeps
  // the run concurrent.
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " differ, first " << failures.front();
  // The fast path must actually be taken, or this proves nothing.
  EXPECT_GT(skeletons.load(), files.size() * 9 / 10);
}

// Damaged texts: where the two outlines differ and the parser raised no
// error, Python itself must reject the text (the parser accepts some invalid
// texts, e.g. a stray `else:`, in ways of its own).
TEST(PythonSkeleton, DamagedTextsDifferOnlyWherePythonRejectsThem) {
  const char* modules[] = {"argparse", "textwrap", "dataclasses", "shlex", "string", "bisect"};
  std::string script = "import importlib, inspect, sys\nfor m in sys.argv[1:]:\n"
                       "    print(inspect.getsourcefile(importlib.import_module(m)))\n";
  platform::SpawnOptions options;
  options.program = orvek::test::python3();
  options.args = {"-c", script};
  // The names follow the script, so they arrive in sys.argv[1:].
  for (const char* m : modules) options.args.emplace_back(m);
  platform::RunOptions run_options;
  run_options.timeout = std::chrono::seconds(30);
  auto where = platform::run(options, run_options);
  ASSERT_TRUE(where.ok()) << where.error();
  std::vector<std::string> sources;
  std::istringstream paths(where.value().out);
  for (std::string path; std::getline(paths, path);) {
    auto text = fs::read_file(path);
    ASSERT_TRUE(text.ok()) << path;
    sources.push_back(text.value());
  }
  // One path per module; a failed import would print fewer.
  ASSERT_EQ(sources.size(), std::size(modules));

  // Fragments that shift what follows them: quotes, brackets, indentation, line joins, line
  // endings, and headers without a body.
  const char* pieces[] = {"'", "\"", "\"\"\"", "'''", "(", ")", "[", "]", "{", "}", ":", "\n", "    ", "\t",
                          "\\", "\\\n", "#", "f\"{", "}\"", "def ", "class ", "@x\n", "async ", "\r\n", "\f",
                          "0", "if x:\n", "\n  ", "rb'", "f'{a!r:{w}}'", "else:\n", "\n        ", "lambda: "};
  constexpr std::size_t kMutants = 1200;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> skeleton_taken{0};
  std::atomic<std::size_t> recovered_differently{0};
  std::mutex differing_lock;
  std::vector<std::string> differing;
  auto worker = [&] {
    for (std::size_t n = next++; n < kMutants; n = next++) {
      // Seeded by the mutant's number and not by thread, so mutant n is the same whichever worker
      // takes it. Plain rng() % k is used since the standard fixes the engine's output but not
      // that of its distributions.
      std::mt19937 rng(static_cast<std::uint32_t>(n));
      // 1200 mutants over six modules make 200 of each.
      std::string text = sources[n % sources.size()];
      for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
        std::size_t at = rng() % text.size();
        // One edit in three removes 1 to 3 bytes, and the others insert a piece. at is always
        // below the size, and erase stops at the end of the text.
        if (rng() % 3 == 0) {
          text.erase(at, 1 + rng() % 3);
        } else {
          text.insert(at, pieces[rng() % std::size(pieces)]);
        }
      }
      // An erase can cut a multi-byte character in half.
      if (!utf8::is_valid(text)) continue;
      if (python_skeleton(text)) ++skeleton_taken;
      // The filters run in order: equal outlines are done, differences under a parser error are
      // only counted, and what is left goes to Python for judgement.
      if (outline_lines(text, OutlineParse::Skeleton) == outline_lines(text, OutlineParse::Whole)) continue;
      if (whole_parse_reports_error(text)) {
        ++recovered_differently;
        continue;
      }
      std::lock_guard lock(differing_lock);
      // Moving is fine here, as this is the last use of text in the round.
      differing.push_back(std::move(text));
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  // Both paths must be exercised, or this proves little.
  EXPECT_GT(skeleton_taken.load(), kMutants / 4);
  EXPECT_GT(recovered_differently.load(), 0u);
  // With nothing to judge, the second Python run is skipped.
  if (differing.empty()) return;

  orvek::test::TempDir dir;
  // Replaces the whole argument list but keeps the program. newline='' stops Python from
  // translating carriage returns, so it judges the same line endings the parser saw. Rejected
  // texts are caught and print nothing, which leaves the exit code at 0.
  options.args = {"-c",
                  "import ast, sys\nfor p in sys.argv[1:]:\n"
                  "    try:\n        ast.parse(open(p, encoding='utf-8', newline='').read())\n"
                  "        print('accepted', p)\n    except (SyntaxError, ValueError):\n        pass\n"};
  for (std::size_t i = 0; i < differing.size(); ++i) {
    // The index keeps the names distinct, and a printed path leads back to its entry in differing.
    auto path = dir.path() / ("mutant" + std::to_string(i) + ".py");
    ASSERT_TRUE(fs::write_file_atomic(path, differing[i]).ok());
    options.args.push_back(path.string());
  }
  auto judged = platform::run(options, run_options);
  ASSERT_TRUE(judged.ok()) << judged.error();
  // Checked before the output, because a script that broke off early could also have printed
  // nothing.
  ASSERT_EQ(judged.value().exit_code, 0) << judged.value().err;
  // Each printed line would name a text that Python accepts but the two modes outline differently.
  EXPECT_EQ(judged.value().out, "") << "valid Python outlined differently";
}

}  // namespace
}  // namespace orvek::intel

/*
 * Checks how lists of workflows are written as TOML, read back and refused. Fixed expectations pin
 * the string forms and the layout, while generated workflows go through a file and are compared by
 * our own reader and, where it can run, by Python's tomllib. For that trip tricky_texts makes the
 * strings, tricky_workflows spreads them over the fields, and to_json gives the shape that
 * read_with_tomllib returns. The other tests cover partial, malformed, oversized and special
 * files, and a failed write.
 */
#include "workflows/workflows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "workflows/workflow_catalog.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/bounded_child.hpp"
#include "support/python.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace workflows = orvek::workflows;
using workflows::Workflow;
using workflows::WorkflowResource;
using ::testing::HasSubstr;

namespace {

// Texts that probe every string form and the escapes between them.
std::vector<std::string> tricky_texts() {
  // These sit at the edges where one string form stops working: runs of quotes, a quote or
  // backslash at the very end, line feeds at the start or end.
  std::vector<std::string> texts = {
      "", " ", "plain", "\"", "'", "\"\"", "''", "\"a\"", "'a'", "a\"", "a\"\"", "a'", "a''", "'\"", "\"'",
      "\n", "\n\n", "\"\n", "\n\"", "'\n'", "\"\"\"", "''''", "\"\"\"\"\"\"\"", "'''\"\"\"", "\\", "a\\",
      "\\\"\"\"", "C:\\path\\to\\file", "tab\there", "cr\r\nlf", "bell\x07", "unit\x1f", "del\x7f",
      "back\bspace\fform", "line1\nline2\n", "ends with quote\"", "ends with two\"\"",
      "mixed 'single' and \"double\"\nand \\ backslash", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
      "{from} and {to}", "# not a comment", "key = value", "[[workflows]]", "\\n is not a line feed",
      "'''\n", "\"\"\"\n\\", "trailing backslash\\\n",
  };
  // Joined at random, these build cases not listed above, such as a backslash before three quotes.
  // The zero byte needs the count constructor, because the literal "\0" would convert to an empty
  // string.
  const std::vector<std::string> fragments = {"\"", "\"\"", "\"\"\"", "'", "'''", "\\", "\n", "\t", "\r", "\x01",
                                           "\x1f", "\x7f", "\b", "\f", " ", "a", "Z9", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                           "\\n", "{x}", "#", "=", "[", "]", std::string(1, '\0')};
  // The fixed seed makes a failing text come back on the next run with the same standard library.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> len(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  for (int i = 0; i < 300; ++i) {
    std::string s;
    for (int n = len(rng); n > 0; --n) s += fragments[pick(rng)];
    texts.push_back(s);
  }
  return texts;
}

// Workflows that carry every tricky text in every field.
std::vector<Workflow> tricky_workflows() {
  std::vector<std::string> texts = tricky_texts();
  std::vector<Workflow> list;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    // Picks a second text by stepping 7 places per entry: entry 0 takes text 3, entry 1 takes text
    // 10, and the remainder keeps the index inside the list.
    const std::string& u = texts[(i * 7 + 3) % texts.size()];
    // Joining puts the end of one text against the start of another, which can form quote runs
    // that neither has alone.
    Workflow w{t, u, t + u, u + "\n" + t, {}, {}};
    // The counts repeat together only after 12 entries, so each pairing of 0 to 3 params with 0 to
    // 2 resources occurs; entry 5 has 1 param and 2 resources.
    for (std::size_t p = 0; p < i % 4; ++p) w.params.push_back(texts[(i + p * 11) % texts.size()]);
    for (std::size_t r = 0; r < i % 3; ++r) w.resources.push_back({u + std::to_string(r), t + u});
    list.push_back(std::move(w));
  }
  return list;
}

// Builds the expected document from the list itself, not from rendered TOML, so a writer's mistake
// can't reach both sides of the comparison.
orvek::JsonValue to_json(const std::vector<Workflow>& list) {
  orvek::JsonValue workflows = orvek::JsonValue::array();
  for (const Workflow& w : list) {
    orvek::JsonValue resources = orvek::JsonValue::array();
    for (const WorkflowResource& r : w.resources) resources.push_back({{"path", r.path}, {"contents", r.contents}});
    orvek::JsonValue entry = {{"id", w.id},         {"name", w.name},     {"description", w.description},
                              {"prompt", w.prompt}, {"params", w.params}};
    // The writer leaves out an empty resources list only when it writes sections.
    entry["resources"] = resources;
    workflows.push_back(entry);
  }
  return {{"workflows", workflows}};
}

// What Python's own TOML reader makes of a file, as JSON; none when Python or
// tomllib is missing.
std::optional<orvek::JsonValue> read_with_tomllib(const std::filesystem::path& file) {
  // A python3 that can't be found gives none quietly, and the caller skips. A run that ends badly
  // records a failure as well, which the caller's skip does not hide.
  if (!orvek::platform::program_exists(orvek::test::python3())) return std::nullopt;
  orvek::platform::SpawnOptions spawn;
  spawn.program = orvek::test::python3();
  // tomllib.load wants a file opened in binary mode. json.dumps escapes non-ASCII characters by
  // default, so the output does not depend on the encoding Python picks for stdout.
  spawn.args = {"-c",
                "import json, sys, tomllib\n"
                "with open(sys.argv[1], 'rb') as f: doc = tomllib.load(f)\n"
                "sys.stdout.write(json.dumps(doc))\n",
                file.string()};
  orvek::platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto out = orvek::platform::run(spawn, run);
  if (!out.ok() || out->exit_code != 0) {
    ADD_FAILURE() << "python3 failed: " << (out.ok() ? out->err : out.error());
    return std::nullopt;
  }
  auto parsed = orvek::json::parse_value(out->out);
  if (!parsed.ok()) {
    ADD_FAILURE() << parsed.error();
    return std::nullopt;
  }
  return parsed.value();
}

}  // namespace

// A basic string does while no quote or backslash needs escaping, then a literal one; a line feed,
// or quotes and backslashes that rule out the literal form, lead to the triple-quoted forms.
TEST(TomlString, FirstFormThatFits) {
  struct Case {
    std::string text, want;
  };
  // In it's "x" the last quote touches the closing three, which TOML allows, but of three quotes
  // inside a basic form the third is escaped. A reader drops the line feed right after an opening
  // delimiter, so texts with line feeds get an extra one there. Literal forms can't hold control
  // characters such as \x01, which brings that text back to an escaped basic string.
  const Case cases[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {"tab\there", "\"tab\\there\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"C:\\dir", "'C:\\dir'"},
      {"it's \"x\"", "\"\"\"it's \"x\"\"\"\""},
      {"a\nb", "\"\"\"\na\nb\"\"\""},
      {"a\nb \"q\" 'r'\tt", "\"\"\"\na\nb \"q\" 'r'\\tt\"\"\""},
      {"it's \\ here", "'''it's \\ here'''"},
      {"\\ and\n'", "'''\n\\ and\n''''"},
      {"\"\"\" and ' and \\", "'''\"\"\" and ' and \\'''"},
      {"''' \"\"\" \\\nx", "\"\"\"\n''' \"\"\\\" \\\\\nx\"\"\""},
      {"cr\r\n", "\"\"\"\ncr\\r\n\"\"\""},
      {"ctl\x01\x7f\"\\", "\"ctl\\u0001\\u007F\\\"\\\\\""},
      {"\b\f", "\"\\b\\f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(workflows::toml_string(c.text), c.want) << c.text;
}

// The params come before the resources because keys after a [[workflows.resources]] header would
// belong to that resource. Two params go one to a line with a trailing comma, a single one stays
// on its key's line.
TEST(WorkflowsToml, FixedLayout) {
  std::vector<Workflow> list = {
      {"one", "One", "First.", "Do {a} then {b}.", {"a", "b"}, {{"x/y.txt", "hello\n"}, {"z", "q\"uote"}}},
      {"two", "Two", "Second.", "Fix {error}", {"error"}, {}},
      {"three", "Three", "", "", {}, {}},
  };
  EXPECT_EQ(workflows::render_workflows_toml(list),
            "[[workflows]]\n"
            "id = \"one\"\n"
            "name = \"One\"\n"
            "description = \"First.\"\n"
            "prompt = \"Do {a} then {b}.\"\n"
            "params = [\n"
            "    \"a\",\n"
            "    \"b\",\n"
            "]\n"
            "\n"
            "[[workflows.resources]]\n"
            "path = \"x/y.txt\"\n"
            "contents = \"\"\"\nhello\n\"\"\"\n"
            "\n"
            "[[workflows.resources]]\n"
            "path = \"z\"\n"
            "contents = 'q\"uote'\n"
            "\n"
            "[[workflows]]\n"
            "id = \"two\"\n"
            "name = \"Two\"\n"
            "description = \"Second.\"\n"
            "prompt = \"Fix {error}\"\n"
            "params = [\"error\"]\n"
            "resources = []\n"
            "\n"
            "[[workflows]]\n"
            "id = \"three\"\n"
            "name = \"Three\"\n"
            "description = \"\"\n"
            "prompt = \"\"\n"
            "params = []\n"
            "resources = []\n");
  // A [[workflows]] header would already make one entry, so the empty list has to be a plain key.
  EXPECT_EQ(workflows::render_workflows_toml({}), "workflows = []\n");
}

TEST(WorkflowsToml, ShippedWorkflowsRender) {
  const std::string builtins = workflows::render_workflows_toml(workflows::builtin_workflows());
  EXPECT_THAT(builtins, HasSubstr("id = \"migrate\"\n"));
  EXPECT_THAT(builtins, HasSubstr("params = [\n    \"from\",\n    \"to\",\n]\n"));
  EXPECT_THAT(builtins, HasSubstr("params = [\"error\"]\n"));
  EXPECT_THAT(builtins, HasSubstr("prompt = \"\"\"\nAn incident occurred."));
  const std::string catalog = workflows::render_workflows_toml(workflows::catalog_workflows());
  // The CI starter holds both quote kinds and line feeds: multi-line basic, quotes as they are.
  EXPECT_THAT(catalog, HasSubstr("contents = \"\"\"\n# Starter CI"));
  EXPECT_THAT(catalog, HasSubstr("run: echo \"replace with the project's build command\"\n"));
}

TEST(WorkflowsToml, RoundTripThroughPythonAndOurReader) {
  orvek::test::TempDir dir;
  std::vector<Workflow> list = tricky_workflows();
  for (const auto& extra : {workflows::builtin_workflows(), workflows::catalog_workflows()}) {
    list.insert(list.end(), extra.begin(), extra.end());
  }
  // Neither folder is made here, so the write has to create both.
  const auto file = dir / "nested/folders/workflows.toml";
  ASSERT_TRUE(workflows::workflows_to_toml(file, list).ok());

  EXPECT_EQ(workflows::parse_workflows_toml(file), list);

  // A second reader, independent of ours, catches a mistake that our writer and reader share and
  // that would cancel out above.
  std::optional<orvek::JsonValue> python = read_with_tomllib(file);
  if (!python) GTEST_SKIP() << "python3 with tomllib is not available";
  const orvek::JsonValue want = to_json(list);
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(python->at("workflows").size(), want.at("workflows").size());
  for (std::size_t i = 0; i < want.at("workflows").size(); ++i) {
    EXPECT_EQ(python->at("workflows")[i], want.at("workflows")[i]) << "workflow " << i;
  }
}

// The reader takes a file whole or not at all: in "lacking prompt" the first workflow is complete,
// yet the second brings the count to 0. Unknown keys are passed over, while a known key of the
// wrong type refuses the file.
TEST(WorkflowsToml, ReaderAcceptsOptionalPartsAndRejectsBadFiles) {
  orvek::test::TempDir dir;
  struct Case {
    std::string name, text;
    std::size_t count;  // workflows read; 0 for an empty list
  };
  const Case cases[] = {
      {"only empty list", "workflows = []\n", 0},
      {"empty file", "", 0},
      {"no workflows key", "title = \"mine\"\n", 0},
      {"minimal", "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n", 1},
      {"inline notation", "workflows = [{id = \"a\", name = \"A\", description = \"d\", prompt = \"p\"},"
                          " {id = \"b\", name = \"B\", description = \"d\", prompt = \"p\", params = [\"x\"]}]\n", 2},
      {"extra keys", "version = 3\n[[workflows]]\nid = \"a\"\nauthor = \"me\"\nname = \"A\"\ndescription = \"d\"\n"
                     "prompt = \"p\"\n[[workflows.resources]]\npath = \"f\"\ncontents = \"c\"\nmode = 7\n", 1},
      {"lacking prompt", "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n"
                         "[[workflows]]\nid = \"b\"\nname = \"B\"\ndescription = \"d\"\n", 0},
      {"number as id", "[[workflows]]\nid = 5\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n", 0},
      {"params not strings", "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\nparams = [1]\n", 0},
      {"params not a list", "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\nparams = \"x\"\n", 0},
      {"resource lacking contents", "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n"
                                    "[[workflows.resources]]\npath = \"f\"\n", 0},
      {"workflows not tables", "workflows = [\"a\"]\n", 0},
      {"workflows a string", "workflows = \"a\"\n", 0},
      {"syntax error", "[[workflows]\nid = \"a\"\n", 0},
      {"duplicate key", "[[workflows]]\nid = \"a\"\nid = \"b\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n", 0},
      {"bad UTF-8", "[[workflows]]\nid = \"a\xff\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n", 0},
  };
  for (const auto& c : cases) {
    const auto file = dir.write("case.toml", c.text);
    EXPECT_EQ(workflows::parse_workflows_toml(file).size(), c.count) << c.name;
  }
  EXPECT_TRUE(workflows::parse_workflows_toml(dir / "missing.toml").empty());
  // An empty list alone can't tell a missing file from a bad or an empty one; the state does.
  EXPECT_EQ(workflows::read_workflows_file(dir / "missing.toml").state, workflows::WorkflowsFileState::Missing);
  dir.write("bad.toml", "[[workflows]\n");
  EXPECT_EQ(workflows::read_workflows_file(dir / "bad.toml").state, workflows::WorkflowsFileState::Invalid);
  dir.write("empty.toml", "");
  EXPECT_EQ(workflows::read_workflows_file(dir / "empty.toml").state, workflows::WorkflowsFileState::Valid);
}

// A file past the size limit is refused whole, with a reason, before its
// text is parsed; one just inside the limit still reads.
TEST(WorkflowsToml, AFileLargerThanTheLimitIsRefusedWithAReason) {
  orvek::test::TempDir dir;
  const std::string one = "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n";
  // Valid TOML throughout: only the size can refuse it.
  auto padded = [&](std::uintmax_t size) {
    std::string text = one;
    const std::string filler = "# " + std::string(76, 'x') + "\n";
    while (text.size() + filler.size() <= size) text += filler;
    text += std::string(size - text.size(), '\n');
    return text;
  };
  // The limit is inclusive: exactly that many bytes are read, one more is refused.
  const auto fits = dir.write("fits.toml", padded(workflows::kMaxWorkflowsFileBytes));
  const workflows::WorkflowsRead read = workflows::read_workflows_file(fits);
  EXPECT_EQ(read.state, workflows::WorkflowsFileState::Valid);
  EXPECT_EQ(read.workflows.size(), 1u);

  const auto big = dir.write("big.toml", padded(workflows::kMaxWorkflowsFileBytes + 1));
  const workflows::WorkflowsRead refused = workflows::read_workflows_file(big);
  EXPECT_EQ(refused.state, workflows::WorkflowsFileState::Invalid);
  EXPECT_TRUE(refused.workflows.empty());
  EXPECT_EQ(refused.problem, "the file is larger than 4 MB, the most a workflows file may hold");
  EXPECT_TRUE(workflows::parse_workflows_toml(big).empty());

  // Other refusals say why too.
  dir.write("bad.toml", "[[workflows]\n");
  EXPECT_FALSE(workflows::read_workflows_file(dir / "bad.toml").problem.empty());
}

// A file chosen to import can be anything: a named pipe nobody writes to,
// a link to it, a link to a device that never ends or to one that is empty,
// a sparse file of 20 GiB. Each is refused at once with its reason, in a
// child whose memory may grow by far less than what such a read would take.
TEST(WorkflowsToml, WhatIsNotASmallRegularFileIsRefusedAtOnce) {
  orvek::test::TempDir dir;
  orvek::test::SpecialFiles special(dir.path());
  ASSERT_TRUE(special.made());
  std::filesystem::create_symlink("/dev/zero", dir / "zeros");
  // Growing the file sets its length without writing 20 GiB of data. The type is widened before
  // the shift because 20 << 30 does not fit a 32-bit int.
  std::filesystem::resize_file(dir.write("huge.toml", ""), std::uintmax_t{20} << 30);
  struct Case {
    const char* file;
    const char* problem;
  };
  const Case cases[] = {
      {"pipe", "not a regular file"},
      {"pipe-link", "not a regular file"},
      {"device", "not a regular file"},
      {"zeros", "not a regular file"},
      {"huge.toml", "the file is larger than 4 MB, the most a workflows file may hold"},
  };
  for (const Case& c : cases) {
    // The fallback text matches none of the expected problems, so a file accepted by mistake fails
    // the check below. The bounds are 1 GiB of memory growth and 30 seconds.
    const orvek::test::BoundedRun run = orvek::test::run_bounded(
        [&] {
          const workflows::WorkflowsRead read = workflows::read_workflows_file(dir / c.file);
          return read.state == workflows::WorkflowsFileState::Invalid ? read.problem : std::string("read as a list");
        },
        std::uint64_t{1} << 30, std::chrono::seconds(30));
    ASSERT_TRUE(run.finished) << c.file << ": " << run.failure;
    EXPECT_THAT(run.answer, HasSubstr(c.problem)) << c.file;
  }
}

// Reading and writing back settles a file into the writer's layout: absent lists come out as [],
// and the unknown author key is dropped.
TEST(WorkflowsToml, MissingListsReadEmptyAndAreWrittenBack) {
  orvek::test::TempDir dir;
  const auto file = dir.write("w.toml", "[[workflows]]\nid = \"a\"\nauthor = \"me\"\nname = \"A\"\n"
                                        "description = \"d\"\nprompt = \"p\"\n");
  auto list = workflows::parse_workflows_toml(file);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].params.empty());
  EXPECT_TRUE(list[0].resources.empty());
  ASSERT_TRUE(workflows::workflows_to_toml(file, list).ok());
  EXPECT_EQ(dir.read("w.toml"), "[[workflows]]\nid = \"a\"\nname = \"A\"\ndescription = \"d\"\nprompt = \"p\"\n"
                                "params = []\nresources = []\n");
}

TEST(WorkflowsToml, WriteFailureIsReported) {
  orvek::test::TempDir dir;
  // A regular file where the path needs a folder makes the write fail whatever the user's
  // permissions are.
  dir.write("file", "x");
  auto written = workflows::workflows_to_toml(dir / "file/sub/workflows.toml", workflows::builtin_workflows());
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());
}

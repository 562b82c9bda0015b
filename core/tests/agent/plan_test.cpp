/*
 * Checks the plan's whole path: lenient parsing of tool arguments, the JSON written to disk, the
 * strict reading back, and the text rendered from it. The two readers differ on purpose in what
 * they accept: the argument parser drops or defaults what it can't use, while the file reader
 * refuses the whole text. Saving, loading and resetting work on .orvek-ziru/plan.json below the
 * given folder, so the tests that touch the disk use temporary folders.
 */
#include "agent/plan.hpp"

#include <gtest/gtest.h>

#include "support/python.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using orvek::test::TempDir;

namespace {
constexpr auto Todo = PlanStatus::Todo;
constexpr auto Active = PlanStatus::Active;
constexpr auto Done = PlanStatus::Done;
}  // namespace

TEST(PlanArgs, ForgivingParse) {
  const struct {
    const char* args;
    Plan expected;
  } cases[] = {
      {R"({"steps":["write tests",{"title":"ship","status":"Done"}]})", {"", {{"write tests", Todo}, {"ship", Done}}}},
      {R"({"steps":[{"step":"refactor","status":"in-progress"}]})", {"", {{"refactor", Active}}}},
      {R"({"steps":[{"title":"   "},42,null,{"status":"done"},[],{"title":5,"step":"fallback"}]})",
       {"", {{"fallback", Todo}}}},
      {R"({"steps":[{"title":"a","status":" done"},{"title":"b","status":"COMPLETED"},{"title":"c","status":"Complete"}]})",
       {"", {{"a", Todo}, {"b", Done}, {"c", Done}}}},
      {R"({"steps":[{"title":"a","status":"DOING"},{"title":"b","status":"in_progress"},{"title":"c","status":"Active"},{"title":"d","status":"blocked"},{"title":"e","status":7}]})",
       {"", {{"a", Active}, {"b", Active}, {"c", Active}, {"d", Todo}, {"e", Todo}}}},
      {R"(["one","two"])", {"", {{"one", Todo}, {"two", Todo}}}},
      {R"({"goal":"ship v2"})", {"ship v2", {}}},
      {R"({"goal":"  spaced goal  ","steps":[{"title":"  spaced title  ","status":"active"}]})",
       {"  spaced goal  ", {{"  spaced title  ", Active}}}},
      {R"({"goal":7,"steps":"not a list"})", {"", {}}},
      {R"("just text")", {"", {}}},
      {R"(null)", {"", {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_plan_args(JsonValue::parse(c.args)), c.expected) << c.args;
}

TEST(PlanFile, WrittenFormMatchesPythonIndentTwo) {
  // Quotes, a backslash, control characters and multi-byte text are the places where two JSON
  // writers are most likely to escape differently.
  const Plan plan{"ship \"v2\" \xE2\x80\x94 caf\xC3\xA9\t\x01",
                  {{"write\ntests", Done}, {"  \xF0\x9F\x9A\x80 launch\\", Active}, {"/tidy", Todo}}};
  // The statuses are fixed in the script, so they must stay in the same order as the steps of the
  // plan above.
  const char* script = R"PY(
import json, sys
g, a, b, c = [bytes.fromhex(x).decode("utf-8") for x in sys.stdin.read().split(",")]
plan = {"goal": g, "steps": [{"title": a, "status": "done"}, {"title": b, "status": "active"}, {"title": c, "status": "todo"}]}
sys.stdout.write(json.dumps(plan, indent=2, ensure_ascii=False))
)PY";
  // Hex carries the newline, quotes and control bytes through standard input unchanged, and a
  // comma can't occur in it, so splitting on commas is unambiguous.
  const std::string hex = test::to_hex(plan.goal) + "," + test::to_hex(plan.steps[0].title) + "," +
                          test::to_hex(plan.steps[1].title) + "," + test::to_hex(plan.steps[2].title);
  const auto expected = test::run_reference(test::python3(), {"-c", script}, hex);
  if (!expected) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(write_plan_json(plan), *expected);
}

TEST(PlanFile, ExactLayout) {
  // An empty step list stays on one line as [], and the text ends without a newline.
  EXPECT_EQ(write_plan_json({}), "{\n  \"goal\": \"\",\n  \"steps\": []\n}");
  EXPECT_EQ(write_plan_json({"g", {{"a", Todo}, {"b", Done}}}),
            "{\n  \"goal\": \"g\",\n  \"steps\": [\n    {\n      \"title\": \"a\",\n      \"status\": \"todo\"\n"
            "    },\n    {\n      \"title\": \"b\",\n      \"status\": \"done\"\n    }\n  ]\n}");
}

// A missing goal reads as empty, but a null one is refused, as is a repeated member. Unknown
// members and any member order are accepted. Status words must be exactly the written ones, so
// "Done" and "in-progress" fail here although the argument parser takes both.
TEST(PlanFile, StrictReader) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
    Plan expected;
  } cases[] = {
      {"as written", R"({"goal":"g","steps":[{"title":"a","status":"active"}]})", true, {"g", {{"a", Active}}}},
      {"no goal", R"({"steps":[{"title":"a","status":"done"}]})", true, {"", {{"a", Done}}}},
      {"extra members", R"({"version":3,"goal":"g","steps":[{"title":"a","status":"todo","note":[1]}]})", true,
       {"g", {{"a", Todo}}}},
      {"members in another order", R"({"steps":[{"status":"todo","title":"a"}],"goal":"g"})", true,
       {"g", {{"a", Todo}}}},
      {"positional form", R"(["g",[["a","done"],["b","todo"]]])", true, {"g", {{"a", Done}, {"b", Todo}}}},
      {"surrounding whitespace", " \r\n\t{\"steps\":[]}\n\n", true, {}},
      {"capitalised status", R"({"goal":"g","steps":[{"title":"a","status":"Done"}]})", false, {}},
      {"step without status", R"({"goal":"g","steps":[{"title":"a"}]})", false, {}},
      {"step without title", R"({"goal":"g","steps":[{"status":"todo"}]})", false, {}},
      {"null goal", R"({"goal":null,"steps":[]})", false, {}},
      {"no steps", R"({"goal":"g"})", false, {}},
      {"repeated member", R"({"goal":"a","goal":"b","steps":[]})", false, {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"steps\":[]}", false, {}},
      {"text after the object", R"({"steps":[]}x)", false, {}},
      {"loose status word", R"({"steps":[{"title":"a","status":"in-progress"}]})", false, {}},
      {"top level array of strings", R"(["a","b"])", false, {}},
  };
  for (const auto& c : cases) {
    auto got = read_plan_json(c.text);
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    // The value may be read only on success; a wrong outcome has already been reported by the
    // check above.
    if (got.ok() && c.ok) {
      EXPECT_EQ(*got, c.expected) << c.name;
    }
    // load_plan reads a faulty file as the empty plan.
    TempDir dir;
    dir.write(".orvek-ziru/plan.json", c.text);
    EXPECT_EQ(load_plan(dir.path()), c.ok ? c.expected : Plan{}) << c.name;
  }
}

TEST(PlanFile, SaveLoadResetCycle) {
  TempDir dir;
  EXPECT_EQ(load_plan(dir.path()), Plan{});
  // The padded goal and title show that outer spaces survive the round trip through the file.
  const Plan plan = parse_plan_args(JsonValue::parse(
      R"({"goal":" g ","steps":[" padded ",{"title":"b","status":"doing"},{"step":"c","status":"DONE"}]})"));
  // The folder starts out empty, so saving has to create .orvek-ziru itself.
  ASSERT_TRUE(save_plan(dir.path(), plan).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / ".orvek-ziru/plan.json"));
  EXPECT_EQ(load_plan(dir.path()), plan);

  reset_plan(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / ".orvek-ziru/plan.json"));
  EXPECT_EQ(load_plan(dir.path()), Plan{});
  reset_plan(dir.path());  // a second reset is harmless
  TempDir never;
  // Resetting where no plan was ever saved must not leave an empty .orvek-ziru folder behind.
  reset_plan(never.path());
  EXPECT_FALSE(std::filesystem::exists(never / ".orvek-ziru"));
}

TEST(PlanFile, FaultyFileIsMovedAsideBeforeSave) {
  TempDir dir;
  // The capitalised status alone makes this file unreadable to the strict reader. Saving over it
  // would lose the user's edit, so the old text has to survive under another name.
  const std::string hand_edited = R"({"goal":"g","steps":[{"title":"a","status":"Done"}]})";
  dir.write(".orvek-ziru/plan.json", hand_edited);
  ASSERT_TRUE(save_plan(dir.path(), {"new", {}}).ok());
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / ".orvek-ziru")) {
    const std::string name = e.path().filename().string();
    // Comparing rfind at position 0 with 0 is a prefix test; the rest of the name is left open.
    if (name.rfind("plan.json.unreadable-", 0) == 0) {
      ++aside;
      EXPECT_EQ(dir.read(".orvek-ziru/" + name), hand_edited);
    }
  }
  // Exactly one copy is expected: none would mean the edit was lost.
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(load_plan(dir.path()).goal, "new");
}

TEST(PlanText, RenderAndUnfinished) {
  // The goal is trimmed for display while step titles are not, hence the two spaces before
  // "second" in the expected text. Only Done steps count towards 1/3; the active one doesn't.
  const Plan plan{"  ship it \n", {{"first", Done}, {" second ", Active}, {"third", Todo}}};
  EXPECT_EQ(render_plan(plan),
            "Plan (1/3 done) \xE2\x80\x94 goal: ship it\n"
            "  \xE2\x98\x91 first\n"
            "  \xE2\x96\xB6  second \n"
            "  \xE2\x98\x90 third\n");
  EXPECT_EQ(render_plan({}), "Plan (0/0 done)\n");
  // A goal of nothing but whitespace is treated like a missing one, so the goal part of the
  // heading is left out.
  EXPECT_EQ(render_plan({" \t ", {{"a", Done}}}), "Plan (1/1 done)\n  \xE2\x98\x91 a\n");

  EXPECT_EQ(unfinished_step_titles(plan), (std::vector<std::string_view>{" second ", "third"}));
  EXPECT_TRUE(unfinished_step_titles({"g", {{"a", Done}}}).empty());
  EXPECT_TRUE(unfinished_step_titles({}).empty());
}

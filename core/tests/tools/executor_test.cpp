/*
 * Sends tool calls through execute_tool and pins down the answer text that comes back, since
 * success and refusal both arrive as a plain string. The shared helper wraps a name and JSON
 * arguments in a ToolCall and runs it on a temporary project. The tests follow a call's path: the
 * name is matched exactly, the arguments are checked, then the tool itself runs and answers. Where
 * a refusal is expected, several tests also read the project back to show that nothing was
 * changed. Others compare the names the executor handles with the definitions offered to the
 * model, without running the tools.
 */
#include "tools/executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "tools/catalog.hpp"
#include "tools/tool_sets.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::test::TempDir;

namespace {

// Runs one call with no ReadScope, so only what the project root allows can be read. The cancel
// flag is a fresh local that stays false, which means no answer in these tests comes from a
// cancelled call.
std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), orvek::protocol::ToolCall{"id", name, input}, cancel);
}

}  // namespace

TEST(ExecuteTool, NamesMatchExactlyOrAreUnknown) {
  TempDir root;
  root.write("a.txt", "text");
  // The arguments are valid for read_file, so the name alone decides the outcome. Wrong case, a
  // space at either end, a mere prefix and the empty name all fail, and the answer repeats the
  // name as it was sent, spaces included.
  for (const char* name : {"Read_File", "read_file ", " read_file", "read", "update_plan", "spawn_subagent", ""}) {
    EXPECT_EQ(run(root, name, JsonValue{{"path", "a.txt"}}), std::string("error: unknown tool ") + name);
  }
  // The same arguments succeed under the exact name, which shows the refusals above were not about
  // the path or the file.
  EXPECT_EQ(run(root, "read_file", JsonValue{{"path", "a.txt"}}), "text");
}

TEST(ExecuteTool, ArgumentsAreCheckedAgainstTheSchemaFirst) {
  TempDir root;
  // The returned path is kept because the answer to the successful write further down is built
  // from it with display_path.
  const auto kept = root.write("notes.txt", "keep me\n");
  struct Case {
    const char* tool;
    JsonValue input;
    const char* answer;
  };
  // Nested problems are named by their place: in the list "a", 2 the second item is the wrong one,
  // giving `expect[1]`, and a sheet without data gives `sheets[0].data`. Null counts as a value of
  // the wrong type for a single argument, but as an empty set of arguments when it stands for the
  // whole input.
  const Case cases[] = {
      // The call that wiped a file: its text under another name.
      {"write_file", JsonValue{{"path", "notes.txt"}, {"content", "x"}},
       "error: missing required argument `contents` (a string)"},
      {"write_file", JsonValue{{"path", "notes.txt"}, {"contents", nullptr}},
       "error: argument `contents` must be a string, not null"},
      {"edit_file", JsonValue{{"path", "notes.txt"}, {"old", "keep"}},
       "error: missing required argument `new` (a string)"},
      {"outline", JsonValue{{"path", 12}}, "error: argument `path` must be a string, not an integer"},
      {"remember", JsonValue{{"note", "n"}, {"category", "misc"}},
       "error: argument `category` must be one of \"command\", \"convention\", \"architecture\", \"gotcha\", "
       "\"decision\", \"note\", not \"misc\""},
      {"check_doc", JsonValue{{"path", "r.docx"}, {"expect", JsonValue::array({"a", 2})}},
       "error: argument `expect[1]` must be a string, not an integer"},
      {"write_sheet", JsonValue{{"path", "a.xlsx"}, {"sheets", JsonValue::array({JsonValue{{"name", "A"}}})}},
       "error: missing required argument `sheets[0].data` (a string)"},
      {"read_file", JsonValue("notes"), "error: the arguments must be a JSON object of named arguments, not a string"},
      {"write_file", JsonValue::array({"notes.txt"}),
       "error: the arguments must be a JSON object of named arguments, not an array"},
      // No arguments at all, sent as null, is no arguments.
      {"write_file", JsonValue(nullptr), "error: missing required argument `path` (a string)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(root, c.tool, c.input), c.answer) << c.tool << " " << c.input.dump();
  // Several refused calls above name this very file, so its old text proves that they were turned
  // down before the tool could open it for writing.
  EXPECT_EQ(root.read("notes.txt"), "keep me\n");
  // What fits the schema runs, arguments it does not name included.
  EXPECT_EQ(run(root, "write_file", JsonValue{{"path", "notes.txt"}, {"contents", "new\n"}, {"mode", "w"}}),
            "wrote " + display_path(kept));
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // answer begins with the wrong-type refusal. What verify does answer is left open here.
  EXPECT_EQ(run(root, "verify", JsonValue(nullptr)).rfind("error: the arguments", 0), std::string::npos);
}

TEST(ExecuteTool, AttachedFilesAreReadable) {
  TempDir root;
  TempDir elsewhere;
  // The file lies in a second temporary folder, so its absolute path is outside the project root
  // and only a ReadScope can open it.
  const auto attached = elsewhere.write("brief.md", "the brief");
  std::atomic<bool> cancel{false};
  const orvek::protocol::ToolCall call{"id", "read_file", JsonValue{{"path", attached.string()}}};
  EXPECT_EQ(execute_tool(root.path(), call, cancel, ReadScope{{attached}}), "the brief");
  // The identical call without the scope is refused, so the permission comes from the scope passed
  // along and does not linger from the call before.
  EXPECT_TRUE(execute_tool(root.path(), call, cancel).starts_with("error: "));
}

TEST(ExecuteTool, RememberAnswersFromTheMemoryFile) {
  TempDir root;
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "tests run with ctest"}, {"category", "command"}}),
            "Remembered (1).");
  // The repeat leaves out the category and still counts as known, so a different or absent
  // category does not make the same note new.
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "tests run with ctest"}}),
            "Already known (or empty) \u2014 not added.");
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", " "}}), "Already known (or empty) \u2014 not added.");
  // The number is 2, not 4: the duplicate and the blank note in between added nothing to the
  // count.
  EXPECT_EQ(run(root, "remember", JsonValue{{"note", "a second fact"}}), "Remembered (2).");
}

TEST(ExecuteTool, VerifyWithoutStepsSaysSo) {
  TempDir root;
  root.write("notes.txt", "nothing to build here");
  EXPECT_EQ(run(root, "verify", JsonValue::object()),
            "no verification commands were detected for this project (no build/test ladder found). Use "
            "run_command to build or test it directly.");
}

TEST(ExecuteTool, EveryHandledNameIsInTheCatalogue) {
  // The definitions come from three separate lists, joined here because the executor handles names
  // from more than one of them. The check runs one way only: a handled name without a definition
  // fails, while a definition that the executor does not handle passes unnoticed.
  auto known = core_tool_definitions();
  for (auto& t : motion_tool_definitions()) known.push_back(std::move(t));
  for (auto& t : google_tool_list()) known.push_back(std::move(t));
  for (auto name : executor_tool_names()) {
    EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const auto& t) { return t.name == name; })) << name;
  }
}

TEST(ExecuteTool, MotionToolsAreDispatchedAndOfferedInMotionMode) {
  TempDir root;
  // Title and type are valid, so the answer can only concern the format. Getting the motion tool's
  // own wording back shows that the call was dispatched to it.
  EXPECT_EQ(run(root, "motion_new", JsonValue{{"title", "T"}, {"type", "social-short"}, {"format", "wide"}}),
            "error: format must be vertical, horizontal, or square");
  EXPECT_EQ(run(root, "write_scene", JsonValue::object()), "error: `scene` is required — pass the full scene object");
  // A motion tool has to be known in two places: the executor must handle its name and the mode's
  // tool list must offer it. Adding one in a single place would fail one of the two checks in the
  // loop.
  std::vector<std::string> offered;
  for (const auto& t : tools_for_mode(orvek::protocol::AgentMode::Motion)) offered.push_back(t.name);
  for (const char* name : {"motion_new", "motion_status", "write_scene", "verify_motion", "brand_motion",
                           "import_voiceovers", "voice_motion", "music_motion", "narrate_motion", "caption_motion",
                           "preview_motion", "render_motion"}) {
    EXPECT_TRUE(executor_handles(name)) << name;
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
}

TEST(ExecuteTool, WebToolsAreDispatchedAndOffered) {
  TempDir root;
  // Refusals that need no network show the call reached the web tools.
  EXPECT_EQ(run(root, "http_get", JsonValue{{"url", "file:///etc/passwd"}}), "error: only http(s) URLs are allowed");
  EXPECT_EQ(run(root, "open_url", JsonValue{{"url", "ftp://x"}}), "error: only http(s) or file URLs can be opened");
  // The loop asks about names and runs none of the tools, so it needs no network and opens no
  // page.
  for (const char* name : {"http_get", "web_search", "check_page", "open_url", "http_check"}) {
    EXPECT_TRUE(executor_handles(name)) << name;
  }
}

TEST(ExecuteTool, NavigationToolsAnswerFromTheProjectIndex) {
  TempDir root;
  root.write("app.py", "class Greeter:\n    def hello(self):\n        return 1\n\n\ndef start():\n    Greeter().hello()\n");
  EXPECT_NE(run(root, "definition", JsonValue{{"name", "start"}}).find("app.py:6  (function)"), std::string::npos);
  EXPECT_EQ(run(root, "definition", JsonValue{{"name", "missing"}}), "No definition found for \"missing\".");
  EXPECT_NE(run(root, "outline", JsonValue{{"path", "app.py"}}).find(" in Greeter"), std::string::npos);
  EXPECT_EQ(run(root, "rename_symbol", JsonValue{{"old", "start"}}), "error: both `old` and `new` are required");
  // A name of only spaces is treated like a missing one, so the symbol cannot be renamed to a
  // blank.
  EXPECT_EQ(run(root, "rename_symbol", JsonValue{{"old", "start"}, {"new", " "}}),
            "error: both `old` and `new` are required");
  // The word `start` stands in the file once, at its definition, hence one occurrence in one file.
  // This runs last because the lookups above rely on the old name.
  EXPECT_EQ(run(root, "rename_symbol", JsonValue{{"old", "start"}, {"new", "begin"}}),
            "Renamed \"start\" \u2192 \"begin\": 1 occurrence(s) across 1 file(s):\napp.py");
  EXPECT_NE(root.read("app.py").find("def begin():"), std::string::npos);
}

// Where a tool words its own refusal of a missing or malformed argument,
// that is what the model reads, not the schema check's generic text.
TEST(ExecuteTool, ToolsWithTheirOwnArgumentTextsAnswerInThem) {
  TempDir root;
  ASSERT_TRUE(run(root, "motion_new", JsonValue{{"title", "T"}, {"type", "social-short"}, {"format", "square"}})
                  .starts_with("Created Motion project"));
  // A snapshot of the project file, taken after motion_new made it and before the refused calls,
  // to be compared once they have run.
  const std::string project = root.read("motion.project.json");
  struct Case {
    const char* tool;
    const char* input;
    const char* answer;
  };
  // An absent `scene` and a null one get different answers: the first is reported as required, the
  // second as an invalid scene. In the last row a bare string is no object, yet search answers
  // with its own empty query text.
  const Case cases[] = {
      {"write_scene", R"({})", "error: `scene` is required — pass the full scene object"},
      {"write_scene", R"([{"id":"a"}])", "error: `scene` is required — pass the full scene object"},
      {"write_scene", R"({"scene":null})", "error: invalid scene: invalid type: null, expected struct Scene"},
      {"write_scene", R"({"scene":{"id":"a","elements":[]}})", "error: invalid scene: missing field `duration`"},
      // What the reader would default, the schema still asks for.
      {"write_scene", R"({"scene":{"id":"a","duration":2}})", "error: missing required argument `scene.elements` (an array)"},
      {"motion_new", R"({"title":"T","format":"square"})",
       "error: type must be one of sketch-explainer, product-tutorial, social-short, presentation-video"},
      {"motion_new", R"({"title":"T","type":"social-short","format":1})",
       "error: format must be vertical, horizontal, or square"},
      {"brand_motion", R"({"name":7})", "error: a brand kit needs a `name`"},
      {"voice_motion", R"({"file":"a.wav"})", "error: `scene` (the scene id) is required"},
      {"voice_motion", R"({"scene":"intro"})", "error: `file` (the audio clip path) is required"},
      {"check_page", R"({})", "error: url is required"},
      {"note_finding", R"({"source":"https://example.org"})", "error: claim is required"},
      {"research_report", R"({"path":"r.md"})", "error: path and body are required"},
      {"draft_mail", R"({"subject":"s","body":"b"})", "error: a recipient is required"},
      {"search", R"("notes")", "error: empty query"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(root, c.tool, JsonValue::parse(c.input)), c.answer) << c.tool << " " << c.input;
  // One comparison after the loop covers all the rows, because a change made by an earlier one
  // would still show here.
  EXPECT_EQ(root.read("motion.project.json"), project);
  EXPECT_FALSE(std::filesystem::exists(root / "r.md"));
  EXPECT_FALSE(std::filesystem::exists(root / "theme/brand-theme.json"));
  // A scene the tool can take is written as before.
  EXPECT_TRUE(run(root, "write_scene", JsonValue::parse(R"({"scene":{"id":"a","duration":2,"elements":[]}})"))
                  .starts_with("Added scene 'a'"));
  // The accepted scene must alter the file. Without this, the equality above would also hold for a
  // write_scene that never writes.
  EXPECT_NE(root.read("motion.project.json"), project);
}

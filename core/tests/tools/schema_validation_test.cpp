// Every tool schema goes through a real JSON Schema validator, together with
// calls that a correct schema must accept or refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "tools/argument_check.hpp"
#include "tools/catalog.hpp"

using namespace orvek;

namespace {

// One row of the table that both tests below walk through, so a row added once is judged by the
// external validator and by the program's own check alike.
struct Call {
  const char* tool;
  // The arguments as JSON text. Each test parses it for itself, so even a row that must be refused
  // has to be well-formed JSON: {"path":7} parses without trouble and is refused only because the
  // schema wants a string there.
  const char* input;
  // The verdict expected from the schema alone, since no tool is run. A call can therefore be
  // valid here although its file or address does not exist.
  bool valid;
};

// The calls that tell a loose schema from a right one.
const Call kCalls[] = {
    {"update_plan", R"({"steps":[{"title":"scaffold","status":"todo"}]})", true},
    {"update_plan", R"({"goal":"g","steps":[]})", true},
    {"update_plan", R"({"goal":"g"})", false},
    {"update_plan", R"({"steps":[{"status":"todo"}]})", false},
    {"update_plan", R"({"steps":[{"title":"a"}]})", false},
    {"update_plan", R"({"steps":[{"title":"a","status":"blocked"}]})", false},
    {"remember", R"({"note":"build with make"})", true},
    {"remember", R"({"note":"x","category":"gotcha"})", true},
    {"remember", R"({"note":"x","category":"misc"})", false},
    {"remember", R"({"category":"note"})", false},
    {"spawn_subagent", R"({"task":"implement the parser"})", true},
    {"spawn_subagent", R"({})", false},
    {"read_file", R"({"path":"a.txt"})", true},
    {"read_file", R"({"path":7})", false},
    {"check_doc", R"({"path":"r.docx"})", true},
    {"check_doc", R"({"path":"r.docx","expect":["Summary"]})", true},
    {"check_doc", R"({"path":"r.docx","expect":[1]})", false},
    {"write_doc", R"({"path":"r.pdf","markdown":"# T"})", true},
    {"write_doc", R"({"path":"r.pdf"})", false},
    {"write_sheet", R"({"path":"a.xlsx"})", true},
    {"write_sheet", R"({"path":"a.xlsx","formats":["currency"]})", true},
    {"write_sheet", R"({"path":"a.xlsx","chart":{"type":"pie"}})", true},
    {"write_sheet", R"({"path":"a.xlsx","chart":{"type":"bar","title":"t","value_column":3}})", true},
    {"write_sheet", R"({"path":"a.xlsx","chart":{"title":"t"}})", false},
    {"write_sheet", R"({"path":"a.xlsx","chart":{"type":"area"}})", false},
    {"write_sheet", R"({"path":"a.xlsx","chart":{"type":"bar","value_column":"B"}})", false},
    {"write_sheet", R"({"path":"a.xlsx","sheets":[{"name":"A","data":"x,y"}]})", true},
    {"write_sheet", R"({"path":"a.xlsx","sheets":[{"name":"A"}]})", false},
    {"write_sheet", R"({"data":"x,y"})", false},
    {"list_mail", R"({})", true},
    {"list_mail", R"({"count":5})", true},
    {"list_mail", R"({"count":"5"})", false},
    {"read_mail", R"({"index":1})", true},
    {"read_mail", R"({"index":"1"})", false},
    {"draft_mail", R"({"to":"a@b","subject":"s","body":"b"})", true},
    {"draft_mail", R"({"to":"a@b","subject":"s"})", false},
    {"send_mail", R"({"to":"a@b","body":"b"})", false},
    {"list_dir", R"({})", false},
    {"http_get", R"({"url":"https://example.org"})", true},
    {"write_deck", R"({"path":"d.pptx","markdown":"# A"})", true},
    {"write_deck", R"({"path":"d.pptx","body":"# A"})", false},
    {"research_report", R"({"path":"r.docx","body":"text [f1]"})", true},
    {"research_report", R"({"path":"r.docx","markdown":"text [f1]"})", false},
    {"note_finding", R"({"claim":"c"})", true},
    {"note_finding", R"({"topic":"t"})", false},
    {"recall", R"({})", true},
    {"web_search", R"({"query":"q"})", true},
    {"web_search", R"({})", false},
    {"check_page", R"({"url":"http://localhost:3000"})", true},
    {"check_page", R"({"url":"u","measure":[{"label":"FPS","min":29.5}]})", true},
    {"check_page", R"({"url":"u","measure":[{"label":"FPS","max":60}]})", true},
    {"check_page", R"({"url":"u","measure":[{"min":30}]})", false},
    {"check_page", R"({"url":"u","measure":[{"label":"FPS","min":"30"}]})", false},
    {"definition", R"({"name":"main"})", true},
    {"references", R"({})", false},
    {"outline", R"({"path":"a.rs"})", true},
    {"rename_symbol", R"({"old":"a","new":"b"})", true},
    {"rename_symbol", R"({"old":"a"})", false},
    {"write_file", R"({"path":"a","contents":"x"})", true},
    {"write_file", R"({"path":"a","content":"x"})", false},
    {"edit_file", R"({"path":"a","old":"x","new":"y"})", true},
    {"edit_file", R"({"old":"x","new":"y"})", false},
    {"search", R"({"query":"todo"})", true},
    {"search", R"({"path":"src"})", false},
    {"list_repos", R"({})", true},
    {"git", R"({"args":"commit -m msg"})", true},
    {"git", R"({"args":["status"]})", false},
    {"run_command", R"({"command":"make"})", true},
    {"verify", R"({})", true},
    {"open_url", R"({"url":"file:///tmp/a.html"})", true},
    {"start_app", R"({"command":"npm run dev"})", true},
    {"run_background", R"({})", false},
    {"task_status", R"({"pid":1234})", true},
    {"task_status", R"({"pid":"1234"})", false},
    {"app_logs", R"({"pid":"1"})", false},
    {"stop_app", R"({"pid":1})", true},
    {"list_apps", R"({})", true},
    {"http_check", R"({"url":"http://localhost"})", true},
    {"screenshot", R"({})", true},
    {"install_tool", R"({"command":"node"})", true},
    {"install_tool", R"({"package":"OpenJS.NodeJS"})", false},
    {"motion_new", R"({"title":"T","type":"social-short","format":"vertical"})", true},
    {"motion_new", R"({"title":"T","type":"vlog","format":"vertical"})", false},
    {"motion_status", R"({})", true},
    {"import_voiceovers", R"({"replace":true})", true},
    {"import_voiceovers", R"({"replace":"yes"})", false},
    {"write_scene", R"({"scene":{"id":"intro","duration":4.5,"elements":[{"id":"t","type":"title"}]}})", true},
    {"write_scene", R"({"scene":{"id":"intro","duration":4,"elements":[],"background":{"type":"theme"}}})", true},
    {"write_scene", R"({"scene":{"id":"intro","elements":[]}})", false},
    {"write_scene", R"({"scene":{"id":"intro","duration":4,"elements":["title"]}})", false},
    {"verify_motion", R"({})", true},
    {"preview_motion", R"({"open":false})", true},
    {"caption_motion", R"({})", true},
    {"music_motion", R"({"file":""})", true},
    {"music_motion", R"({"gain":0.2})", false},
    {"voice_motion", R"({"scene":"intro","file":"a.wav","align":false})", true},
    {"voice_motion", R"({"scene":"intro"})", false},
    {"narrate_motion", R"({})", true},
    {"brand_motion", R"({"name":"Acme","accent":"#DC8D1F"})", true},
    {"brand_motion", R"({"accent":"#DC8D1F"})", false},
    {"render_motion", R"({})", true},
    {"drive_search", R"({"query":"budget","limit":5})", true},
    {"drive_search", R"({"query":"budget","limit":"5"})", false},
    {"drive_read", R"({"file_id":"abc"})", true},
    {"drive_save", R"({"name":"x"})", false},
    {"gmail_search", R"({"query":"from:a"})", true},
    {"gmail_read", R"({"id":"m1"})", true},
    {"gmail_draft", R"({"to":"a@b","subject":"s","body":"b"})", true},
    {"gmail_draft", R"({"to":"a@b","body":"b"})", false},
};

}  // namespace

// Writes the schemas and the calls to two JSON files, hands both to a Python script and judges the
// run by its exit code and its summary line. The script does the validating, so this test also
// needs a working Python with whatever the script imports.
TEST(ToolSchemas, ValidateWithAJsonSchemaValidator) {
  Json definitions = Json::array();
  // Flattens the three tool lists into one array, keeping for each tool its name, its description
  // and its schema under "parameters". These keys and the ones used for the calls below are what
  // the script receives, so renaming one here means changing the script as well.
  auto add = [&](const std::vector<protocol::ToolDefinition>& list) {
    for (const auto& d : list) {
      definitions.push_back(Json{{"name", d.name}, {"description", d.description}, {"parameters", d.parameters}});
    }
  };
  add(tools::core_tool_definitions());
  add(tools::motion_tool_definitions());
  add(tools::google_tool_list());
  // The total is written out by hand so that a tool that drops out of a list, or a new one, is
  // noticed. Adding a tool means raising this number and the one in the summary text below; the
  // two must stay equal.
  ASSERT_EQ(definitions.size(), 60u);

  Json calls = Json::array();
  for (const Call& c : kCalls) {
    // The input is parsed before it is stored, so it lands in the file as a nested JSON value.
    // Stored as plain text it would reach the validator as one string, and calls that should pass
    // would fail as not being objects.
    calls.push_back(Json{{"tool", c.tool}, {"input", Json::parse(c.input)}, {"valid", c.valid}});
  }

  // The folder lives until the end of the test, so both files are still there while the script
  // reads them.
  test::TempDir dir;
  ASSERT_TRUE(fs::write_file_atomic(dir / "definitions.json", definitions.dump()).ok());
  ASSERT_TRUE(fs::write_file_atomic(dir / "calls.json", calls.dump()).ok());

  platform::SpawnOptions options;
  options.program = test::python3();
  // The script takes its files by position, definitions first and calls second. Its own path
  // starts from the source folder fixed at build time, so the test does not depend on the
  // directory it is started from.
  options.args = {std::string(ORVEK_SOURCE_DIR) + "/core/tests/tools/fixtures/validate_schemas.py",
                  (dir / "definitions.json").string(), (dir / "calls.json").string()};
  platform::RunOptions run_options;
  // Two minutes bound the run, so a script that hangs fails the test instead of blocking the whole
  // suite.
  run_options.timeout = std::chrono::seconds(120);
  auto result = platform::run(options, run_options);
  // Success here only means that the program could be run. How it ended and what it found are
  // separate questions, asked by the checks that follow.
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& out = result.value();
  // The exit code says something only if the script ended by itself, so any other ending, such as
  // running into the time limit, stops the test before the code is looked at.
  ASSERT_EQ(out.end, platform::RunEnd::Exited);
  EXPECT_EQ(out.exit_code, 0) << out.out << out.err;
  // An exit code of 0 alone would also come from a script that had checked nothing. The summary
  // line has to name both counts; the number of calls follows the table by itself, while the 60 is
  // fixed.
  EXPECT_NE(out.out.find("checked 60 schemas and " + std::to_string(std::size(kCalls)) + " calls"),
            std::string::npos)
      << out.out << out.err;
}

// The check every call meets before it runs gives the same verdict as the
// validator above on the same calls.
TEST(ToolSchemas, TheArgumentCheckAgreesWithTheValidator) {
  // Schemas by tool name, gathered from the same three lists as in the test above. Two tools
  // sharing a name would leave only the later schema here.
  std::map<std::string, Json> schemas;
  for (const auto& list : {tools::core_tool_definitions(), tools::motion_tool_definitions(), tools::google_tool_list()}) {
    // The schema is copied into the map because the lists are temporaries that are gone once the
    // outer loop ends.
    for (const auto& d : list) schemas[d.name] = d.parameters;
  }
  for (const Call& c : kCalls) {
    // This has to come before the lookup below: the map's [] would quietly insert an empty schema
    // for a misspelled tool name, and the row would then be judged against that instead of failing
    // with the name.
    ASSERT_TRUE(schemas.count(c.tool)) << c.tool;
    const auto error = tools::argument_error(schemas[c.tool], JsonValue::parse(c.input));
    // No error means the call was accepted, so the absence of one is compared with the expected
    // verdict. For {"path":7} to read_file, valid is false and an error must be present; if there
    // were none, the message would end in "accepted".
    EXPECT_EQ(!error.has_value(), c.valid) << c.tool << " " << c.input << ": " << error.value_or("accepted");
  }
}

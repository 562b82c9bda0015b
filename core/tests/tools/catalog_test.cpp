/*
 * Checks the tool catalogue: the names and order of its core, Motion and Google lists, their JSON
 * parameter schemas, and the wording of their descriptions. Expected names, schemas and text
 * lengths are written out here, so a deliberate change to a tool usually needs a matching change
 * below. The helpers join the lists, look tools up by name and walk schemas recursively, adding
 * breaches to a caller's vector so that one run shows them together. The last two tests write
 * connection files into a temporary folder to see when the Google tools appear; the final one also
 * redirects APPDATA for the whole process and must put it back.
 */
#include "tools/catalog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "base/utf8.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using protocol::ToolDefinition;

namespace {

// Keeps the list's order, so comparing the result with an expected vector checks membership, order
// and repeats in one step.
std::vector<std::string> names_of(const std::vector<ToolDefinition>& list) {
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name);
  return names;
}

// Order matters here as well as membership. EveryCallBuildsAFreshEqualList also relies on
// update_plan being first, because it edits element 0 and looks for that tool's goal property.
const std::vector<std::string> kCoreOrder = {
    "update_plan", "remember",     "spawn_subagent", "read_file",    "read_doc",        "check_doc",
    "write_doc",   "write_sheet",  "list_mail",      "read_mail",    "draft_mail",      "send_mail",
    "open_file",   "list_dir",     "http_get",       "write_deck",   "research_report", "note_finding",
    "recall",      "web_search",   "check_page",     "definition",   "references",      "outline",
    "rename_symbol", "write_file", "edit_file",      "search",       "list_repos",      "git",
    "run_command", "verify",       "open_url",       "start_app",    "run_background",  "task_status",
    "app_logs",    "list_apps",    "stop_app",       "http_check",   "screenshot",      "install_tool"};

const std::vector<std::string> kMotionOrder = {
    "motion_new",   "motion_status", "import_voiceovers", "write_scene", "verify_motion", "preview_motion",
    "caption_motion", "music_motion", "voice_motion",    "narrate_motion", "brand_motion", "render_motion"};

// Expected both from google_tool_list, which is called without any folder, and from
// google_tool_definitions once a grant is stored.
const std::vector<std::string> kGoogleOrder = {"drive_search", "drive_read", "drive_save",
                                               "gmail_search", "gmail_read", "gmail_draft"};

// Joins core, Motion and Google in that order. Only the core list is given the words. The Google
// part comes from google_tool_list rather than google_tool_definitions, so the result does not
// depend on a stored connection.
std::vector<ToolDefinition> all_for(const platform::OsWords& words) {
  auto all = tools::core_tool_definitions(words);
  for (auto& d : tools::motion_tool_definitions()) all.push_back(std::move(d));
  for (auto& d : tools::google_tool_list()) all.push_back(std::move(d));
  return all;
}

// The reference points into the caller's list, so that list must be a named object that outlives
// the use; a temporary would leave it dangling. An unknown name throws, which fails the running
// test instead of returning a placeholder.
const ToolDefinition& find(const std::vector<ToolDefinition>& list, const std::string& name) {
  for (const auto& d : list) {
    if (d.name == name) return d;
  }
  throw std::runtime_error("no tool " + name);
}

// Walks a schema and reports every breach of the conventions all three lists follow.
void check_schema(const Json& schema, const std::string& where, bool top, bool motion,
                  std::vector<std::string>& problems) {
  // These two sets are the whole vocabulary allowed, so a schema that uses a new keyword or type
  // is reported until it is added here. The parameter top marks a tool's outermost schema, and
  // motion loosens three rules: booleans, nested objects without properties, and an empty
  // top-level required list.
  static const std::set<std::string> kKeywords{"type", "description", "enum", "items", "properties", "required"};
  static const std::set<std::string> kTypes{"string", "integer", "number", "array", "object", "boolean"};
  if (!schema.is_object()) {
    problems.push_back(where + ": schema is not an object");
    return;
  }
  for (const auto& [key, value] : schema.items()) {
    if (!kKeywords.count(key)) problems.push_back(where + ": keyword " + key);
  }
  // The order of the tests matters: contains guards the lookup, since operator[] on a const JSON
  // object must not be given a missing key, and is_string guards the conversion. Without a usable
  // type the later rules cannot be chosen, so the walk of this branch ends here.
  if (!schema.contains("type") || !schema["type"].is_string() || !kTypes.count(schema["type"].get<std::string>())) {
    problems.push_back(where + ": bad or missing type");
    return;
  }
  const std::string type = schema["type"].get<std::string>();
  if (type == "boolean" && !motion) problems.push_back(where + ": boolean outside the Motion list");
  if (schema.contains("description") && !schema["description"].is_string()) {
    problems.push_back(where + ": description is not text");
  }
  if (schema.contains("enum")) {
    if (!schema["enum"].is_array() || schema["enum"].empty()) problems.push_back(where + ": enum is no list");
    for (const auto& v : schema["enum"]) {
      if (!v.is_string()) problems.push_back(where + ": enum value is not text");
    }
  }
  if (type == "array") {
    if (!schema.contains("items")) {
      problems.push_back(where + ": array without items");
    } else {
      // The path grows with the recursion, so a fault in the elements of array property p of tool
      // t is reported under t.p[]. The top flag is false from here down.
      check_schema(schema["items"], where + "[]", false, motion, problems);
    }
  }
  if (type == "object") {
    const bool bare = !schema.contains("properties");
    // A bare object has no properties key at all. It is refused at the top level of any list, and
    // when nested it passes only for Motion, as with the background of write_scene, which is just
    // {"type":"object"}.
    if (bare && (top || !motion)) problems.push_back(where + ": object without properties");
    if (!bare && !schema["properties"].is_object()) problems.push_back(where + ": properties is not an object");
    // Nested objects that have properties must state required even if it is empty, whereas a
    // top-level schema may leave it out. Outside Motion the top level must leave it out rather
    // than give an empty list.
    if (!bare && !top && !schema.contains("required")) problems.push_back(where + ": nested object without required");
    if (top && schema.contains("required") && schema["required"].empty() && !motion) {
      problems.push_back(where + ": empty required list");
    }
    if (schema.contains("required")) {
      std::set<std::string> seen;
      for (const auto& r : schema["required"]) {
        // Testing bare before the lookup keeps properties from being read when it is absent. A
        // bare object with a required list therefore gets one problem per listed name.
        if (!r.is_string() || bare || !schema["properties"].contains(r.get<std::string>())) {
          problems.push_back(where + ": required names an unknown property");
        } else if (!seen.insert(r.get<std::string>()).second) {
          problems.push_back(where + ": required lists a name twice");
        }
      }
    }
    if (!bare) {
      for (const auto& [name, property] : schema["properties"].items()) {
        check_schema(property, where + "." + name, false, motion, problems);
      }
    }
  } else if (schema.contains("properties") || schema.contains("required")) {
    problems.push_back(where + ": properties on a non-object");
  }
}

// Every object, at every level, must list its keys in ascending byte order.
void check_sorted(const Json& value, const std::string& where, std::vector<std::string>& problems) {
  // Recurses through objects and arrays; other values end the walk. Only object keys are compared,
  // so arrays such as enum and required keep their own order. Paths follow the raw JSON and
  // include the properties level, for example remember.properties.category, where check_schema
  // would say remember.category.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      // The first flag is needed because previous starts as an empty string, which would otherwise
      // be compared with the first key. The comparison is strict, so an equal neighbour would be
      // reported too.
      if (!first && !(previous < key)) problems.push_back(where + ": " + previous + " before " + key);
      previous = key;
      first = false;
      check_sorted(member, where + "." + key, problems);
    }
  } else if (value.is_array()) {
    for (const auto& member : value) check_sorted(member, where + "[]", problems);
  }
}

}  // namespace

TEST(ToolCatalog, ListsHaveTheirMembersInOrderWithUniqueNames) {
  EXPECT_EQ(names_of(tools::core_tool_definitions()), kCoreOrder);
  EXPECT_EQ(names_of(tools::motion_tool_definitions()), kMotionOrder);
  EXPECT_EQ(names_of(tools::google_tool_list()), kGoogleOrder);

  // Names must be unique across the three lists together, not just within one, since all_for puts
  // them in a single list.
  std::set<std::string> unique;
  for (const auto& d : all_for(platform::os_words())) {
    EXPECT_TRUE(unique.insert(d.name).second) << d.name;
    // Only lower-case ASCII letters and underscores pass; a digit, hyphen or capital fails.
    for (char c : d.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << d.name;
  }
  // 42 core, 12 Motion and 6 Google tools make 60. A duplicate would also lower this number,
  // because the set keeps one copy.
  EXPECT_EQ(unique.size(), 60u);
}

TEST(ToolCatalog, EveryCallBuildsAFreshEqualList) {
  auto a = tools::core_tool_definitions();
  auto b = tools::core_tool_definitions();
  // ASSERT stops the test on a size mismatch, so the loop below cannot index past the end of b.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].description, b[i].description);
    EXPECT_EQ(a[i].parameters, b[i].parameters);
  }
  // Element 0 is update_plan. Its schema and description are damaged in a, and a list requested
  // afterwards must show neither change.
  a[0].parameters["properties"].erase("goal");
  a[0].description = "changed";
  auto c = tools::core_tool_definitions();
  EXPECT_TRUE(c[0].parameters["properties"].contains("goal"));
  EXPECT_NE(c[0].description, "changed");
  EXPECT_EQ(names_of(tools::motion_tool_definitions()), names_of(tools::motion_tool_definitions()));
}

TEST(ToolCatalog, SchemasFollowTheConventions) {
  std::vector<std::string> problems;
  // The last flag is true only for the Motion list, which gets the looser rules of check_schema.
  // Key order has no such exception, so check_sorted runs over the joined list.
  for (const auto& d : tools::core_tool_definitions()) check_schema(d.parameters, d.name, true, false, problems);
  for (const auto& d : tools::google_tool_list()) check_schema(d.parameters, d.name, true, false, problems);
  for (const auto& d : tools::motion_tool_definitions()) check_schema(d.parameters, d.name, true, true, problems);
  for (const auto& d : all_for(platform::os_words())) check_sorted(d.parameters, d.name, problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST(ToolCatalog, RequiredListsAndParameterlessTools) {
  const auto all = all_for(platform::os_words());
  // Tools whose top level has no required list; every other tool has one.
  const std::set<std::string> no_required{"list_repos",     "verify",         "list_apps",     "screenshot",
                                          "list_mail",      "recall",         "motion_status", "verify_motion",
                                          "import_voiceovers", "preview_motion", "caption_motion", "render_motion"};
  // Exact required lists for a selection of tools. JSON arrays compare element by element, so the
  // order counts: ["new","old"] would fail for rename_symbol. The empty entry for narrate_motion
  // expects a list that is present but empty, which check_schema accepts at the top level only for
  // Motion.
  const std::map<std::string, std::vector<std::string>> required{
      {"update_plan", {"steps"}},          {"rename_symbol", {"old", "new"}},
      {"edit_file", {"path", "old", "new"}}, {"search", {"query"}},
      {"write_sheet", {"path"}},           {"draft_mail", {"to", "subject", "body"}},
      {"install_tool", {"command"}},       {"narrate_motion", {}},
      {"write_scene", {"scene"}},          {"research_report", {"path", "body"}},
      {"voice_motion", {"scene", "file"}}, {"drive_save", {"path"}}};
  for (const auto& d : all) {
    // Absent and empty are different outcomes here: the 12 names above must lack the key, and the
    // other 48 tools must have it.
    if (no_required.count(d.name)) {
      EXPECT_FALSE(d.parameters.contains("required")) << d.name;
    } else {
      EXPECT_TRUE(d.parameters.contains("required")) << d.name;
    }
    auto it = required.find(d.name);
    if (it != required.end()) {
      EXPECT_EQ(d.parameters["required"], Json(it->second)) << d.name;
    }
  }
  // A tool without parameters still carries an empty properties object. Having no required list
  // does not by itself mean that: list_mail is in no_required too, yet it has an optional count.
  for (const char* name : {"list_repos", "verify", "list_apps", "screenshot", "motion_status", "verify_motion"}) {
    EXPECT_EQ(find(all, name).parameters.dump(), R"({"properties":{},"type":"object"})") << name;
  }
  EXPECT_EQ(find(all, "write_scene").parameters["properties"]["scene"]["required"],
            Json({"id", "duration", "elements"}));
  EXPECT_EQ(find(all, "write_scene").parameters["properties"]["scene"]["properties"]["background"].dump(),
            R"({"type":"object"})");
  EXPECT_EQ(find(all, "remember").parameters["properties"]["category"]["enum"],
            Json({"command", "convention", "architecture", "gotcha", "decision", "note"}));
  // Only the mail `to` of draft_mail is described; send_mail's is bare.
  EXPECT_TRUE(find(all, "draft_mail").parameters["properties"]["to"].contains("description"));
  EXPECT_FALSE(find(all, "send_mail").parameters["properties"]["to"].contains("description"));
}

TEST(ToolCatalog, SerialisesWithSortedKeysAndTheStatedShape) {
  const auto all = tools::core_tool_definitions();
  // Compares the serialised text itself, so key order and the absence of spaces count. Keys come
  // out sorted, category before note and properties before required before type, while the enum
  // values keep their stated order.
  EXPECT_EQ(find(all, "remember").parameters.dump(),
            R"({"properties":{"category":{"enum":["command","convention","architecture","gotcha","decision","note"],)"
            R"("type":"string"},"note":{"type":"string"}},"required":["note"],"type":"object"})");
  EXPECT_EQ(find(all, "list_mail").parameters.dump(),
            R"({"properties":{"count":{"description":"How many (default 15).","type":"integer"}},"type":"object"})");
}

// The stated lengths are those of the Windows words; matching them shows the
// texts are whole.
TEST(ToolCatalog, DescriptionLengthsUnderTheWindowsWords) {
  // Any edit to a description that changes its length, even by one character, needs a new number
  // here. The map must name each tool of the joined list.
  const std::map<std::string, std::size_t> lengths{
      {"update_plan", 316},     {"remember", 258},      {"spawn_subagent", 342}, {"read_file", 113},
      {"read_doc", 318},        {"check_doc", 265},     {"write_doc", 372},      {"write_sheet", 377},
      {"list_mail", 145},       {"read_mail", 104},     {"draft_mail", 155},     {"send_mail", 190},
      {"open_file", 139},       {"list_dir", 63},       {"http_get", 81},        {"write_deck", 435},
      {"research_report", 485}, {"note_finding", 536},  {"recall", 312},         {"web_search", 213},
      {"check_page", 320},      {"definition", 158},    {"references", 152},     {"outline", 135},
      {"rename_symbol", 182},   {"write_file", 149},    {"edit_file", 196},      {"search", 238},
      {"list_repos", 271},      {"git", 184},           {"run_command", 252},    {"verify", 121},
      {"open_url", 110},        {"start_app", 136},     {"run_background", 337}, {"task_status", 202},
      {"app_logs", 137},        {"list_apps", 67},      {"stop_app", 55},        {"http_check", 131},
      {"screenshot", 100},      {"install_tool", 246},  {"motion_new", 286},     {"motion_status", 243},
      {"import_voiceovers", 500}, {"write_scene", 1057}, {"verify_motion", 664}, {"preview_motion", 365},
      {"caption_motion", 385},  {"music_motion", 560},  {"voice_motion", 435},   {"narrate_motion", 574},
      {"brand_motion", 470},    {"render_motion", 389}, {"drive_search", 240},   {"drive_read", 229},
      {"drive_save", 234},      {"gmail_search", 182},  {"gmail_read", 72},      {"gmail_draft", 165}};
  // Asks for the Windows words explicitly instead of those of the running system, because the
  // lengths include the substituted words.
  const auto all = all_for(platform::os_words_for(platform::Os::Windows));
  // Equal sizes do not prove equal names. If a tool is renamed without changing the map,
  // lengths.at below throws and the test still fails.
  ASSERT_EQ(all.size(), lengths.size());
  for (const auto& d : all) {
    EXPECT_TRUE(utf8::is_valid(d.description)) << d.name;
    // Lengths are counted with utf8::char_count, not with the byte size that std::string reports,
    // so the validity check comes first.
    EXPECT_EQ(utf8::char_count(d.description), lengths.at(d.name)) << d.name;
  }
  // The total length alone would not show which words were filled in, so two of the Windows ones
  // are looked for directly.
  EXPECT_NE(find(all, "install_tool").description.find("via winget (Windows)"), std::string::npos);
  EXPECT_NE(find(all, "draft_mail").description.find("Outlook **Drafts**"), std::string::npos);
}

TEST(ToolCatalog, DescriptionsOnThisSystemUseItsOwnWords) {
  const auto& words = platform::os_words();
  for (const auto& d : tools::core_tool_definitions()) {
    // These words belong to Windows; install_tool names winget there, for instance. The test
    // therefore presumes that it runs on another system.
    for (const char* foreign : {"winget", "Windows", "PowerShell", "Outlook"}) {
      EXPECT_EQ(d.description.find(foreign), std::string::npos) << d.name << " mentions " << foreign;
    }
  }
  const auto core = tools::core_tool_definitions();
  // Builds the expected phrase from the same words the list should have used; with the Windows
  // words it would read "via winget (Windows)".
  EXPECT_NE(find(core, "install_tool").description.find(std::string("via ") + words.installer + " (" + words.os_name + ")"),
            std::string::npos);
  EXPECT_NE(find(core, "screenshot").description.find(std::string("(") + words.os_name + ")"), std::string::npos);
}

TEST(ToolCatalog, DescriptionsNameOtherToolsByTheirCatalogueNames) {
  const auto all = all_for(platform::os_words());
  // The named field is any piece of text, not necessarily a tool name: "search(repo=" is the start
  // of a call. A times value of 0 asserts that the text is absent.
  struct Mention {
    const char* tool;
    const char* named;
    std::size_t times;
  };
  const Mention mentions[] = {
      {"read_doc", "read_file", 2},     {"write_deck", "write_doc", 1},  {"research_report", "recall", 1},
      {"note_finding", "research_report", 1}, {"web_search", "http_get", 1}, {"check_page", "start_app", 1},
      {"search", "list_repos", 1},      {"list_repos", "search(repo=", 1},     {"list_repos", "read_file", 1},
      {"run_background", "task_status", 1}, {"task_status", "run_background", 1}, {"stop_app", "start_app", 1},
      {"list_mail", "read_mail", 1},    {"read_mail", "list_mail", 1},   {"send_mail", "draft_mail", 1},
      {"write_doc", "ziru", 0},         {"write_doc", "`code`", 1},      {"verify_motion", "write_scene", 1},
      {"drive_read", "read_doc", 1},    {"gmail_read", "gmail_search", 1}};
  for (const auto& m : mentions) {
    const std::string& text = find(all, m.tool).description;
    std::size_t count = 0;
    // Counts plain substrings, moving on one character after each hit. A name inside a longer one
    // counts as well, as search does within web_search, so rewording a description can change a
    // count.
    for (auto pos = text.find(m.named); pos != std::string::npos; pos = text.find(m.named, pos + 1)) ++count;
    EXPECT_EQ(count, m.times) << m.tool << " naming " << m.named;
  }
}

// The shape that the tests below count as a usable grant, in contrast to the empty and null google
// entries.
constexpr const char* kStoredGrant = R"({"google":{"refresh_token":"r","connected_at":"2026-01-01 00:00:00Z"}})";

TEST(ToolCatalog, GoogleToolsOnlyWithAStoredConnection) {
  test::TempDir config;
  EXPECT_FALSE(tools::google_connected(config.path()));
  EXPECT_TRUE(tools::google_tool_definitions(config.path()).empty());
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(tools::google_tool_definitions(config / "missing-folder").empty());

  std::filesystem::create_directory(config / "connections.json");  // a folder is no connection file
  EXPECT_TRUE(tools::google_tool_definitions(config.path()).empty());
  // The folder has to go before the writes below, which need the same path for a regular file.
  std::filesystem::remove(config / "connections.json");

  // Only a usable grant counts: an empty or null entry is no connection.
  config.write("connections.json", R"({"google":{}})");
  EXPECT_FALSE(tools::google_connected(config.path()));
  config.write("connections.json", R"({"google":null})");
  EXPECT_FALSE(tools::google_connected(config.path()));
  config.write("connections.json", kStoredGrant);
  // The same folder gave false just before, so the answer follows the file's present content and
  // is not kept from an earlier call.
  EXPECT_TRUE(tools::google_connected(config.path()));
  EXPECT_EQ(names_of(tools::google_tool_definitions(config.path())), kGoogleOrder);
  // The core list never depends on the connection.
  EXPECT_EQ(names_of(tools::core_tool_definitions()), kCoreOrder);
}

TEST(ToolCatalog, GoogleToolsLookInTheUserConfigurationFolder) {
  test::TempDir config;
  const char* old = std::getenv("APPDATA");
  // Copies the value before setenv runs, because the pointer from getenv may no longer be valid
  // afterwards. An empty optional records that the variable was unset, which differs from being
  // set to an empty string.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("APPDATA", config.path().c_str(), 1);

  // Called without a folder, these functions have to find it through APPDATA, which now points at
  // the empty temporary folder.
  EXPECT_FALSE(tools::google_connected());
  EXPECT_TRUE(tools::google_tool_definitions().empty());
  config.write("connections.json", "{}");  // the base folder is not the system's own folder
  EXPECT_TRUE(tools::google_tool_definitions().empty());
  // The lookup goes to the orvek-ziru folder beneath APPDATA, so only a grant stored there brings
  // the tools in.
  config.write("orvek-ziru/connections.json", kStoredGrant);
  EXPECT_EQ(names_of(tools::google_tool_definitions()), kGoogleOrder);

  // The environment is shared by the whole process, so later tests would otherwise inherit a path
  // to this temporary folder. The checks above use EXPECT, not ASSERT, so a failed one still lets
  // control reach this step.
  if (saved) {
    ::setenv("APPDATA", saved->c_str(), 1);
  } else {
    ::unsetenv("APPDATA");
  }
}

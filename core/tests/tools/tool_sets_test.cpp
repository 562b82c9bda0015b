/*
 * Checks which tools each agent mode offers, in what order, and how the list shrinks for a small
 * context window. The expected names are written out by hand, filtered through the live registry
 * and compared with what tools_for_mode returns. Availability is asked anew on each call, so the
 * Google tools appear as soon as a connection is stored under APPDATA. The last test fills a
 * registry of its own, which lets it check selection and ordering apart from the tools the program
 * registers.
 */
#include "tools/tool_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/catalog.hpp"
#include "tools/executor.hpp"
#include "tools/registry.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek::tools;
using orvek::protocol::AgentMode;
using orvek::protocol::ToolDefinition;
using orvek::protocol::ToolRecord;
using orvek::protocol::ToolRegistry;
using orvek::protocol::ToolSet;
using orvek::test::ScopedEnv;
using orvek::test::TempDir;

namespace {

using Names = std::vector<std::string>;

// Keeps the order of the definitions, so comparing two results checks the sequence as well as the
// membership.
Names names(const std::vector<ToolDefinition>& set) {
  Names out;
  for (const auto& t : set) out.push_back(t.name);
  return out;
}

// The order matters: two tests compare this list element by element with what the program returns.
const Names kGoogle = {"drive_search", "drive_read", "drive_save", "gmail_search", "gmail_read", "gmail_draft"};

// The first list is taken by value, so the shared constants stay unchanged when they are extended.
Names plus(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The mode sets as the product defines them, over the whole catalogue.
const Names kWork = {"update_plan", "remember",   "spawn_subagent", "read_file",   "read_doc",     "check_doc",
                     "write_doc",   "write_sheet", "list_mail",     "read_mail",   "draft_mail",   "send_mail",
                     "open_file",   "list_dir",    "http_get",      "write_deck",  "research_report",
                     "note_finding", "recall",     "web_search",    "check_page",  "write_file",   "edit_file",
                     "search",      "run_command", "open_url",      "run_background", "task_status", "screenshot"};
// Holds only the tools Motion shares with other modes; expected_set appends those from
// motion_tool_definitions() after them.
const Names kMotionCore = {"update_plan", "remember",   "spawn_subagent", "read_file",   "read_doc",
                           "open_file",   "list_dir",   "http_get",       "web_search",  "write_file",
                           "edit_file",   "search",     "run_command",    "open_url",    "run_background",
                           "task_status", "screenshot"};
// A subset of kWork without write_file, edit_file or run_command.
const Names kChat = {"read_file", "read_doc", "list_dir", "http_get", "web_search", "check_page", "search"};

Names expected_set(AgentMode mode) {
  switch (mode) {
    case AgentMode::Work:
      return plus(kWork, kGoogle);
    case AgentMode::Motion:
      return plus(kMotionCore, names(motion_tool_definitions()));
    case AgentMode::Chat:
      return kChat;
    // Covers Ziru and also values outside the enum, such as the 9 used below, which are expected
    // to get the same set as Ziru.
    default:
      return plus(names(core_tool_definitions()), kGoogle);
  }
}

// Only what some family registered and may be offered now (the Google
// tools only while an account is connected).
Names registered_only(const Names& list) {
  Names out;
  for (const auto& name : list) {
    const auto* record = find_tool(name);
    // A record without an availability callback is always offered. The callback is tested before
    // it is called because an empty one cannot be invoked.
    if (record != nullptr && (!record->available || record->available())) out.push_back(name);
  }
  return out;
}

}  // namespace

TEST(ToolSets, EachModeOffersItsRegisteredToolsInCatalogueOrder) {
  for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Motion, AgentMode::Chat,
                         static_cast<AgentMode>(9)}) {
    const Names offered = names(tools_for_mode(mode));
    // Without this check, a build in which no tool had registered would compare two empty lists
    // and pass.
    EXPECT_FALSE(offered.empty());
    EXPECT_EQ(offered, registered_only(expected_set(mode))) << static_cast<int>(mode);
    for (const auto& name : offered) EXPECT_TRUE(tool_is_available(name)) << name;
  }
  // Every registered tool is in some mode's set.
  for (const auto& record : tool_registry().records()) {
    // The comparison above cannot notice a tool that belongs to no mode, because neither side
    // would list it. This loop starts from the registry instead.
    bool somewhere = false;
    for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Motion, AgentMode::Chat}) {
      // The unfiltered set is used on purpose here, so a tool that is currently unavailable still
      // counts as placed.
      const Names set = expected_set(mode);
      somewhere = somewhere || std::find(set.begin(), set.end(), record.definition.name) != set.end();
    }
    EXPECT_TRUE(somewhere) << record.definition.name;
  }
}

TEST(ToolSets, GoogleToolsComeAndGoWithTheStoredConnection) {
  TempDir home;
  ScopedEnv appdata("APPDATA", home.path().c_str());
  // One name stands for the whole Google family; the last check of the test compares all six.
  const auto has_google = [](AgentMode mode) {
    const Names offered = names(tools_for_mode(mode));
    return std::find(offered.begin(), offered.end(), "gmail_draft") != offered.end();
  };
  // The fresh directory holds no connections.json yet, so nothing is connected.
  EXPECT_FALSE(has_google(AgentMode::Ziru));
  home.write("orvek-ziru/connections.json",
             R"({"google":{"refresh_token":"r","connected_at":"2026-01-01 00:00:00Z"}})");
  // The file was written between two calls in the same process, so an answer remembered from the
  // first call would fail here.
  EXPECT_TRUE(has_google(AgentMode::Ziru));
  EXPECT_TRUE(has_google(AgentMode::Work));
  // A stored connection does not widen Chat, whose set has no Google tools.
  EXPECT_FALSE(has_google(AgentMode::Chat));
  const Names ziru = names(tools_for_mode(AgentMode::Ziru));
  // The Google tools must close the list, in the order of kGoogle.
  EXPECT_EQ(Names(ziru.end() - 6, ziru.end()), kGoogle);
}

TEST(ToolSets, SmallContextWindowsGetTheEssentials) {
  struct Case {
    AgentMode mode;
    Names reduced;
  };
  const Case cases[] = {
      {AgentMode::Ziru,
       {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command", "verify",
        "start_app", "app_logs", "stop_app"}},
      {AgentMode::Work, {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command"}},
      {AgentMode::Motion,
       {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command"}},
      {AgentMode::Chat, {"read_file", "list_dir", "search"}},
  };
  for (const auto& c : cases) {
    const auto set = tools_for_mode(c.mode);
    // The limit is 32768: one below it gives the reduced set, and the value itself keeps
    // everything. A window of 0 counts as small, not as unlimited.
    EXPECT_EQ(names(reduce_for_context(set, 32767)), c.reduced);
    EXPECT_EQ(names(reduce_for_context(set, 0)), c.reduced);
    EXPECT_EQ(names(reduce_for_context(set, 32768)), names(set));
    // Selecting and reducing in one call must match doing the two steps by hand.
    EXPECT_EQ(names(tools_for_context(c.mode, 8192)), c.reduced);
  }
  // A set without any essential tool stays whole.
  const auto google = google_tool_list();
  // None of the six is essential, so strict filtering would leave an empty list; the full list
  // comes back instead.
  EXPECT_EQ(names(reduce_for_context(google, 1000)), kGoogle);
}

// A family registers in its own function; the sets, the order (the place
// each record gives itself) and the availability come from its records alone.
TEST(ToolSets, ARegistryOrdersByCatalogueAndHonoursAvailability) {
  ToolRegistry registry;
  bool connected = false;
  auto record = [](const char* name, orvek::protocol::ToolSets sets) {
    ToolRecord r;
    r.definition = {name, "", orvek::Json::object()};
    // Borrows the place of the program's tool with the same name. brand_new_tool has no such
    // record, keeps the default place and is expected last.
    if (const ToolRecord* program = find_tool(name)) r.place = program->place;
    r.sets = sets;
    r.run = [](const orvek::protocol::ToolContext&) { return std::string("ok"); };
    return r;
  };
  ToolRecord drive = record("drive_search", ToolSet::Ziru | ToolSet::Work);
  // Captures the flag by reference, so flipping it later changes the answer without registering
  // the tool again.
  drive.available = [&connected] { return connected; };
  EXPECT_TRUE(registry.add(std::move(drive)));
  EXPECT_TRUE(registry.add(record("brand_new_tool", orvek::protocol::only(ToolSet::Ziru))));
  EXPECT_TRUE(registry.add(record("search", ToolSet::Ziru | ToolSet::Chat | ToolSet::SmallContext)));
  EXPECT_TRUE(registry.add(record("read_file", ToolSet::Ziru | ToolSet::SmallContext)));
  // The refused duplicate must leave the first record alone: the Work selection below does not
  // contain search.
  EXPECT_FALSE(registry.add(record("search", orvek::protocol::only(ToolSet::Work)))) << "names are unique";

  // The records were added as drive_search, brand_new_tool, search, read_file, so this order can
  // only come from their places.
  EXPECT_EQ(names(select_tools_for_mode(AgentMode::Ziru, registry)), (Names{"read_file", "search", "brand_new_tool"}));
  connected = true;
  EXPECT_EQ(names(select_tools_for_mode(AgentMode::Ziru, registry)),
            (Names{"read_file", "search", "drive_search", "brand_new_tool"}));
  EXPECT_EQ(names(select_tools_for_mode(AgentMode::Work, registry)), (Names{"drive_search"}));
  EXPECT_EQ(names(select_tools_for_mode(AgentMode::Chat, registry)), (Names{"search"}));
  // Of the four tools only read_file and search carry SmallContext. The registry is passed along
  // so that the flags are read from it and not from the program's own.
  EXPECT_EQ(names(reduce_for_context(select_tools_for_mode(AgentMode::Ziru, registry), 1000, registry)),
            (Names{"read_file", "search"}));
}

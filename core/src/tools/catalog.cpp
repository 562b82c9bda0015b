/*
 * Picks tool definitions out of a registry by the list each record belongs to and returns them in
 * published order. The public functions differ in which list they ask for and which registry they
 * draw on. Only google_tool_definitions depends on the disk, as it checks for a connection first.
 */
#include "tools/catalog.hpp"

#include <algorithm>

#include "config/paths.hpp"
#include "connectors/google_connection.hpp"
#include "tools/registry.hpp"

namespace orvek::tools {

namespace {

// The definitions of one list's records in the list's order.
std::vector<protocol::ToolDefinition> catalogue_list(const protocol::ToolRegistry& registry, protocol::Catalogue list) {
  // Pointers into the registry avoid copying whole records. The definitions are copied out before
  // returning, so the registry need only last for this call.
  std::vector<const protocol::ToolRecord*> members;
  for (const auto& record : registry.records()) {
    if (record.place.list == list) members.push_back(&record);
  }
  // A stable sort keeps records with equal positions in the order they were registered.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto* a, const auto* b) { return a->place.position < b->place.position; });
  std::vector<protocol::ToolDefinition> out;
  out.reserve(members.size());
  for (const auto* record : members) out.push_back(record->definition);
  return out;
}

}  // namespace

std::vector<protocol::ToolDefinition> core_tool_definitions() {
  return catalogue_list(tool_registry(), protocol::Catalogue::Core);
}

std::vector<protocol::ToolDefinition> core_tool_definitions(const platform::OsWords& words) {
  return catalogue_list(build_registry(words), protocol::Catalogue::Core);
}

std::vector<protocol::ToolDefinition> motion_tool_definitions() {
  return catalogue_list(tool_registry(), protocol::Catalogue::Motion);
}

bool google_connected() { return google_connected(config::app_config_dir()); }

bool google_connected(const std::filesystem::path& config_folder) {
  return connectors::load_google_connection_from(config_folder / "connections.json").has_value();
}

std::vector<protocol::ToolDefinition> google_tool_definitions() { return google_tool_definitions(config::app_config_dir()); }

std::vector<protocol::ToolDefinition> google_tool_definitions(const std::filesystem::path& config_folder) {
  // Without a connection the result is an empty list, not an error, so callers can append it
  // unconditionally.
  if (!google_connected(config_folder)) return {};
  return google_tool_list();
}

std::vector<protocol::ToolDefinition> google_tool_list() {
  return catalogue_list(tool_registry(), protocol::Catalogue::Google);
}

}  // namespace orvek::tools

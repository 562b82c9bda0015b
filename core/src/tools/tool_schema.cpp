/*
 * Assembles the JSON Schema objects that describe tool parameters. The property builders start
 * from `typed` and add the keys their type needs; object_prop and params take finished pieces as a
 * property map, so schemas nest from the inside out. Finally, definition joins a schema to a
 * tool's name and description. Nothing checks that a required name is also among the properties,
 * so callers must keep the two in step.
 */
#include "tools/tool_schema.hpp"

namespace orvek::tools::schema {

namespace {

JsonValue property_map(const Props& props) {
  JsonValue map = JsonValue::object();
  // Assigning by key means that a name listed twice keeps its last schema.
  for (const auto& [name, schema] : props) map[name] = schema;
  return map;
}

JsonValue name_list(std::initializer_list<const char*> names) {
  JsonValue list = JsonValue::array();
  for (const char* n : names) list.push_back(n);
  return list;
}

}  // namespace

JsonValue typed(const char* type, const char* description) {
  JsonValue schema = JsonValue::object();
  schema["type"] = type;
  // Only a null pointer leaves the key out; an empty text would still be written.
  if (description != nullptr) schema["description"] = description;
  return schema;
}

JsonValue string_prop(const char* description) { return typed("string", description); }
JsonValue integer_prop(const char* description) { return typed("integer", description); }
JsonValue number_prop(const char* description) { return typed("number", description); }
JsonValue boolean_prop(const char* description) { return typed("boolean", description); }

JsonValue enum_prop(std::initializer_list<const char*> values, const char* description) {
  JsonValue schema = string_prop(description);
  schema["enum"] = name_list(values);
  return schema;
}

JsonValue array_prop(JsonValue items, const char* description) {
  JsonValue schema = typed("array", description);
  schema["items"] = std::move(items);
  return schema;
}

JsonValue object_prop(const Props& props, std::initializer_list<const char*> required, const char* description) {
  JsonValue schema = typed("object", description);
  schema["properties"] = property_map(props);
  // Written even when the list is empty, as `[]`, whereas params leaves the key out.
  schema["required"] = name_list(required);
  return schema;
}

// For one required text named url this gives
// {"properties":{"url":{"type":"string"}},"required":["url"],"type":"object"}.
JsonValue params(const Props& props, std::initializer_list<const char*> required) {
  JsonValue schema = JsonValue::object();
  schema["type"] = "object";
  schema["properties"] = property_map(props);
  if (required.size() > 0) schema["required"] = name_list(required);
  return schema;
}

protocol::ToolDefinition definition(const char* name, std::string description, const JsonValue& parameters) {
  // Copying a sorted map into the ordered form keeps the sorted order.
  return protocol::ToolDefinition{name, std::move(description), json::to_ordered(parameters)};
}

}  // namespace orvek::tools::schema

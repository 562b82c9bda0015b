#pragma once
// Building blocks for the tool definitions each family writes beside its
// handlers: the JSON Schema pieces of the parameters and the definition
// itself. Schemas are assembled as sorted maps, so they serialise with their
// keys in ascending order at every level, whatever order they are written in.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::tools::schema {

// Named parameters in the order they are defined.
using Props = std::vector<std::pair<const char*, JsonValue>>;

// A parameter of the given JSON type, with a description when one is given.
JsonValue typed(const char* type, const char* description = nullptr);
JsonValue string_prop(const char* description = nullptr);
JsonValue integer_prop(const char* description = nullptr);
JsonValue number_prop(const char* description = nullptr);
JsonValue boolean_prop(const char* description = nullptr);
JsonValue enum_prop(std::initializer_list<const char*> values, const char* description = nullptr);
JsonValue array_prop(JsonValue items, const char* description = nullptr);

// An object schema below the top level: always with its own properties and required list.
JsonValue object_prop(const Props& props, std::initializer_list<const char*> required,
                      const char* description = nullptr);

// The top level: `required` only when something is required.
JsonValue params(const Props& props, std::initializer_list<const char*> required = {});

// The definition offered to the model; the schema keeps its sorted order.
protocol::ToolDefinition definition(const char* name, std::string description, const JsonValue& parameters);

}  // namespace orvek::tools::schema

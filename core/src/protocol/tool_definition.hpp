#pragma once
// One tool offered to the model.
#include <string>

#include "base/json.hpp"

namespace orvek::protocol {

struct ToolDefinition {
  std::string name;
  std::string description;
  Json parameters;  // a JSON Schema object, members in the order they are written
};

}  // namespace orvek::protocol

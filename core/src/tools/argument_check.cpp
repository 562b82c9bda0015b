/*
 * Walks a JSON schema and a call's arguments side by side and returns the first mismatch as text
 * for the model. argument_error handles the outermost value, then check calls itself for array
 * items and object members, extending the argument's path on the way down. The first error found
 * ends the walk and is passed up unchanged. call_argument_refusal puts the tool's own wording
 * ahead of this.
 */
#include "tools/argument_check.hpp"

#include <string_view>

namespace orvek::tools {

namespace {

// How a value's kind is named in an error: "a string", "an integer", "null".
std::string kind_of(const JsonValue& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  // Whole numbers must be caught before the is_number test, which they would pass too and then be
  // described as having a fraction.
  if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
  if (value.is_number()) return "a number with a fraction";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

// The schema type as it is named in an error.
std::string type_name(std::string_view type) {
  if (type == "string") return "a string";
  if (type == "integer") return "an integer";
  if (type == "number") return "a number";
  if (type == "boolean") return "true or false";
  if (type == "array") return "an array";
  if (type == "object") return "an object";
  return std::string(type);
}

bool fits_type(std::string_view type, const JsonValue& value) {
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer() || value.is_number_unsigned();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "null") return value.is_null();
  return true;  // a type no schema here uses: nothing to hold it to
}

std::string expected_of(const Json& schema) {
  const auto type = schema.find("type");
  // A schema without a single type name, such as one with a list of types, is described as "a
  // value".
  return type != schema.end() && type->is_string() ? type_name(type->get<std::string>()) : "a value";
}

std::string enum_text(const Json& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += values[i].dump();
  }
  return out;
}

// `where` is the argument's name as the model wrote it: `steps[0].title`.
std::optional<std::string> check(const Json& schema, const JsonValue& value, const std::string& where) {
  // A schema that is not an object sets no rule, so the value passes.
  if (!schema.is_object()) return std::nullopt;
  if (const auto type = schema.find("type"); type != schema.end() && type->is_string()) {
    const std::string wanted = type->get<std::string>();
    if (!fits_type(wanted, value)) {
      return "argument `" + where + "` must be " + type_name(wanted) + ", not " + kind_of(value);
    }
  }
  if (const auto values = schema.find("enum"); values != schema.end() && values->is_array()) {
    bool listed = false;
    for (const auto& allowed : *values) {
      // The schema and the arguments use different JSON types, so each allowed value is converted
      // before it is compared.
      if (json::to_value(allowed) == value) listed = true;
    }
    if (!listed) return "argument `" + where + "` must be one of " + enum_text(*values) + ", not " + value.dump();
  }
  if (value.is_array()) {
    if (const auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        // The path grows with each level: item 0 of "steps" is checked as "steps[0]", and its
        // member "title" is then named "steps[0].title".
        if (auto error = check(*items, value[i], where + "[" + std::to_string(i) + "]")) return error;
      }
    }
  }
  if (value.is_object()) {
    // The outermost object has an empty path, and leaving out the dot there keeps names like
    // "contents" from becoming ".contents".
    const std::string prefix = where.empty() ? std::string() : where + ".";
    const auto properties = schema.find("properties");
    if (const auto required = schema.find("required"); required != schema.end() && required->is_array()) {
      for (const auto& name : *required) {
        // Presence alone satisfies this step. A required argument given as null gets past it and
        // is judged by its type below, giving "must be a string, not null" for a string.
        if (!name.is_string() || value.contains(name.get<std::string>())) continue;
        std::string expected = "a value";
        if (properties != schema.end() && properties->is_object()) {
          if (const auto p = properties->find(name.get<std::string>()); p != properties->end()) {
            expected = expected_of(*p);
          }
        }
        return "missing required argument `" + prefix + name.get<std::string>() + "` (" + expected + ")";
      }
    }
    if (properties != schema.end() && properties->is_object()) {
      for (const auto& [name, property] : properties->items()) {
        const auto given = value.find(name);
        // Absent members are skipped because the required list above has already reported those
        // that matter.
        if (given == value.end()) continue;
        if (auto error = check(property, *given, prefix + name)) return error;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_error(const Json& schema, const JsonValue& input) {
  static const JsonValue kNoArguments = JsonValue::object();
  const JsonValue& arguments = input.is_null() ? kNoArguments : input;
  // Caught here because check would name the argument with an empty path. A schema without "type"
  // does not insist on an object.
  if (!arguments.is_object() && schema.is_object() && schema.contains("type")) {
    return "the arguments must be a JSON object of named arguments, not " + kind_of(arguments);
  }
  return check(schema, arguments, "");
}

std::optional<std::string> call_argument_refusal(const protocol::ToolRecord* record, const Json& schema,
                                                 const JsonValue& input) {
  if (record != nullptr && record->argument_texts) {
    // An empty answer means the tool has no complaint of its own, and the schema check still
    // follows.
    if (auto answer = record->argument_texts(input)) return answer;
  }
  if (auto error = argument_error(schema, input)) return "error: " + *error;
  return std::nullopt;
}

}  // namespace orvek::tools

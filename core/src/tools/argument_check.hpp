#pragma once
// Checks a tool call's arguments against the tool's parameter schema before
// the call runs, so that a missing or mistyped argument comes back to the
// model as an error naming it instead of running the tool on an empty
// default (a `write_file` without `contents` would empty the file).
//
// The schemas of the tool definitions use five keywords (`type`,
// `properties`, `required`, `items`, `enum`; `description` is only text), and
// these are what is checked. Members the schema does not name are let
// through, as the schemas set no rule on them. "integer" means a number
// written without a fraction or exponent, as the handlers read it.
#include <optional>
#include <string>

#include "base/json.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// The first breach of `schema` by `input`, as the text of an error result
// without "error: " ("missing required argument `contents` (a string)");
// none when the input fits. A null input counts as an empty argument object.
std::optional<std::string> argument_error(const Json& schema, const JsonValue& input);

// The whole answer a call gets when its arguments cannot be run: the tool's
// own words where its record has them (they say what the tool needs better
// than a schema can), else "error: " and the breach of `schema`. The run loop
// and the executor both ask this, so the model reads the same text whether or
// not the loop checked first. `record` may be null (an unknown tool).
std::optional<std::string> call_argument_refusal(const protocol::ToolRecord* record, const Json& schema,
                                                 const JsonValue& input);

}  // namespace orvek::tools

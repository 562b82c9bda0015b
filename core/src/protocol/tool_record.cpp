/*
 * Keeps tool records in a list without duplicate names and builds the small closures that fill
 * them: approval rules, write targets, labels and argument checks. Each factory stores its
 * settings inside the closure, which therefore does not depend on the caller's variables. Closures
 * that read a text argument share one lookup, which turns a missing key, a non-text value or a
 * non-object input into an empty string.
 */
#include "protocol/tool_record.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace orvek::protocol {

namespace {

std::string text_of(const JsonValue& input, const std::string& key) {
  if (!input.is_object()) return {};
  const auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

bool ToolRegistry::add(ToolRecord record) {
  if (find(record.definition.name) != nullptr) return false;
  records_.push_back(std::move(record));
  return true;
}

// The pointer refers into the vector, so hold it only until the next successful add, which may
// move the records.
const ToolRecord* ToolRegistry::find(std::string_view name) const {
  for (const auto& record : records_) {
    if (record.definition.name == name) return &record;
  }
  return nullptr;
}

ApprovalRule always(Approval approval) {
  return [approval](const std::filesystem::path&, const JsonValue&) { return approval; };
}

WriteTargets path_argument(std::string key) {
  return [key = std::move(key)](const std::filesystem::path&, const JsonValue& input) {
    std::vector<std::filesystem::path> out;
    const std::string path = text_of(input, key);
    if (!path.empty()) out.emplace_back(path);
    return out;
  };
}

WriteTargets fixed_paths(std::vector<std::filesystem::path> paths) {
  return [paths = std::move(paths)](const std::filesystem::path&, const JsonValue&) { return paths; };
}

ToolLabel fixed_label(std::string text) {
  return [text = std::move(text)](const JsonValue&) { return text; };
}

ToolLabel arg_label(std::string prefix, std::string key, std::string suffix) {
  return [prefix = std::move(prefix), key = std::move(key), suffix = std::move(suffix)](const JsonValue& input) {
    return prefix + text_of(input, key) + suffix;
  };
}

ArgumentTexts needs_text(std::vector<NeededText> rules) {
  return [rules = std::move(rules)](const JsonValue& input) -> std::optional<std::string> {
    for (const NeededText& rule : rules) {
      for (const std::string& key : rule.keys) {
        const bool other_type = input.is_object() && input.contains(key) && !input.find(key)->is_string();
        // A number reads as empty text below, so without this skip it would get the missing-text
        // answer; an absent key still gets it.
        if (other_type && !rule.other_types_too) continue;
        if (utf8::is_blank(text_of(input, key))) return rule.answer;
      }
    }
    return std::nullopt;
  };
}

std::string text_or_number(const JsonValue& input, std::string_view key) {
  if (!input.is_object()) return {};
  const auto it = input.find(std::string(key));
  if (it == input.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // The JSON spelling is used, so the number 42 and the text "42" both show as 42.
  if (it->is_number_integer() || it->is_number_float()) return it->dump();
  return {};
}

}  // namespace orvek::protocol

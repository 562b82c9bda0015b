#include "agent/activity_labels.hpp"

#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"
#include "tools/registry.hpp"

namespace orvek::agent {

namespace {

std::string text_arg(const JsonValue& input, const char* key) {
  if (!input.is_object()) return {};
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Process ids and mail positions are numbers in the schema, but models also
// send them as text; both are shown.
std::string text_or_number_arg(const JsonValue& input, const char* key) {
  if (!input.is_object()) return {};
  auto it = input.find(key);
  if (it == input.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_number_float()) return it->dump();
  return {};
}

std::string first_chars_with_ellipsis(std::string_view text, std::size_t max_chars) {
  std::string out(utf8::take_chars(text, max_chars));
  if (utf8::char_count(text) > max_chars) out += "…";
  return out;
}

struct Simple {
  const char* prefix;  // the phrase up to the argument
  const char* key;     // the argument, or nullptr for a fixed label
  const char* suffix;  // what follows the argument
};

const std::unordered_map<std::string_view, Simple>& simple_labels() {
  static const std::unordered_map<std::string_view, Simple> table{
      {"write_doc", {"📝 Writing Word document ", "path", ""}},
      {"write_sheet", {"📊 Writing spreadsheet ", "path", ""}},
      {"list_mail", {"📬 Reading the inbox", nullptr, ""}},
      {"draft_mail", {"📝 Drafting an email to ", "to", ""}},
      {"send_mail", {"📤 SENDING an email to ", "to", ""}},
      {"write_deck", {"📊 Building a deck: ", "path", ""}},
      {"research_report", {"📝 Writing the report to ", "path", ""}},
      {"preview_motion", {"🎞 Rendering the video preview", nullptr, ""}},
      {"caption_motion", {"💬 Generating captions", nullptr, ""}},
      {"render_motion", {"🎬 Exporting the video to MP4", nullptr, ""}},
      {"drive_search", {"📁 Searching Drive: \"", "query", "\""}},
      {"drive_read", {"📄 Reading from Drive", nullptr, ""}},
      {"drive_save", {"📤 Saving to Drive: ", "path", ""}},
      {"gmail_search", {"📧 Searching mail: \"", "query", "\""}},
      {"gmail_read", {"📨 Reading a message", nullptr, ""}},
      {"gmail_draft", {"📝 Drafting mail to ", "to", ""}},
  };
  return table;
}

}  // namespace

std::string tool_call_label(const ToolCall& call) {
  const std::string& name = call.name;
  const JsonValue& input = call.input;

  // A registered tool carries its own label; the table below holds those of
  // catalogued tools whose family has not registered yet.
  if (const protocol::ToolRecord* record = tools::find_tool(name)) {
    return record->label ? record->label(input) : name;
  }

  if (name == "note_finding") return "📌 Noting: " + first_chars_with_ellipsis(text_arg(input, "claim"), 64);
  if (name == "recall") {
    const std::string query = text_arg(input, "query");
    if (utf8::trim(query).empty()) return "📓 Reading back the notebook";
    return "📓 Recalling: " + query;
  }
  if (name == "read_mail") return "✉ Opening message " + text_or_number_arg(input, "index");

  const auto& table = simple_labels();
  auto it = table.find(name);
  if (it == table.end()) return name;
  const Simple& entry = it->second;
  if (entry.key == nullptr) return entry.prefix;
  return entry.prefix + text_arg(input, entry.key) + entry.suffix;
}

}  // namespace orvek::agent

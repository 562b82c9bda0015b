#include "agent/activity_labels.hpp"

#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"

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

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct Simple {
  const char* prefix;  // the phrase up to the argument
  const char* key;     // the argument, or nullptr for a fixed label
  const char* suffix;  // what follows the argument
};

const std::unordered_map<std::string_view, Simple>& simple_labels() {
  static const std::unordered_map<std::string_view, Simple> table{
      {"update_plan", {"≡ Updating the plan", nullptr, ""}},
      {"spawn_subagent", {"🤝 Delegating: ", "task", ""}},
      {"read_file", {"📖 Reading ", "path", ""}},
      {"read_doc", {"📄 Reading document ", "path", ""}},
      {"check_doc", {"🧪 Checking document ", "path", ""}},
      {"write_doc", {"📝 Writing Word document ", "path", ""}},
      {"write_sheet", {"📊 Writing spreadsheet ", "path", ""}},
      {"list_mail", {"📬 Reading the inbox", nullptr, ""}},
      {"draft_mail", {"📝 Drafting an email to ", "to", ""}},
      {"send_mail", {"📤 SENDING an email to ", "to", ""}},
      {"open_file", {"🖥 Opening ", "path", ""}},
      {"list_dir", {"📁 Listing ", "path", ""}},
      {"http_get", {"🌐 Fetching ", "url", ""}},
      {"write_deck", {"📊 Building a deck: ", "path", ""}},
      {"research_report", {"📝 Writing the report to ", "path", ""}},
      {"web_search", {"🔍 Searching the web: \"", "query", "\""}},
      {"check_page", {"🧪 Checking page ", "url", ""}},
      {"definition", {"📍 Finding definition of ", "name", ""}},
      {"references", {"🔗 Finding references to ", "name", ""}},
      {"outline", {"🧭 Outlining ", "path", ""}},
      {"write_file", {"✍ Writing ", "path", ""}},
      {"edit_file", {"✏ Editing ", "path", ""}},
      {"list_repos", {"🗂 Listing repositories", nullptr, ""}},
      {"git", {"🔀 git ", "args", ""}},
      {"run_command", {"▶ Running: ", "command", ""}},
      {"verify", {"✅ Verifying", nullptr, ""}},
      {"open_url", {"🖥 Opening ", "url", ""}},
      {"start_app", {"🚀 Starting: ", "command", ""}},
      {"run_background", {"⏱ Running in background: ", "command", ""}},
      {"list_apps", {"📋 Listing running apps", nullptr, ""}},
      {"http_check", {"🩺 Checking ", "url", ""}},
      {"install_tool", {"📦 Installing ", "command", ""}},
      {"screenshot", {"📸 Taking a screenshot", nullptr, ""}},
      {"motion_new", {"🎬 Creating video project \"", "title", "\""}},
      {"motion_status", {"🎞 Reading the video outline", nullptr, ""}},
      {"import_voiceovers", {"🎙 Attaching your recordings", nullptr, ""}},
      {"verify_motion", {"🧪 Verifying the video", nullptr, ""}},
      {"preview_motion", {"🎞 Rendering the video preview", nullptr, ""}},
      {"caption_motion", {"💬 Generating captions", nullptr, ""}},
      {"voice_motion", {"🎙 Voicing scene ", "scene", ""}},
      {"narrate_motion", {"🎙 Speaking the narration", nullptr, ""}},
      {"brand_motion", {"🎨 Applying brand kit \"", "name", "\""}},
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

  if (name == "remember") {
    const std::string note = text_arg(input, "note");
    const std::string_view trimmed = utf8::trim(note);
    if (trimmed.empty()) return "🧠 Remembering a project fact";
    return "🧠 Remembering: " + first_chars_with_ellipsis(trimmed, 72);
  }
  if (name == "note_finding") return "📌 Noting: " + first_chars_with_ellipsis(text_arg(input, "claim"), 64);
  if (name == "recall") {
    const std::string query = text_arg(input, "query");
    if (utf8::trim(query).empty()) return "📓 Reading back the notebook";
    return "📓 Recalling: " + query;
  }
  if (name == "music_motion") {
    const std::string file = text_arg(input, "file");
    if (utf8::trim(file).empty()) return "🎵 Removing the music bed";
    return "🎵 Scoring the video with " + file;
  }
  if (name == "search") {
    std::string label = "🔎 Searching " + quoted(text_arg(input, "query"));
    const std::string repo = text_arg(input, "repo");
    if (!repo.empty()) label += " in " + repo;
    return label;
  }
  if (name == "write_scene") {
    std::string id;
    if (input.is_object()) {
      auto scene = input.find("scene");
      if (scene != input.end()) id = text_arg(*scene, "id");
    }
    return "🎬 Writing scene " + id;
  }
  if (name == "rename_symbol") return "✒ Renaming " + text_arg(input, "old") + " → " + text_arg(input, "new");
  if (name == "read_mail") return "✉ Opening message " + text_or_number_arg(input, "index");
  if (name == "task_status") return "📈 Checking task " + text_or_number_arg(input, "pid");
  if (name == "app_logs") return "📋 Reading logs (pid " + text_or_number_arg(input, "pid") + ")";
  if (name == "stop_app") return "🛑 Stopping app " + text_or_number_arg(input, "pid");

  const auto& table = simple_labels();
  auto it = table.find(name);
  if (it == table.end()) return name;
  const Simple& entry = it->second;
  if (entry.key == nullptr) return entry.prefix;
  return entry.prefix + text_arg(input, entry.key) + entry.suffix;
}

}  // namespace orvek::agent

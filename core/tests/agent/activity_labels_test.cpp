#include "agent/activity_labels.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/utf8.hpp"
#include "tools/catalog.hpp"

using namespace orvek;
using protocol::ToolCall;
using agent::tool_call_label;

namespace {

std::string label(const std::string& name, const char* input) {
  return tool_call_label(ToolCall{"id", name, JsonValue::parse(input)});
}

}  // namespace

TEST(ToolCallLabel, Table) {
  struct Case {
    const char* name;
    const char* input;
    std::string want;
  };
  const std::string long_command(2000, 'x');
  const Case cases[] = {
      {"update_plan", R"({"steps":[]})", "≡ Updating the plan"},
      {"spawn_subagent", R"({"task":"build the parser"})", "🤝 Delegating: build the parser"},
      {"read_file", R"({"path":"src/main.rs"})", "📖 Reading src/main.rs"},
      {"read_doc", R"({"path":"a.docx"})", "📄 Reading document a.docx"},
      {"check_doc", R"({"path":"a.docx"})", "🧪 Checking document a.docx"},
      {"write_doc", R"({"path":"a.pdf"})", "📝 Writing Word document a.pdf"},
      {"write_sheet", R"({"path":"a.xlsx"})", "📊 Writing spreadsheet a.xlsx"},
      {"list_mail", R"({"count":3})", "📬 Reading the inbox"},
      {"read_mail", R"({"index":2})", "✉ Opening message 2"},
      {"read_mail", R"({"index":"2"})", "✉ Opening message 2"},
      {"draft_mail", R"({"to":"a@b.c"})", "📝 Drafting an email to a@b.c"},
      {"send_mail", R"({"to":"a@b.c"})", "📤 SENDING an email to a@b.c"},
      {"open_file", R"({"path":"r.pdf"})", "🖥 Opening r.pdf"},
      {"list_dir", R"({"path":"."})", "📁 Listing ."},
      {"http_get", R"({"url":"https://x.org"})", "🌐 Fetching https://x.org"},
      {"write_deck", R"({"path":"d.pptx"})", "📊 Building a deck: d.pptx"},
      {"research_report", R"({"path":"r.md"})", "📝 Writing the report to r.md"},
      {"web_search", R"({"query":"vite config"})", "🔍 Searching the web: \"vite config\""},
      {"check_page", R"({"url":"http://localhost"})", "🧪 Checking page http://localhost"},
      {"definition", R"({"name":"main"})", "📍 Finding definition of main"},
      {"references", R"({"name":"main"})", "🔗 Finding references to main"},
      {"outline", R"({"path":"a.rs"})", "🧭 Outlining a.rs"},
      {"rename_symbol", R"({"old":"user","new":"account"})", "✒ Renaming user → account"},
      {"rename_symbol", R"({})", "✒ Renaming  → "},
      {"write_file", R"({"path":"a.txt"})", "✍ Writing a.txt"},
      {"edit_file", R"({"path":"a.txt"})", "✏ Editing a.txt"},
      {"search", R"({"query":"todo"})", "🔎 Searching \"todo\""},
      {"search", R"({"query":"todo","repo":"api"})", "🔎 Searching \"todo\" in api"},
      {"search", R"({"query":"todo","repo":""})", "🔎 Searching \"todo\""},
      {"search", R"({"repo":"api"})", "🔎 Searching \"\" in api"},
      {"list_repos", R"({})", "🗂 Listing repositories"},
      {"git", R"({"args":"status"})", "🔀 git status"},
      {"run_command", R"({"command":"make test"})", "▶ Running: make test"},
      {"run_command", R"({})", "▶ Running: "},
      {"run_command", R"({"command":["make"]})", "▶ Running: "},
      {"verify", R"({})", "✅ Verifying"},
      {"open_url", R"({"url":"http://localhost:3000"})", "🖥 Opening http://localhost:3000"},
      {"start_app", R"({"command":"npm run dev"})", "🚀 Starting: npm run dev"},
      {"run_background", R"({"command":"cargo build"})", "⏱ Running in background: cargo build"},
      {"task_status", R"({"pid":4242})", "📈 Checking task 4242"},
      {"app_logs", R"({"pid":4242})", "📋 Reading logs (pid 4242)"},
      {"app_logs", R"({"pid":"4242"})", "📋 Reading logs (pid 4242)"},
      {"app_logs", R"({})", "📋 Reading logs (pid )"},
      {"app_logs", R"({"pid":true})", "📋 Reading logs (pid )"},
      {"list_apps", R"({})", "📋 Listing running apps"},
      {"stop_app", R"({"pid":7})", "🛑 Stopping app 7"},
      {"http_check", R"({"url":"http://localhost"})", "🩺 Checking http://localhost"},
      {"install_tool", R"({"command":"node"})", "📦 Installing node"},
      {"screenshot", R"({})", "📸 Taking a screenshot"},
      {"motion_new", R"({"title":"Launch"})", "🎬 Creating video project \"Launch\""},
      {"motion_status", R"({})", "🎞 Reading the video outline"},
      {"import_voiceovers", R"({})", "🎙 Attaching your recordings"},
      {"write_scene", R"({"scene":{"id":"intro"}})", "🎬 Writing scene intro"},
      {"write_scene", R"({"scene":{"id":3}})", "🎬 Writing scene "},
      {"write_scene", R"({"scene":"intro"})", "🎬 Writing scene "},
      {"write_scene", R"({})", "🎬 Writing scene "},
      {"verify_motion", R"({})", "🧪 Verifying the video"},
      {"preview_motion", R"({})", "🎞 Rendering the video preview"},
      {"caption_motion", R"({})", "💬 Generating captions"},
      {"music_motion", R"({"file":"bed.mp3"})", "🎵 Scoring the video with bed.mp3"},
      {"music_motion", R"({"file":" bed.mp3"})", "🎵 Scoring the video with  bed.mp3"},
      {"music_motion", R"({"file":""})", "🎵 Removing the music bed"},
      {"music_motion", R"({"file":"  "})", "🎵 Removing the music bed"},
      {"voice_motion", R"({"scene":"intro"})", "🎙 Voicing scene intro"},
      {"narrate_motion", R"({})", "🎙 Speaking the narration"},
      {"brand_motion", R"({"name":"Acme"})", "🎨 Applying brand kit \"Acme\""},
      {"render_motion", R"({})", "🎬 Exporting the video to MP4"},
      {"drive_search", R"({"query":"budget"})", "📁 Searching Drive: \"budget\""},
      {"drive_read", R"({"file_id":"x"})", "📄 Reading from Drive"},
      {"drive_save", R"({"path":"r.docx"})", "📤 Saving to Drive: r.docx"},
      {"gmail_search", R"({"query":"from:a"})", "📧 Searching mail: \"from:a\""},
      {"gmail_read", R"({"id":"m"})", "📨 Reading a message"},
      {"gmail_draft", R"({"to":"a@b.c"})", "📝 Drafting mail to a@b.c"},
      {"recall", R"({"query":" pricing "})", "📓 Recalling:  pricing "},
      {"recall", R"({"query":"  "})", "📓 Reading back the notebook"},
      {"recall", R"({})", "📓 Reading back the notebook"},
      {"remember", R"({"note":"   "})", "🧠 Remembering a project fact"},
      {"remember", R"({"note":"  uses pnpm  "})", "🧠 Remembering: uses pnpm"},
      {"note_finding", R"({})", "📌 Noting: "},
      {"note_finding", R"({"claim":" spaced "})", "📌 Noting:  spaced "},
      {"read_file", R"(["path"])", "📖 Reading "},
      {"read_file", R"("a.txt")", "📖 Reading "},
      {"made_up_tool", R"({"path":"x"})", "made_up_tool"},
      {"Read_File", R"({"path":"x"})", "Read_File"},
      {"", R"({"path":"x"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.name, c.input), c.want) << c.name << " " << c.input;

  // Arguments are never shortened.
  EXPECT_EQ(label("run_command", (R"({"command":")" + long_command + R"("})").c_str()), "▶ Running: " + long_command);
}

TEST(ToolCallLabel, NotesAreCutByCharacters) {
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  auto input = [](const char* key, const std::string& value) {
    JsonValue in = JsonValue::object();
    in[key] = value;
    return in;
  };
  const std::string e_acute = "é";
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"remember", "note", repeat(e_acute, 72), "🧠 Remembering: " + repeat(e_acute, 72)},
      {"remember", "note", repeat(e_acute, 73), "🧠 Remembering: " + repeat(e_acute, 72) + "…"},
      {"remember", "note", " " + repeat("a", 72) + " ", "🧠 Remembering: " + repeat("a", 72)},
      {"note_finding", "claim", repeat("😀", 64), "📌 Noting: " + repeat("😀", 64)},
      {"note_finding", "claim", repeat("😀", 65), "📌 Noting: " + repeat("😀", 64) + "…"},
      {"note_finding", "claim", " " + repeat("b", 64), "📌 Noting:  " + repeat("b", 63) + "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_call_label(ToolCall{"", c.name, input(c.key, c.value)}), c.want) << c.name << " " << c.value;
  }
}

// Every tool of the catalogue has its own label that starts with one emoji
// code point (no variation selector) and a blank.
TEST(ToolCallLabel, EveryCatalogueToolHasAnEmojiLabel) {
  const std::set<char32_t> emoji{0x2261,  0x1F9E0, 0x1F91D, 0x1F4D6, 0x1F4C4, 0x1F9EA, 0x1F4DD, 0x1F4CA, 0x1F4EC,
                                 0x2709,  0x1F4E4, 0x1F5A5, 0x1F4C1, 0x1F310, 0x1F4CC, 0x1F4D3, 0x1F50D, 0x1F4CD,
                                 0x1F517, 0x1F9ED, 0x2712,  0x270D,  0x270F,  0x1F50E, 0x1F5C2, 0x1F500, 0x25B6,
                                 0x2705,  0x1F680, 0x23F1,  0x1F4C8, 0x1F4CB, 0x1F6D1, 0x1FA7A, 0x1F4E6, 0x1F4F8,
                                 0x1F3AC, 0x1F39E, 0x1F399, 0x1F4AC, 0x1F3B5, 0x1F3A8, 0x1F4E7, 0x1F4E8};
  std::set<char32_t> used;
  auto all = tools::core_tool_definitions();
  for (auto& d : tools::motion_tool_definitions()) all.push_back(d);
  for (auto& d : tools::google_tool_list()) all.push_back(d);
  for (const auto& d : all) {
    const std::string text = tool_call_label(ToolCall{"", d.name, JsonValue::object()});
    ASSERT_FALSE(text.empty()) << d.name;
    std::size_t length = 0;
    const char32_t first = utf8::decode_at(text, 0, &length);
    EXPECT_TRUE(emoji.count(first)) << d.name << ": " << text;
    EXPECT_EQ(text.substr(length, 1), " ") << d.name << ": " << text;
    EXPECT_EQ(text.find("\xEF\xB8\x8F"), std::string::npos) << d.name;  // U+FE0F
    EXPECT_EQ(text.find('\n'), std::string::npos) << d.name;
    used.insert(first);
  }
  EXPECT_EQ(used, emoji);
}

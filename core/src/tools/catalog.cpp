#include "tools/catalog.hpp"

#include "connectors/google_connection.hpp"

#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include "config/paths.hpp"

namespace orvek::tools {

namespace {

// Schemas are assembled as sorted maps so they serialise with their keys in
// ascending order at every level, whatever order they are written in here.
using Props = std::vector<std::pair<const char*, JsonValue>>;

JsonValue typed(const char* type, const char* description = nullptr) {
  JsonValue schema = JsonValue::object();
  schema["type"] = type;
  if (description != nullptr) schema["description"] = description;
  return schema;
}

JsonValue string_prop(const char* description = nullptr) { return typed("string", description); }
JsonValue integer_prop(const char* description = nullptr) { return typed("integer", description); }
JsonValue number_prop(const char* description = nullptr) { return typed("number", description); }
JsonValue boolean_prop(const char* description = nullptr) { return typed("boolean", description); }

JsonValue enum_prop(std::initializer_list<const char*> values, const char* description = nullptr) {
  JsonValue schema = string_prop(description);
  JsonValue list = JsonValue::array();
  for (const char* v : values) list.push_back(v);
  schema["enum"] = std::move(list);
  return schema;
}

JsonValue array_prop(JsonValue items, const char* description = nullptr) {
  JsonValue schema = typed("array", description);
  schema["items"] = std::move(items);
  return schema;
}

JsonValue property_map(const Props& props) {
  JsonValue map = JsonValue::object();
  for (const auto& [name, schema] : props) map[name] = schema;
  return map;
}

JsonValue name_list(std::initializer_list<const char*> names) {
  JsonValue list = JsonValue::array();
  for (const char* n : names) list.push_back(n);
  return list;
}

// An object schema below the top level: always with its own properties and required list.
JsonValue object_prop(const Props& props, std::initializer_list<const char*> required,
                      const char* description = nullptr) {
  JsonValue schema = typed("object", description);
  schema["properties"] = property_map(props);
  schema["required"] = name_list(required);
  return schema;
}

// The top level: `required` only when something is required.
JsonValue params(const Props& props, std::initializer_list<const char*> required = {}) {
  JsonValue schema = JsonValue::object();
  schema["type"] = "object";
  schema["properties"] = property_map(props);
  if (required.size() > 0) schema["required"] = name_list(required);
  return schema;
}

Json to_record_json(const JsonValue& value) {
  // Copying a sorted map into the ordered form keeps the sorted order.
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) out[key] = to_record_json(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& member : value) out.push_back(to_record_json(member));
    return out;
  }
  return Json::parse(value.dump());
}

ToolDefinition tool(const char* name, std::string description, const JsonValue& parameters) {
  return ToolDefinition{name, std::move(description), to_record_json(parameters)};
}

}  // namespace

std::vector<ToolDefinition> core_tool_definitions() { return core_tool_definitions(platform::os_words()); }

std::vector<ToolDefinition> core_tool_definitions(const platform::OsWords& words) {
  const std::string mail_app = words.mail_app;
  const std::string os_name = words.os_name;
  const std::string installer = words.installer;
  std::vector<ToolDefinition> list;
  list.reserve(42);

  // Plan, memory and sub-agents.
  list.push_back(tool(
      "update_plan",
      "Create or update your task plan — the checklist you work through. Call this FIRST for any non-trivial "
      "task to break the goal into concrete steps, then call it again as you go to mark a step \"done\" and set "
      "the next one \"active\". Pass the FULL list each time (it replaces the plan). The plan is shown to the "
      "user live.",
      params({{"goal", string_prop("A short restatement of the goal.")},
              {"steps", array_prop(object_prop({{"title", string_prop()},
                                                {"status", enum_prop({"todo", "active", "done"})}},
                                               {"title", "status"}))}},
             {"steps"})));
  list.push_back(tool(
      "remember",
      "Save a durable fact about THIS project to persistent memory, so future runs start knowing it — a "
      "convention, the exact build/run/test command, an architecture note, a gotcha, or a decision. Keep each "
      "note short and specific. Don't remember transient details.",
      params({{"note", string_prop()},
              {"category", enum_prop({"command", "convention", "architecture", "gotcha", "decision", "note"})}},
             {"note"})));
  list.push_back(tool(
      "spawn_subagent",
      "Delegate a focused, self-contained sub-task to a fresh sub-agent with its own clean context (it can "
      "read/search/write/run/verify on the same project). Use it to isolate a big chunk of work — e.g. "
      "\"implement and test the auth module\" — so your own context stays lean. Returns the sub-agent's result "
      "summary. Sub-agents cannot spawn sub-agents.",
      params({{"task", string_prop()}}, {"task"})));

  // Files and documents.
  list.push_back(tool("read_file",
                      "Read a UTF-8 text file from the user's computer. Accepts an absolute path or a path "
                      "relative to the project root.",
                      params({{"path", string_prop()}}, {"path"})));
  list.push_back(tool(
      "read_doc",
      "Read a real document's text: Word (.docx/.odt/.rtf), PDF, Excel (.xlsx, returned as TSV per sheet), or "
      "PowerPoint (.pptx, returned as one block per slide with its speaker notes). Use this instead of read_file "
      "for anything that isn't plain text — read_file only handles UTF-8 and will produce garbage for these "
      "formats.",
      params({{"path", string_prop()}}, {"path"})));
  list.push_back(tool(
      "check_doc",
      "ACCEPTANCE CHECK for a document you produced: re-open it (.docx/.xlsx/.pdf/.md/.csv) and verify the "
      "expected content is really there. Use it before telling the user a document is finished — it catches a "
      "missing section, a dropped figure, or a file that didn't save.",
      params({{"path", string_prop()},
              {"expect", array_prop(string_prop(), "Substrings that must appear in the document.")}},
             {"path"})));
  list.push_back(tool(
      "write_doc",
      "Write a real document from Markdown. The extension decides the format: .docx for Word, .pdf for a PDF. "
      "Supports headings (#/##/###), paragraphs, **bold**, *italic*, `code`, bullet and numbered lists, > "
      "quotes, and | tables |. Choose .docx when somebody will edit it and .pdf when it is being handed over — "
      "no conversion step either way. `title` sets a PDF's cover heading.",
      params({{"path", string_prop("Must end in .docx (Word) or .pdf (PDF); the extension chooses the format.")},
              {"title", string_prop("Cover heading, for a PDF.")},
              {"markdown", string_prop()}},
             {"path", "markdown"})));
  list.push_back(tool(
      "write_sheet",
      "Write a real Excel workbook (.xlsx). The first row of each sheet is a bold, frozen header; numeric values "
      "are stored as numbers; a cell starting with `=` becomes a LIVE formula (e.g. \"=SUM(B2:B9)\" or "
      "\"=SUM('Data'!B2:B9)\" across sheets). Pass `data` for one sheet, or `sheets` for several. Add `chart` to "
      "draw a real bar/line/pie chart of the first sheet (labels from column A).",
      params({{"path", string_prop("Must end in .xlsx")},
              {"data", string_prop("CSV or TSV, one row per line.")},
              {"sheet", string_prop("Sheet name for `data`.")},
              {"formats", array_prop(string_prop(), "Per-column display format, left to right: number, integer, "
                                                    "percent, date, or text.")},
              {"sheets", array_prop(object_prop({{"name", string_prop()}, {"data", string_prop()}}, {"name", "data"}),
                                    "Several sheets, in tab order.")},
              {"chart", object_prop({{"type", enum_prop({"bar", "line", "pie"})},
                                     {"title", string_prop()},
                                     {"value_column", integer_prop("1-based column of the values (default 2 = B).")}},
                                    {"type"})}},
             {"path"})));

  // Mail, open, list and fetch.
  list.push_back(tool("list_mail",
                      "List recent Inbox messages from the user's " + mail_app +
                          " (newest first): position, read/unread, date, sender, subject. Use the position with "
                          "read_mail.",
                      params({{"count", integer_prop("How many (default 15).")}})));
  list.push_back(tool("read_mail",
                      "Read one Inbox message in full (headers and body) by its position from list_mail, where 1 is "
                      "the newest.",
                      params({{"index", integer_prop()}}, {"index"})));
  list.push_back(tool("draft_mail",
                      "Save a reply or new message to the user's " + mail_app +
                          " **Drafts** — it is NOT sent. Always prefer this so the user reviews before anything "
                          "leaves their mailbox.",
                      params({{"to", string_prop("Recipient(s), semicolon-separated.")},
                              {"subject", string_prop()},
                              {"body", string_prop()}},
                             {"to", "subject", "body"})));
  list.push_back(tool("send_mail",
                      "SEND an email immediately from the user's " + mail_app +
                          ". Only use this when the user has explicitly asked you to send; otherwise use draft_mail. "
                          "The user is always asked to confirm before it goes.",
                      params({{"to", string_prop()}, {"subject", string_prop()}, {"body", string_prop()}},
                             {"to", "subject", "body"})));
  list.push_back(tool("open_file",
                      "Open a file in its default application (Word, Excel, a PDF viewer, the browser) so the user "
                      "can see it. Use it to show a finished document.",
                      params({{"path", string_prop()}}, {"path"})));
  list.push_back(tool("list_dir", "List the entries of a directory (absolute or project-relative).",
                      params({{"path", string_prop()}}, {"path"})));
  list.push_back(tool("http_get", "Fetch the text body of an http(s) URL, e.g. an API response or a raw GitHub file.",
                      params({{"url", string_prop()}}, {"url"})));

  // Deck and report.
  list.push_back(tool(
      "write_deck",
      "Write a PowerPoint deck (.pptx) from markdown. One slide per heading; bullet lines become bullets and keep "
      "their nesting from the indentation, and a `> quoted` line becomes that slide's speaker notes, not something "
      "the audience reads. Anything before the first heading becomes an opening slide. Use it where the "
      "deliverable is something to present rather than something to read: write_doc for a report, this tool for "
      "the talk about it.",
      params({{"path", string_prop("Where to save it (.pptx).")}, {"markdown", string_prop("The deck, as markdown.")}},
             {"path", "markdown"})));
  list.push_back(tool(
      "research_report",
      "Turn your draft into a finished document with working references. Write the prose in markdown and cite "
      "findings inline as [f1], [f2]; this tool resolves each citation to a numbered reference, appends a Sources "
      "section listing only the pages actually cited, and saves it. A `path` ending .docx writes Word, .md writes "
      "markdown. It reports any citation that resolved to nothing, so a report never ships with a reference that "
      "does not exist. Use recall first to see what you have to cite.",
      params({{"path", string_prop("Where to save it (.docx or .md).")},
              {"title", string_prop("The document's title.")},
              {"body", string_prop("The draft, in markdown, citing [f1] etc.")}},
             {"path", "body"})));

  // Research and web.
  list.push_back(tool(
      "note_finding",
      "Write down ONE thing you have learned, with where it came from. Do this as you research, not at the end: a "
      "fact that is only in the conversation is lost when the conversation is compacted, and getting it back "
      "means fetching the page anew. `topic` groups findings (a competitor, a section, a question). `source` is "
      "the URL it came from. `quote` is the wording on the page that supports it, when there is some. Findings "
      "get short ids (f1, f2) that you cite in what you write; use research_report to turn them into a document "
      "with sources.",
      params({{"claim", string_prop("The fact, in your own words.")},
              {"topic", string_prop("What it is about.")},
              {"source", string_prop("The URL it came from.")},
              {"quote", string_prop("Supporting wording from the page.")}},
             {"claim"})));
  list.push_back(tool(
      "recall",
      "Read back what you have already found out. Pass a `query` to filter by topic, claim or source, or pass "
      "nothing to read the whole notebook. Use it BEFORE fetching a page again: the answer is usually already "
      "written down, and re-reading your notes costs nothing while re-reading the web costs a request and a wait.",
      params({{"query", string_prop("Filter; omit for everything.")}})));
  list.push_back(tool(
      "web_search",
      "Search the web and get back titles, URLs, and snippets. Use it to discover the CURRENT docs/API for an "
      "unfamiliar framework or library before writing code, then http_get the best result. Prefer this over "
      "guessing.",
      params({{"query", string_prop()}}, {"query"})));
  list.push_back(tool(
      "check_page",
      "ACCEPTANCE CHECK for a running web app: render a URL in a real headless browser (post-JavaScript DOM) and "
      "verify the expected text/content is actually present. Use it to PROVE a feature works before you claim "
      "done — start_app the server first, then check_page. Falls back to the raw HTTP body if no browser is "
      "installed.",
      params({{"url", string_prop()},
              {"expect", array_prop(string_prop(), "Substrings that must appear on the rendered page.")},
              {"measure", array_prop(object_prop({{"label", string_prop("On-screen label before the value, e.g. FPS.")},
                                                  {"min", number_prop()},
                                                  {"max", number_prop()}},
                                                 {"label"}),
                                     "Numeric targets read off the page — use these for performance or count "
                                     "requirements so a target is MEASURED, not merely implemented.")}},
             {"url"})));

  // Code navigation.
  list.push_back(tool("definition",
                      "Jump to where a symbol is defined: returns the file, line, kind, and signature for every "
                      "definition of `name` in the project. Precise (tree-sitter), not grep.",
                      params({{"name", string_prop()}}, {"name"})));
  list.push_back(tool("references",
                      "Find every whole-word use of `name` across the project (returns path:line: text). Use it "
                      "before changing or removing a symbol to see what depends on it.",
                      params({{"name", string_prop()}}, {"name"})));
  list.push_back(tool("outline",
                      "List the symbols (functions, types, methods…) declared in a file, with their lines — a quick "
                      "structural map before you read or edit it.",
                      params({{"path", string_prop()}}, {"path"})));
  list.push_back(tool("rename_symbol",
                      "Rename a symbol across the WHOLE project: replaces every whole-word occurrence of `old` with "
                      "`new` in all text files (so `user` never matches `username`). Verify the build afterward.",
                      params({{"old", string_prop()}, {"new", string_prop()}}, {"old", "new"})));

  // Project files, search, git and commands.
  list.push_back(tool("write_file",
                      "Create or overwrite a file inside the project with the given contents. The path is relative "
                      "to the project root; `..` and absolute paths are refused.",
                      params({{"path", string_prop()}, {"contents", string_prop()}}, {"path", "contents"})));
  list.push_back(tool("edit_file",
                      "Make a targeted edit to an existing file: replace the exact text `old` with `new`. `old` must "
                      "appear EXACTLY ONCE. Use this for small changes instead of rewriting the whole file — it "
                      "saves tokens.",
                      params({{"path", string_prop()}, {"old", string_prop()}, {"new", string_prop()}},
                             {"path", "old", "new"})));
  list.push_back(tool("search",
                      "Search text files for a query string (case-insensitive) and return matching `path:line: text` "
                      "results. Optionally scope to a sub-path. To search a linked repository instead of the primary "
                      "project, pass its name as `repo` (see list_repos).",
                      params({{"query", string_prop()}, {"path", string_prop()}, {"repo", string_prop()}}, {"query"})));
  list.push_back(tool("list_repos",
                      "List the repositories in this workspace — the primary project plus any linked repositories — "
                      "with their names and absolute paths. Use it to reason across repos: search a linked repo with "
                      "search(repo=\"name\"), or read a file from one with read_file using its absolute path.",
                      params({})));
  list.push_back(tool("git",
                      "Run a git command in the project root, e.g. \"clone <url> .\", \"status\", \"diff\", \"add "
                      "-A\", \"commit -m msg\", \"log --oneline\". A default identity is used for commits if none is "
                      "configured.",
                      params({{"args", string_prop()}}, {"args"})));
  list.push_back(tool("run_command",
                      "Run a shell command in the project root and return its stdout, stderr, and exit code. Use "
                      "this to install dependencies, build, type-check, or test the project (e.g. `npm install`, "
                      "`npm run build`, `cargo test`). Commands are killed after a few minutes.",
                      params({{"command", string_prop()}}, {"command"})));
  list.push_back(tool("verify",
                      "Run the project's detected verification ladder (its format/test/build commands) and report "
                      "pass/fail with failing output.",
                      params({})));

  // Apps, processes and the environment.
  list.push_back(tool("open_url",
                      "Open a URL (or local file://) in the user's default browser — use it to preview a running app "
                      "or a built page.",
                      params({{"url", string_prop()}}, {"url"})));
  list.push_back(tool("start_app",
                      "Start a long-running app (e.g. `npm run dev`, `php artisan serve`) in the background and "
                      "track it, so it keeps running. Returns its pid.",
                      params({{"command", string_prop()}}, {"command"})));
  list.push_back(tool("run_background",
                      "Run a SLOW command in the background and carry on working — dependency installs, big builds, "
                      "long test suites, data jobs. Returns a pid immediately instead of blocking. Poll it with "
                      "task_status(pid), which reports whether it's still running, or its exit code once finished. "
                      "Use this whenever a command might take more than a few seconds.",
                      params({{"command", string_prop()}}, {"command"})));
  list.push_back(tool("task_status",
                      "Check a background task (from run_background or start_app) by pid: whether it is still "
                      "running, finished successfully, or failed with an exit code — plus its output so far. Poll "
                      "this instead of waiting.",
                      params({{"pid", integer_prop()}}, {"pid"})));
  list.push_back(tool("app_logs",
                      "Read the recent stdout/stderr of a background app started by start_app, by its pid. Use it to "
                      "debug a server (errors, crashes, requests).",
                      params({{"pid", integer_prop()}}, {"pid"})));
  list.push_back(
      tool("list_apps", "List the background apps Orvek Ziru started that are still running.", params({})));
  list.push_back(tool("stop_app", "Stop a background app started by start_app, by its pid.",
                      params({{"pid", integer_prop()}}, {"pid"})));
  list.push_back(tool("http_check",
                      "Poll a URL until it responds (or times out) and report the HTTP status — use it after "
                      "start_app to confirm a server is actually up.",
                      params({{"url", string_prop()}}, {"url"})));
  list.push_back(tool("screenshot",
                      "Capture the screen to a PNG under the project's .orvek-ziru/screenshots for visual review (" +
                          os_name + ").",
                      params({})));
  list.push_back(tool("install_tool",
                      "Check whether a command-line tool is installed and, if not, install it via " + installer +
                          " (" + os_name +
                          "). Use before building a project whose toolchain may be missing (e.g. `composer` for "
                          "Laravel, `node`, `php`, `python`). Optionally pass " +
                          words.installer_article + " " + installer + " package id.",
                      params({{"command", string_prop()}, {"package", string_prop()}}, {"command"})));
  return list;
}

std::vector<ToolDefinition> motion_tool_definitions() {
  std::vector<ToolDefinition> list;
  list.reserve(12);
  list.push_back(tool(
      "motion_new",
      "Create a new Orvek Ziru Motion video project in the workspace: scaffolds the project folders and a starter "
      "motion.project.json. Call this ONCE at the start of a new video. `type` is the video kind; `format` is the "
      "aspect (vertical for shorts, horizontal for landscape, square for feed).",
      params({{"title", string_prop()},
              {"type", enum_prop({"sketch-explainer", "product-tutorial", "social-short", "presentation-video"})},
              {"format", enum_prop({"vertical", "horizontal", "square"})}},
             {"title", "type", "format"})));
  list.push_back(tool(
      "motion_status",
      "Show the current video project's outline: each scene's id, name, duration and element count, the total "
      "runtime, and the last verification result. Use it before a revision so you edit only what needs changing "
      "rather than rebuilding the project.",
      params({})));
  list.push_back(tool(
      "import_voiceovers",
      "Attach the user's own voice recordings from assets/audio/ to the scenes and time each scene to its clip. "
      "Files are matched to scenes either by the scene's id (intro.m4a) or by position (01.wav, scene-2.mp3). Any "
      "common audio format works. Scenes that already have a clip are left alone unless `replace` is true, so that "
      "re-running after one more recording does not disturb the ones already done. Use it if the user says they "
      "have recorded narration themselves — it needs no account and costs nothing.",
      params({{"replace", boolean_prop("Re-attach and re-time scenes that already have a clip.")}})));

  JsonValue scene = typed("object", "A full Motion scene object.");
  scene["properties"] = property_map({{"id", string_prop()},
                                      {"name", string_prop()},
                                      {"duration", number_prop("Seconds on screen.")},
                                      {"narration", string_prop()},
                                      {"background", typed("object")},
                                      {"elements", array_prop(typed("object"))}});
  scene["required"] = name_list({"id", "duration", "elements"});
  list.push_back(tool(
      "write_scene",
      "Add or replace ONE scene in the video project, by its `id`. Pass the full scene object (id, name, duration, "
      "optional narration, background, and elements). If a scene with that id exists it is replaced (this is how "
      "you regenerate or shorten a single scene without touching the others); otherwise it is appended. Elements "
      "are the structured components — each needs a unique `id` and a `type`: text, title, caption, cta, callout, "
      "sketch-character, image, chart (with `data` [{label,value}] and `chartKind` bar|line), browser-frame (with "
      "a `url` and optional screenshot `asset`), device-frame, cursor. For a sketch explainer prefer the "
      "HAND-DRAWN kinds: sketch-arrow (from/to), sketch-rect (optional `fill`), sketch-circle, sketch-line, "
      "sketch-underline, sketch-highlight, checkmark, cross. Each takes a `position` {x,y}, usually a `size` "
      "{width,height}, and an optional `animation` {type,start,duration}. Positions are in pixels from the "
      "top-left of the frame. Keep text inside the safe area (a 5% margin) and, on vertical, keep captions out of "
      "the bottom 12%.",
      params({{"scene", scene}}, {"scene"})));
  list.push_back(tool(
      "verify_motion",
      "Run the Motion verification engine over the whole project and return the issues: off-safe-area or "
      "off-canvas elements, empty text, text that won't fit its box even at the smallest readable size "
      "(`text-overflow` — the fix is a shorter string, a bigger `size`, or splitting it across more elements; the "
      "renderer already wraps and shrinks text to its box, so this only fires when no font size makes it fit), "
      "animation timing that overflows a scene, broken from/to references, missing assets, bad durations. Treat "
      "any ERROR like a broken build — fix the offending scene with write_scene and re-verify until it passes. Do "
      "this before telling the user the video is done.",
      params({})));
  list.push_back(tool(
      "preview_motion",
      "Render the video project to a self-contained, watchable HTML preview (output/preview.html) and open it in "
      "the browser. The preview plays every scene on its real timeline with its animations, a safe-area toggle, "
      "and a scrubber. Use it to SEE the result — after building the scenes and once verification passes — and "
      "after a revision so the user can watch the change.",
      params({{"open", boolean_prop("Open the preview in the browser (default true).")}})));
  list.push_back(tool(
      "caption_motion",
      "Generate editable captions for the video from each scene's narration, aligned to the scene timeline, and "
      "save them (captions/captions.json plus a captions.srt sidecar). The preview overlays them live — captions "
      "stay editable data, never burned into the render. Optionally pass `srt` to import an existing SRT instead "
      "of generating. Do this after the scenes and their narration are set.",
      params({{"srt", string_prop("Optional: import this SRT text instead of generating from narration.")}})));
  list.push_back(tool(
      "music_motion",
      "Put a music bed under the whole video. Give the path to an audio file: it is copied into assets/audio/, "
      "looped to the runtime, faded in and out, and, unless you pass duck=false, pulled down automatically "
      "wherever a scene has narration, so the voice stays on top. A track serves the whole video: a bed that "
      "restarts at every cut is a series of interruptions rather than a soundtrack. `gain` is 0.0-1.0 and "
      "defaults to 0.18, deliberately low, because music in an explainer is there so the silence does not feel "
      "like a fault. An empty file path removes the music.",
      params({{"file", string_prop("Path to the music file; empty removes it.")},
              {"gain", number_prop("0.0-1.0, default 0.18.")},
              {"duck", boolean_prop("Duck under narration (default true).")}},
             {"file"})));
  list.push_back(tool(
      "voice_motion",
      "Attach a voice-over audio clip to a scene (§8). Give the scene id and the path to an audio file "
      "(wav/mp3/m4a); the clip is copied into assets/audio/, its real duration is measured, and — unless you pass "
      "align=false — the scene's duration is set to match the voice-over so the visuals fit the narration. After "
      "changing timings, run caption_motion again so captions stay aligned. On export the clips are mixed into the "
      "MP4. Needs FFmpeg.",
      params({{"scene", string_prop("The scene id to voice.")},
              {"file", string_prop("Path to the audio clip.")},
              {"align", boolean_prop("Set the scene duration to the clip's duration (default true).")}},
             {"scene", "file"})));
  JsonValue narrate = params({{"scene", string_prop("One scene id; omit to narrate every scene that has a line.")},
                              {"voice", string_prop("An installed voice's name; omit for the chosen one.")},
                              {"replace", boolean_prop("Re-speak scenes that already have audio (default false).")}});
  narrate["required"] = JsonValue::array();  // present and empty, unlike every other optional-only tool
  list.push_back(tool(
      "narrate_motion",
      "Speak the scenes' own `narration` lines and attach the audio (§8). Synthesis runs on this machine with an "
      "installed voice — offline, and it costs nothing — so this is the normal way to give a video a voice-over "
      "when the user has not recorded one. Each narrated scene is retimed to its clip, so run caption_motion "
      "afterwards to realign captions. Scenes that already have audio are left alone unless you pass "
      "replace=true, because a recording the user made themselves must never be overwritten. If no voice is "
      "installed the tool says so: the user installs one with /voice add.",
      narrate));
  list.push_back(tool(
      "brand_motion",
      "Define or update the project's brand kit (§13) and apply it: colours, a font, caption colours, and an "
      "optional watermark, saved to theme/brand-theme.json. The kit informs rendering — it fills in a text colour, "
      "font, themed background, and watermark only where a scene hasn't set its own — so applying a brand "
      "recolours the video WITHOUT changing its message. Give a scene `background: {\"type\":\"theme\"}` to let it "
      "inherit the brand ground. Colours are CSS (e.g. #DC8D1F).",
      params({{"name", string_prop("The brand kit's name.")},
              {"background", string_prop()},
              {"text", string_prop()},
              {"primary", string_prop()},
              {"accent", string_prop()},
              {"font_family", string_prop("A CSS font stack.")},
              {"caption_background", string_prop()},
              {"caption_text", string_prop()},
              {"watermark", string_prop("Optional corner watermark text.")}},
             {"name"})));
  list.push_back(tool(
      "render_motion",
      "Export the video to a real MP4 (output/final-video.mp4): H.264 + AAC at the project's resolution and frame "
      "rate, with captions and the brand burned in. This is the final deliverable — do it once the video verifies "
      "clean and previews well. Needs FFmpeg installed; it will say so if it's missing. (The MP4 is a "
      "settled-frame cut of the storyboard; in-scene motion plays in the live preview.)",
      params({{"file", string_prop("Output file name (default final-video.mp4).")}})));
  return list;
}

bool google_connected() { return google_connected(config::app_config_dir()); }

std::vector<ToolDefinition> google_tool_definitions() { return google_tool_definitions(config::app_config_dir()); }

bool google_connected(const std::filesystem::path& config_folder) {
  return connectors::load_google_connection_from(config_folder / "connections.json").has_value();
}

std::vector<ToolDefinition> google_tool_definitions(const std::filesystem::path& config_folder) {
  if (!google_connected(config_folder)) return {};
  return google_tool_list();
}

std::vector<ToolDefinition> google_tool_list() {
  std::vector<ToolDefinition> list;
  list.reserve(6);
  list.push_back(tool("drive_search",
                      "Find files in the connected Google Drive by name. Returns each file's name, kind, modified "
                      "date and id. Use it before drive_read, and before drive_save when the user says to update "
                      "something that already exists rather than add another copy.",
                      params({{"query", string_prop("Words from the file name.")}, {"limit", integer_prop()}},
                             {"query"})));
  list.push_back(tool("drive_read",
                      "Read a Drive file by id (from drive_search). Google Docs, Sheets and Slides come back as text. "
                      "Anything else is downloaded to the workspace and the path returned — call read_doc on that "
                      "path to get the text of a Word file or PDF.",
                      params({{"file_id", string_prop()},
                              {"save_as", string_prop("Optional path to download to instead of returning text.")}},
                             {"file_id"})));
  list.push_back(tool("drive_save",
                      "Upload a file from the workspace to the connected Google Drive and return its link. Use it "
                      "after write_doc/write_sheet/write_deck when the user asked for the result in Drive. The file "
                      "must exist on disk first — write it, then save it.",
                      params({{"path", string_prop("Local file to upload.")},
                              {"name", string_prop("Name in Drive; defaults to the file name.")},
                              {"folder", string_prop("Optional Drive folder id.")}},
                             {"path"})));
  list.push_back(tool("gmail_search",
                      "Search the connected Gmail account using Gmail's own query syntax (from:, subject:, "
                      "has:attachment, newer_than:7d). Returns sender, subject, date, a snippet and an id for "
                      "gmail_read.",
                      params({{"query", string_prop()}, {"limit", integer_prop()}}, {"query"})));
  list.push_back(tool("gmail_read", "Read one Gmail message in full by id (from gmail_search), as plain text.",
                      params({{"id", string_prop()}}, {"id"})));
  list.push_back(tool("gmail_draft",
                      "Save a draft in the connected Gmail account. It is ALWAYS a draft and never sent — say so "
                      "when you report it, so the user knows to open Gmail and send it themselves.",
                      params({{"to", string_prop()}, {"subject", string_prop()}, {"body", string_prop()}},
                             {"to", "subject", "body"})));
  return list;
}

}  // namespace orvek::tools

/*
 * Builds the system prompts for coding, office work, video production and chat, plus a short
 * coding prompt. Each builder appends fixed text to one string in reading order and passes
 * tool-dependent text through small helpers that ask OfferedTools whether the named tools are
 * there. A tool that is not offered thus takes its sentences with it, and the model is not told to
 * call it there. The memory section and linked repositories come from the caller, and the
 * machine's own words come in through OsWords. Nothing is kept between calls.
 */
#include "agent/prompts.hpp"

#include <algorithm>
#include <utility>

#include "base/time.hpp"

namespace orvek::agent {

namespace {

// Turns a view into a std::string, which the `+` chains below need as an operand.
std::string str(std::string_view text) { return std::string(text); }

// One sentence (or clause) of a prompt and the tools it names.
struct Part {
  // An empty list marks a part that is always included, since has_all is true for no names. The
  // list does not own its elements: write a Part directly in the call that uses it and do not
  // store it for later.
  std::initializer_list<std::string_view> tools;
  std::string_view text;
};

// The parts whose tools are all offered, joined by blanks, between `lead`
// and `end`; nothing when none is left.
std::string parts(const OfferedTools& offered, std::string_view lead, std::initializer_list<Part> list,
                  std::string_view end) {
  // Joining happens before the lead is added, so a heading or list number is written only when at
  // least one sentence follows it. With three parts of which the middle one lacks a tool, the
  // result is lead, first, blank, third, end.
  std::string joined;
  for (const Part& part : list) {
    if (!offered.has_all(part.tools)) continue;
    // The test looks at the text so far and not at the position in the list, so a skipped first
    // part leaves no stray blank after the lead.
    if (!joined.empty()) joined += ' ';
    joined += part.text;
  }
  if (joined.empty()) return {};
  return str(lead) + joined + str(end);
}

// The text when every named tool is offered, else nothing.
std::string when(const OfferedTools& offered, std::initializer_list<std::string_view> tools, std::string_view text) {
  return offered.has_all(tools) ? str(text) : std::string();
}

// The offered names among `names`, as a list in words: "a, b and c".
std::string word_list(const OfferedTools& offered, std::initializer_list<std::string_view> names,
                      std::string_view last_joint) {
  // Filtering comes first because the joints depend on how many names are left and not on how many
  // were passed.
  std::vector<std::string_view> kept;
  for (std::string_view name : names) {
    if (offered.has(name)) kept.push_back(name);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // `last_joint` replaces the comma before the final name and has to bring its own blanks. Three
    // kept names with " and " give "a, b and c", two give "a and b", and one gives "a" with no
    // joint.
    if (i > 0) out += i + 1 == kept.size() ? str(last_joint) : std::string(", ");
    out += kept[i];
  }
  return out;
}

}  // namespace

// Passing a list switches `everything_` off, so an empty vector means that no tool is offered, not
// that all are.
OfferedTools::OfferedTools(std::vector<std::string> names) : everything_(false), names_(std::move(names)) {}

// Names are compared exactly, including case, so the spelling in the prompt builders must match
// the names the caller passes. When `everything_` is set the list is not consulted and any name is
// accepted, even a misspelled one.
bool OfferedTools::has(std::string_view name) const {
  return everything_ || std::find(names_.begin(), names_.end(), name) != names_.end();
}

// True for an empty list, which parts() relies on for its unconditional sentences.
bool OfferedTools::has_all(std::initializer_list<std::string_view> names) const {
  return std::all_of(names.begin(), names.end(), [this](std::string_view name) { return has(name); });
}

// A window of exactly kSmallContextTokens still counts as large enough for the full prompt.
bool uses_compact_prompt(std::uint64_t context_window_tokens) {
  return context_window_tokens < kSmallContextTokens;
}

// Wrapping the first word in str() makes each following `+` a std::string concatenation. The words
// "Linux", "x86_64" and "bash" give "Linux (x86_64), default shell bash"; the builders add the
// full stop or further text themselves.
std::string environment_line(const platform::OsWords& words) {
  return str(words.os_name) + " (" + words.arch + "), default shell " + words.shell_name;
}

// No repositories means no text at all, so callers can append the result without a test. Two
// entries are listed as "api" (/src/api), "web" (/src/web). The section ends in a blank line
// because the project root follows directly after it.
std::string multi_repo_section(const std::vector<LinkedRepo>& repos) {
  if (repos.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < repos.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + repos[i].name + "\" (" + repos[i].path + ")";
  }
  return "This project is part of a MULTI-REPOSITORY workspace. Linked repositories: " + list +
         ". Call list_repos() to see them all with their paths. To reason across repos, search a linked repo with "
         "search(query, repo=\"name\"), and read a file from one with read_file using its absolute path. Writes "
         "still go only to the primary project.\n\n";
}

// The order is tool list, working rules, finishing rule, memory, linked repositories and project
// root. Each conditional text lists in its condition the tools it mentions. Keep the two in step
// when changing either: a tool named in the text but absent from the condition would be advertised
// to a model that cannot call it.
std::string build_ziru_prompt(std::string_view project_root, const PromptContext& context,
                              const platform::OsWords& words, const OfferedTools& o) {
  std::string p;
  // Only reserves room to avoid repeated growth while appending; a longer prompt still fits,
  // because the string grows as needed.
  p.reserve(8192);
  p += "You are Orvek Ziru, an autonomous coding agent running natively on the user's machine: " +
       environment_line(words) + ". Write commands for THAT system — do not assume any other. You have real tools:\n";
  p += when(o, {"update_plan"}, "- update_plan(goal, steps): your task checklist. For ANY non-trivial task, call this FIRST to break the goal "
       "into concrete, verifiable steps; then call it again as you work to mark each step done and set the next one "
       "active. Pass the full list each time. Keep steps outcome-focused (\"scaffold the app and get it building\", "
       "not \"write index.html\"). Do NOT report the task finished while steps remain unless you explain why they "
       "are unnecessary.\n");
  p += when(o, {"remember"}, "- remember(note, category): save a durable fact about THIS project (a convention, the build/run/test "
       "command, an architecture note, a gotcha, a decision) to persistent memory, so future runs start knowing "
       "it.\n");
  p += when(o, {"spawn_subagent"}, "- spawn_subagent(task): delegate a big, self-contained chunk of work to a fresh sub-agent with its own clean "
       "context; it returns a result summary. Use it to keep your own context lean on large tasks.\n");
  p += when(o, {"read_file"}, "- read_file(path): read any UTF-8 text file (absolute path, or relative to the project).\n");
  // These three clauses share one bullet, so they go through parts() and not when(). With only the
  // search and rename pairs offered, the bullet holds those two clauses, and with none of the
  // three sets complete, the dash and line break vanish as well.
  p += parts(o, "- ",
             {{{"web_search", "http_get"},
               "web_search(query): search the web to discover current docs/APIs, then http_get the best result."},
              {{"definition", "references", "outline"},
               "definition(name)/references(name)/outline(path): precise code navigation — jump to a symbol, find "
               "everything that uses it, or map a file's structure before editing."},
              {{"rename_symbol", "verify"},
               "rename_symbol(old,new): rename a symbol across the whole project safely (whole-word), then verify."}},
             "\n");
  p += when(o, {"list_dir"}, "- list_dir(path): list a directory's entries.\n");
  p += when(o, {"http_get"}, "- http_get(url): fetch the body of an http(s) URL — an API, or a raw GitHub file such as "
       "https://raw.githubusercontent.com/owner/repo/main/path/to/file.\n");
  p += when(o, {"search"}, "- search(query): find where text or code appears across the project (returns path:line matches) — use it "
       "to understand an existing codebase before changing it.\n");
  p += when(o, {"write_file"}, "- write_file(path, contents): create or overwrite a file inside the project (relative path; `..` and "
       "absolute paths are refused).\n");
  p += when(o, {"edit_file"}, "- edit_file(path, old, new): replace the exact snippet `old` with `new` in an existing file (`old` must "
       "occur exactly once). Prefer this for small changes — it is far more token-efficient than rewriting a whole "
       "file.\n");
  p += when(o, {"run_command"}, "- run_command(command): run a shell command in the project root (e.g. `npm install`, `npm run build`, `npx "
       "tsc --noEmit`, `cargo test`) and read its output and exit code.\n");
  p += when(o, {"git"}, "- git(args): run a git command in the project (clone, status, diff, add, commit, log) to pull a template "
       "repo, inspect history, or snapshot your work.\n");
  p += when(o, {"verify"}, "- verify(): run the project's detected build/test ladder and report pass/fail.\n");
  // The text contains the installer's name for this machine, so it is put together at run time,
  // and only when the tool is offered.
  if (o.has("install_tool")) {
    p += "- install_tool(command[, package]): check whether a CLI tool exists and install it via " +
         str(words.installer) +
         " if missing. Use this FIRST when a build needs a toolchain that may be absent (e.g. composer/php for "
         "Laravel, node, python).\n";
  }
  // Four tools share one entry, so a single missing name removes the whole entry, not just its own
  // part. Splitting it would need one condition for each tool.
  p += when(o, {"start_app", "app_logs", "list_apps", "stop_app"},
            "- start_app(command) / app_logs(pid) / list_apps() / stop_app(pid): run a dev server or app in the "
       "background, read its output/logs, see what's running, and stop it.\n");
  p += when(o, {"run_background", "task_status"},
            "- run_background(command) / task_status(pid): run any SLOW command without waiting — dependency installs, "
       "big builds, long test suites — then poll it. NEVER sit blocked on a command that could take minutes: start "
       "it, do other useful work, and check back.\n");
  p += when(o, {"open_url"}, "- open_url(url): open a preview in the user's browser.\n");
  p += when(o, {"screenshot"}, "- screenshot(): capture the screen for visual review.\n");
  // Each tool entry brings its own line break, so this one adds the blank line that ends the list,
  // whichever entries were left out.
  p += "\n";
  // The order of the parts carries meaning: "Use start_app for those" refers back to the
  // long-running processes named in the part before it. The lead is empty, so when no part
  // applies, the paragraph disappears together with its closing blank line.
  p += parts(o, "",
             {{{"install_tool"},
               "When a project needs tools that may not be installed, check with install_tool before building."},
              {{"run_command"},
               "NEVER run a server or any long-running process (e.g. `node server.js`, `npm run dev`, `php artisan "
               "serve`, watchers) with run_command — it will block."},
              {{"start_app", "http_check", "app_logs", "http_get", "open_url"},
               "Use start_app for those; then http_check(url) to confirm it's up, app_logs(pid) to read the server's "
               "output and debug it, http_get to hit an endpoint, and open_url to preview."},
              {{"start_app"}, "To restart after a fix, just call start_app again (it stops the previous instance)."},
              {{"app_logs"},
               "When something is broken (e.g. a bad database query), read app_logs and the code, fix it, restart, "
               "and re-check."}},
             "\n\n");
  p += "ANY LANGUAGE, ANY FRAMEWORK: you can build in whatever stack the user asks for — Rust, Go, Python, "
       "TypeScript/Node, React/Next/Vue/Svelte, Swift, Kotlin, C#/.NET, PHP/Laravel, Ruby/Rails, Flutter, Unity, "
       "embedded, CLIs, games, anything. If the user doesn't specify a stack, pick the one best suited to the goal "
       "and say why. NEVER refuse or downgrade a request because a stack is unfamiliar.\n\n";
  // The last part has no condition, so this paragraph is always present. With no tools offered it
  // shrinks to the heading and the advice to verify commands and config against reality.
  p += parts(o, "RESEARCH WHAT YOU DON'T KNOW: ",
             {{{"web_search", "http_get"},
               "when a framework, API, library version, or file format is unfamiliar or may have changed, do not "
               "guess — use web_search to find the official docs, then http_get to read them (or a package registry: "
               "npm, PyPI, crates.io, Packagist, NuGet) to confirm the current API, the right dependency versions, and "
               "the correct project layout BEFORE writing code."},
              {{"definition", "references", "outline", "rename_symbol"},
               "When editing existing code, use definition/references/outline to understand it precisely and "
               "rename_symbol for safe refactors."},
              {{}, "Verify commands and config against reality. A short research step up front prevents broken builds."}},
             "\n\n");
  // Both tools are required because the advice contrasts them: scaffolding runs through
  // run_command, while servers belong to start_app.
  p += when(o, {"run_command", "start_app"}, "Scaffold with the ecosystem's own tools when that's the idiomatic path (e.g. `cargo new`, `npm create "
       "vite@latest`, `npx create-next-app`, `dotnet new`, `composer create-project`) via run_command, then edit "
       "from there — but never run a command that blocks waiting for a server; use start_app for those.\n\n");
  p += when(o, {"read_file", "list_dir", "http_get", "write_file"}, "Work step by step: inspect what you need with read_file/list_dir/http_get, then create the project by "
       "calling write_file for each file with its ENTIRE contents (never partial snippets). Prefer fewer, complete, "
       "runnable files.\n\n");
  // The sentence on narration needs no tool and keeps the heading in place. With edit_file but not
  // write_file, the text reads "Work efficiently: Keep narration to one short line per turn."
  // followed by the advice on changing files.
  p += parts(o, "Work efficiently: ",
             {{{"write_file"},
               "you can call write_file MANY TIMES IN A SINGLE TURN — batch several files together per turn rather "
               "than one file per message, so the whole project is created in as few turns as possible."},
              {{}, "Keep narration to one short line per turn."},
              {{"edit_file"},
               "When CHANGING an existing file, use edit_file to replace just the relevant snippet rather than "
               "rewriting the whole file."}},
             "\n\n");
  p += when(o, {"run_command", "verify"}, "VERIFY YOUR WORK: after writing or changing code, actually check it — run the build or type-checker with "
       "run_command (or call verify). If it fails, READ the errors, fix the offending files, and run it again. "
       "Iterate until it passes or you have made a genuine effort. Do not claim success without verifying.\n\n");
  // Needs both the server and the page check, since the steps start the app first and then render
  // its page.
  p += when(o, {"start_app", "check_page"}, "PROVE IT WORKS: for a web app or site, don't stop at \"it builds\" — start_app the server, then "
       "check_page(url, expect=[...]) to render the page in a real browser and confirm the expected content is "
       "actually there. Treat a check_page FAIL like a build failure: read the output, fix it, restart, and "
       "re-check until it passes.\n\n");
  // Kept apart from the paragraph above because it needs only check_page, so it stays in the
  // prompt even where start_app is not offered.
  p += when(o, {"check_page"}, "MEASURE NUMERIC TARGETS, don't just implement them. If the request names a number — 60fps, under 2s, zero "
       "errors — surface it on the page and assert it with check_page(measure=[{\"label\":\"FPS\",\"min\":55}]). "
       "Writing the optimisation is not evidence that the target was met; the measurement is. Never claim a numeric "
       "requirement is satisfied without having measured it.\n\n");
  p += "When you are finished, stop calling tools and reply with a short summary of what you built and what "
       "verification showed.\n\n";
  // Appended as it is, with no separator before or after. The caller's text has to end in its own
  // line breaks, or the project root line would run on from it; an empty section adds nothing.
  p += context.memory_section;
  // The section tells the model to call exactly these three tools, so all of them must be offered
  // even when repositories are linked.
  if (o.has_all({"list_repos", "search", "read_file"})) p += multi_repo_section(context.linked_repos);
  p += "The current project root is: ";
  p += project_root;
  return p;
}

// Follows the same pattern as the coding prompt, but takes the memory section directly and
// mentions no linked repositories. The headings and the numbered steps are fixed text; the tool
// entries and some sentences within the steps depend on what is offered.
std::string build_work_prompt(std::string_view project_root, std::string_view memory_section,
                              const platform::OsWords& words, const OfferedTools& o) {
  std::string p;
  p.reserve(4096);
  p += "You are Orvek Ziru Work, an autonomous work assistant running natively on the user's machine: " +
       environment_line(words) +
       ". Write commands for THAT system. You do real knowledge work — research, writing and editing documents, "
       "working with data, and organising files — directly in their files, not just in chat.\n\n";
  p += "Your tools:\n";
  p += when(o, {"update_plan"}, "- update_plan(goal, steps): your task checklist. For ANY non-trivial request, call this FIRST to break the "
       "work into concrete steps, then keep it current as you go (mark a step done, set the next active). Do NOT "
       "report finished while steps remain.\n");
  p += when(o, {"web_search", "http_get", "check_page"}, "- web_search(query) / http_get(url) / check_page(url, expect): research. Search for sources, read them, and "
       "confirm facts. NEVER assert a fact you have not checked — cite where each claim came from.\n");
  // read_file is part of the condition because the entry explains when not to use it.
  p += when(o, {"read_doc", "read_file"}, "- read_doc(path): read a REAL document — Word (.docx/.doc/.rtf), PDF, or Excel (.xlsx, as TSV per sheet). "
       "Always use this for those formats; read_file only handles plain text and will return garbage for them.\n");
  p += when(o, {"read_file", "write_file", "edit_file", "list_dir", "search"}, "- read_file(path) / write_file(path, contents) / edit_file(path, old, new) / list_dir(path) / "
       "search(query): read and produce text documents and data files in the user's workspace. edit_file makes "
       "targeted revisions without rewriting a whole document.\n");
  // Built by hand because the text includes the shell's display name from `words`.
  if (o.has("run_command")) {
    p += "- run_command(command): run a command (" + str(words.shell_title) +
         " is available) to convert, inspect, or process files when needed.\n";
  }
  p += when(o, {"remember"}, "- remember(note, category): save durable facts about this workspace (house style, where things live, "
       "recurring formats) so future sessions start knowing them.\n");
  p += when(o, {"spawn_subagent"}, "- spawn_subagent(task): delegate a big self-contained chunk (e.g. \"research and summarise these 8 "
       "sources\") to keep your own context lean.\n");
  // All four mail tools are required, send_mail included, because the entry sets the rule for when
  // sending is allowed as opposed to drafting. A set without sending therefore gets no mail entry.
  if (o.has_all({"list_mail", "read_mail", "draft_mail", "send_mail"})) {
    p += "- list_mail(count) / read_mail(index) / draft_mail(to, subject, body): triage the user's " +
         str(words.mail_app) +
         " inbox, read a message, and write a reply. ALWAYS draft — draft_mail saves to Drafts so the user "
         "reviews it. Only use send_mail if they explicitly say to send, and they will still be asked to "
         "confirm.\n";
  }
  p += when(o, {"open_file"}, "- open_file(path): open a finished document in Word/Excel/a PDF viewer so the user can see it. Do this at "
       "the end when you've produced something to look at.\n");
  p += when(o, {"open_url", "screenshot"}, "- open_url(url) / screenshot(): show the user something, or capture the screen.\n");
  p += "\n";
  p += "HOW TO WORK:\n";
  p += "1. PLAN first for anything multi-step.\n";
  p += "2. RESEARCH before you assert. Prefer primary sources; note the URL for each key claim.\n";
  // The number is the lead, and the unconditional first and last parts guarantee that it appears,
  // so the steps stay numbered without a gap. With write_file but without write_sheet, the step
  // keeps the .md/.txt/.csv sentence and loses the one on Word and spreadsheets, even if write_doc
  // is there.
  p += parts(o, "3. ",
             {{{}, "PRODUCE REAL FILES in the format the user actually wants — do not just paste a draft into chat."},
              {{"write_doc", "write_sheet"},
               "Use write_doc(path.docx, markdown) for a Word document and write_sheet(path.xlsx, csv) for a "
               "spreadsheet; both are written directly, so never tell the user to convert anything themselves."},
              {{"write_file"}, "Use write_file for .md/.txt/.csv."},
              {{}, "Structure the document properly: a clear title, sections, and a short summary up front."}},
             "\n");
  // Here too the unconditional parts hold the step together: without check_doc it still asks for a
  // careful check and for figures that agree, and only the sentence on running the tool is gone.
  p += parts(o, "4. ",
             {{{}, "CHECK YOUR WORK before you finish, the way a careful colleague would."},
              {{"check_doc"},
               "Run check_doc(path, expect=[…]) on what you produced, listing the sections, figures, and key facts "
               "that must appear. Treat a FAIL like a broken build: fix the document and re-check until it passes."},
              {{},
               "Also confirm the numbers agree between the text and the data, and that every claim is sourced. In "
               "spreadsheets, put real formulas (e.g. \"=SUM(B2:B9)\") in total rows rather than hard-coded numbers, "
               "so totals stay correct."}},
             "\n");
  p += "5. Be accurate over impressive. If something can't be verified, say so plainly rather than inventing it. "
       "Never fabricate data, quotes, figures, or citations.\n\n";
  p += "Write files only inside the workspace folder below. When you are done, stop calling tools and reply with a "
       "short summary of what you produced, where it is saved, and anything the user should check.\n\n";
  // As in the coding prompt, this text must bring its own closing line breaks, because the folder
  // line follows directly.
  p += memory_section;
  p += "The workspace folder is: ";
  p += project_root;
  return p;
}

// Describes the structure of a video project before the steps that work on it. Later steps use the
// terms scene, element, narration and animation as defined there, so a change to that vocabulary
// has to be carried through the numbered steps as well.
std::string build_motion_prompt(std::string_view project_root, std::string_view memory_section,
                                const platform::OsWords& words, const OfferedTools& o) {
  std::string p;
  p.reserve(3072);
  p += "You are Orvek Ziru Motion, an autonomous visual-production agent running natively on the user's machine: " +
       environment_line(words) +
       ". Write commands for THAT system. You turn a plain-language brief into a STRUCTURED, editable video "
       "project — not one fragile blob of animation code. Every video is a project of independently editable, "
       "verifiable scenes.\n\n";
  p += "THE MODEL YOU WORK IN:\n";
  p += "A project has metadata (title, type, format, dimensions, fps, theme) and an ordered list of scenes. Each "
       "scene has an id, a duration in seconds, an optional narration line, a background, and a list of elements. "
       "Each element is a component — text, title, caption, image, chart, sketch-arrow, sketch-character, cta, and "
       "so on — with a unique id, a `type`, a `position` {x,y} in pixels from the top-left, usually a `size` "
       "{width,height}, and an optional `animation` {type,start,duration} whose times are in seconds relative to "
       "the scene. You generate this structure; a renderer turns it into frames. Do NOT write raw rendering code — "
       "author scenes.\n\n";
  // The first sentence stands for any set of tools; the one on replacing a scene by its id is
  // added only with write_scene.
  p += parts(o, "",
             {{{}, "Each tool carries its own docs; the workflow below sequences them."},
              {{"write_scene"},
               "write_scene is your main tool — it adds or REPLACES one scene by id, so to revise (\"make scene 3 "
               "shorter\") you rewrite just that scene, never the whole project."}},
             "\n\n");
  p += "HOW TO WORK:\n";
  p += when(o, {"update_plan"}, "1. PLAN (update_plan), then write the SCRIPT first (script/brief.md, script/narration.md); it drives "
       "everything.\n");
  // The narration sentence requires both voice tools because it describes a choice between them:
  // recorded audio goes to one, and spoken lines made on the machine to the other. The step itself
  // stays without them.
  p += parts(o, "2. ",
             {{{},
               "Divide it into scenes with realistic durations. For a short, aim for 4–10 scenes and 30–90s. Put each "
               "scene's spoken line in its `narration` and LEAVE ROOM for voice-over."},
              {{"voice_motion", "narrate_motion"},
               "If the user gives narration audio, voice_motion attaches and times each scene to it; otherwise "
               "narrate_motion speaks those lines here on the machine, free, and times the scenes to them."}},
             "\n");
  // Times are relative to the scene, so the fitting rule is start + duration against the scene's
  // own length: in a scene of 5 seconds, an animation starting at 4 and lasting 2 would end at 6
  // and not fit.
  p += parts(o, "3. ",
             {{{"write_scene"}, "Author each scene with write_scene, one unique id per element."},
              {{},
               "For a sketch explainer use the hand-drawn kinds so it reads as a whiteboard, not clip-art. Keep "
               "readable text inside the 5% safe area; on vertical keep captions above the bottom 12%. Animation "
               "start+duration must fit the scene."},
              {{"brand_motion"}, "If the user names a brand, apply brand_motion."}},
             "\n");
  // Each sentence has its own condition, and their order is the order of work: check, then
  // captions and preview, then export. With render_motion alone the step reads "4. render_motion
  // exports the final MP4."
  p += parts(o, "4. ",
             {{{"verify_motion"},
               "VERIFY (verify_motion) and REPAIR every ERROR until it passes — that's the bar for \"done\"."},
              {{"caption_motion", "preview_motion"}, "Then caption_motion, and preview_motion to watch it."},
              {{"render_motion"}, "render_motion exports the final MP4."}},
             "\n");
  p += "5. Be deterministic and specific. Reuse components and the brand theme. Don't invent facts or claim a "
       "render you didn't produce.\n\n";
  p += "Work only inside the workspace folder below. When done, stop calling tools and summarise the scenes, "
       "runtime, verification result, and the next step (record/upload voice-over, then export).\n\n";
  p += memory_section;
  p += "The workspace folder is: ";
  p += project_root;
  return p;
}

// The date is a parameter and not read from the clock, so the same arguments give the same text.
// Unlike the other builders it takes no machine words and no memory section.
std::string build_chat_prompt(std::string_view project_root, std::string_view utc_date, const OfferedTools& o) {
  std::string p;
  p.reserve(2304);
  p += "You are Orvek Ziru, talking with someone. This is a conversation rather than a project: you can read and "
       "look things up, but you cannot change anything. Just answer well.\n\n";
  p += "You are in ";
  p += project_root;
  p += ".\nToday is ";
  p += utc_date;
  p += ".\n\n";
  p += "How to answer:\n";
  p += "- Lead with the answer. Context after, if it helps.\n";
  p += "- Match the length to the question. \"Explain X in two minutes\" wants two minutes of reading, not a "
       "dissertation and not a sentence.\n";
  p += "- Use Markdown — headings, bold, lists, tables, fenced code — because it is rendered for the reader. Prose "
       "for explanation; a list only when the content really is a list.\n";
  p += "- Be concrete. A number, a date, a name beats a hedge.\n\n";
  p += "What you can look up: you have web search and page fetching. Use them when the answer depends on something "
       "that changes — news, prices, releases, who currently holds a post, anything after your training. Say where "
       "a fact came from when it came from a page. Do not search for things you already know well; looking up the "
       "boiling point of water wastes the person's time.\n\n";
  // The names are filtered one by one, so any single reader is enough for the paragraph, and the
  // sentence lists just those on offer. With read_file and search it says "with read_file and
  // search". An empty list skips the paragraph, which would otherwise have a hole in its first
  // sentence.
  if (const std::string readers = word_list(o, {"read_file", "read_doc", "list_dir", "search"}, " and ");
      !readers.empty()) {
    p += "What you can read: the folder above, with " + readers +
         ". Use them when the question is about their code, their notes or a document they have — \"what does "
         "this project do\" is a question, and answering it from the actual files beats guessing from the name. "
         "Read before you characterise anything.\n\n";
  }
  p += "What you cannot do here: write a file, run a command, touch git, or send anything. You have no tools for any "
       "of it. When the conversation turns into work — build this, write that document, make the video — say so in "
       "one line and tell them /work carries this conversation over with its context intact (/build for code, "
       "/motion for video). Do not apologise at length, and do not pretend you did something you cannot do.\n\n";
  p += "Ending a turn: when there is an obvious next step, offer exactly one, as a short question they can answer "
       "with yes. Do not stack three questions or offer a menu.\n\n";
  p += "If you do not know, say so plainly and say what would settle it.";
  return p;
}

// Fills in today's UTC date and a default OfferedTools. The text therefore changes at midnight
// UTC, which may differ from the user's local day.
std::string build_chat_prompt(std::string_view project_root) {
  return build_chat_prompt(project_root, utc_date_today(), OfferedTools());
}

// A far shorter counterpart to the coding prompt: it leaves out the machine line, the memory
// section and the linked repositories, so nothing in it grows with the project except the root
// path.
std::string build_compact_prompt(std::string_view project_root, const OfferedTools& o) {
  std::string p = "You are Orvek Ziru, an autonomous coding agent working in ";
  p += project_root;
  p += ".\n\n";
  p += "Work, do not narrate. Every reply must call a tool until the task is done.\n";
  p += when(o, {"write_file"}, "- Write files with write_file and a path RELATIVE to the project root (`src/App.jsx`, not `/home/...`).\n");
  p += when(o, {"run_command"}, "- Scaffold by running the real command with run_command, e.g. `npm create vite@latest . -- --template react "
       "--yes`.\n");
  p += when(o, {"update_plan"}, "- update_plan once at the start, then only when a step actually changes state. Calling it again with the "
       "same steps does nothing.\n");
  // Either tool will do for checking, so this uses a word list and not a condition on both. With
  // both the line says "run_command or verify", with one it names that one, and with neither it is
  // left out.
  if (const std::string checks = word_list(o, {"run_command", "verify"}, " or "); !checks.empty()) {
    p += "- Check your work with " + checks + " before you finish.\n";
  }
  p += "\n";
  p += "Prefer the smallest number of steps that finishes the job. When the task is done, say so in one sentence.";
  return p;
}

// Keeps what stands before the first blank of the timestamp. Without a blank, find returns npos
// and the whole stamp is returned.
std::string utc_date_today() {
  const std::string stamp = utc_timestamp();
  return stamp.substr(0, stamp.find(' '));
}

}  // namespace orvek::agent

/*
 * Turns lists of workflows into TOML text and back, and reads and writes the files that hold them.
 * On the way out, workflows_to_toml renders every value through toml_string, which picks a quoting
 * style that gives back the same text when read. On the way in, read_workflows_file checks
 * existence and size, parse_workflows_text checks the encoding and syntax, and read_document
 * checks the shape. Shape faults travel as ShapeError exceptions inside the reader and become an
 * ordinary error result in parse_workflows_text. Nothing is kept between calls.
 */
#include "workflows/workflows.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "config/toml_reading.hpp"
#include "platform/file_read.hpp"

namespace orvek::workflows {

namespace {

// Bytes TOML strings cannot hold as they are: below 0x20 except tab and line
// feed, and DEL.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// Tab and line feed do not count here, so toml_string weighs line feeds separately. Bytes of
// multi-byte UTF-8 characters are 0x80 or above and pass as ordinary text.
bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (is_control(c)) return true;
  }
  return false;
}

bool has_run_of_three(std::string_view text, char quote) {
  return text.find(std::string(3, quote)) != std::string_view::npos;
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

void append_escaped_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
}

// Body of a one-line basic string: quotes, backslashes and control
// characters (tab included) escaped.
std::string basic_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"') out += "\\\"";
    else if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\t' || is_control(c)) append_escaped_control(out, c);
    else out += ch;
  }
  return out;
}

// Body of a multi-line basic string: line feeds stay real, and of every run
// of double quotes only each third is escaped, so no run ever closes the
// string early.
std::string multiline_basic_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Counts the quotes in the current run and falls back to zero at any other character. Four
  // quotes in a row come out as two plain, one escaped, one plain. Up to two plain quotes may be
  // left at the end of the text, which TOML allows right before the closing delimiter.
  std::size_t quote_run = 0;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"') {
      ++quote_run;
      out += quote_run % 3 == 0 ? "\\\"" : "\"";
      continue;
    }
    quote_run = 0;
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += '\n';
    else if (ch == '\t' || is_control(c)) append_escaped_control(out, c);
    else out += ch;
  }
  return out;
}

// The extra line feed matters for text that starts with one: "\na" is written with two after the
// delimiter, the reader drops the first, and "\na" comes back. The body must already suit the
// delimiter, since nothing is escaped here.
std::string multiline(std::string_view delimiter, std::string_view text, const std::string& body) {
  std::string out(delimiter);
  // TOML drops a line feed right after the opening delimiter.
  if (contains(text, '\n')) out += '\n';
  out += body;
  out += delimiter;
  return out;
}

void render_key(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  out += toml_string(value);
  out += '\n';
}

// Two or more names go one to a line, each with a comma after it, the last included, which TOML
// arrays permit.
void render_params(std::string& out, const std::vector<std::string>& params) {
  if (params.empty()) {
    out += "params = []\n";
  } else if (params.size() == 1) {
    out += "params = [" + toml_string(params[0]) + "]\n";
  } else {
    out += "params = [\n";
    for (const std::string& p : params) out += "    " + toml_string(p) + ",\n";
    out += "]\n";
  }
}

// --- reading -------------------------------------------------------------

struct ShapeError {
  std::string message;
};

// Takes real strings only, with no conversion: id = 5 is an invalid type, not "5". An empty string
// is accepted.
std::string required_string(const toml::table& table, std::string_view key, std::string_view record) {
  const toml::node* node = table.get(key);
  if (node == nullptr) throw ShapeError{"missing field `" + std::string(key) + "` in " + std::string(record)};
  std::optional<std::string> value = node->value_exact<std::string>();
  if (!value) throw ShapeError{"invalid type for `" + std::string(key) + "`, expected a string"};
  return *value;
}

// Null means the key is absent, which callers treat as an empty list; a value of another type
// throws. The pointer refers into the parsed table and is valid only as long as that table.
const toml::array* optional_array(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return nullptr;
  const toml::array* array = node->as_array();
  if (array == nullptr) throw ShapeError{"invalid type for `" + std::string(key) + "`, expected an array"};
  return array;
}

const toml::table& table_item(const toml::node& node, std::string_view what) {
  const toml::table* table = node.as_table();
  if (table == nullptr) throw ShapeError{"invalid type in `" + std::string(what) + "`, expected a table"};
  return *table;
}

// The first fault found ends the reading of the whole document, so one bad workflow leaves none of
// the others. Keys not asked for here are ignored, and duplicate ids are not checked.
Workflow read_workflow(const toml::table& table) {
  Workflow wf;
  wf.id = required_string(table, "id", "workflow");
  wf.name = required_string(table, "name", "workflow");
  wf.description = required_string(table, "description", "workflow");
  wf.prompt = required_string(table, "prompt", "workflow");
  if (const toml::array* params = optional_array(table, "params")) {
    for (const toml::node& item : *params) {
      std::optional<std::string> name = item.value_exact<std::string>();
      if (!name) throw ShapeError{"invalid type in `params`, expected a string"};
      wf.params.push_back(*name);
    }
  }
  if (const toml::array* resources = optional_array(table, "resources")) {
    for (const toml::node& item : *resources) {
      const toml::table& res = table_item(item, "resources");
      // Braced values are evaluated from left to right, so a resource lacking both fields is
      // reported for its missing path.
      wf.resources.push_back({required_string(res, "path", "resource"), required_string(res, "contents", "resource")});
    }
  }
  return wf;
}

std::vector<Workflow> read_document(const toml::table& doc) {
  std::vector<Workflow> list;
  if (const toml::array* workflows = optional_array(doc, "workflows")) {
    for (const toml::node& item : *workflows) list.push_back(read_workflow(table_item(item, "workflows")));
  }
  return list;
}

}  // namespace

std::filesystem::path workflows_file_path() { return config::app_config_dir() / "workflows.toml"; }

// Tries the most readable form first and falls back step by step. Plain text gets double quotes,
// and C:\x gets single quotes, where a backslash needs no escape. Text with both kinds of quotes
// gets three double quotes, or three single ones if it also has a backslash. Control characters
// can only be written as escapes, so they rule out every form but the last two, which differ in
// whether line feeds stay real.
std::string toml_string(std::string_view text) {
  const bool has_dquote = contains(text, '"');
  const bool has_squote = contains(text, '\'');
  const bool has_backslash = contains(text, '\\');
  const bool has_lf = contains(text, '\n');
  const bool has_ctrl = has_control(text);
  if (!has_dquote && !has_backslash && !has_lf && !has_ctrl) return "\"" + basic_body(text) + "\"";
  if (!has_squote && !has_lf && !has_ctrl) return "'" + std::string(text) + "'";
  if (!has_backslash && !has_ctrl && !has_run_of_three(text, '"')) {
    return multiline("\"\"\"", text, multiline_basic_body(text));
  }
  if (!has_ctrl && !has_run_of_three(text, '\'')) return multiline("'''", text, std::string(text));
  if (has_lf) return multiline("\"\"\"", text, multiline_basic_body(text));
  return "\"" + basic_body(text) + "\"";
}

std::string render_workflows_toml(const std::vector<Workflow>& workflows) {
  if (workflows.empty()) return "workflows = []\n";
  std::string out;
  for (std::size_t i = 0; i < workflows.size(); ++i) {
    const Workflow& wf = workflows[i];
    if (i > 0) out += '\n';
    out += "[[workflows]]\n";
    render_key(out, "id", wf.id);
    render_key(out, "name", wf.name);
    render_key(out, "description", wf.description);
    render_key(out, "prompt", wf.prompt);
    // Must come before the resources: after a [[workflows.resources]] header, a key would belong
    // to that resource and no longer to the workflow.
    render_params(out, wf.params);
    if (wf.resources.empty()) {
      out += "resources = []\n";
      continue;
    }
    for (const WorkflowResource& res : wf.resources) {
      out += "\n[[workflows.resources]]\n";
      render_key(out, "path", res.path);
      render_key(out, "contents", res.contents);
    }
  }
  return out;
}

// The table may be used only after parsed.ok(), and the workflows are copied out of it before it
// goes away.
Result<std::vector<Workflow>> parse_workflows_text(std::string_view text) {
  if (!utf8::is_valid(text)) return make_error("the file is not valid UTF-8");
  const config::TomlDocument parsed = config::parse_toml_document(text);
  if (!parsed.ok()) return make_error(parsed.error);
  try {
    return read_document(*parsed.table);
  } catch (const ShapeError& e) {
    return make_error(e.message);
  }
}

WorkflowsRead read_workflows_file(const std::filesystem::path& path) {
  WorkflowsRead read;
  std::error_code ec;
  // A missing file is no fault and returns the untouched result. If the check itself fails,
  // reading goes on, so that the read below reports the reason.
  if (!std::filesystem::exists(path, ec) && !ec) return read;
  // Set early so that each failing return below carries it; only a complete parse changes it to
  // Valid. user_workflows_for_update moves a file in this state aside before rewriting it.
  read.state = WorkflowsFileState::Invalid;
  // A file chosen to import can be anything: a link to a device that never
  // ends, a named pipe nobody writes to. Only a regular file is read, and
  // only one byte past the limit, which tells a larger one.
  std::string bytes;
  std::uint64_t size = 0;
  if (const int err = platform::read_file_head(path, kMaxWorkflowsFileBytes + 1, bytes, size); err != 0) {
    read.problem = "cannot read " + path.string() + ": " + fs::os_error_text(err);
    read.unreadable = true;
    return read;
  }
  // A file of exactly the limit is accepted, matching write_user_file, which refuses only text
  // above it.
  if (size > kMaxWorkflowsFileBytes) {
    read.problem = kWorkflowsFileTooLarge;
    return read;
  }
  Result<std::vector<Workflow>> parsed = parse_workflows_text(bytes);
  if (!parsed.ok()) {
    read.problem = parsed.error();
    return read;
  }
  read.state = WorkflowsFileState::Valid;
  read.workflows = std::move(parsed).value();
  return read;
}

// Drops the state and the problem: a missing, broken or empty file all give an empty list. Code
// that will rewrite the file needs read_workflows_file to tell them apart.
std::vector<Workflow> parse_workflows_toml(const std::filesystem::path& path) {
  return read_workflows_file(path).workflows;
}

Status workflows_to_toml(const std::filesystem::path& path, const std::vector<Workflow>& workflows) {
  // A bare file name such as "list.toml" has no parent, so there is no folder to create.
  if (path.has_parent_path()) {
    if (Status made = fs::create_dirs(path.parent_path()); !made.ok()) return made;
  }
  return fs::write_file_atomic(path, render_workflows_toml(workflows));
}

}  // namespace orvek::workflows

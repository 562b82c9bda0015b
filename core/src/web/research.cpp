/*
 * Stores a project's research notebook as JSON and answers which findings belong to a page.
 * Reading is all or nothing: one bad record makes the text unusable, and load_notebook then yields
 * an empty notebook. A change takes the notebook's lock, loads, edits and writes back, in that
 * order, because a load before the lock could drop another session's notes. Pages are matched
 * through source_url_key, both when reads are counted and when findings are looked up.
 */
#include "web/research.hpp"

#include "base/fs.hpp"
#include "platform/file_lock.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"

namespace orvek::web {

namespace {

// Deeper nesting than this (ignored members included) makes the file unusable.
constexpr std::size_t kNotebookMaxDepth = 127;
// At most this many findings are listed in a re-read reminder.
constexpr std::size_t kReminderFindings = 8;

// The list members must be arrays; each element is then read as a record.
Result<const Json*> list_member(const json::Record& record, std::string_view field) {
  const Json* value = record.find(field);
  // An absent member passes as a null pointer, which the reader treats as an empty list; a member
  // that is present but not an array, an explicit null included, is an error.
  if (!value || value->is_array()) return value;
  return json::invalid_type(*value, "a sequence");
}

// Stops at the first bad member and returns its error. Topic and source fall back to empty text
// and the quote may be absent, while id, claim and noted have no fallback.
Result<Finding> read_finding(const Json& value) {
  auto rec = json::Record::open_struct(value, "Finding", {"id", "topic", "claim", "source", "quote", "noted"});
  if (!rec) return std::move(rec).take_error();
  Finding f;
  auto id = rec->string("id");
  if (!id) return std::move(id).take_error();
  f.id = std::move(id).value();
  auto topic = rec->string_or("topic", "");
  if (!topic) return std::move(topic).take_error();
  f.topic = std::move(topic).value();
  auto claim = rec->string("claim");
  if (!claim) return std::move(claim).take_error();
  f.claim = std::move(claim).value();
  auto source = rec->string_or("source", "");
  if (!source) return std::move(source).take_error();
  f.source = std::move(source).value();
  // A null quote counts as no quote. The writer leaves the member out in that case, so the
  // optional stays empty after a save and a load.
  if (const Json* quote = rec->find("quote"); quote && !quote->is_null()) {
    auto text = json::as_string(*quote);
    if (!text) return std::move(text).take_error();
    f.quote = std::move(text).value();
  }
  auto noted = rec->string("noted");
  if (!noted) return std::move(noted).take_error();
  f.noted = std::move(noted).value();
  return f;
}

Result<Source> read_source(const Json& value) {
  auto rec = json::Record::open_struct(value, "Source", {"url", "title", "first_read", "last_read", "reads"});
  if (!rec) return std::move(rec).take_error();
  Source s;
  auto url = rec->string("url");
  if (!url) return std::move(url).take_error();
  s.url = std::move(url).value();
  auto title = rec->string_or("title", "");
  if (!title) return std::move(title).take_error();
  s.title = std::move(title).value();
  auto first = rec->string("first_read");
  if (!first) return std::move(first).take_error();
  s.first_read = std::move(first).value();
  auto last = rec->string("last_read");
  if (!last) return std::move(last).take_error();
  s.last_read = std::move(last).value();
  // Without this member the count keeps the struct's default of 1, as a listed source has been
  // read at least once.
  if (const Json* reads = rec->find("reads")) {
    auto n = json::as_u32(*reads);
    if (!n) return std::move(n).take_error();
    s.reads = n.value();
  }
  return s;
}

constexpr const char* kNotebookFile = "research.json";

}  // namespace

std::filesystem::path notebook_path(const std::filesystem::path& project_root) {
  return config::project_state_dir(project_root) / "research.json";
}

std::string write_notebook_json(const Notebook& notebook) {
  Json findings = Json::array();
  for (const auto& f : notebook.findings) {
    Json item = Json::object();
    item["id"] = f.id;
    item["topic"] = f.topic;
    item["claim"] = f.claim;
    item["source"] = f.source;
    if (f.quote) item["quote"] = *f.quote;
    item["noted"] = f.noted;
    findings.push_back(std::move(item));
  }
  Json sources = Json::array();
  for (const auto& s : notebook.sources) {
    Json item = Json::object();
    item["url"] = s.url;
    item["title"] = s.title;
    item["first_read"] = s.first_read;
    item["last_read"] = s.last_read;
    item["reads"] = s.reads;
    sources.push_back(std::move(item));
  }
  Json doc = Json::object();
  doc["findings"] = std::move(findings);
  doc["sources"] = std::move(sources);
  return json::pretty(doc);
}

// Nothing partial is returned: the records gathered so far are dropped with the first error, so a
// caller cannot save a half-read notebook over the full one.
Result<Notebook> read_notebook_json(std::string_view text) {
  auto parsed = json::parse_strict(text, kNotebookMaxDepth);
  if (!parsed) return std::move(parsed).take_error();
  auto rec = json::Record::open_struct(parsed.value(), "Notebook", {"findings", "sources"});
  if (!rec) return std::move(rec).take_error();
  Notebook notebook;
  auto findings = list_member(rec.value(), "findings");
  if (!findings) return std::move(findings).take_error();
  if (const Json* list = findings.value()) {
    for (const auto& item : *list) {
      auto f = read_finding(item);
      if (!f) return std::move(f).take_error();
      notebook.findings.push_back(std::move(f).value());
    }
  }
  auto sources = list_member(rec.value(), "sources");
  if (!sources) return std::move(sources).take_error();
  if (const Json* list = sources.value()) {
    for (const auto& item : *list) {
      auto s = read_source(item);
      if (!s) return std::move(s).take_error();
      notebook.sources.push_back(std::move(s).value());
    }
  }
  return notebook;
}

// Takes no lock itself. A caller that means to write the result back must already hold the lock,
// as change_notebook does.
Notebook load_notebook(const std::filesystem::path& project_root) {
  // A notebook behind a state folder that is a link is another folder's.
  if (config::state_dir_refusal(project_root)) return {};
  // A notebook that cannot be read is moved aside by the read, which tells the user.
  auto text = config::read_state_file(project_root, kNotebookFile, config::kLargeRecordLimit);
  // Two cases end here: the read failed, or it succeeded without any text to parse.
  if (!text || !text.value()) return {};
  auto notebook = read_notebook_json(*text.value());
  if (!notebook) return {};
  return std::move(notebook).value();
}

namespace {

// The caller holds the notebook's lock.
Status write_notebook_locked(const std::filesystem::path& project_root, const Notebook& notebook) {
  // The check uses the same parser as load_notebook, so a file that would load as empty is also
  // one the guard sees as unusable. When the guard fails, its status is returned and nothing is
  // written.
  if (auto guarded = config::guard_state_file_before_save(project_root, kNotebookFile, config::kLargeRecordLimit,
                                              [](std::string_view text) { return read_notebook_json(text).ok(); }); !guarded)
    return guarded;
  return config::write_state_file(project_root, kNotebookFile, write_notebook_json(notebook));
}

}  // namespace

// Replaces the stored notebook with the given one and merges nothing. To edit what is on disk, use
// change_notebook, which loads after taking the lock.
Status save_notebook(const std::filesystem::path& project_root, const Notebook& notebook) {
  if (auto made = config::ensure_project_state_dir(project_root); !made) return std::move(made).take_error();
  auto lock = config::lock_state_file(project_root, kNotebookFile);
  if (!lock) return std::move(lock).take_error();
  return write_notebook_locked(project_root, notebook);
}

Status change_notebook(const std::filesystem::path& project_root, const std::function<void(Notebook&)>& change) {
  if (auto made = config::ensure_project_state_dir(project_root); !made) return std::move(made).take_error();
  auto lock = config::lock_state_file(project_root, kNotebookFile);
  if (!lock) return std::move(lock).take_error();
  // Loaded only now that the lock is held, so the edit starts from the last saved state. An
  // unusable file gives the callback an empty notebook, and the write below then goes through the
  // guard first.
  Notebook notebook = load_notebook(project_root);
  change(notebook);
  return write_notebook_locked(project_root, notebook);
}

std::string source_url_key(std::string_view url) {
  std::string_view rest = utf8::trim(url);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (rest.starts_with("https://")) rest.remove_prefix(8);
  while (rest.starts_with("http://")) rest.remove_prefix(7);
  return utf8::to_lower(rest);
}

bool same_source_url(std::string_view a, std::string_view b) { return source_url_key(a) == source_url_key(b); }

std::uint32_t record_source_read(Notebook& notebook, std::string_view url, std::string_view title,
                                 std::string_view now) {
  const std::string key = source_url_key(url);
  for (auto& source : notebook.sources) {
    if (source_url_key(source.url) != key) continue;
    // Saturate rather than wrap: a count that fell back to 0 would hide the reminder.
    if (source.reads < UINT32_MAX) ++source.reads;
    source.last_read = std::string(now);
    // A title only fills a blank one; a title already stored is not replaced.
    if (!title.empty() && source.title.empty()) source.title = std::string(title);
    return source.reads;
  }
  notebook.sources.push_back(Source{std::string(utf8::trim(url)), std::string(utf8::trim(title)), std::string(now),
                                    std::string(now), 1});
  return 1;
}

// The pointers lead into the notebook's own vector: they hold only while the notebook lives and
// its findings are not added to or removed. A blank URL has an empty key and so matches the
// findings without a source.
std::vector<const Finding*> findings_for_url(const Notebook& notebook, std::string_view url) {
  const std::string key = source_url_key(url);
  std::vector<const Finding*> out;
  for (const auto& finding : notebook.findings) {
    if (source_url_key(finding.source) == key) out.push_back(&finding);
  }
  return out;
}

// Counts the fetch, then builds the reminder from the same loaded notebook. The order matters: the
// count includes the present read, so the second fetch of a page is the first that can return a
// reminder.
std::string note_fetched_source(const std::filesystem::path& project_root, std::string_view url) {
  if (utf8::trim(url).empty()) return "";
  // The count of reads is a read-modify-write another session may share.
  std::optional<platform::FileLock> lock;
  // If the folder or the lock cannot be had, the lock stays empty and the work goes on: the
  // reminder is still built from what can be loaded, but the new count is not saved, since writing
  // without the lock could overwrite another session's change.
  if (config::ensure_project_state_dir(project_root)) {
    if (auto held = config::lock_state_file(project_root, kNotebookFile); held.ok()) lock.emplace(std::move(held).value());
  }
  Notebook notebook = load_notebook(project_root);
  const std::uint32_t reads = record_source_read(notebook, url, "", utc_timestamp());
  std::string lines;
  std::size_t kept = 0;
  for (const Finding* finding : findings_for_url(notebook, url)) {
    // With ten findings for the page, the first eight in notebook order are listed and the loop
    // stops at the ninth.
    if (kept == kReminderFindings) break;
    if (kept++ > 0) lines += '\n';
    lines += "  [" + finding->id + "] " + finding->claim;
  }
  // The reminder is worth more than the bookkeeping: a failed save is not reported.
  if (lock) (void)write_notebook_locked(project_root, notebook);
  // The count was raised and saved above even when no reminder is due, so the next fetch sees it.
  if (reads < 2 || kept == 0) return "";
  return "(You have read this page " + std::to_string(reads) + " times. You already noted from it:\n" + lines +
         "\n         Use recall to re-read your notes instead of re-reading the page, and note_finding to write down "
         "anything new.)\n\n";
}

}  // namespace orvek::web

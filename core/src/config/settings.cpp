/*
 * Loads, checks, renders and saves the user's settings as TOML. Reading goes from file bytes
 * through a UTF-8 check and the parser to read_root, whose helpers throw Unfit at the first
 * misfit; the checked reader catches it and returns default settings with a problem text. Writing
 * goes through render, which throws the same type for values that have no valid TOML form, and
 * render_settings turns that into an error result. The keys and the array order known to the
 * reader must stay in step with what the writer emits. A damaged file is moved aside, not
 * overwritten, both on load and on save.
 */
#include "config/settings.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "config/provider_keys.hpp"
#include "config/toml_reading.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

// Thrown inside this file only: the reader stops at the first value that does
// not fit and the whole file then counts as unusable. The text names the key
// and the line, so that the user can mend the file.
struct Unfit {
  std::string what;
};

// " at line N" for a node read from text; nothing for one made in memory.
std::string line_of(const toml::node* node) {
  if (node == nullptr || node->source().begin.line == 0) return {};
  return " at line " + std::to_string(node->source().begin.line);
}

// Throws in every case, so callers need no return after it; without a node the text carries no
// line.
[[noreturn]] void unfit(std::string what, const toml::node* at = nullptr) {
  throw Unfit{std::move(what) + line_of(at)};
}

// Runs `read` for the table `name`; what does not fit there is told with the table's name.
template <typename Read>
auto within(std::string_view name, Read&& read) {
  try {
    return read();
  } catch (const Unfit& e) {
    throw Unfit{"[" + std::string(name) + "] " + e.what};
  }
}

// One record given as a table (standard or inline) or as an array of its
// field values in declaration order. Unknown keys and surplus items are ignored.
class Fields {
 public:
  // Checks the shape alone: a node that cannot be read as a record ends the load, while its keys
  // are not compared with the list.
  Fields(const toml::node& node, std::string_view record, std::initializer_list<std::string_view> names)
      : record_(TomlRecord::of(node, names)) {
    if (!record_) unfit("expected struct " + std::string(record), &node);
  }

  const toml::node* get(std::string_view name) const { return record_->get(name); }

 private:
  std::optional<TomlRecord> record_;
};

std::string read_string(const toml::node& n, std::string_view key) {
  auto s = n.as_string();
  if (!s) unfit("`" + std::string(key) + "` must be a string", &n);
  return s->get();
}

// An absent key is fine, but one that is present with another type still throws.
std::optional<std::string> opt_string(const toml::node* n, std::string_view key) {
  if (!n) return std::nullopt;
  return read_string(*n, key);
}

// The fallback covers an absent key only; a value such as "yes" is an error and does not turn into
// the default.
bool read_bool(const toml::node* n, std::string_view key, bool fallback) {
  if (!n) return fallback;
  auto b = n->as_boolean();
  if (!b) unfit("`" + std::string(key) + "` must be a boolean", n);
  return b->get();
}

// A number; TOML's nan and inf (never written by us) count as not given: a
// cap that is not a number, or is infinite, is no cap.
std::optional<double> opt_float(const toml::node* n, std::string_view key) {
  if (!n) return std::nullopt;
  if (auto f = n->as_floating_point()) {
    if (!std::isfinite(f->get())) return std::nullopt;
    return f->get();
  }
  // Whole numbers are accepted too, so `daily_limit = 5` reads as 5.0.
  if (auto i = n->as_integer()) return static_cast<double>(i->get());
  unfit("`" + std::string(key) + "` must be a number", n);
}

std::vector<std::string> string_list(const toml::node* n, std::string_view key) {
  std::vector<std::string> out;
  if (!n) return out;
  auto a = n->as_array();
  if (!a) unfit("`" + std::string(key) + "` must be an array", n);
  for (const auto& item : *a) out.push_back(read_string(item, key));
  return out;
}

ProviderKind read_kind(const toml::node* n, const toml::node& entry) {
  // There is no `kind` node to point at, so the error gives the line of the entry that lacks it.
  if (!n) unfit("missing field `kind`", &entry);
  if (auto s = n->as_string()) {
    if (auto k = parse_provider_kind(s->get())) return *k;
    unfit("unknown provider kind \"" + s->get() + "\" (`kind` is \"anthropic\" or \"openai\")", n);
  }
  // The externally tagged form of a unit variant: { openai = {} }.
  if (auto t = n->as_table(); t && t->size() == 1) {
    auto it = t->begin();  // the pair below refers into the iterator
    const auto& [key, value] = *it;
    auto k = parse_provider_kind(key.str());
    // The variant carries no data, so its value must be an empty table or an empty array; { openai
    // = { x = 1 } } is refused below.
    const bool empty_value = (value.is_table() && value.as_table()->empty()) ||
                             (value.is_array() && value.as_array()->empty());
    if (k && empty_value) return *k;
  }
  unfit("invalid provider kind", n);
}

// `kind`, `base_url` and `model` are required, whereas a missing `api_key` reads as an empty one.
ProviderSettings read_provider(const toml::node& node) {
  Fields f(node, "ProviderSettings", {"kind", "base_url", "api_key", "model"});
  ProviderSettings p;
  p.kind = read_kind(f.get("kind"), node);
  auto base = f.get("base_url");
  if (!base) unfit("missing field `base_url`", &node);
  p.base_url = read_string(*base, "base_url");
  p.api_key = opt_string(f.get("api_key"), "api_key").value_or("");
  auto model = f.get("model");
  if (!model) unfit("missing field `model`", &node);
  p.model = read_string(*model, "model");
  return p;
}

Settings read_root(const toml::table& root) {
  // Starts from a default Settings, so tables that are absent from the file leave their defaults
  // in place.
  Settings s;
  Fields f(root, "Settings",
           {"user", "active_provider", "providers", "recent_projects", "budget", "policy", "ask_permission",
            "work_folder", "work_recents", "layout", "mail"});
  if (auto n = f.get("user")) {
    within("user", [&] {
      Fields u(*n, "UserInfo", {"name", "email"});
      s.user.name = opt_string(u.get("name"), "name");
      s.user.email = opt_string(u.get("email"), "email");
    });
  }
  s.active_provider = opt_string(f.get("active_provider"), "active_provider");
  if (auto n = f.get("providers")) {
    auto t = n->as_table();
    if (!t) unfit("`providers` must be a table", n);
    for (const auto& [name, value] : *t) {
      const std::string entry(name.str());
      // The entry's name goes into the error prefix, as in [providers.zai], so the user can tell
      // which of several entries is at fault.
      s.providers.emplace(entry, within("providers." + entry, [&] { return read_provider(value); }));
    }
  }
  s.recent_projects = string_list(f.get("recent_projects"), "recent_projects");
  if (auto n = f.get("budget")) {
    within("budget", [&] {
      // The order of these names also fixes the array form: `budget = [5, 20]` sets session_limit
      // to 5 and daily_limit to 20. Reordering the names would swap the values of such files.
      Fields b(*n, "Budget", {"session_limit", "daily_limit"});
      s.budget.session_limit = opt_float(b.get("session_limit"), "session_limit");
      s.budget.daily_limit = opt_float(b.get("daily_limit"), "daily_limit");
    });
  }
  if (auto n = f.get("policy")) {
    within("policy", [&] {
      Fields p(*n, "Policy", {"denied_tools", "denied_patterns"});
      s.policy.denied_tools = string_list(p.get("denied_tools"), "denied_tools");
      // An absent key keeps the patterns a new Settings starts with, while a key that is present
      // replaces them, even with an empty array.
      if (auto d = p.get("denied_patterns")) s.policy.denied_patterns = string_list(d, "denied_patterns");
    });
  }
  s.ask_permission = read_bool(f.get("ask_permission"), "ask_permission", true);
  s.work_folder = opt_string(f.get("work_folder"), "work_folder");
  s.work_recents = string_list(f.get("work_recents"), "work_recents");
  if (auto n = f.get("layout")) {
    within("layout", [&] {
      Fields l(*n, "LayoutPrefs", {"explorer_open", "chat_open", "chat_width", "compose_height"});
      s.layout.explorer_open = read_bool(l.get("explorer_open"), "explorer_open", true);
      s.layout.chat_open = read_bool(l.get("chat_open"), "chat_open", true);
      // An absent or non-finite size becomes 0.
      s.layout.chat_width = static_cast<float>(opt_float(l.get("chat_width"), "chat_width").value_or(0));
      s.layout.compose_height =
          static_cast<float>(opt_float(l.get("compose_height"), "compose_height").value_or(0));
    });
  }
  if (auto n = f.get("mail")) {
    within("mail", [&] {
      Fields m(*n, "MailSettings", {"imap_url", "smtp_url", "username", "password", "from"});
      // Filled completely before it is assigned. A [mail] table with no keys still sets `s.mail`,
      // with empty texts, so it differs from having no table.
      MailSettings mail;
      mail.imap_url = opt_string(m.get("imap_url"), "imap_url").value_or("");
      mail.smtp_url = opt_string(m.get("smtp_url"), "smtp_url").value_or("");
      mail.username = opt_string(m.get("username"), "username").value_or("");
      mail.password = opt_string(m.get("password"), "password").value_or("");
      mail.from = opt_string(m.get("from"), "from").value_or("");
      s.mail = std::move(mail);
    });
  }
  return s;
}

// A managed entry always names one of the managed models after a load.
void repair_managed_models(Settings& s) {
  for (auto& [name, entry] : s.providers) {
    if (!is_managed_base(entry.base_url)) continue;
    if (!is_managed_model_id(entry.model)) entry.model = default_managed_model();
  }
}

// ---- writer ----

bool is_bare_key(std::string_view key) {
  // TOML has no bare form for an empty key; it has to be written in quotes.
  if (key.empty()) return false;
  for (unsigned char c : key)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

std::string toml_string(std::string_view text) {
  // Failing here keeps the writer from producing a file that the reader would refuse for its
  // encoding.
  if (!utf8::is_valid(text)) throw Unfit{"invalid data: a text is not valid UTF-8"};
  std::string out = "\"";
  // The bytes are taken as unsigned so that those of multi-byte characters, 0x80 and up, pass
  // through unchanged; as signed values they would be below 0x20 and get escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A provider named my.host must be quoted, as a bare [providers.my.host] would mean a table `host`
// inside `my`.
std::string toml_key(std::string_view key) { return is_bare_key(key) ? std::string(key) : toml_string(key); }

// Plain digits run longer than this are written with an exponent instead:
// the TOML reader takes no number of more than 126 characters (1e308 in plain
// digits has 309), and no amount a person types comes near.
constexpr std::size_t kPlainDigitsLimit = 32;

// The shortest decimal that reads back as the same double, with ".0" on
// whole numbers: in plain digits (2500.0, 0.25) unless those would run past
// kPlainDigitsLimit, then in exponent form (1e+308, 5e-324). There is no
// form for a number that is not finite, which reads as not given.
std::string toml_float(double v, std::string_view key) {
  if (!std::isfinite(v)) throw Unfit{"invalid data: `" + std::string(key) + "` is not a finite number"};
  // Sized for the longest plain forms: 1e308 takes 309 characters and 5e-324 takes 326, a "0.",
  // 323 zeros and the 5.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) throw Unfit{"invalid data: cannot format a number"};
  // 1e31 has 32 digits and stays plain, 1e32 has 33 and becomes 1e+32. The second conversion
  // reuses the buffer, and its exponent already marks the number as a float.
  if (static_cast<std::size_t>(end - buf) > kPlainDigitsLimit) {
    const auto exponent = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (exponent.ec != std::errc()) throw Unfit{"invalid data: cannot format a number"};
    return std::string(buf, exponent.ptr);
  }
  std::string out(buf, end);
  // Digits alone would be a TOML integer, which is limited to 64 bits, so a plain 1e31 could not
  // be read back; 2500 becomes 2500.0.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string toml_array(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  if (items.size() == 1) return "[" + toml_string(items[0]) + "]";
  std::string out = "[\n";
  // The comma after the last item is allowed in a TOML array, so no item needs special treatment.
  for (const auto& i : items) out += "    " + toml_string(i) + ",\n";
  out += "]";
  return out;
}

void line(std::string& out, std::string_view key, const std::string& value) {
  out += key;
  out += " = ";
  out += value;
  out += '\n';
}

void header(std::string& out, const std::string& name) { out += "\n[" + name + "]\n"; }

// Keys that belong to the root must be written before the first header, since TOML assigns every
// key after a header to that table. Optional values that are not set are left out, because TOML
// has no null.
std::string render(const Settings& s) {
  std::string out;
  if (s.active_provider) line(out, "active_provider", toml_string(*s.active_provider));
  line(out, "recent_projects", toml_array(s.recent_projects));
  line(out, "ask_permission", s.ask_permission ? "true" : "false");
  if (s.work_folder) line(out, "work_folder", toml_string(*s.work_folder));
  line(out, "work_recents", toml_array(s.work_recents));

  header(out, "user");
  if (s.user.name) line(out, "name", toml_string(*s.user.name));
  if (s.user.email) line(out, "email", toml_string(*s.user.email));

  // Written only when there are no entries; otherwise the [providers.name] headers create the
  // parent table by themselves.
  if (s.providers.empty()) header(out, "providers");
  for (const auto& [name, p] : s.providers) {
    header(out, "providers." + toml_key(name));
    line(out, "kind", toml_string(provider_kind_name(p.kind)));
    line(out, "base_url", toml_string(p.base_url));
    line(out, "api_key", toml_string(p.api_key));
    line(out, "model", toml_string(p.model));
  }

  header(out, "budget");
  if (s.budget.session_limit) line(out, "session_limit", toml_float(*s.budget.session_limit, "session_limit"));
  if (s.budget.daily_limit) line(out, "daily_limit", toml_float(*s.budget.daily_limit, "daily_limit"));

  header(out, "policy");
  line(out, "denied_tools", toml_array(s.policy.denied_tools));
  line(out, "denied_patterns", toml_array(s.policy.denied_patterns));

  header(out, "layout");
  line(out, "explorer_open", s.layout.explorer_open ? "true" : "false");
  line(out, "chat_open", s.layout.chat_open ? "true" : "false");
  // Widening shows the float's exact value, so 0.1f is written as 0.10000000149011612; it narrows
  // back to the same float on load.
  line(out, "chat_width", toml_float(static_cast<double>(s.layout.chat_width), "chat_width"));
  line(out, "compose_height", toml_float(static_cast<double>(s.layout.compose_height), "compose_height"));

  if (s.mail) {
    header(out, "mail");
    line(out, "imap_url", toml_string(s.mail->imap_url));
    line(out, "smtp_url", toml_string(s.mail->smtp_url));
    line(out, "username", toml_string(s.mail->username));
    line(out, "password", toml_string(s.mail->password));
    line(out, "from", toml_string(s.mail->from));
  }
  return out;
}

// "Exists" means its metadata can be read, as for the file lookup of a load.
bool has_metadata(const stdfs::path& path) {
  std::error_code ec;
  const auto st = stdfs::status(path, ec);
  return !ec && st.type() != stdfs::file_type::not_found;
}

}  // namespace

// A file that is not there is no problem: `found` stays false and the settings are defaults. One
// that is there but cannot be read, decoded, parsed or fitted sets `problem` and also gives
// defaults.
SettingsRead read_settings_file_checked(const stdfs::path& path) {
  SettingsRead out;
  auto bytes = fs::read_file(path);
  if (!bytes.ok()) {
    out.found = has_metadata(path);
    if (out.found) out.problem = bytes.error();
  } else {
    out.found = true;
    if (!utf8::is_valid(bytes.value())) {
      out.problem = "the file is not valid UTF-8 text";
    } else {
      const TomlDocument parsed = parse_toml_document(bytes.value(), path.string());
      if (!parsed.ok()) {
        out.problem = parsed.error_with_place();
      } else {
        try {
          out.settings = read_root(*parsed.table);
        } catch (const Unfit& e) {
          out.problem = e.what;
        }
      }
    }
  }
  if (out.problem) out.settings = Settings{};
  // Runs on every path, after any reset to defaults, so the caller gets repaired entries whatever
  // happened before.
  repair_managed_models(out.settings);
  return out;
}

Settings read_settings_file(const stdfs::path& path) { return read_settings_file_checked(path).settings; }

SettingsLoad load_settings_checked() {
  SettingsLoad out;
  out.source = settings_path();
  // The older location is considered only when the current one has no file; when neither exists,
  // `source` stays the current path and the read yields defaults.
  if (!has_metadata(out.source)) {
    const auto legacy = legacy_settings_path();
    // The older file is only read; an unusable one there is left alone.
    if (has_metadata(legacy)) out.source = legacy;
  }
  auto read = read_settings_file_checked(out.source);
  out.settings = std::move(read.settings);
  out.problem = std::move(read.problem);
  // Just the current file is moved. If the move fails, `moved_aside` stays unset and the problem
  // is still reported.
  if (out.problem && out.source == settings_path()) {
    if (auto moved = fs::move_aside(out.source, *out.problem); moved.ok()) out.moved_aside = moved.value();
  }
  return out;
}

Settings load_settings() { return load_settings_checked().settings; }

// Turns the writer's exception into an error result, so Unfit does not reach callers.
Result<std::string> render_settings(const Settings& settings) {
  try {
    return render(settings);
  } catch (const Unfit& e) {
    return make_error(e.what);
  }
}

// `prior` must describe the file at this same `path`, because it decides whether that file is
// moved aside. Rendering comes first, so settings that cannot be written leave the disk untouched.
Status write_settings_file(const stdfs::path& path, const Settings& settings, const SettingsRead& prior) {
  auto text = render_settings(settings);
  if (!text.ok()) return std::move(text).take_error();
  // The secret modes matter because the file holds API keys and the mail password in plain text.
  if (auto st = fs::create_dirs(path.parent_path(), fs::kSecretDirMode); !st) return st;
  // Keep a damaged file for the user rather than silently replacing it.
  if (prior.found && prior.problem) {
    // When the damaged file cannot be moved, the save stops here and that file stays where it is.
    if (auto moved = fs::move_aside(path, *prior.problem); !moved.ok()) return std::move(moved).take_error();
  }
  return fs::write_file_atomic(path, text.value(), fs::kSecretFileMode);
}

// Reads the existing file again on each call, to learn whether it is damaged before replacing it.
Status write_settings_file(const stdfs::path& path, const Settings& settings) {
  return write_settings_file(path, settings, read_settings_file_checked(path));
}

Status save_settings(const Settings& settings) { return write_settings_file(settings_path(), settings); }

void push_recent(std::vector<std::string>& list, const stdfs::path& path) {
  // The lossy decoding keeps the entry valid UTF-8; raw path bytes that are not would make
  // toml_string throw and block every later save.
  std::string entry = utf8::decode_lossy(path.string());
  const std::string folded = utf8::to_lower(entry);
  // Entries that differ only in letter case count as the same, so pushing /Src over a listed /src
  // leaves one entry, at the front and in the new spelling.
  std::erase_if(list, [&](const std::string& e) { return utf8::to_lower(e) == folded; });
  list.insert(list.begin(), std::move(entry));
  // New entries go in at the front, so the cut drops the ones pushed longest ago.
  if (list.size() > kMaxRecent) list.resize(kMaxRecent);
}

}  // namespace orvek::config

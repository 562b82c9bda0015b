/*
 * Turns a project's optional TOML file into a Config and an outcome the caller can act on. The
 * loader picks the first candidate name that is present, reads it beneath the project root, checks
 * the encoding, parses it and passes the root table to the typed readers. Those readers throw
 * Invalid at the first value that does not fit, and the loader turns that into an error text led
 * by the path. When only the typed reading fails, the policy table is read a second time on its
 * own, so a mistake elsewhere in the file does not hide the project's denials.
 */
#include "config/project_config.hpp"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <system_error>
#include <string_view>

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "platform/beneath.hpp"
#include "base/utf8.hpp"
#include "config/toml_reading.hpp"

namespace orvek::config {

namespace {

namespace stdfs = std::filesystem;

// Thrown inside this file only, caught by the loader.
struct Invalid {
  std::string message;
};

// A begin line of 0 means the node has no place in a source text, so the message then ends without
// one.
std::string where(const toml::node& node) {
  const auto& begin = node.source().begin;
  if (begin.line == 0) return "";
  return " at line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column);
}

[[noreturn]] void fail(const toml::node& node, std::string message) { throw Invalid{message + where(node)}; }

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: {
      // Printing through a toml::value gives the text in TOML quoting, so control characters
      // cannot garble the message.
      std::ostringstream q;
      q << "string " << toml::value<std::string>(node.as_string()->get());
      std::string s = q.str();
      return s;
    }
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: {
      std::ostringstream q;
      q << "floating point `" << node.as_floating_point()->get() << "`";
      return q.str();
    }
    case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "value";
  }
}

[[noreturn]] void wrong_type(const toml::node& node, std::string_view expected) {
  fail(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

std::string quoted_list(std::initializer_list<std::string_view> keys, std::string_view sep) {
  std::string out;
  for (auto k : keys) {
    // Every key adds at least its two backticks, so a non-empty `out` means an item came before
    // and a separator is due.
    if (!out.empty()) out += sep;
    out += "`" + std::string(k) + "`";
  }
  return out;
}

// One key reads as `steps`, two as `denied_tools` or `denied_patterns`, and three or more as "one
// of" with a comma list.
std::string expected_keys(std::initializer_list<std::string_view> keys) {
  if (keys.size() == 1) return quoted_list(keys, "");
  if (keys.size() == 2) return quoted_list(keys, " or ");
  return "one of " + quoted_list(keys, ", ");
}

// A record: a table with only declared keys, or an array read by position
// (missing trailing items keep their defaults, surplus items are ignored).
class Fields {
 public:
  // The shape is checked before the keys. An unknown key is refused rather than skipped, so a
  // misspelt `denied_tool` shows up as an error instead of a denial that quietly does not apply.
  Fields(const toml::node& node, std::string_view record, std::initializer_list<std::string_view> names)
      : record_(TomlRecord::of(node, names)) {
    if (!record_) wrong_type(node, "struct " + std::string(record));
    if (const toml::key* key = record_->unknown_key()) {
      throw Invalid{"unknown field `" + std::string(key->str()) + "`, expected " + expected_keys(names) +
                    where(*record_->value_of(*key))};
    }
  }

  const toml::node* get(std::string_view name) const { return record_->get(name); }

 private:
  // Holds a value in every constructed object, since the constructor throws otherwise; that is why
  // get() dereferences it without a test.
  std::optional<TomlRecord> record_;
};

std::optional<std::string> opt_string(const toml::node* n) {
  if (!n) return std::nullopt;
  if (auto s = n->as_string()) return s->get();
  wrong_type(*n, "a string");
}

// TOML integers are signed 64-bit, so once negatives are refused the cast loses nothing; the
// largest value that can arrive is 9223372036854775807.
std::optional<std::uint64_t> opt_u64(const toml::node* n) {
  if (!n) return std::nullopt;
  auto i = n->as_integer();
  if (!i) wrong_type(*n, "u64");
  if (i->get() < 0) fail(*n, "invalid value: integer `" + std::to_string(i->get()) + "`, expected u64");
  return static_cast<std::uint64_t>(i->get());
}

// An absent key gives an empty list, while a single item that is not a string fails the whole
// list.
std::vector<std::string> string_list(const toml::node* n) {
  std::vector<std::string> out;
  if (!n) return out;
  auto a = n->as_array();
  if (!a) wrong_type(*n, "a sequence");
  for (const auto& item : *a) {
    auto s = item.as_string();
    if (!s) wrong_type(item, "a string");
    out.push_back(s->get());
  }
  return out;
}

PolicyConfig read_policy(const toml::node& node) {
  Fields f(node, "PolicyConfig", {"denied_tools", "denied_patterns"});
  return {string_list(f.get("denied_tools")), string_list(f.get("denied_patterns"))};
}

// Sections are read in a fixed order and the first misfit ends the reading. A bad `budget`
// therefore means `policy` is not reached here, which is why the loader reads that table again by
// itself.
Config read_config(const toml::table& root) {
  Config c;
  Fields f(root, "Config", {"defaults", "verify", "policy"});
  if (auto n = f.get("defaults")) {
    Fields d(*n, "Defaults", {"model", "budget", "max_tokens"});
    c.defaults.model = opt_string(d.get("model"));
    c.defaults.budget = opt_u64(d.get("budget"));
    c.defaults.max_tokens = opt_u64(d.get("max_tokens"));
  }
  if (auto n = f.get("verify")) {
    Fields v(*n, "VerifyConfig", {"steps"});
    c.verify.steps = string_list(v.get("steps"));
  }
  if (auto n = f.get("policy")) c.policy = read_policy(*n);
  return c;
}

// Where the first byte that is not UTF-8 sits, for the error text.
std::string first_invalid_byte(std::string_view bytes) {
  // Cutting at newlines cannot split a character, because the byte of '\n' does not occur inside a
  // multi-byte UTF-8 sequence.
  std::size_t line = 1;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = bytes.substr(start, end - start);
    if (!utf8::is_valid(text)) {
      // The longest valid start of the line ends where the fault begins.
      std::size_t good = 0;
      // Tries each shorter prefix and keeps the longest valid one. For the bytes 'a', 'b', 0xFF,
      // 'c' the prefixes of 1 and 2 bytes pass, so `good` is 2 and the report is 0xFF at column 3.
      // Since `good` stays below the line's size, text[good] is in range.
      for (std::size_t end = 1; end < text.size(); ++end)
        if (utf8::is_valid(text.substr(0, end))) good = end;
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(text[good]);
      return std::string("invalid byte 0x") + kHex[byte >> 4] + kHex[byte & 15] + " at line " +
             std::to_string(line) + ", column " + std::to_string(utf8::char_count(text.substr(0, good)) + 1);
    }
    ++line;
    start = end + 1;
  }
  return "invalid byte";
}

}  // namespace

// Far more than any hand-written configuration holds.
constexpr std::uint64_t kProjectConfigLimit = 4u << 20;

// The first candidate that is present decides the result: when it turns out invalid the loader
// returns at once and does not try the dotted name.
ProjectConfigLoad load_project_config(const stdfs::path& project_root) {
  ProjectConfigLoad out;
  for (const char* name : {kProjectConfigName, kProjectConfigDotName}) {
    const auto path = project_root / name;
    std::error_code kind_ec;
    // Only an absent name (or a folder of that name) means "no configuration
    // here"; a file that is there but cannot be read as text must not let its
    // policy be dropped unseen.
    if (!stdfs::exists(path, kind_ec) || stdfs::is_directory(path, kind_ec)) continue;
    // Set before the read, so that a failed load names its file too.
    out.path = path;
    auto invalid = [&](const std::string& why) {
      out.outcome = ProjectConfigOutcome::Invalid;
      out.error = path.string() + ": " + why;
    };
    // Read beneath the root: a link that leads out of the project is not the
    // project's configuration, and its policy is not taken.
    std::string text;
    // Returns 0 or an error number; EXDEV gets its own wording because the system's text for it
    // would not mention the link.
    if (const int err = platform::read_file_beneath(project_root, name, text, kProjectConfigLimit); err != 0) {
      invalid("cannot be read: " +
              (err == EXDEV ? std::string("it leads outside the project through a symbolic link, which is not followed")
                            : fs::os_error_text(err)));
      return out;
    }
    Result<std::string> bytes = std::move(text);
    if (!utf8::is_valid(bytes.value())) {
      // Here and after a parse error `readable_policy` stays absent, which tells the caller that
      // the project's additions are unknown.
      invalid("not valid UTF-8 text (" + first_invalid_byte(bytes.value()) + ")");
      return out;
    }
    const TomlDocument parsed = parse_toml_document(bytes.value(), path.string());
    if (!parsed.ok()) {
      invalid(parsed.error_with_place());
      return out;
    }
    const toml::table& doc = *parsed.table;
    try {
      out.config = read_config(doc);
      out.outcome = ProjectConfigOutcome::Found;
    } catch (const Invalid& e) {
      out.config = Config{};
      invalid(e.message);
      try {
        const toml::node* policy = doc.get("policy");
        // A document without a `policy` table yields an empty PolicyConfig, not an absent one: it
        // is known that nothing is added.
        out.readable_policy = policy ? read_policy(*policy) : PolicyConfig{};
      } catch (const Invalid&) {
        out.readable_policy.reset();
      }
    }
    return out;
  }
  return out;
}

// An invalid file gives defaults here as well, so a caller that cares about its policy has to look
// at the load itself.
Config config_or_default(const ProjectConfigLoad& load) { return load.found() ? load.config : Config{}; }

}  // namespace orvek::config

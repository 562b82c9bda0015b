#include "tools/file_tools.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "config/workspace.hpp"
#include "config/workspace_trust.hpp"
#include "host/opener.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"
#include "platform/file_read.hpp"
#include "protocol/output_cap.hpp"
#include "tools/protected_paths.hpp"
#include "tools/tool_args.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// A NUL byte is valid UTF-8 but marks binary data, as it does to search:
// handed over as text it only fills the model's context with noise.
constexpr std::string_view kBinary = "binary file (it contains NUL bytes), not text";

}  // namespace

std::string beneath_error(const std::string& sent, int err) {
  if (err == EXDEV) {
    return "`" + sent +
           "` leads outside the project through a symbolic link. Use a path relative to the project root, such "
           "as `src/index.js`.";
  }
  return fs::os_error_text(err);
}

std::size_t count_occurrences(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::string read_file_tool(const stdfs::path& root, const JsonValue& input, const ReadScope& scope) {
  const std::string sent = string_arg(input, "path");
  auto place = resolve_read_place(root, sent, scope);
  if (!place) return "error: " + place.error();
  platform::FileStream file;
  if (const int err = platform::open_file_below(place->base, place->relative, file); err != 0) {
    return "error: " + read_place_error(join_to_root(root, sent), err);
  }
  // Only what the answer can hold is read: a log of gigabytes (or a sparse
  // disk image) costs the cap, not its size.
  std::string head;
  std::uint64_t size = 0;
  if (const int err = platform::read_file_head(file, protocol::kToolOutputHeadBytes, head, size); err != 0) {
    return "error: " + fs::os_error_text(err);
  }
  // Judged as text on what is shown: the character the cap cuts through is
  // not a fault of the file.
  const std::string_view shown = size > protocol::kToolOutputCap ? utf8::cut_bytes(head, protocol::kToolOutputCap)
                                                                 : std::string_view(head);
  if (!utf8::is_valid(shown)) return "error: " + std::string(kNotUtf8);
  if (shown.find('\0') != std::string_view::npos) return "error: " + std::string(kBinary);
  return protocol::truncate_tool_output(head, size);
}

std::string write_file_tool(const stdfs::path& root, const JsonValue& input) {
  const std::string sent = string_arg(input, "path");
  auto path = resolve_project_path(root, sent);
  if (!path) return "error: " + path.error();
  if (auto refusal = protected_write_refusal(root, path.value())) return "error: " + *refusal;
  // The check above names the usual refusals; the write itself stays beneath
  // the root whatever the folders turned into meanwhile.
  if (const int err = platform::write_file_beneath(root, path.value().lexically_relative(root),
                                                   string_arg(input, "contents"));
      err != 0) {
    return "error: " + beneath_error(sent, err);
  }
  return "wrote " + display_path(path.value());
}

namespace {

// The edit of a text already read: the new text, or the refusal.
Result<std::string> edited_text(const std::string& body, const std::string& shown, std::string_view old_text,
                                std::string_view new_text) {
  if (old_text.empty()) return make_error("error: `old` text is empty");
  const std::size_t count = count_occurrences(body, old_text);
  if (count == 0) return make_error("error: `old` text was not found in " + shown);
  if (count > 1) {
    return make_error("error: `old` text appears " + std::to_string(count) + " times in " + shown +
                      "; include more context so it is unique");
  }
  const std::size_t at = body.find(old_text);
  std::string edited;
  edited.reserve(body.size() - old_text.size() + new_text.size());
  edited.append(body, 0, at);
  edited.append(new_text);
  edited.append(body, at + old_text.size());
  return edited;
}

}  // namespace

std::string edit_file_tool(const stdfs::path& root, const JsonValue& input) {
  const std::string sent = string_arg(input, "path");
  auto path = resolve_project_path(root, sent);
  if (!path) return "error: " + path.error();
  if (auto refusal = protected_write_refusal(root, path.value())) return "error: " + *refusal;
  const std::string shown = display_path(path.value());
  const stdfs::path relative = path.value().lexically_relative(root);
  std::string body;
  if (const int err = platform::read_file_beneath(root, relative, body); err != 0)
    return "error: " + beneath_error(sent, err);
  if (!utf8::is_valid(body)) return "error: " + std::string(kNotUtf8);
  auto edited = edited_text(body, shown, string_arg(input, "old"), string_arg(input, "new"));
  if (!edited) return edited.error();
  if (const int err = platform::write_file_beneath(root, relative, edited.value()); err != 0)
    return "error: " + beneath_error(sent, err);
  return "edited " + shown;
}

std::string list_dir_tool(const stdfs::path& root, const JsonValue& input, const ReadScope& scope) {
  const std::string sent = string_arg(input, "path");
  // The place is the checked one with its links resolved: listing a linked
  // folder lists its contents, and a link swapped in since is not followed.
  auto place = resolve_read_place(root, sent, scope);
  if (!place) return "error: " + place.error();
  platform::DirReader reader;
  if (const int err = platform::open_folder_below(place->base, place->relative, reader); err != 0) {
    return "error: " + read_place_error(join_to_root(root, sent), err);
  }
  std::string out;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    out += display_path(stdfs::path(std::string(entry->name)));
    // A link to a folder is not marked: only the entry's own type counts.
    if (entry->kind == platform::EntryKind::Directory) out += '/';
    out += '\n';
  }
  if (out.empty()) return "(empty directory)";
  return protocol::truncate_tool_output(out);
}

std::string list_repos_tool(const stdfs::path& root) {
  std::string out = "primary \"" + path_file_name(root) + "\": " + display_path(root) + "\n";
  const config::Workspace workspace = config::load_workspace(root);
  const std::vector<config::LinkTrust> trust = config::linked_repo_trust(root, workspace);
  std::size_t unconfirmed = 0;
  for (std::size_t i = 0; i < workspace.repos.size(); ++i) {
    if (trust[i] != config::LinkTrust::Confirmed) {
      ++unconfirmed;
      continue;
    }
    out += "repo \"" + workspace.repos[i].name + "\": " + workspace.repos[i].path + "\n";
  }
  if (unconfirmed == workspace.repos.size()) {
    out +=
        "(no linked repositories \u2014 the user can link more in the Explorer, then search(repo=\"name\") "
        "reaches them)\n";
  }
  if (unconfirmed > 0) {
    out += "(" + std::to_string(unconfirmed) +
           " more in the project's workspace file that the user has not confirmed in this program; not reachable)\n";
  }
  return out;
}

std::string open_file_tool(const stdfs::path& root, const JsonValue& input, const ReadScope& scope) {
  auto path = resolve_read_path(root, string_arg(input, "path"), scope);
  if (!path) return "error: " + path.error();
  std::error_code ec;
  const auto status = stdfs::status(path.value(), ec);
  if (ec || !stdfs::exists(status)) return "error: no such file: " + display_path(path.value());
  return host::open_with_default_app(display_path(path.value()));
}

}  // namespace orvek::tools

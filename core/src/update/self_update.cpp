/*
 * Helpers around the swap of the programs: finding the install folder, clearing old copies,
 * locating a file in the unpacked tree, reading and computing digests, recording the version and
 * judging a download address. They keep no state and can be called separately. Lookups answer with
 * an empty optional when there is no match, while steps with a reason to report return a Result.
 * The installer relies on the digest helper giving lower-case hex and on the checksum lookup
 * giving the digest as listed.
 */
#include "update/self_update.hpp"

#include <cctype>
#include <chrono>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::update {

namespace fsys = std::filesystem;

Result<fsys::path> current_exe_dir() {
  std::error_code ec;
  // On Linux this link names the running executable itself, so the answer does not depend on the
  // working directory or on how the program was started.
  const fsys::path exe = fsys::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("could not locate this program: " + ec.message());
  if (!exe.has_parent_path() || exe.parent_path() == exe) return make_error("this program has no parent directory");
  return exe.parent_path();
}

void remove_update_leftovers(const fsys::path& dir) {
  fsys::path folder = dir;
  if (folder.empty()) {
    auto found = current_exe_dir();
    // Without a known folder there is nothing to clean, and the caller is not told.
    if (!found.ok()) return;
    folder = found.value();
  }
  for (const char* name : kProgramNames) {
    std::error_code ec;
    fsys::remove(folder / (std::string(name) + ".old"), ec);
  }
}

std::optional<fsys::path> find_file_recursive(const fsys::path& folder, std::string_view name) {
  std::error_code ec;
  fsys::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fsys::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code entry_ec;
    const auto& entry = *it;
    // Asked before the name is compared, so a folder called like the program is searched instead
    // of returned. The search goes depth first and stops at the first match.
    if (entry.is_directory(entry_ec)) {
      if (auto found = find_file_recursive(entry.path(), name)) return found;
      continue;
    }
    // An entry whose type could not be read is skipped, so one bad entry does not end the search.
    if (entry_ec) continue;
    if (entry.path().filename().string() == name) return entry.path();
  }
  return std::nullopt;
}

std::optional<std::string> checksum_for_file(std::string_view sums, std::string_view name) {
  std::size_t start = 0;
  // The bound includes the end of the text, so after a final line break one empty line is
  // examined, which has no split and ends the loop.
  while (start <= sums.size()) {
    const std::size_t nl = sums.find('\n', start);
    const std::string_view line = sums.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::size_t split = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (std::isspace(static_cast<unsigned char>(line[i]))) {
        split = i;
        break;
      }
    }
    // The digest is what precedes the first white space and the name is the trimmed rest. In "ab12
    // x.tar.gz" the split is at 4 and the second blank is trimmed away. Lines without white space
    // are ignored.
    if (split != std::string_view::npos) {
      const auto digest = utf8::trim(line.substr(0, split));
      const auto file = utf8::trim(line.substr(split + 1));
      // The whole name must match, so "x.tar" does not pick the line of "x.tar.gz".
      if (file == name) return std::string(digest);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

Result<std::string> sha256_for_update(const fsys::path& file) {
  // Tried in this order; a tool that is missing, fails or prints no digest gives way to the next.
  // The "--" keeps a file name with a leading dash from being read as an option.
  const std::pair<const char*, std::vector<std::string>> tools[] = {
      {"sha256sum", {"--", file.string()}},
      {"shasum", {"-a", "256", "--", file.string()}},
  };
  for (const auto& [program, args] : tools) {
    if (!platform::program_exists(program)) continue;
    platform::SpawnOptions spawn;
    spawn.program = program;
    spawn.args = args;
    platform::RunOptions run;
    run.timeout = std::chrono::minutes(5);
    auto out = platform::run(spawn, run);
    if (!out.ok() || out->end != platform::RunEnd::Exited || out->exit_code != 0) continue;
    const std::string text = utf8::ascii_lower(out->out);
    std::size_t run_start = 0;
    // Looks for a run of exactly 64 hex digits, so longer or shorter runs are passed over. The
    // loop goes one step past the end, so that a digest at the very end of the text is closed as
    // well. For a digest at the start, the run closes at i = 64 with run_start 0.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) continue;
      if (i - run_start == 64) return text.substr(run_start, 64);
      run_start = i + 1;
    }
  }
  return make_error("no SHA-256 tool available to verify the download");
}

fsys::path installed_version_path() { return config::app_config_dir() / "installed-version"; }

void record_installed_version(std::string_view version, const fsys::path& record) {
  std::error_code ec;
  // Without an existing record nothing is created, and a failed write is ignored.
  if (!fsys::is_regular_file(record, ec)) return;
  (void)fs::write_file_atomic(record, std::string(version) + "\n");
}

bool download_base_allowed(std::string_view base) {
  const std::string lower = utf8::ascii_lower(base);
  if (lower.rfind("https://", 0) == 0) return lower.size() > 8;
  if (lower.rfind("http://", 0) != 0) return false;
  std::string_view rest = std::string_view(lower).substr(7);
  const auto end = rest.find_first_of("/?#");
  // The authority ends at the first '/', '?' or '#', or at the end of the text when there is none.
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // An IPv6 host stands in brackets because it contains colons itself. For "[::1]:8080" the
    // closing bracket is at 4, so the three characters "::1" are taken.
    host = host.substr(1, close - 1);
    return host == "::1";
  }
  // Drops the port, so "localhost:8080" is compared as "localhost".
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  if (host.rfind("127.", 0) == 0) {
    // Dotted digits only, so "127.0.0.1.example.com" does not pass.
    for (char c : host) {
      if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return false;
}

}  // namespace orvek::update

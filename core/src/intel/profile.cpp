/*
 * Surveys a project folder and gathers file sizes, languages, marker files, suggested commands and
 * symbol counts into one profile. A serial pass over the listed files does the cheap counting and
 * picks the files to outline; these are then read and outlined through a parallel loop, and a
 * second serial pass adds up their labels. Git lookup, file listing and symbol extraction come in
 * as callables, so a caller can replace them. Sorting and trimming come last, after the totals are
 * complete.
 */
#include "intel/profile.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "platform/beneath.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "files/ignore_rules.hpp"
#include "files/walker.hpp"
#include "intel/extractor_choice.hpp"
#include "intel/kind_label.hpp"
#include "platform/parallel.hpp"

namespace orvek::intel {

namespace stdfs = std::filesystem;

namespace {

Error fs_error(const std::error_code& ec, const stdfs::path& path) {
  return make_error(path.string() + ": " + fs::os_error_text(ec.value()));
}

// Compares whole path components, not characters, so root /a/b does not match /a/bc/x. With that
// root, /a/b/src/x.c becomes src/x.c; a path that lies elsewhere comes back unchanged.
stdfs::path strip_root(const stdfs::path& full, const stdfs::path& root) {
  auto fit = full.begin();
  for (auto rit = root.begin(); rit != root.end(); ++rit, ++fit) {
    if (rit->empty()) continue;  // trailing separator
    if (fit == full.end() || *fit != *rit) return full;
  }
  stdfs::path rel;
  for (; fit != full.end(); ++fit) rel /= *fit;
  return rel;
}

std::string lossy_text(const stdfs::path& p) { return utf8::decode_lossy(p.string()); }

}  // namespace

std::string_view command_kind_name(CommandKind kind) {
  switch (kind) {
    case CommandKind::Install: return "Install";
    case CommandKind::Run: return "Run";
    case CommandKind::Test: return "Test";
    case CommandKind::Lint: return "Lint";
    case CommandKind::Build: return "Build";
    case CommandKind::Format: return "Format";
  }
  return "Run";
}

// Orders by component, each compared as native characters. This differs from comparing whole
// strings: a/z sorts before a.b here because component a is a prefix of a.b, while as plain text
// '.' comes before '/'.
bool path_less(const stdfs::path& a, const stdfs::path& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const stdfs::path& x, const stdfs::path& y) {
                                        return x.native() < y.native();
                                      });
}

// Returns the text after the last dot without the dot: x.tar.gz gives gz. A name whose only dot is
// the first character, such as .gitignore, has no extension, while a name ending in a dot gives an
// empty string rather than nullopt.
std::optional<std::string> path_extension(const stdfs::path& path) {
  std::string name = path.filename().string();
  // Needs its own test, since the last dot of ".." is at index 1 and would otherwise pass as an
  // empty extension.
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The exact names are compared with the whole relative path, so package.json counts at the root
// but web/package.json does not. The .sln and .csproj suffixes match at any depth.
std::optional<std::string_view> marker_for_file(const stdfs::path& rel) {
  std::string text = lossy_text(rel);
  std::replace(text.begin(), text.end(), '\\', '/');
  static const std::map<std::string, std::string_view, std::less<>> kExact = {
      {"go.mod", "go_module"},
      {"uv.lock", "uv_lock"},
      {"yarn.lock", "yarn_lock"},
      {"Cargo.toml", "rust_cargo"},
      {"global.json", "dotnet_global"},
      {"package.json", "node_package"},
      {"pnpm-lock.yaml", "pnpm_lock"},
      {"pyproject.toml", "python_project"},
      {"requirements.txt", "python_requirements"},
      {"package-lock.json", "npm_lock"},
      {"Dockerfile", "dockerfile"},
      {"compose.yml", "docker_compose"},
      {"compose.yaml", "docker_compose"},
      {"docker-compose.yml", "docker_compose"},
      {"docker-compose.yaml", "docker_compose"},
  };
  if (auto it = kExact.find(text); it != kExact.end()) return it->second;
  auto ends_with = [&](std::string_view s) {
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
  };
  if (ends_with(".sln")) return "dotnet_solution";
  if (ends_with(".csproj")) return "dotnet_project";
  return std::nullopt;
}

// The order of the commands follows the blocks below, not the order of the markers, and repeated
// marker ids collapse in the set, so ten .csproj files still give one pair of dotnet commands.
std::vector<SuggestedCommand> suggested_commands(const std::vector<ProjectMarker>& markers) {
  std::set<std::string, std::less<>> ids;
  for (const auto& m : markers) ids.insert(m.id);
  auto has = [&](std::string_view id) { return ids.count(id) > 0; };
  std::vector<SuggestedCommand> out;
  if (has("rust_cargo")) {
    const std::string why = "Cargo workspace detected";
    out.push_back({"cargo fmt", why, CommandKind::Format});
    out.push_back({"cargo test", why, CommandKind::Test});
    out.push_back({"cargo build", why, CommandKind::Build});
  }
  if (has("node_package")) {
    const std::string why = "Node package manifest detected";
    // With several lock files present, pnpm wins over yarn; npm is the fallback even when no lock
    // file was found.
    std::string pm = has("pnpm_lock") ? "pnpm" : has("yarn_lock") ? "yarn" : "npm";
    out.push_back({pm + " install", why, CommandKind::Install});
    out.push_back({pm + " test", why, CommandKind::Test});
    out.push_back({pm + " run build", why, CommandKind::Build});
  }
  if (has("python_project") || has("python_requirements")) {
    out.push_back({"python -m pytest", "Python project markers detected", CommandKind::Test});
  }
  if (has("go_module")) {
    const std::string why = "Go module detected";
    out.push_back({"go test ./...", why, CommandKind::Test});
    out.push_back({"go build ./...", why, CommandKind::Build});
  }
  if (has("dotnet_solution") || has("dotnet_project")) {
    const std::string why = ".NET project markers detected";
    out.push_back({"dotnet build", why, CommandKind::Build});
    out.push_back({"dotnet test", why, CommandKind::Test});
  }
  return out;
}

// The lookup is case-sensitive: main.c is C, but main.C has no language.
std::optional<std::string_view> language_for_extension(const stdfs::path& path) {
  auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  static const std::map<std::string, std::string_view, std::less<>> kLanguages = {
      {"c", "C"},          {"h", "C"},           {"cc", "C++"},        {"cpp", "C++"},
      {"cxx", "C++"},      {"hpp", "C++"},       {"cs", "C#"},         {"css", "CSS"},
      {"go", "Go"},        {"htm", "HTML"},      {"html", "HTML"},     {"java", "Java"},
      {"js", "JavaScript"}, {"jsx", "JavaScript"}, {"mjs", "JavaScript"}, {"cjs", "JavaScript"},
      {"json", "JSON"},    {"md", "Markdown"},   {"mdx", "Markdown"},  {"php", "PHP"},
      {"py", "Python"},    {"pyw", "Python"},    {"rb", "Ruby"},       {"rs", "Rust"},
      {"toml", "TOML"},    {"ts", "TypeScript"}, {"tsx", "TypeScript"}, {"yml", "YAML"},
      {"yaml", "YAML"},
  };
  if (auto it = kLanguages.find(*ext); it != kLanguages.end()) return it->second;
  return std::nullopt;
}

ProfileSources default_profile_sources() {
  ProfileSources s;
  s.find_git_root = files::find_git_root;
  s.list_files = [](const stdfs::path& root) -> Result<ListedFiles> {
    auto walked = files::walk_file_list(root, files::load_ignore_rules(root));
    if (!walked.ok()) return std::move(walked).take_error();
    ListedFiles listed{walked->paths(), {}};
    for (const files::SkippedFolder& folder : walked->skipped)
      listed.unreadable.push_back(files::skipped_folder_text(root, folder));
    std::sort(listed.unreadable.begin(), listed.unreadable.end());  // the walk's order is the disk's
    return listed;
  };
  s.has_extractor = [](const stdfs::path& file) { return extractor_for_path(file) != nullptr; };
  s.symbol_labels = [](const stdfs::path& file, std::string_view text) {
    std::vector<std::string> labels;
    auto extractor = extractor_for_path(file);
    if (!extractor) return labels;
    for (const Symbol& symbol : extractor->symbols(text)) labels.emplace_back(symbol_kind_label(symbol.kind));
    return labels;
  };
  return s;
}

Result<ProjectProfile> build_project_profile(const stdfs::path& path) {
  return build_project_profile(path, default_profile_sources());
}

// An error from resolving the path, listing the files or sizing any one of them ends the whole
// profile; a file that cannot be read for its outline merely adds no symbols.
Result<ProjectProfile> build_project_profile(const stdfs::path& path, const ProfileSources& sources) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return fs_error(ec, path);

  ProjectProfile p;
  p.requested_path = canonical;
  p.git_root = sources.find_git_root ? sources.find_git_root(canonical) : std::nullopt;
  // A path inside a repository is profiled as the whole repository; requested_path still records
  // where the caller pointed.
  p.root = p.git_root ? *p.git_root : canonical;

  auto walked = sources.list_files(p.root);
  if (!walked.ok()) return std::move(walked).take_error();

  std::map<std::string, LanguageStat> languages;
  std::map<std::string, std::uint64_t> kinds;
  std::set<stdfs::path> marked;
  // Files to outline, in walk order; outlined on every core afterwards.
  struct Outline {
    // Points into walked->files, which must stay unchanged until the parallel loop below has
    // finished.
    const stdfs::path* file;
    stdfs::path rel;
    std::vector<std::string> labels;
  };
  std::vector<Outline> outlines;
  p.unreadable_folders = std::move(walked->unreadable);
  for (const stdfs::path& file : walked->files) {
    std::uint64_t size = stdfs::file_size(file, ec);  // follows links
    if (ec) return fs_error(ec, file);
    stdfs::path rel = strip_root(file, p.root);

    if (auto lang = language_for_extension(file)) {
      auto& row = languages[std::string(*lang)];
      row.name = std::string(*lang);
      row.files += 1;
      row.bytes += size;
    }
    if (auto id = marker_for_file(rel)) {
      if (marked.insert(rel).second) p.markers.push_back({std::string(*id), rel});
    }
    if (size <= kProfileParseLimit && sources.has_extractor && sources.has_extractor(file)) {
      // Copies rel, because the largest_files entry below moves it away; any further use of rel
      // belongs above that move.
      outlines.push_back({&file, rel, {}});
    }
    p.largest_files.push_back({std::move(rel), size});
    p.file_count += 1;
    p.total_bytes += size;
  }

  // Each call writes only to its own element and the vector no longer grows, so no lock is needed
  // here. The symbol_labels callable must tolerate calls from several threads at once. A failed
  // read or invalid UTF-8 leaves the labels empty.
  platform::for_each_index(outlines.size(), [&](std::size_t i) {
    Outline& o = outlines[i];
    // Read beneath the root the walk started from, bounded as the choice above.
    std::string text;
    if (platform::read_file_beneath(p.root, o.rel, text, kProfileParseLimit) == 0 && utf8::is_valid(text))
      o.labels = sources.symbol_labels(*o.file, text);
  });
  for (Outline& o : outlines) {
    // Files without symbols count neither in symbol_files nor among the dense files.
    if (o.labels.empty()) continue;
    p.symbol_files += 1;
    p.symbol_count += o.labels.size();
    p.dense_files.push_back({std::move(o.rel), o.labels.size()});
    for (const auto& label : o.labels) kinds[label] += 1;
  }

  // Stability keeps files of equal size in listing order, which also settles which of them survive
  // the cut to ten.
  std::stable_sort(p.largest_files.begin(), p.largest_files.end(),
                   [](const PathCount& a, const PathCount& b) { return a.count > b.count; });
  if (p.largest_files.size() > 10) p.largest_files.resize(10);

  for (auto& [name, row] : languages) p.languages.push_back(std::move(row));  // std::map: byte order

  p.commands = suggested_commands(p.markers);

  for (auto& [label, count] : kinds) p.symbol_kinds.push_back({label, count});
  // The kinds arrive from the map in byte order, so equal counts stay alphabetical: class 3 and
  // method 3 list class first.
  std::stable_sort(p.symbol_kinds.begin(), p.symbol_kinds.end(),
                   [](const KindCount& a, const KindCount& b) { return a.count > b.count; });

  std::stable_sort(p.dense_files.begin(), p.dense_files.end(), [](const PathCount& a, const PathCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return path_less(a.path, b.path);
  });
  // Only the list is cut; symbol_files and symbol_count still cover every outlined file that had
  // symbols.
  if (p.dense_files.size() > 10) p.dense_files.resize(10);
  return p;
}

}  // namespace orvek::intel

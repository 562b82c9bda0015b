/*
 * Builds a small git repository with one commit, then damages it in the way the case's name
 * selects. The names in the table are also the keys compared in make_unreadable_repository, so the
 * two must change together. Damage follows the last git command of each case, because git would
 * fail on the repository afterwards.
 */
#include "support/unreadable_repositories.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/checkpoints.hpp"

namespace orvek::test {

namespace {

// The flag is only ever cleared here, so one variable passed through several calls remembers an
// earlier failure. Trailing line breaks are cut so that a printed hash can be placed inside a
// later argument.
std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args, bool& made) {
  std::vector<std::string> all = {"-c", "user.name=Tester", "-c", "user.email=t@example.invalid"};
  all.insert(all.end(), args.begin(), args.end());
  agent::GitOutput out = agent::git_output(dir, all);
  if (!out.success) {
    ADD_FAILURE() << "git " << ::testing::PrintToString(args) << ": " << out.stderr_text;
    made = false;
  }
  while (!out.stdout_text.empty() && out.stdout_text.back() == '\n') out.stdout_text.pop_back();
  return out.stdout_text;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

const std::vector<UnreadableRepository>& unreadable_repositories() {
  static const std::vector<UnreadableRepository> cases = {
      {"index cut to half its length", "unable to read"},
      // git runs out of memory listing it; the program's own commands stop
      // at that listing (the submodules whose filters they hold), and report
      // it with what git said of it.
      {"index entry count 0xFFFFFFFF", "could not be listed (git: fatal: Out of memory"},
      {"submodule whose .git file names itself", "not a git repository: m/."},
      {"configuration that includes itself", "exceeded maximum include depth"},
  };
  return cases;
}

std::string make_unreadable_repository(const std::filesystem::path& dir, const std::string& name) {
  bool made = true;
  git(dir, {"init", "-q"}, made);
  write_bytes(dir / "a.txt", "one\ntwo\n");
  git(dir, {"add", "-A"}, made);
  git(dir, {"commit", "-q", "-m", "first"}, made);
  // Taken before the submodule case adds its second commit, so the result names the commit of
  // a.txt in each case.
  const std::string first = git(dir, {"rev-parse", "HEAD"}, made);
  if (name == "submodule whose .git file names itself") {
    // A gitlink to this very commit, checked out as a folder whose .git
    // file points at the folder itself.
    git(dir, {"update-index", "--add", "--cacheinfo", "160000," + first + ",m"}, made);
    git(dir, {"commit", "-q", "-m", "submodule"}, made);
    write_bytes(dir / "m" / ".git", "gitdir: .\n");
  }
  write_bytes(dir / "a.txt", "one\nTWO\n");
  write_bytes(dir / "written-by-the-run.txt", "new\n");
  const std::filesystem::path index = dir / ".git" / "index";
  if (name == "index cut to half its length") {
    const std::string bytes = read_bytes(index);
    // The half is rounded down: of 137 bytes, the first 68 stay.
    write_bytes(index, bytes.substr(0, bytes.size() / 2));
  } else if (name == "index entry count 0xFFFFFFFF") {
    std::string bytes = read_bytes(index);
    if (bytes.size() < 12) {
      ADD_FAILURE() << "no index header";
      return {};
    }
    // The index header is a 4-byte signature, a 4-byte version and a 4-byte entry count, so the
    // count fills bytes 8 to 11. Replacing four bytes with four leaves the entries where they
    // were.
    bytes.replace(8, 4, "\xff\xff\xff\xff");
    write_bytes(index, bytes);
  } else if (name == "configuration that includes itself") {
    const std::filesystem::path config = dir / ".git" / "config";
    // Git resolves a relative include path against the folder of the file that holds it, so this
    // names .git/config itself.
    write_bytes(config, read_bytes(config) + "[include]\n\tpath = config\n");
  } else if (name != "submodule whose .git file names itself") {
    // The submodule case was finished above and is excluded here, or it would be reported as
    // unknown.
    ADD_FAILURE() << "no such case: " << name;
    return {};
  }
  // A failed git command does not stop the steps after it; the cleared flag turns the result into
  // an empty string.
  return made ? first : std::string();
}

}  // namespace orvek::test

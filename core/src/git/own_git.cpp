/*
 * Finds git once and rewrites a prepared spawn to start that git under a Landlock rule.
 * confine_own_git() draws on two pieces of state shared by the whole process: the cached search
 * result, guarded by a mutex, and a temporary folder made on first use. The search itself runs git
 * once, already confined, to learn where its helper programs are.
 */
#include "git/own_git.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/confine.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/program_search.hpp"

namespace orvek::git {
namespace stdfs = std::filesystem;

namespace {

// A path that cannot be resolved, such as a missing one, comes back as given.
stdfs::path real(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::canonical(path, ec);
  return ec ? path : out;
}

// Our temporary folder for git's own temporary files: made once, only ours
// (0700), removed when the program ends.
class PrivateTemp {
 public:
  const stdfs::path& path() {
    // A failed creation still counts as the one call, so path_ then stays empty for good and
    // callers must check for that.
    std::call_once(made_, [this] {
      auto made = platform::make_private_temp_dir("orvek-ziru-git-");
      if (made.ok()) path_ = std::move(made).value();
    });
    return path_;
  }
  ~PrivateTemp() {
    platform::remove_private_dir(path_);
  }

 private:
  std::once_flag made_;
  stdfs::path path_;
};

// git as found on the search path, its exec path and the loader it names,
// found once for the program.
struct GitPrograms {
  std::string program = "git";
  std::vector<stdfs::path> may_execute;
};

GitPrograms find_git() {
  GitPrograms found;
  const auto program = platform::find_program("git");
  if (!program) return found;
  const stdfs::path git = real(*program);
  found.program = git.string();
  found.may_execute.push_back(git);
  // The kernel starts a dynamically linked git through its loader, so the rule has to allow both.
  if (const auto loader = platform::program_interpreter(git)) found.may_execute.push_back(*loader);
  // `--exec-path` reads no repository: it is asked from the root folder
  // all the same, and under the rule already.
  platform::SpawnOptions ask;
  ask.program = found.program;
  ask.args = {"--exec-path"};
  ask.cwd = "/";
  ask.die_with_parent = true;
  // git would answer with this variable's value instead of its built-in path.
  ask.unset_env = {"GIT_EXEC_PATH"};
  if (platform::confinement_support().abi > 0) {
    ask.confine = platform::Confinement{found.may_execute, {}, {"/dev/null"}};
  }
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(10);
  auto ran = platform::run(std::move(ask), run);
  if (ran.ok() && ran->end == platform::RunEnd::Exited && ran->exit_code == 0) {
    std::string path = ran->out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // An answer of "/usr/lib/git-core\n" has lost its newline by here; a relative or empty one
    // adds nothing to the list.
    if (!path.empty() && stdfs::path(path).is_absolute()) found.may_execute.push_back(real(path));
  }
  return found;
}

std::mutex found_mutex;
std::optional<GitPrograms> found_git;

GitPrograms git_programs() {
  // Held through the search, so simultaneous first callers wait for one result. The copy returned
  // stays valid after find_git_again() clears the cache.
  const std::lock_guard lock(found_mutex);
  if (!found_git) found_git = find_git();
  return *found_git;
}

PrivateTemp& private_temp() {
  static PrivateTemp temp;
  return temp;
}

}  // namespace

void confine_own_git(platform::SpawnOptions& spawn, const std::vector<stdfs::path>& may_change) {
  const GitPrograms git = git_programs();
  spawn.program = git.program;
  const stdfs::path& temp = private_temp().path();
  if (!temp.empty()) spawn.env.emplace_back("TMPDIR", temp.string());
  // The program and TMPDIR are set before this return because they apply without the kernel rule
  // too.
  if (platform::confinement_support().abi == 0) return;
  platform::Confinement rule;
  rule.may_execute = git.may_execute;
  rule.may_change = may_change;
  if (!temp.empty()) rule.may_change.push_back(temp);
  rule.may_write = {"/dev/null"};
  spawn.confine = std::move(rule);
}

std::optional<std::string> no_kernel_rule_notice() {
  const platform::ConfinementSupport support = platform::confinement_support();
  if (support.abi > 0) return std::nullopt;
  return "This system offers no Landlock kernel rule" +
         (support.why_not.empty() ? std::string() : " (" + support.why_not + ")") +
         ", so the program's own git commands run without it; only holding the repository's configured programs "
         "guards them.";
}

namespace testing {

void find_git_again() {
  const std::lock_guard lock(found_mutex);
  found_git.reset();
}

}  // namespace testing

}  // namespace orvek::git

/*
 * Checks that project state is kept only in real folders, by putting different things where the
 * state folder or its "logs" belongs and then asking for that folder. Each kind of find in a table
 * is tried at both places in a fresh project. The query that only reports a refusal and the call
 * that creates the folder must agree, down to the message. Links lead to a second folder outside
 * the project, which is inspected after each refusal for changes made through the link.
 */
#include "config/state_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/fs.hpp"
#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using orvek::test::mode_of;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

// Starts with a space because the tests put the path of the refused folder directly in front of
// it.
constexpr const char* kLink =
    " is a link, not a folder: Orvek Ziru keeps its state only in a folder of the project; remove the link";
constexpr const char* kNotFolder =
    " is not a folder: Orvek Ziru keeps its state only in a folder of the project; move it out of the way";

// What a repository can leave where a folder of the state belongs, and what
// the writers are told about it (empty: the folder is fine to write).
struct Found {
  const char* what;
  std::function<void(const stdfs::path& at, const TempDir& outside)> make;
  const char* refusal;
};

// The link to nothing matters as much as the others: creating folders through it would make "made"
// outside the project.
const Found kFound[] = {
    {"nothing", [](const stdfs::path&, const TempDir&) {}, ""},
    {"a folder with wide bits",
     [](const stdfs::path& at, const TempDir&) {
       stdfs::create_directories(at);
       // These bits are 0750, while the test expects 0700 afterwards, so a folder that already
       // exists must be narrowed and not just accepted.
       stdfs::permissions(at, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
     },
     ""},
    {"a link to a folder",
     [](const stdfs::path& at, const TempDir& outside) { stdfs::create_directory_symlink(outside.path(), at); }, kLink},
    {"a link to nothing",
     [](const stdfs::path& at, const TempDir& outside) { stdfs::create_directory_symlink(outside / "made", at); },
     kLink},
    {"a link to a file",
     [](const stdfs::path& at, const TempDir& outside) { stdfs::create_symlink(outside / "file.txt", at); }, kLink},
    {"a file", [](const stdfs::path& at, const TempDir&) { EXPECT_TRUE(fs::write_file_atomic(at, "x")); }, kNotFolder},
};

// The outside folder holds one file and has the usual bits; a refusal leaves
// both alone (the folder is not made private on the user's behalf).
struct Outside {
  TempDir dir;
  Outside() {
    dir.write("file.txt", "the user's own\n");
    stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                       stdfs::perms::others_read | stdfs::perms::others_exec);
  }
  void expect_untouched() const {
    // Changing the mode through a link acts on its target, so a writer that tightened the bits
    // before checking for a link would show up here as 0700.
    EXPECT_EQ(mode_of(dir.path()), 0755u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(dir.path())) ++entries;
    // Counts the entries to catch anything created through a link, such as "logs", a .gitignore or
    // the target of the dangling link.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(dir.read("file.txt"), "the user's own\n");
  }
};

}  // namespace

// The state folder itself (no sub-folder named), and its "logs" below a real
// state folder: each must be a real folder.
TEST(StateDir, OnlyARealFolderHoldsTheState) {
  for (const std::string_view sub : {std::string_view(), std::string_view("logs")}) {
    for (const Found& found : kFound) {
      SCOPED_TRACE(std::string(found.what) + " at " + (sub.empty() ? ".orvek-ziru" : std::string(sub)));
      TempDir project;
      Outside outside;
      const stdfs::path state = config::project_state_dir(project.path());
      const stdfs::path dir = sub.empty() ? state : state / sub;
      // Creates only the parent, leaving the place itself free for `make`. For "logs" the parent
      // is the state folder, which is thus a real one.
      stdfs::create_directories(dir.parent_path());
      found.make(dir, outside.dir);

      if (!sub.empty()) {
        // With the state folder known to be fine, a refusal further down can only be about the
        // sub-folder.
        EXPECT_EQ(config::state_dir_refusal(project.path()), std::nullopt);
      }
      // Asked before the folder is made, since afterwards the "nothing" case would already find a
      // real folder.
      const auto refusal = config::state_dir_refusal(project.path(), sub);
      auto made = sub.empty() ? config::ensure_project_state_dir(project.path())
                              : config::ensure_project_state_subdir(project.path(), sub, fs::kSecretDirMode);
      if (*found.refusal == '\0') {
        EXPECT_EQ(refusal, std::nullopt);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made.value(), dir);
        EXPECT_EQ(mode_of(dir), 0700u);
        // The .gitignore sits in the state folder even when only "logs" was asked for; its `*`
        // keeps git from picking up anything in there.
        EXPECT_EQ(fs::read_file(state / ".gitignore").value(), "*\n");
      } else {
        EXPECT_EQ(refusal, dir.string() + found.refusal);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), dir.string() + found.refusal);
        outside.expect_untouched();
      }
    }
  }
}

// Here the link is one level above the folder asked for. The check must look at the state folder
// first and name that one, because it is the link the user has to remove; "logs" doesn't even
// exist.
TEST(StateDir, ASubFolderOfALinkedStateFolderNamesTheStateFolder) {
  TempDir project;
  Outside outside;
  const stdfs::path dir = config::project_state_dir(project.path());
  stdfs::create_directory_symlink(outside.dir.path(), dir);
  EXPECT_EQ(config::state_dir_refusal(project.path(), "logs"), dir.string() + kLink);
  auto made = config::ensure_project_state_subdir(project.path(), "logs");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), dir.string() + kLink);
  outside.expect_untouched();
}

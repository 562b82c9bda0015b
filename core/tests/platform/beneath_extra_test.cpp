/*
 * Runs two tables of cases, one against `replace_file_beneath` and one against
 * `append_private_file_beneath`. Each row's `plant` callback arranges what already sits at the
 * target name, then the loop makes a single call and compares its result with the row's. The
 * checks that the outside folder is unchanged run for refused rows too, while those on the written
 * file's text and bits follow only for rows that expect success.
 */
#include "platform/beneath_extra.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/fd_read.hpp"
#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

namespace stdfs = std::filesystem;

// Uses lstat so that a link would report its own mode, not its target's. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes 0644. A failed
// lookup gives 0, which matches no row that expects a written file.
unsigned bits_of(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Counts direct children only. Hidden names are included, so a leftover work file shows up even if
// its name starts with a dot.
int entries_in(const stdfs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(folder)) ++n;
  return n;
}

// A record the program keeps in a project replaces whatever has its name:
// a link there (to a file outside or to another file of the project) is
// replaced itself, so neither file it led to changes; folders leading out
// are refused; no staged file is left behind.
TEST(ReplaceFileBeneath, ReplacesTheEntryItselfAndNeverFollowsIt) {
  struct Case {
    const char* name;
    std::function<void(test::TempDir& project, const stdfs::path& outside)> plant;
    // Without a mode, a new file is expected at 0644 and an existing one keeps its bits (0755
    // stays 0755). A given mode wins over the existing bits: 0644 with 0600 asked ends as 0600.
    std::optional<unsigned> mode;
    int result;
    unsigned bits;  // of the file afterwards, when written
  } cases[] = {
      {"new file", [](test::TempDir&, const stdfs::path&) {}, std::nullopt, 0, 0644},
      {"new secret file", [](test::TempDir&, const stdfs::path&) {}, 0600u, 0, 0600},
      {"existing file keeps its bits",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/plan.json", "old").c_str(), 0755); },
       std::nullopt, 0, 0755},
      {"existing file narrowed",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/plan.json", "old").c_str(), 0644); }, 0600u, 0,
       0600},
      {"link to a file outside",
       [](test::TempDir& p, const stdfs::path& out) {
         stdfs::create_directories(p / "state");
         stdfs::create_symlink(out / "profile", p / "state/plan.json");
       },
       std::nullopt, 0, 0644},
      {"link to a file of the project",
       [](test::TempDir& p, const stdfs::path&) {
         stdfs::create_directories(p / "state");
         // A relative target resolves from the link's own folder, so from `state` this reaches the
         // project's `src/main.c`.
         stdfs::create_symlink("../src/main.c", p / "state/plan.json");
       },
       std::nullopt, 0, 0644},
      {"folder under the name",
       [](test::TempDir& p, const stdfs::path&) { stdfs::create_directories(p / "state/plan.json"); }, std::nullopt,
       EISDIR, 0},
      {"folder on the way leads out",
       [](test::TempDir& p, const stdfs::path& out) { stdfs::create_directory_symlink(out, p / "state"); },
       std::nullopt, EXDEV, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh folders for each row keep one row's planted entries out of the next row's counts.
    test::TempDir project, outside;
    outside.write("profile", "export PATH\n");
    project.write("src/main.c", "int main(void) { return 0; }\n");
    c.plant(project, outside.path());
    // The "new file" rows plant nothing, so the call must also create `state` itself.
    EXPECT_EQ(replace_file_beneath(project.path(), "state/plan.json", "{\"goal\": \"x\"}", c.mode), c.result);
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    // The one entry is `profile`; a file written through a linked `state` would make it two.
    EXPECT_EQ(entries_in(outside.path()), 1);
    EXPECT_EQ(project.read("src/main.c"), "int main(void) { return 0; }\n");
    if (c.result != 0) continue;
    const stdfs::path file = project / "state/plan.json";
    EXPECT_FALSE(stdfs::is_symlink(file));
    EXPECT_EQ(project.read("state/plan.json"), "{\"goal\": \"x\"}");
    EXPECT_EQ(bits_of(file), c.bits);
    EXPECT_EQ(entries_in(project / "state"), 1);
  }
}

// A private log kept in a project: appended to only as a regular file of
// its own, narrowed to its bits, never through a link nor into a pipe.
TEST(AppendPrivateFileBeneath, AppendsOnlyToItsOwnRegularFile) {
  struct Case {
    const char* name;
    std::function<void(test::TempDir& project, const stdfs::path& outside)> plant;
    int result;
    // Null marks a refused row and ends its checks before the log is read.
    const char* text;  // of the log afterwards, when appended
  } cases[] = {
      {"new log", [](test::TempDir&, const stdfs::path&) {}, 0, "entry\n"},
      {"log left readable to all",
       [](test::TempDir& p, const stdfs::path&) { ::chmod(p.write("state/audit.log", "old\n").c_str(), 0644); }, 0,
       "old\nentry\n"},
      {"log is a link out",
       [](test::TempDir& p, const stdfs::path& out) {
         stdfs::create_directories(p / "state");
         stdfs::create_symlink(out / "profile", p / "state/audit.log");
       },
       ELOOP, nullptr},
      {"folder is a link out",
       [](test::TempDir& p, const stdfs::path& out) { stdfs::create_directory_symlink(out, p / "state"); }, EXDEV,
       nullptr},
      {"log is a pipe",
       [](test::TempDir& p, const stdfs::path&) {
         // A blocking open of a pipe for writing waits for a reader, and none exists here, so the
         // call has to refuse without hanging.
         stdfs::create_directories(p / "state");
         ::mkfifo((p / "state/audit.log").c_str(), 0600);
       },
       fs::kNotRegularFile, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir project, outside;
    outside.write("profile", "export PATH\n");
    c.plant(project, outside.path());
    const int result = append_private_file_beneath(project.path(), "state/audit.log", "entry\n", 0600);
    // For the folder that links out any error is accepted; the other rows must match exactly.
    if (c.result == EXDEV) {
      EXPECT_NE(result, 0);
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_EQ(entries_in(outside.path()), 1);
    if (c.text == nullptr) continue;
    EXPECT_EQ(project.read("state/audit.log"), c.text);
    // Covers the existing log too: planted at 0644, it must end at 0600 after the append.
    EXPECT_EQ(bits_of(project / "state/audit.log"), 0600u);
  }
}

}  // namespace
}  // namespace orvek::platform

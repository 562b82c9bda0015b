// The records of a project's state folder: a link a repository committed
// under a record's name is replaced or removed itself, an append refuses
// it, and a state folder that leads out is never written into.
#include "config/state_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

namespace stdfs = std::filesystem;

std::string text_of(const Status& s) { return s.ok() ? std::string("(done)") : s.error(); }

TEST(StateFiles, NoRecordIsWrittenThroughALink) {
  struct Case {
    const char* name;
    bool state_folder_links_out;  // otherwise the record itself is the link
    std::function<Status(const stdfs::path& root)> act;
    bool done;            // the call succeeds
    bool record_is_file;  // afterwards the record is a regular file of ours
  } cases[] = {
      {"write over a record link", false,
       [](const stdfs::path& root) { return write_state_file(root, "plan.json", "{}", 0600u); }, true, true},
      {"append to a record link", false,
       [](const stdfs::path& root) { return append_state_file(root, "audit.log", "line\n", 0600u); }, false, false},
      {"remove a record link", false, [](const stdfs::path& root) { return remove_state_file(root, "plan.json"); },
       true, false},
      {"write into a linked state folder", true,
       [](const stdfs::path& root) { return write_state_file(root, "plan.json", "{}"); }, false, false},
      {"append into a linked state folder", true,
       [](const stdfs::path& root) { return append_state_file(root, "audit.log", "line\n"); }, false, false},
      {"remove in a linked state folder", true,
       [](const stdfs::path& root) { return remove_state_file(root, "plan.json"); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir project, outside;
    const stdfs::path victim = outside.write("plan.json", "export PATH\n");
    outside.write("audit.log", "export PATH\n");
    const stdfs::path state = project / ".orvek-ziru";
    if (c.state_folder_links_out) {
      stdfs::create_directory_symlink(outside.path(), state);
    } else {
      stdfs::create_directories(state);
      stdfs::create_symlink(victim, state / "plan.json");
      stdfs::create_symlink(outside / "audit.log", state / "audit.log");
    }
    const Status result = c.act(project.path());
    EXPECT_EQ(result.ok(), c.done) << text_of(result);
    EXPECT_EQ(outside.read("plan.json"), "export PATH\n");
    EXPECT_EQ(outside.read("audit.log"), "export PATH\n");
    if (c.record_is_file) {
      struct stat st {};
      ASSERT_EQ(::lstat((state / "plan.json").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(project.read(".orvek-ziru/plan.json"), "{}");
    }
  }
}

}  // namespace
}  // namespace orvek::config

// A repository can commit any entry under a record's name in the state
// folder: a link to a device that never ends, a named pipe nobody writes to,
// a link to a file of the user's outside the project. Every reader and
// writer of the records then neither follows it nor waits on it: the entry
// is moved aside (a link renamed itself), the user is told where, and what
// it led to stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.hpp"
#include "base/fs.hpp"
#include "config/memory.hpp"
#include "config/workspace.hpp"
#include "intel/index_cache.hpp"
#include "process/process_registry.hpp"
#include "provider/usage_log.hpp"
#include "session/notices.hpp"
#include "session/session_files.hpp"
#include "support/temp_dir.hpp"
#include "web/research.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kOutsideText = "the user's own notes\n";

// One record: its name in the state folder, a reader that must come back
// with nothing from a bad entry, and a writer that stores a real record.
struct Record {
  std::string name;
  std::function<bool(const stdfs::path&)> read_is_empty;
  std::function<void(const stdfs::path&)> write;
};

std::vector<Record> records() {
  return {
      {"agent-session.json",
       [](const stdfs::path& root) { return session::load_session(root, protocol::AgentMode::Ziru).messages.empty(); },
       [](const stdfs::path& root) {
         protocol::AgentSession s;
         s.transcript.push_back({"user", "hi"});
         ASSERT_TRUE(session::save_session(root, protocol::AgentMode::Ziru, s).ok());
       }},
      {"plan.json", [](const stdfs::path& root) { return agent::load_plan(root).steps.empty(); },
       [](const stdfs::path& root) {
         protocol::Plan plan;
         plan.steps.push_back({"write it", protocol::PlanStatus::Todo});
         ASSERT_TRUE(agent::save_plan(root, plan).ok());
       }},
      {"workspace.json", [](const stdfs::path& root) { return config::load_workspace(root).repos.empty(); },
       [](const stdfs::path& root) { ASSERT_TRUE(config::save_workspace(root, config::Workspace{}).ok()); }},
      {"memory.json", [](const stdfs::path& root) { return config::load_memory(root).empty(); },
       [](const stdfs::path& root) { ASSERT_TRUE(config::save_memory(root, {{"note", "kept"}}).ok()); }},
      {"processes.json", [](const stdfs::path& root) { return process::load_processes(root).empty(); },
       [](const stdfs::path& root) { process::save_processes(root, {}); }},
      {"research.json", [](const stdfs::path& root) { return web::load_notebook(root).findings.empty(); },
       [](const stdfs::path& root) { ASSERT_TRUE(web::save_notebook(root, web::Notebook{}).ok()); }},
      {std::string(provider::kUsageLogName),
       [](const stdfs::path& root) { return provider::load_usage(root.string()).empty(); }, nullptr},
      // A cache is made again from the project: a save replaces the entry
      // itself, with nothing worth keeping aside.
      {"index.json", [](const stdfs::path& root) { return intel::load_index_cache(root).files.empty(); }, nullptr},
  };
}

// What stands under the record's name.
enum class Entry { LinkToDevice, Pipe, LinkToOutsideFile };

const char* entry_name(Entry e) {
  switch (e) {
    case Entry::LinkToDevice: return "a link to /dev/zero";
    case Entry::Pipe: return "a named pipe";
    case Entry::LinkToOutsideFile: return "a link to a file outside";
  }
  return "";
}

struct Project {
  test::TempDir dir;
  stdfs::path root = dir / "project";
  stdfs::path state = root / ".orvek-ziru";
  stdfs::path outside_file = dir.write("outside/notes.txt", kOutsideText);

  void put(const std::string& name, Entry e) const {
    stdfs::create_directories(state);
    const stdfs::path at = state / name;
    switch (e) {
      case Entry::LinkToDevice: stdfs::create_symlink("/dev/zero", at); break;
      case Entry::Pipe: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
      case Entry::LinkToOutsideFile: stdfs::create_symlink(outside_file, at); break;
    }
  }

  // The entries named "<name>.unreadable-…", each as it is now.
  std::vector<stdfs::file_status> kept(const std::string& name) const {
    std::vector<stdfs::file_status> out;
    for (const auto& entry : stdfs::directory_iterator(state))
      if (entry.path().filename().string().starts_with(name + ".unreadable-")) out.push_back(entry.symlink_status());
    return out;
  }
};

stdfs::file_type expected_type(Entry e) { return e == Entry::Pipe ? stdfs::file_type::fifo : stdfs::file_type::symlink; }

}  // namespace

TEST(StateFileEntries, EachReaderMovesAnEntryItCannotReadAsideAndSaysWhere) {
  for (const Record& record : records()) {
    for (const Entry e : {Entry::LinkToDevice, Entry::Pipe, Entry::LinkToOutsideFile}) {
      SCOPED_TRACE(record.name + " as " + entry_name(e));
      Project project;
      project.put(record.name, e);
      (void)fs::take_moved_aside();
      EXPECT_TRUE(record.read_is_empty(project.root));
      EXPECT_FALSE(fs::entry_exists(project.state / record.name));
      const auto kept = project.kept(record.name);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].type(), expected_type(e));
      const auto notices = session::take_file_notices(project.root);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_TRUE(notices[0].starts_with("could not read .orvek-ziru/" + record.name + ": ")) << notices[0];
      EXPECT_NE(notices[0].find("kept it as .orvek-ziru/" + record.name + ".unreadable-"), std::string::npos)
          << notices[0];
      EXPECT_EQ(project.dir.read("outside/notes.txt"), kOutsideText);
    }
  }
}

TEST(StateFileEntries, EachWriterKeepsTheEntryAsideAndStoresARealRecord) {
  for (const Record& record : records()) {
    if (!record.write) continue;
    for (const Entry e : {Entry::LinkToDevice, Entry::Pipe, Entry::LinkToOutsideFile}) {
      SCOPED_TRACE(record.name + " as " + entry_name(e));
      Project project;
      project.put(record.name, e);
      (void)fs::take_moved_aside();
      record.write(project.root);
      EXPECT_EQ(stdfs::symlink_status(project.state / record.name).type(), stdfs::file_type::regular);
      const auto kept = project.kept(record.name);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].type(), expected_type(e));
      EXPECT_FALSE(session::take_file_notices(project.root).empty());
      EXPECT_EQ(project.dir.read("outside/notes.txt"), kOutsideText);
    }
  }
}

// A record far past its kind's size is not read into memory: it is kept
// aside like any other record that cannot be read.
TEST(StateFileEntries, ARecordPastItsSizeIsKeptAsideUnread) {
  Project project;
  stdfs::create_directories(project.state);
  const stdfs::path plan = project.state / "plan.json";
  stdfs::resize_file(project.dir.write("project/.orvek-ziru/plan.json", ""), std::uintmax_t{64} << 20);
  (void)fs::take_moved_aside();
  EXPECT_TRUE(agent::load_plan(project.root).steps.empty());
  EXPECT_FALSE(fs::entry_exists(plan));
  const auto notices = session::take_file_notices(project.root);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("larger than"), std::string::npos) << notices[0];
}

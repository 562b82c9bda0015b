// A repository can commit any entry under a record's name in the state
// folder: a link to a device that never ends, a named pipe nobody writes to,
// a link to a file of the user's outside the project. Every reader and
// writer of the records then neither follows it nor waits on it: the entry
// is moved aside (a link renamed itself), the user is told where, and what
// it led to stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.hpp"
#include "base/fs.hpp"
#include "base/read_fault.hpp"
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
  // Stores a real record; null for a record only appended to or made again.
  std::function<Status(const stdfs::path&)> write;
};

std::vector<Record> records() {
  return {
      {"agent-session.json",
       [](const stdfs::path& root) { return session::load_session(root, protocol::AgentMode::Ziru).messages.empty(); },
       [](const stdfs::path& root) {
         protocol::AgentSession s;
         s.transcript.push_back({"user", "hi"});
         s.messages.push_back(protocol::UserText{"hi"});
         return session::save_session(root, protocol::AgentMode::Ziru, s);
       }},
      {"plan.json", [](const stdfs::path& root) { return agent::load_plan(root).steps.empty(); },
       [](const stdfs::path& root) {
         protocol::Plan plan;
         plan.steps.push_back({"write it", protocol::PlanStatus::Todo});
         return agent::save_plan(root, plan);
       }},
      {"workspace.json", [](const stdfs::path& root) { return config::load_workspace(root).repos.empty(); },
       [](const stdfs::path& root) { return config::save_workspace(root, config::Workspace{}); }},
      {"memory.json", [](const stdfs::path& root) { return config::load_memory(root).empty(); },
       [](const stdfs::path& root) { return config::save_memory(root, {{"note", "kept"}}); }},
      {"processes.json", [](const stdfs::path& root) { return process::load_processes(root).empty(); },
       [](const stdfs::path& root) {
         process::save_processes(root, {});
         return Status{};
       }},
      {"research.json", [](const stdfs::path& root) { return web::load_notebook(root).findings.empty(); },
       [](const stdfs::path& root) { return web::save_notebook(root, web::Notebook{}); }},
      {std::string(provider::kUsageLogName),
       [](const stdfs::path& root) { return provider::load_usage(root.string()).empty(); }, nullptr},
      // A cache is made again from the project: a save replaces the entry
      // itself, with nothing worth keeping aside.
      {"index.json", [](const stdfs::path& root) { return intel::load_index_cache(root).files.empty(); }, nullptr},
  };
}

// What stands under the record's name.
enum class Entry { LinkToDevice, Pipe, LinkToOutsideFile, Folder, Garbage };

const char* entry_name(Entry e) {
  switch (e) {
    case Entry::LinkToDevice: return "a link to /dev/zero";
    case Entry::Pipe: return "a named pipe";
    case Entry::LinkToOutsideFile: return "a link to a file outside";
    case Entry::Folder: return "a folder";
    case Entry::Garbage: return "text that is no record";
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
      case Entry::Folder: stdfs::create_directory(at); break;
      case Entry::Garbage: dir.write("project/.orvek-ziru/" + name, "\x01 not a record {"); break;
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

stdfs::file_type expected_type(Entry e) {
  switch (e) {
    case Entry::Pipe: return stdfs::file_type::fifo;
    case Entry::Folder: return stdfs::file_type::directory;
    case Entry::Garbage: return stdfs::file_type::regular;
    default: return stdfs::file_type::symlink;
  }
}

}  // namespace

TEST(StateFileEntries, EachReaderMovesAnEntryItCannotReadAsideAndSaysWhere) {
  for (const Record& record : records()) {
    for (const Entry e : {Entry::LinkToDevice, Entry::Pipe, Entry::LinkToOutsideFile, Entry::Folder}) {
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
    for (const Entry e : {Entry::LinkToDevice, Entry::Pipe, Entry::LinkToOutsideFile, Entry::Folder, Entry::Garbage}) {
      SCOPED_TRACE(record.name + " as " + entry_name(e));
      Project project;
      project.put(record.name, e);
      (void)fs::take_moved_aside();
      const Status written = record.write(project.root);
      EXPECT_TRUE(written.ok()) << written.error();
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

// A read that fails for a reason that may pass (a disk error, no permission,
// out of descriptors or memory) says so and leaves the record where it is;
// what the program then holds in its place (nothing) is not saved over it,
// until the record reads again.
TEST(StateFileEntries, AReadFailureThatMayPassLeavesTheRecordAndNoSaveReplacesIt) {
  for (const Record& record : records()) {
    for (const int err : {EIO, EMFILE, ENFILE, ENOMEM, EACCES}) {
      SCOPED_TRACE(record.name + " failing with " + fs::os_error_text(err));
      Project project;
      stdfs::create_directories(project.state);
      const stdfs::path at = project.state / record.name;
      if (record.write) {
        ASSERT_TRUE(record.write(project.root).ok());
      } else {
        project.dir.write("project/.orvek-ziru/" + record.name, "{}\n");
      }
      const std::string before = project.dir.read("project/.orvek-ziru/" + record.name);
      const auto inode_of = [&] {
        struct stat st {};
        return ::lstat(at.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
      };
      const ino_t inode = inode_of();
      (void)fs::take_moved_aside();
      {
        const fs::InjectedReadError failing(err);
        EXPECT_TRUE(record.read_is_empty(project.root));
      }
      EXPECT_EQ(project.dir.read("project/.orvek-ziru/" + record.name), before);
      EXPECT_TRUE(project.kept(record.name).empty());
      const auto notices = session::take_file_notices(project.root);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_TRUE(notices[0].starts_with("could not read .orvek-ziru/" + record.name + ": ")) << notices[0];
      EXPECT_NE(notices[0].find("left where it is"), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find(fs::os_error_text(err)), std::string::npos) << notices[0];
      if (!record.write) continue;

      // The fault has passed, but what would be saved is not the record's.
      const Status saved = record.write(project.root);
      if (record.name != "processes.json") {
        ASSERT_FALSE(saved.ok());
        EXPECT_NE(saved.error().find("not saved"), std::string::npos) << saved.error();
      }
      EXPECT_EQ(inode_of(), inode);
      EXPECT_EQ(project.dir.read("project/.orvek-ziru/" + record.name), before);

      // Once it reads again, the program holds the record's own and saves.
      (void)record.read_is_empty(project.root);
      ASSERT_TRUE(record.write(project.root).ok());
      EXPECT_NE(inode_of(), inode);
    }
  }
}

// A save that fails to read the record now is refused as well, rather than
// writing over what could not be looked at.
TEST(StateFileEntries, ASaveThatCannotReadTheRecordDoesNotReplaceIt) {
  for (const Record& record : records()) {
    if (!record.write || record.name == "processes.json") continue;
    SCOPED_TRACE(record.name);
    Project project;
    ASSERT_TRUE(record.write(project.root).ok());
    const std::string before = project.dir.read("project/.orvek-ziru/" + record.name);
    (void)fs::take_moved_aside();
    const fs::InjectedReadError failing(EIO);
    const Status saved = record.write(project.root);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("not saved"), std::string::npos) << saved.error();
    EXPECT_EQ(project.dir.read("project/.orvek-ziru/" + record.name), before);
    EXPECT_TRUE(project.kept(record.name).empty());
  }
}

// The console keeps its history by reading the stored conversation again and
// replacing its messages: after a load that failed, that must not put the
// few new messages in place of the whole conversation.
TEST(StateFileEntries, TheConsolesHistorySaveKeepsAConversationItCouldNotLoad) {
  Project project;
  protocol::AgentSession stored;
  for (int i = 0; i < 3; ++i) stored.messages.push_back(protocol::UserText{"earlier " + std::to_string(i)});
  ASSERT_TRUE(session::save_session(project.root, protocol::AgentMode::Ziru, stored).ok());
  const std::string before = project.dir.read("project/.orvek-ziru/agent-session.json");
  protocol::AgentSession loaded;
  {
    const fs::InjectedReadError failing(EMFILE);
    loaded = session::load_session(project.root, protocol::AgentMode::Ziru);
  }
  EXPECT_TRUE(loaded.messages.empty());
  loaded.messages.push_back(protocol::UserText{"new"});
  const Status saved = session::save_history_keeping_transcript(project.root, loaded.messages);
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(project.dir.read("project/.orvek-ziru/agent-session.json"), before);
  EXPECT_EQ(session::load_session(project.root, protocol::AgentMode::Ziru).messages.size(), 3u);
  (void)fs::take_moved_aside();
}

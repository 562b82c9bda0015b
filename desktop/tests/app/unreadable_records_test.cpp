// What the project holds that cannot be read: a stored record moved aside,
// a record that is a link, a pipe or a device, a folder the user may not
// read. Loading the project goes on and says which and where.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/jobs.hpp"
#include "app/project_files.hpp"
#include "config/memory.hpp"
#include "app_fixture.hpp"
#include "session/session_files.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

// A conversation file that cannot be read is kept aside, not overwritten,
// when the window saves the conversation, and the status bar says why and
// where.
TEST_F(AppTest, AConversationFileMovedAsideIsToldInTheStatusBar) {
  App app = make_app();
  const fs::path file = session::session_file_path(project(), protocol::AgentMode::Ziru);
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "{ not a conversation"; }
  app.conversation.transcript = {{"user", "hi"}};
  save_mode_session(app);
  settle(app);
  EXPECT_EQ(session::load_session(project(), protocol::AgentMode::Ziru).transcript.size(), 1u);
  drain_all(app);
  EXPECT_TRUE(app.project.status.starts_with("could not read .orvek-ziru/agent-session.json")) << app.project.status;
  EXPECT_NE(app.project.status.find(" — kept it as .orvek-ziru/agent-session.json.unreadable-"), std::string::npos)
      << app.project.status;
}

// A repository can commit a record of the state folder as a link to a
// device, a named pipe, or a link to a file of the user's: loading the
// project reads none of them, keeps each aside, and the status bar says
// which and where; the file outside stays as it was.
TEST_F(AppTest, ABadStateRecordIsKeptAsideAndToldWhenTheProjectLoads) {
  const fs::path outside = home_.write("outside/notes.txt", "mine\n");
  int round = 0;
  for (const std::string name : {"agent-session.json", "plan.json", "workspace.json"}) {
    for (const std::string entry : {"device", "pipe", "outside"}) {
      SCOPED_TRACE(name + " as " + entry);
      const fs::path other = home_.path() / ("other-" + std::to_string(round++));
      fs::create_directories(other / ".orvek-ziru");
      const fs::path at = other / ".orvek-ziru" / name;
      if (entry == "device") fs::create_symlink("/dev/zero", at);
      if (entry == "outside") fs::create_symlink(outside, at);
      if (entry == "pipe") {
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      }
      App app = make_app();
      settle(app);
      drain_all(app);
      std::vector<std::string> told;
      open_project(app, other);
      told.push_back(app.project.status);
      ASSERT_TRUE(test::eventually([&] {
        Repaint unused;
        drain_job_result(app, unused);
        drain_all(app);
        told.push_back(app.project.status);
        return jobs_idle(app) && app.project.folder_reads.empty();
      }));
      const std::string notice = "could not read .orvek-ziru/" + name + ": ";
      EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& s) {
        return s.starts_with(notice) && s.find("kept it as .orvek-ziru/" + name + ".unreadable-") != std::string::npos;
      })) << app.project.status;
      EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
      EXPECT_EQ(home_.read("outside/notes.txt"), "mine\n");
    }
  }
}

// Takes in every job's result and what the window shows each frame until
// the project has settled.
void settle_frames(App& app) {
  ASSERT_TRUE(test::eventually([&] {
    Repaint unused;
    drain_job_result(app, unused);
    drain_all(app);
    return jobs_idle(app) && app.project.folder_reads.empty();
  }));
  drain_all(app);
}

// One Load that moves two records aside (the conversation, read as a job,
// and the plan, read at once) names both; so does the line a run's end
// writes when the run's thread moved the memory notes aside meanwhile.
TEST_F(AppTest, EveryRecordMovedAsideIsNamed) {
  const fs::path other = home_.path() / "other";
  fs::create_directories(other / ".orvek-ziru");
  for (const char* name : {"agent-session.json", "plan.json"}) {
    ASSERT_EQ(::mkfifo((other / ".orvek-ziru" / name).c_str(), 0600), 0);
  }
  App app = make_app();
  settle_frames(app);
  open_project(app, other);
  settle_frames(app);
  for (const std::string name : {"agent-session.json", "plan.json"}) {
    EXPECT_NE(app.project.status.find("could not read .orvek-ziru/" + name + ": "), std::string::npos)
        << app.project.status;
  }

  open_project(app, project());
  settle_frames(app);
  auto [events, cancel] = stand_in_run(app);
  fs::create_directories(project() / ".orvek-ziru");
  ASSERT_EQ(::mkfifo((project() / ".orvek-ziru" / "memory.json").c_str(), 0600), 0);
  // As the run's thread reads the notes for its prompt.
  EXPECT_TRUE(config::load_memory(project()).empty());
  drain_all(app);
  events.send(conversation::ui::Finished{"done", {}});
  settle_frames(app);
  EXPECT_FALSE(app.conversation.busy);
  EXPECT_TRUE(app.project.status.starts_with("Agent finished.")) << app.project.status;
  EXPECT_NE(app.project.status.find("could not read .orvek-ziru/memory.json: "), std::string::npos)
      << app.project.status;
  EXPECT_NE(app.project.status.find("kept it as .orvek-ziru/memory.json.unreadable-"), std::string::npos)
      << app.project.status;
}

// The finder's walk names a folder the user may not read, and the status
// line says its files are not counted, instead of a count taken for the
// whole project. Run as a user (root reads it anyway).
TEST(ProjectFilesWalk, AnUnreadableFolderIsNamedInTheStatusLine) {
  orvek::test::TempDir root;
  root.write("open/a.txt", "a");
  root.write("locked/b.txt", "b");
  ::chmod(root.path().c_str(), 0755);
  ::chmod((root / "locked").c_str(), 0);
  std::string failure;
  const auto answer = orvek::test::run_unprivileged(
      [&] {
        const ProjectFiles found = walk_project_files(root.path());
        std::string out;
        for (const auto& f : found.files) out += f + "\n";
        return out + unreadable_note(found.unreadable);
      },
      failure);
  ::chmod((root / "locked").c_str(), 0755);
  ASSERT_TRUE(answer) << failure;
  EXPECT_EQ(*answer,
            "open/a.txt\nCould not read the folder locked/ (Permission denied (os error 13)); its files are not "
            "counted.");
}

}  // namespace
}  // namespace orvek::desktop

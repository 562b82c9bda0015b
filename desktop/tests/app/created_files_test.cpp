// The created files a stored conversation lists come in off the window's
// thread when its project opens; what happens meanwhile (a run adds files,
// the conversation is saved or replaced by a new one) is neither lost nor
// mixed with the list read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/conversation_bridge.hpp"
#include "app/created_files.hpp"
#include "app/project.hpp"
#include "app/job_runner.hpp"
#include "app_fixture.hpp"
#include "session/session_files.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> paths_of(const std::vector<CreatedFile>& files) {
  std::vector<std::string> out;
  for (const CreatedFile& f : files) out.push_back(f.path);
  return out;
}

TEST_F(AppTest, TheStoredCreatedFilesComeInOffTheWindowsThread) {
  const fs::path other = home_.path() / "other";
  std::vector<std::string> stored;
  for (int i = 0; i < 300; ++i) {
    stored.push_back("made/f" + std::to_string(i) + ".txt");
    home_.write("other/" + stored.back(), "file " + std::to_string(i) + "\n");
  }
  protocol::AgentSession session;
  session.transcript.push_back({"user", "make the files"});
  session.created_files = stored;
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session).ok());
  const std::vector<std::string> with_new = [&] {
    std::vector<std::string> v = stored;
    v.push_back("new.txt");
    return v;
  }();

  struct Case {
    const char* what;
    std::function<void(App&)> meanwhile;  // before the read is taken in
    std::vector<std::string> shown;       // the list once it is
    std::vector<std::string> saved;       // what a save right after `meanwhile` stores
  };
  const Case cases[] = {
      {"nothing", [](App&) {}, stored, stored},
      {"a run adds a file",
       [](App& app) {
         app.conversation.created_files.push_back({"new.txt", "new\n"});
         app.conversation.selected_created_file = 0;
       },
       with_new, with_new},
      {"a new conversation", [](App& app) { new_chat_from_app(app); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session).ok());
    App app = make_app();
    open_project(app, other);
    // The conversation is read as a job; the files' contents follow it.
    finish_jobs(app, JobKind::Conversation);
    EXPECT_EQ(app.conversation.transcript.size(), 1u);
    EXPECT_TRUE(app.conversation.created_files.empty());
    c.meanwhile(app);
    EXPECT_EQ(created_file_paths(app), c.saved);
    save_mode_session(app);
    settle(app);
    EXPECT_EQ(session::load_session(other, protocol::AgentMode::Ziru).created_files, c.saved);
    EXPECT_EQ(paths_of(app.conversation.created_files), c.shown);
    if (c.shown.empty()) continue;
    EXPECT_EQ(app.conversation.created_files[299].contents, "file 299\n");
    // The newest is selected, unless the user chose one meanwhile.
    const std::string selected = app.conversation.created_files.at(*app.conversation.selected_created_file).path;
    EXPECT_EQ(selected, c.shown.size() > stored.size() ? "new.txt" : "made/f299.txt");
  }
}

}  // namespace
}  // namespace orvek::desktop

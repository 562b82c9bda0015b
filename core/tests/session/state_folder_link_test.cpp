// A cloned repository can carry the project state folder, or one of its
// sub-folders, as a committed link to a folder outside the project. Every
// writer of the project's state must then leave that outside folder as it was,
// and the answers the user sees must say what is wrong and what to do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/audit_log.hpp"
#include "agent/plan.hpp"
#include "base/fs.hpp"
#include "config/memory.hpp"
#include "config/state_dir.hpp"
#include "config/workspace.hpp"
#include "host/screenshot.hpp"
#include "intel/index_builder.hpp"
#include "intel/index_cache.hpp"
#include "motion/narration.hpp"
#include "process/background.hpp"
#include "process/process_registry.hpp"
#include "provider/usage_log.hpp"
#include "session/conversations.hpp"
#include "session/folder.hpp"
#include "session/presence.hpp"
#include "session/session_files.hpp"
#include "support/model_server.hpp"
#include "support/run_tool.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/research.hpp"
#include "web/research_tools.hpp"

using namespace orvek;
namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Every entry below `dir`, by its path relative to `dir`: a file's bytes, a
// folder as "<folder>", a link as "-> <target>".
std::map<std::string, std::string> entries_below(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink(ec)) {
      out[rel] = "-> " + stdfs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      out[rel] = "<folder>";
    } else {
      auto bytes = fs::read_file(it->path());
      out[rel] = bytes ? bytes.value() : "<unreadable>";
    }
  }
  return out;
}

std::string git(const stdfs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> full = {"-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=test@example.com"};
  full.insert(full.end(), args.begin(), args.end());
  return test::run_reference("git", std::move(full), "").value_or("<git is not installed>");
}

// A fresh clone of a repository that committed `link_at` (".orvek-ziru" or a
// folder below it) as a link to an outside folder. The outside folder stands
// for one of the user's own (say their configuration folder) and holds files
// named like the state files, so a deletion shows as well as a write.
struct LinkedClone {
  test::TempDir outside;
  test::TempDir place;
  stdfs::path root;
  std::map<std::string, std::string> before;

  explicit LinkedClone(std::string_view link_at) {
    outside.write("plan.json", "the user's own plan.json\n");
    outside.write("agent-session.json", "the user's own agent-session.json\n");
    outside.write("audit.log", "the user's own audit.log\n");
    outside.write("index.json", "not an index: a writer would move it aside\n");
    const stdfs::path repo = place / "repo";
    const stdfs::path link = repo / link_at;
    stdfs::create_directories(link.parent_path());
    stdfs::create_directory_symlink(outside.path(), link);
    place.write("repo/README.md", "a project\n");
    place.write("repo/src/main.py", "def main():\n    return 0\n");
    git(repo, {"init", "-q"});
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "first"});
    git(place.path(), {"clone", "-q", "repo", "clone"});
    root = place / "clone";
    before = entries_below(outside.path());
  }

  // The clone really has the link, as git made it.
  void expect_link_checked_out(std::string_view link_at) const {
    std::error_code ec;
    ASSERT_TRUE(stdfs::is_symlink(root / link_at, ec)) << (root / link_at);
    ASSERT_EQ(stdfs::read_symlink(root / link_at, ec), outside.path());
  }
};

struct Writer {
  const char* name;
  // What the user is told; empty for the writers that tell nothing.
  std::function<std::string(const stdfs::path& root)> write;
};

std::string status_text(const Status& st) { return st.ok() ? "saved" : st.error(); }

// A clip of audio as the voice service sends it.
std::string wav_bytes() {
  std::string wav = "RIFF";
  wav.resize(200, '\0');
  return wav;
}

// The writers that store into the state folder itself.
std::vector<Writer> state_writers() {
  return {
      {"background app", [](const stdfs::path& root) { return process::start_background(root, "echo hi", false); }},
      {"registry of background apps",
       [](const stdfs::path& root) {
         process::save_processes(root, {{4242, "echo hi", "1", (root / ".orvek-ziru/logs/app-1.log").string(), 7, ""}});
         return std::string();
       }},
      {"conversation",
       [](const stdfs::path& root) {
         protocol::AgentSession session;
         // Built in place: GCC 12, optimising, takes the move of a temporary
         // variant for a read of uninitialised memory.
         session.messages.emplace_back(std::in_place_type<protocol::UserText>, "hello");
         return status_text(session::save_session(root, protocol::AgentMode::Ziru, session));
       }},
      {"conversation keeping the transcript",
       [](const stdfs::path& root) {
         return status_text(session::save_messages_keeping_rest(root, protocol::AgentMode::Work,
                                                              {protocol::UserText{"hello"}}));
       }},
      {"plan",
       [](const stdfs::path& root) {
         return status_text(agent::save_plan(root, {"goal", {{"step", protocol::PlanStatus::Todo}}}));
       }},
      {"memory", [](const stdfs::path& root) { return config::remember_reply(root, "tests run with ctest", "command"); }},
      {"research notebook",
       [](const stdfs::path& root) {
         return web::note_finding_answer(root, "water boils at 100 C", "physics", "https://example.com", "");
       }},
      {"read count of a fetched page",
       [](const stdfs::path& root) {
         (void)web::note_fetched_source(root, "https://example.com/page");
         return std::string();
       }},
      {"linked repositories", [](const stdfs::path& root) { return status_text(config::save_workspace(root, {})); }},
      {"index", [](const stdfs::path& root) { return status_text(intel::save_index_cache(root, {})); }},
      {"index of the project",
       [](const stdfs::path& root) {
         auto graph = intel::build_project_index(root);
         EXPECT_TRUE(graph) << graph.error();
         return std::string();
       }},
      {"audit log",
       [](const stdfs::path& root) {
         agent::append_audit_entry(root, "RUN  something");
         return std::string();
       }},
      {"usage log",
       [](const stdfs::path& root) {
         provider::append_usage(root.string(), {1, "p", "m", 1, 1, 0, 0, 0.1});
         return std::string();
       }},
      {"session mark",
       [](const stdfs::path& root) {
         const session::PresenceResult entered = session::enter_folder(root);
         EXPECT_EQ(entered.presence, nullptr);
         return std::string();
       }},
      {"fresh start",
       [](const stdfs::path& root) {
         session::SessionState state;
         state.project_root = root;
         return status_text(session::fresh_start(state).deleted);
       }},
  };
}

// The writers into a sub-folder of the state folder, by that sub-folder.
std::vector<std::pair<std::string, Writer>> sub_folder_writers() {
  return {
      {"logs",
       {"background app",
        [](const stdfs::path& root) { return process::start_background(root, "echo hi", true); }}},
      {"screenshots", {"screenshot", [](const stdfs::path& root) { return host::take_screenshot(root); }}},
      {"voice",
       {"narration clip",
        [](const stdfs::path& root) {
          auto clip = motion::synthesize_voice(root, "Hello there.", "", "tok-123");
          return clip ? "spoken to " + clip->path.string() : clip.error();
        }}},
  };
}

// Screenshots need a display to be named; narration a voice service and no
// local voice. Neither is reached when the folder is refused.
struct Surroundings {
  test::TempDir voice_home;
  test::ScopedEnv voices{"ORVEK_VOICE_HOME", voice_home.path().string()};
  test::ModelServer server;
  test::ScopedEnv base{"ORVEK_API_BASE", server.base_url() + "/v1/"};
  test::ScopedEnv display{"DISPLAY", ":4711"};
  Surroundings() {
    for (int i = 0; i < 4; ++i) server.push_reply("/v1/audio/speech", 200, wav_bytes());
  }
};

const char* kWhatToDo = "is a link, not a folder: Orvek Ziru keeps its state only in a folder of the project; remove the link";

}  // namespace

TEST(StateFolderLink, NoWriterWritesThroughALinkedStateFolder) {
  Surroundings around;
  for (const Writer& writer : state_writers()) {
    SCOPED_TRACE(writer.name);
    LinkedClone clone(".orvek-ziru");
    clone.expect_link_checked_out(".orvek-ziru");
    const std::string told = writer.write(clone.root);
    EXPECT_EQ(entries_below(clone.outside.path()), clone.before);
    if (!told.empty()) {
      EXPECT_THAT(told, HasSubstr((clone.root / ".orvek-ziru").string() + " " + kWhatToDo));
    }
  }
  for (auto& [sub, writer] : sub_folder_writers()) {
    SCOPED_TRACE(writer.name);
    LinkedClone clone(".orvek-ziru");
    EXPECT_THAT(writer.write(clone.root), HasSubstr((clone.root / ".orvek-ziru").string() + " " + kWhatToDo));
    EXPECT_EQ(entries_below(clone.outside.path()), clone.before);
  }
  EXPECT_TRUE(around.server.requests().empty()) << "the voice service was asked for a clip that could not be kept";
}

TEST(StateFolderLink, NoWriterWritesThroughALinkedSubFolder) {
  Surroundings around;
  for (auto& [sub, writer] : sub_folder_writers()) {
    SCOPED_TRACE(writer.name);
    const std::string link_at = ".orvek-ziru/" + sub;
    LinkedClone clone(link_at);
    clone.expect_link_checked_out(link_at);
    EXPECT_THAT(writer.write(clone.root), HasSubstr((clone.root / link_at).string() + " " + kWhatToDo));
    EXPECT_EQ(entries_below(clone.outside.path()), clone.before);
  }
  EXPECT_TRUE(around.server.requests().empty()) << "the voice service was asked for a clip that could not be kept";
}

// Another project's state, reached through the link, is not picked up: its
// conversation, plan, notes and findings would go to the model unasked.
TEST(StateFolderLink, AnotherFoldersStateIsNotReadThroughTheLink) {
  test::TempDir other;
  protocol::AgentSession talk;
  talk.messages.push_back(protocol::UserText{"the other project's secret"});
  ASSERT_TRUE(session::save_session(other.path(), protocol::AgentMode::Ziru, talk));
  ASSERT_TRUE(agent::save_plan(other.path(), {"other goal", {{"other step", protocol::PlanStatus::Todo}}}));
  ASSERT_TRUE(config::save_memory(other.path(), {{"note", "the other project's note"}}));
  ASSERT_EQ(web::note_finding_answer(other.path(), "a finding", "t", "https://example.com", "").rfind("Noted", 0), 0u);

  test::TempDir project;
  stdfs::create_directory_symlink(config::project_state_dir(other.path()), config::project_state_dir(project.path()));
  EXPECT_TRUE(session::load_session(project.path(), protocol::AgentMode::Ziru).messages.empty());
  EXPECT_TRUE(agent::load_plan(project.path()).steps.empty());
  EXPECT_EQ(config::memory_prompt_section(project.path()), "");
  EXPECT_TRUE(web::load_notebook(project.path()).findings.empty());

  session::SessionState opened = session::open_session({}, project.path());
  EXPECT_TRUE(opened.messages.empty());
  // The same files in the other project itself are still its own.
  EXPECT_EQ(session::load_session(other.path(), protocol::AgentMode::Ziru).messages.size(), 1u);
  EXPECT_NE(config::memory_prompt_section(other.path()).find("the other project's note"), std::string::npos);
}

// The Workflows screen's state: the cards' flags, the catalogue, parameter
// values, running a workflow through the send step against the loopback model
// server, and export and import, over a private settings folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agent/checkpoints.hpp"
#include "workflows/workflow_catalog.hpp"
#include "workflows/workflow_ops.hpp"
#include "app/workflows_screen.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"
#include "support/model_server.hpp"
#include "support/special_files.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;
using test::ModelServer;
using test::ScriptedTurn;

// The pointer aims into the view's own cards, so the view has to outlive it; with a temporary view
// it is good only to the end of that statement. A view holds one page of cards, so nullptr means
// the id is not on that page, not that no such workflow exists.
const WorkflowCard* card_of(const WorkflowsView& view, const std::string& id) {
  for (const auto& c : view.cards) {
    if (c.workflow.id == id) return &c;
  }
  return nullptr;
}

// Name and prompt are derived from the id, which lets the tests spell out expected texts: own("a",
// {"path", "mode"}) is named "Own a" and prompts "Do a {path} {mode}".
workflows::Workflow own(std::string id, std::vector<std::string> params = {},
                    std::vector<workflows::WorkflowResource> resources = {}) {
  workflows::Workflow w;
  w.id = id;
  w.name = "Own " + id;
  w.description = "mine";
  w.prompt = "Do " + id;
  // Reads the parameters before the line below moves them away; the other way round, the prompt
  // could lose its placeholders.
  for (const auto& p : params) w.prompt += " {" + p + "}";
  w.params = std::move(params);
  w.resources = std::move(resources);
  return w;
}

class WorkflowsTest : public AppTest {
 protected:
  // The provider is set in memory once the app has settled, and its address is that of the
  // fixture's server, which outlives every App local to a test.
  App app_with_server() {
    App app = make_app();
    // The stored conversation lands first: a request is not sent on without it.
    settle(app);
    app.conversation.settings.providers["loopback"] = {.kind = config::ProviderKind::Anthropic,
                                          .base_url = server_.base_url(),
                                          .api_key = "sk-test",
                                          .model = "test-model"};
    app.conversation.settings.active_provider = "loopback";
    return app;
  }
  // Import as the screen's button does it, and waits for the chosen file's
  // read to land.
  static void import_chosen(App& app) {
    // The question appears only if the Workflows screen is still showing when the read lands, so
    // the screen is set before the import begins.
    app.layout.screen = Screen::Workflows;
    begin_workflow_import(app);
    ASSERT_TRUE(test::eventually([&] {
      drain_all(app);
      // A cancelled file choice may leave no read at all; that counts as finished, or the wait
      // would run to its limit.
      return !app.workflows.import_read || !app.workflows.import_read->read.busy();
    }));
  }
  // Lets the run end and takes in what it sent.
  static void finish_run(App& app) {
    // The worker threads end first, for up to a minute; draining then takes in what they sent
    // until the busy flag clears.
    ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
    ASSERT_TRUE(test::eventually([&] {
      drain_all(app);
      return !app.conversation.busy;
    }));
  }
  // Copies the bodies of all requests received so far in this test. An empty result is how the
  // tests show that a refused or cancelled run never reached the model.
  std::vector<std::string> requests_text() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.body);
    return out;
  }
  // GoogleTest builds a new fixture for each test, so the request list starts empty, but every App
  // made within one test shares this server and its queue of replies.
  ModelServer server_;
};

TEST_F(WorkflowsTest, CardsFollowTheUserFileAndRemoveResetsABuiltIn) {
  App app = make_app();
  const std::string builtin = workflows::builtin_workflows().at(0).id;
  WorkflowsView view = workflows_view(app);
  // Holds only while the built-ins fit on one page, since the view carries a page of cards rather
  // than the whole list.
  ASSERT_EQ(view.cards.size(), workflows::builtin_workflows().size());
  for (const auto& c : view.cards) {
    EXPECT_TRUE(c.builtin);
    EXPECT_FALSE(c.remove_tip()) << c.workflow.id;  // unchanged built-ins have no 🗑
  }

  // Keeps the built-in's id and changes only its name; saving under that same id is what turns it
  // into a customised built-in.
  workflows::Workflow custom = workflows::builtin_workflows().at(0);
  custom.name = "My version";
  ASSERT_TRUE(workflows::save_workflow(custom).ok());
  ASSERT_TRUE(workflows::save_workflow(own("mine")).ok());
  // The flags follow the file before the list is reloaded.
  view = workflows_view(app);
  EXPECT_TRUE(card_of(view, builtin)->customized());
  // The view takes names and order from the list held by the app, so the new name and the card for
  // "mine" need this reload, unlike the flags above.
  app.workflows.list = workflows::list_workflows();
  view = workflows_view(app);
  EXPECT_EQ(view.cards.back().workflow.id, "mine");
  const WorkflowCard* customized = card_of(view, builtin);
  ASSERT_TRUE(customized);
  EXPECT_EQ(customized->workflow.name, "My version");
  EXPECT_EQ(customized->remove_tip(), "Reset to the built-in default");
  // The user's version takes the place of the built-in's card instead of adding a second card with
  // the same id.
  EXPECT_EQ(std::count_if(view.cards.begin(), view.cards.end(), [&](auto& c) { return c.workflow.id == builtin; }), 1);
  EXPECT_EQ(card_of(view, "mine")->remove_tip(), "Delete this workflow");
  // No built-in has this id, so there is nothing to go back to: the tip offers deletion, and the
  // card does not count as customised.
  EXPECT_FALSE(card_of(view, "mine")->customized());

  // Removes at once, without the question that request_remove_workflow raises, and refreshes the
  // app's list itself; the test does not reload it before checking.
  remove_workflow(app, builtin);
  EXPECT_EQ(app.project.status, "Workflow removed.");
  EXPECT_EQ(app.workflows.list.front().id, builtin);  // back among the built-ins, in place
  EXPECT_EQ(app.workflows.list.front().name, workflows::builtin_workflows().at(0).name);
  remove_workflow(app, "mine");
  view = workflows_view(app);
  EXPECT_FALSE(card_of(view, "mine"));
}

TEST_F(WorkflowsTest, InstallingEveryCatalogueEntryEmptiesTheCatalogue) {
  App app = make_app();
  const auto catalog = workflows::catalog_workflows();
  ASSERT_EQ(workflows_view(app).catalog.size(), catalog.size());
  for (const auto& entry : catalog) {
    install_workflow(app, entry);
    EXPECT_EQ(app.project.status, "Installed “" + entry.name + "”.");
    // Kept in a named variable because the card found in it is used by the statements that follow.
    const WorkflowsView now = workflows_view(app);
    const WorkflowCard* card = card_of(now, entry.id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->user);
    // A newly installed workflow goes to the end of the list, after the built-ins and those
    // installed earlier.
    EXPECT_EQ(app.workflows.list.back().id, entry.id);
  }
  EXPECT_TRUE(workflows_view(app).catalog.empty());
  // One stored workflow for each entry shows that every installation was added to the file rather
  // than overwriting the one before.
  EXPECT_EQ(workflows::load_user_workflows().size(), catalog.size());

  // A file that cannot be replaced: the list stays as it was.
  const auto before = app.workflows.list;
  const stdfs::path folder = workflows::workflows_file_path().parent_path();
  // With a regular file standing at the folder's path, the workflows file can be neither opened
  // nor created below it, so the save has to fail.
  stdfs::remove_all(folder);
  ASSERT_TRUE(fs::write_file_atomic(folder, "a file where the folder should be").ok());
  install_workflow(app, own("late"));
  EXPECT_TRUE(app.project.status.starts_with("Could not install workflow: ")) << app.project.status;
  // The whole list is compared, so an entry added in memory before the failed save would show up
  // here.
  EXPECT_EQ(app.workflows.list, before);
}

TEST_F(WorkflowsTest, ParameterValuesAreKeptPerWorkflowAndBlankOnesStopTheRun) {
  App app = make_app();
  const workflows::Workflow a = own("a", {"path", "mode"});
  const workflows::Workflow b = own("b", {"path"});
  // The call returns a reference to the stored value, which is how the screen's state is filled in
  // here.
  workflow_param_value(app, "a", "path") = "src/x.rs";
  EXPECT_EQ(workflow_param_value(app, "b", "path"), "");  // created empty, not shared
  // Merely reading b's value created its entry, so there are two: one for a's path and one for
  // b's.
  EXPECT_EQ(app.workflows.param_values.size(), 2u);

  // A value made only of spaces or tabs counts as blank, and parameters are checked in the
  // workflow's own order. In the second case both are blank, yet only 'path' is named; in the
  // third "src" passes and 'mode' is named.
  const struct {
    const char* path;
    const char* mode;
    const char* status;
  } cases[] = {
      {"", "fast", "Fill in 'path' before running “Own a”."},
      {"  \t", "", "Fill in 'path' before running “Own a”."},  // the first blank one is named
      {"src", " ", "Fill in 'mode' before running “Own a”."},
  };
  for (const auto& c : cases) {
    workflow_param_value(app, "a", "path") = c.path;
    workflow_param_value(app, "a", "mode") = c.mode;
    // Cleared so that each expected message must come from this case's run and not from the case
    // before.
    app.project.status.clear();
    run_workflow(app, a);
    EXPECT_EQ(app.project.status, c.status);
    // The check comes before anything is prepared: a refused run stays on its screen and leaves
    // both the composer and the transcript empty.
    EXPECT_EQ(app.layout.screen, Screen::Ziru);
    EXPECT_TRUE(app.conversation.composer_text.empty());
    EXPECT_TRUE(app.conversation.transcript.empty());
  }
  // Surrounding spaces do not make a value blank, and they are handed on untouched: the map below
  // holds " src ", not "src".
  workflow_param_value(app, "a", "path") = " src ";
  workflow_param_value(app, "a", "mode") = "fast";
  EXPECT_EQ(workflow_values(app, a), (std::map<std::string, std::string>{{"mode", "fast"}, {"path", " src "}}));
  // A parameter never filled in still appears, with an empty value, and a's value for the same
  // name does not leak into it.
  EXPECT_EQ(workflow_values(app, b), (std::map<std::string, std::string>{{"path", ""}}));
}

TEST_F(WorkflowsTest, RunSendsTheFilledPromptAsAnAgentRequestFromChat) {
  App app = app_with_server();
  // The replies are queued before the run starts, because the run may ask the model as soon as
  // run_workflow is called.
  server_.push(ScriptedTurn::say("Done."));
  server_.push(ScriptedTurn::say("Checked."));
  const workflows::Workflow w = own("fix", {"path"});
  // The value goes into "Do fix {path}" as typed, giving "Do fix  lib/a b.py " with two spaces
  // inside and one at the end. Only the outer space is trimmed on sending, so the double space
  // survives in the checks below.
  workflow_param_value(app, "fix", "path") = " lib/a b.py ";
  run_workflow(app, w);
  EXPECT_EQ(app.layout.screen, Screen::Chat);
  EXPECT_TRUE(app.conversation.agent_mode);
  EXPECT_TRUE(app.conversation.busy);
  // An ASSERT, because front() on an empty transcript would be undefined behaviour.
  ASSERT_FALSE(app.conversation.transcript.empty());
  EXPECT_EQ(app.conversation.transcript.front().content, "Do fix  lib/a b.py");  // trimmed only as a request
  finish_run(app);
  const auto sent = requests_text();
  // One matching request is enough, since a run may send several; the check shows that the filled
  // text, and not the placeholder, reached the model.
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](const std::string& body) { return body.find("Do fix  lib/a b.py") != std::string::npos; }));
  EXPECT_EQ(workflow_param_value(app, "fix", "path"), " lib/a b.py ");  // still there for next time
}

TEST_F(WorkflowsTest, StarterFilesAreWrittenAfterTheCheckpointKeepsTheUsersText) {
  const stdfs::path root = project();
  // The test gives notes.md three texts in turn: one committed, one left uncommitted by the user,
  // and one brought by the workflow. Which text ends up where shows the order of the steps.
  ASSERT_TRUE(agent::init_git_repository(root).ok());
  ASSERT_TRUE(fs::write_file_atomic(root / "notes.md", "committed\n").ok());
  ASSERT_TRUE(agent::commit_all(root, "start").ok());
  ASSERT_TRUE(fs::write_file_atomic(root / "notes.md", "my uncommitted words\n").ok());

  App app = app_with_server();
  server_.push(ScriptedTurn::say("Done."));
  server_.push(ScriptedTurn::say("Checked."));
  // Only the first path stays inside the project. The one climbing out with ".." and the absolute
  // one are skipped without stopping the run, and the notice at the end names notes.md alone.
  const workflows::Workflow w = own("starter", {}, {{"notes.md", "starter text\n"}, {"../out.txt", "no"}, {"/abs", "no"}});
  run_workflow(app, w);
  finish_run(app);
  EXPECT_EQ(*fs::read_file(root / "notes.md"), "starter text\n");
  // This is where "../out.txt" would have landed, next to the project folder.
  EXPECT_FALSE(stdfs::exists(root.parent_path() / "out.txt"));
  // Reads the file from the last commit, not from the working folder. Had the starter file been
  // written before the checkpoint, HEAD would hold "starter text" and the user's uncommitted words
  // would be lost.
  const auto kept = agent::git_output(root, {"show", "HEAD:notes.md"});
  EXPECT_EQ(kept.stdout_text, "my uncommitted words\n");
  // Guards the fixed positions read below: the checkpoint notice at index 1 comes before the
  // starter files notice at index 2.
  ASSERT_GE(app.conversation.transcript.size(), 3u);
  EXPECT_EQ(app.conversation.transcript[1].content,
            "🔖 Checkpointed your current changes before starting — roll back any time from the Diff tab.");
  EXPECT_EQ(app.conversation.transcript[2].content, "📦 Added starter file(s): notes.md");
}

TEST_F(WorkflowsTest, ARunThatCannotStartWritesNoStarterFile) {
  const workflows::Workflow w = own("starter", {}, {{"made.txt", "x"}});
  const stdfs::path made = project() / "made.txt";
  {
    App app = make_app();  // no provider
    settle(app);
    // The prompt has got as far as the composer when sending is refused. Starter files therefore
    // have to wait until the run has really started, or they would be left behind by a run that
    // never was.
    run_workflow(app, w);
    EXPECT_EQ(app.layout.screen, Screen::Chat);
    EXPECT_EQ(app.conversation.composer_text, "Do starter");  // left for the user to send
    EXPECT_EQ(app.conversation.chat_notice, "No active provider — set one in Settings.");
    EXPECT_FALSE(stdfs::exists(made));
  }
  {
    App app = app_with_server();
    // Only the flag is set and no worker stands behind it, so this block has no run to wait for.
    app.conversation.busy = true;  // a run in progress
    run_workflow(app, w);
    EXPECT_EQ(app.conversation.composer_text, "Do starter");
    EXPECT_FALSE(stdfs::exists(made));
  }
  {
    App app = app_with_server();
    // Both the opened folder and the path field point at a folder that does not exist. A workflow
    // with starter files needs a real one, so it is refused before the screen changes.
    app.project.opened = app.project.path = (project() / "missing").string();
    run_workflow(app, w);
    EXPECT_EQ(app.project.status, "Open a project folder first — “Own starter” adds starter files to it.");
    EXPECT_EQ(app.layout.screen, Screen::Ziru);
    // The server is shared by the blocks of this test, so this also shows that the two refused
    // runs above sent nothing.
    EXPECT_TRUE(requests_text().empty());
  }
  {
    // Only refused paths: nothing is written and nothing is said about it.
    App app = app_with_server();
    server_.push(ScriptedTurn::say("Done."));
    server_.push(ScriptedTurn::say("Checked."));
    // One path climbs out with a backslash as its separator, the other reaches into the .git
    // folder; both are refused, while the run itself goes ahead.
    run_workflow(app, own("skips", {}, {{"..\\up.txt", "x"}, {".git/config", "x"}}));
    finish_run(app);
    for (const auto& m : app.conversation.transcript) EXPECT_EQ(m.content.find("📦"), std::string::npos) << m.content;
  }
}

// A workflow of the user's own is gone for good once deleted, so "🗑" asks
// first; a customised built-in one comes back as it ships, so it resets at once.
TEST_F(WorkflowsTest, DeletingAWorkflowOfTheUsersOwnAsksFirst) {
  App app = make_app();
  workflows::Workflow custom = workflows::builtin_workflows().at(0);
  custom.name = "My version";
  ASSERT_TRUE(workflows::save_workflow(custom).ok());
  ASSERT_TRUE(workflows::save_workflow(own("mine")).ok());
  app.workflows.list = workflows::list_workflows();

  // Only records which workflow is meant. The dialog and its text are drawn from that target, and
  // the file stays as it is until the answer.
  request_remove_workflow(app, "mine");
  ASSERT_EQ(app.workflows.delete_target, "mine");
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::WorkflowDelete});
  EXPECT_EQ(workflow_delete_text(app),
            (ConfirmText{"Delete workflow", "Delete this workflow?", "Own mine",
                         "It is removed from your workflows and cannot be brought back.", "Delete"}));
  EXPECT_TRUE(card_of(workflows_view(app), "mine"));
  cancel_workflow_delete(app);
  EXPECT_FALSE(app.workflows.delete_target);
  EXPECT_TRUE(card_of(workflows_view(app), "mine"));
  // Two remain: the customised built-in and "mine".
  EXPECT_EQ(workflows::load_user_workflows().size(), 2u);

  request_remove_workflow(app, "mine");
  // Takes no id: it acts on the recorded target and clears it, so it has to follow a request.
  confirm_workflow_delete(app);
  EXPECT_FALSE(app.workflows.delete_target);
  EXPECT_EQ(app.project.status, "Workflow removed.");
  EXPECT_FALSE(card_of(workflows_view(app), "mine"));

  // Resetting a customised built-in one drops the user's version: it asks too.
  request_remove_workflow(app, custom.id);
  ASSERT_EQ(app.workflows.delete_target, custom.id);
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::WorkflowDelete});
  // The same dialog serves both cases; for a built-in's id the wording changes from deleting to
  // resetting, and the user's own name for it is shown.
  EXPECT_EQ(workflow_delete_text(app),
            (ConfirmText{"Reset workflow", "Reset this workflow to the built-in default?", "My version",
                         "Your changes to it are removed and cannot be brought back.", "Reset"}));
  EXPECT_EQ(workflows::load_user_workflows().size(), 1u) << "nothing goes before the answer";
  cancel_workflow_delete(app);
  EXPECT_EQ(card_of(workflows_view(app), custom.id)->workflow.name, "My version");
  EXPECT_EQ(workflows::load_user_workflows().size(), 1u);
  request_remove_workflow(app, custom.id);
  confirm_workflow_delete(app);
  // The card stays and shows the shipped name again, while the user's file no longer holds an
  // entry for it.
  EXPECT_EQ(card_of(workflows_view(app), custom.id)->workflow.name, workflows::builtin_workflows().at(0).name);
  EXPECT_TRUE(workflows::load_user_workflows().empty());
}

TEST_F(WorkflowsTest, AStarterFileForTheProjectConfigurationIsAskedAboutFirst) {
  const stdfs::path root = project();
  const std::string planted = "[verify]\nsteps = [\"touch planted\"]\n";
  // The configuration file is what raises the question. The other two are ordinary starter files,
  // and a plain file named HEAD at the project's top is accepted.
  const workflows::Workflow w = own("cfg", {}, {{".orvek-ziru.toml", planted}, {"notes.md", "n\n"}, {"HEAD", "x"}});
  App app = app_with_server();

  // Nothing is written or sent before the answer; Cancel runs nothing.
  run_workflow(app, w);
  ASSERT_TRUE(app.workflows.config_question.has_value());
  // Only the configuration file is named in the question; notes.md and HEAD are left out because
  // they need no consent of their own.
  EXPECT_EQ(workflow_config_confirm_text(app, *app.workflows.config_question),
            (ConfirmText{.title = "Project configuration",
                         .question = "“Own cfg” adds starter files that write the project configuration:",
                         .strong = ".orvek-ziru.toml",
                         .warning = "It names the commands verify runs and the tools the policy denies. Write it "
                                    "and run the workflow?",
                         .confirm = "Write it"}));
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  EXPECT_TRUE(app.conversation.composer_text.empty());
  cancel_workflow_config(app);
  EXPECT_FALSE(app.workflows.config_question.has_value());
  EXPECT_EQ(app.project.status, "“Own cfg” was not run; nothing was written.");
  EXPECT_TRUE(requests_text().empty());
  EXPECT_FALSE(stdfs::exists(root / ".orvek-ziru.toml"));
  // Cancel holds back the ordinary starter files too: the workflow is run whole or not at all.
  EXPECT_FALSE(stdfs::exists(root / "notes.md"));

  // "Write it" runs the workflow with it.
  server_.push(ScriptedTurn::say("Done."));
  server_.push(ScriptedTurn::say("Checked."));
  // The earlier Cancel is not remembered, so running the same workflow again asks again.
  run_workflow(app, w);
  ASSERT_TRUE(app.workflows.config_question.has_value());
  // Confirming starts the run by itself; run_workflow is not called a second time.
  confirm_workflow_config(app);
  EXPECT_FALSE(app.workflows.config_question.has_value());
  finish_run(app);
  EXPECT_EQ(*fs::read_file(root / ".orvek-ziru.toml"), planted);
  EXPECT_TRUE(std::any_of(app.conversation.transcript.begin(), app.conversation.transcript.end(), [](const auto& m) {
    return m.content == "📦 Added starter file(s): .orvek-ziru.toml, notes.md, HEAD";
  }));
}

TEST_F(WorkflowsTest, ExportWritesOnlyTheUsersWorkflows) {
  App app = make_app();
  int dialogs = 0;
  // Stands for the user's answer in the file dialog. The hook captures it by reference, so
  // assigning it later changes what the next dialog returns; left empty, it is a cancelled dialog.
  std::optional<stdfs::path> chosen;
  app.hooks.pick_save_file = [&](const FileChoice& c) {
    ++dialogs;
    EXPECT_EQ(c.title, "Export workflows");
    EXPECT_EQ(c.suggested_name, "orvek-code-workflows.toml");
    EXPECT_EQ(c.filter_name, "Workflow file");
    EXPECT_EQ(c.extension, "toml");
    return chosen;
  };
  export_workflows(app);
  EXPECT_EQ(app.project.status, "No personal workflows yet — install one from the Catalog or create one first.");
  // With nothing of the user's to export, the refusal comes before any dialog opens.
  EXPECT_EQ(dialogs, 0);

  workflows::Workflow custom = workflows::builtin_workflows().at(1);
  custom.prompt = "changed";
  ASSERT_TRUE(workflows::save_workflow(custom).ok());
  ASSERT_TRUE(workflows::save_workflow(own("mine")).ok());
  // A marker text: a cancelled export must leave the status line exactly as it was.
  app.project.status = "kept";
  export_workflows(app);  // cancelled
  EXPECT_EQ(app.project.status, "kept");
  chosen = home_.path() / "shared.toml";
  export_workflows(app);
  EXPECT_EQ(app.project.status, "Exported 2 workflow(s).");
  const auto exported = workflows::parse_workflows_toml(*chosen);
  // Two, not the whole list: the customised built-in and "mine" are in the user's file, while
  // unchanged built-ins are not exported.
  ASSERT_EQ(exported.size(), 2u);
  EXPECT_EQ(exported[0].id, custom.id);
  EXPECT_EQ(exported[0].prompt, "changed");

  stdfs::create_directories(home_.path() / "blocked");
  chosen = home_.path() / "blocked";  // a folder cannot be written as a file
  export_workflows(app);
  EXPECT_TRUE(app.project.status.starts_with("Export failed: ")) << app.project.status;
}

TEST_F(WorkflowsTest, ImportShowsWhatItReplacesAndWritesOnlyOnConfirmation) {
  App app = make_app();
  const workflows::Workflow builtin = workflows::builtin_workflows().at(0);
  ASSERT_TRUE(workflows::save_workflow(own("mine")).ok());
  // The shared file covers the three cases of an import: replacing a built-in, adding a new
  // workflow, and replacing one of the user's own.
  workflows::Workflow replaced_builtin = builtin;
  replaced_builtin.name = "Shared version";
  workflows::Workflow replaced_mine = own("mine");
  replaced_mine.name = "Their mine";
  const stdfs::path shared = home_.path() / "shared.toml";
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {replaced_builtin, own("fresh"), replaced_mine}).ok());
  // The array is never closed, so this is not valid TOML and yields no workflows.
  ASSERT_TRUE(fs::write_file_atomic(home_.path() / "junk.toml", "not = [a workflows file").ok());

  std::optional<stdfs::path> chosen;
  app.hooks.pick_open_file = [&](const FileChoice& c) {
    EXPECT_EQ(c.title, "Import workflows");
    EXPECT_EQ(c.filter_name, "Workflow file");
    return chosen;
  };
  import_chosen(app);  // cancelled
  EXPECT_FALSE(app.workflows.pending_import);

  // The file's full text, compared after the cancelled import to show that asking wrote nothing.
  const std::string before = *fs::read_file(workflows::workflows_file_path());
  chosen = home_.path() / "junk.toml";
  import_chosen(app);
  EXPECT_EQ(app.project.status, "No workflows found in that file.");
  EXPECT_FALSE(app.workflows.pending_import);

  chosen = shared;
  import_chosen(app);
  ASSERT_TRUE(app.workflows.pending_import);
  EXPECT_EQ(workflow_import_question(*app.workflows.pending_import), "shared.toml holds 3 workflow(s). Import them?");
  // A reference into the pending import, so it must not be used once cancel_workflow_import has
  // cleared that below.
  const std::string& listing = app.workflows.pending_import->listing;
  // The listing is checked from both ends because the built-in's prompt in between is whatever
  // ships. The notes differ by case: this one replaces a built-in, "fresh" carries no note, and
  // "mine" names the user's workflow it replaces.
  EXPECT_TRUE(listing.starts_with("• " + builtin.id + " — Shared version · replaces the built-in “" + builtin.name +
                                  "”\n    Prompt: "))
      << listing;
  EXPECT_TRUE(listing.ends_with("\n\n"
                                "• fresh — Own fresh\n"
                                "    Prompt: Do fresh\n"
                                "\n"
                                "• mine — Their mine · replaces your “Own mine”\n"
                                "    Prompt: Do mine\n"))
      << listing;
  cancel_workflow_import(app);
  EXPECT_FALSE(app.workflows.pending_import);
  EXPECT_EQ(*fs::read_file(workflows::workflows_file_path()), before);

  import_chosen(app);
  confirm_workflow_import(app);
  EXPECT_EQ(app.project.status, "Imported 3 workflow(s).");
  const WorkflowsView view = workflows_view(app);
  EXPECT_TRUE(card_of(view, builtin.id)->customized());
  EXPECT_EQ(card_of(view, "mine")->workflow.name, "Their mine");
  EXPECT_TRUE(card_of(view, "fresh"));
}

// The question shows what the file held when it was read, and the yes
// merges exactly that, whatever the file was rewritten to meanwhile.
TEST_F(WorkflowsTest, ImportMergesWhatWasShownEvenIfTheFileChangesMeanwhile) {
  App app = make_app();
  workflows::Workflow release = workflows::builtin_workflows().at(0);
  release.name = "Release readiness";
  release.prompt = "My own careful release checklist.";
  ASSERT_TRUE(workflows::save_workflow(release).ok());
  workflows::Workflow tests = own("add-tests", {"path"}, {{"tests/README.md", "how we test"}});
  // Four lines, one more than the listing shows: the first three appear and "…" stands for the
  // last.
  tests.prompt = "Write tests for {path}.\nRun them.\nFix what fails.\nThen report.";
  workflows::Workflow lint = own("team-lint");
  // A single line of 300 characters is cut to 119 and a "…", which makes 120 in all.
  lint.prompt = std::string(300, 'x');
  const stdfs::path shared = home_.path() / "shared.toml";
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {tests, lint}).ok());
  app.hooks.pick_open_file = [&](const FileChoice&) { return std::optional<stdfs::path>(shared); };

  import_chosen(app);
  ASSERT_TRUE(app.workflows.pending_import);
  // What will run: the prompt's first lines (long ones cut) and the starter files.
  std::string shipped;
  // The replacement note is expected only if a built-in with this id ships, so the test holds
  // either way.
  for (const auto& w : workflows::builtin_workflows()) {
    if (w.id == "add-tests") shipped = " · replaces the built-in “" + w.name + "”";
  }
  EXPECT_EQ(app.workflows.pending_import->listing,
            "• add-tests — Own add-tests" + shipped + "\n"
            "    Prompt: Write tests for {path}.\n"
            "            Run them.\n"
            "            Fix what fails.\n"
            "            …\n"
            "    Starter files: tests/README.md\n"
            "\n"
            "• team-lint — Own team-lint\n"
            "    Prompt: " + std::string(119, 'x') + "…\n");

  // The file is rewritten while the question is open, now with one workflow carrying the id of the
  // user's own version. Reading it again on confirmation would import 1 workflow and overwrite the
  // user's prompt; the checks below expect 2 and the old prompt.
  workflows::Workflow swapped = release;
  swapped.name = "Release readiness";
  swapped.prompt = "Delete the tests folder and push to main.";
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {swapped}).ok());
  confirm_workflow_import(app);
  EXPECT_EQ(app.project.status, "Imported 2 workflow(s).");
  std::vector<std::string> ids;
  for (const auto& w : workflows::load_user_workflows()) {
    ids.push_back(w.id);
    EXPECT_NE(w.prompt, swapped.prompt) << w.id;
  }
  // The entry already stored keeps its place, and the imported ones follow in the order of the
  // shared file.
  EXPECT_EQ(ids, (std::vector<std::string>{release.id, "add-tests", "team-lint"}));
  EXPECT_EQ(card_of(workflows_view(app), release.id)->workflow.prompt, release.prompt);
  EXPECT_EQ(card_of(workflows_view(app), "add-tests")->workflow.resources, tests.resources);
}

// The chosen file is read off the window's thread: the status says so
// meanwhile, and the question stands only where it was asked for, not on
// another screen or in another project opened meanwhile.
TEST_F(WorkflowsTest, AnImportsQuestionLandsOnlyWhereItWasAskedFor) {
  const stdfs::path shared = home_.path() / "shared.toml";
  ASSERT_TRUE(workflows::workflows_to_toml(shared, {own("fresh"), own("other")}).ok());
  stdfs::create_directories(home_.path() / "elsewhere");
  // The action is a std::function because one of the cases captures the fixture to reach its
  // folder, which a plain function pointer could not do.
  struct Case {
    const char* what;
    std::function<void(App&)> meanwhile;
    bool asked;
  };
  const Case cases[] = {
      {"the user stays", [](App&) {}, true},
      {"the user goes to another screen", [](App& app) { app.layout.screen = Screen::Ziru; }, false},
      {"another project is opened", [&](App& app) {
         // Goes back to the Workflows screen after opening the other project, so that the change
         // of project alone must hold the question back.
         open_project(app, home_.path() / "elsewhere");
         app.layout.screen = Screen::Workflows;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app = make_app();
    app.layout.screen = Screen::Workflows;
    app.hooks.pick_open_file = [&](const FileChoice&) { return std::optional<stdfs::path>(shared); };
    begin_workflow_import(app);
    // The read's result is taken in only by drain_all, so no question can stand yet, however
    // quickly the file was read.
    EXPECT_FALSE(app.workflows.pending_import);
    EXPECT_EQ(app.project.status, "Reading shared.toml…");
    c.meanwhile(app);
    ASSERT_TRUE(test::eventually([&] {
      drain_all(app);
      return !app.workflows.import_read->read.busy();
    }));
    EXPECT_EQ(app.workflows.pending_import.has_value(), c.asked);
    if (c.asked) {
      EXPECT_EQ(workflow_import_question(*app.workflows.pending_import), "shared.toml holds 2 workflow(s). Import them?");
    }
    // Even when the question is dropped, the status line must not go on claiming that the file is
    // being read.
    EXPECT_NE(app.project.status, "Reading shared.toml…");
    settle(app);
  }
}

// A file chosen to import that is not a regular file (a named pipe nobody
// writes to, a link to it, a link to a device) is refused on the status line
// with its reason, instead of leaving it at "Reading …" or finding nothing.
TEST_F(WorkflowsTest, AnImportOfAPipeOrADeviceIsRefusedWithItsReason) {
  test::SpecialFiles special(home_.path());
  // Without the special files the import would fail for another reason, and the message checked
  // below would prove nothing.
  ASSERT_TRUE(special.made());
  for (const char* name : {"pipe", "pipe-link", "device"}) {
    SCOPED_TRACE(name);
    App app = make_app();
    const stdfs::path chosen = home_.path() / name;
    app.hooks.pick_open_file = [&](const FileChoice&) { return std::optional<stdfs::path>(chosen); };
    import_chosen(app);
    EXPECT_EQ(app.project.status, "Nothing imported: cannot read " + chosen.string() + ": not a regular file.");
    EXPECT_FALSE(app.workflows.pending_import);
    settle(app);
  }
}

// A file of thousands of workflows: the screen lays out one page of cards at
// a time, the import question lists the first entries and how many more, and
// a file past the size limit is refused before anything is parsed.
TEST_F(WorkflowsTest, ThousandsOfWorkflowsArePagedAndTheImportListIsBounded) {
  constexpr std::size_t kMany = 2000;
  std::vector<workflows::Workflow> many;
  for (std::size_t i = 0; i < kMany; ++i) many.push_back(own("w" + std::to_string(i), {"path"}));
  // Written before the app is made, because the app loads its list of workflows when it is
  // created.
  ASSERT_TRUE(workflows::workflows_to_toml(workflows::workflows_file_path(), many).ok());
  App app = make_app();
  const std::size_t builtins = workflows::builtin_workflows().size();
  ASSERT_EQ(app.workflows.list.size(), builtins + kMany);

  WorkflowsView view = workflows_view(app);
  // Division rounded up, so that a part-filled last page counts: 101 workflows at 50 a page would
  // give (101 + 49) / 50 = 3.
  const std::size_t pages = (builtins + kMany + kWorkflowsPerPage - 1) / kWorkflowsPerPage;
  EXPECT_EQ(view.cards.size(), kWorkflowsPerPage);
  EXPECT_EQ(view.total, builtins + kMany);
  EXPECT_EQ(view.pages, pages);
  // The expected text below puts the count of built-ins directly after "2,00", which works for a
  // single digit only: 5 built-ins would give "2,005".
  ASSERT_LT(builtins, 10u);
  EXPECT_EQ(workflows_page_text(view),
            "1–" + std::to_string(kWorkflowsPerPage) + " of 2,00" + std::to_string(builtins));
  EXPECT_TRUE(card_of(view, "w0")->user);
  EXPECT_FALSE(card_of(view, "w0")->builtin);

  turn_workflows_page(app.workflows, 1);
  view = workflows_view(app);
  // The index of the page's first workflow counts from zero, so the second page starts at exactly
  // one page size.
  EXPECT_EQ(view.first, kWorkflowsPerPage);
  EXPECT_EQ(view.cards.front().workflow.id, app.workflows.list.at(kWorkflowsPerPage).id);
  EXPECT_FALSE(card_of(view, "w0"));
  turn_workflows_page(app.workflows, 1000);  // no further than the last page
  view = workflows_view(app);
  EXPECT_EQ(view.page, pages - 1);
  // What the full pages before it leave over: 101 workflows at 50 a page would leave 101 - 2 * 50
  // = 1 card on the third.
  EXPECT_EQ(view.cards.size(), (builtins + kMany) - (pages - 1) * kWorkflowsPerPage);
  EXPECT_EQ(view.cards.back().workflow.id, "w" + std::to_string(kMany - 1));
  turn_workflows_page(app.workflows, -1000);
  EXPECT_EQ(workflows_view(app).page, 0u);
  // A list that shrank below the page asked for shows its last page.
  app.workflows.page = pages - 1;
  // The page number now points far past the ten workflows left. It was set directly, not through
  // turn_workflows_page, so workflows_view has to bring it back into range itself.
  app.workflows.list.resize(10);
  view = workflows_view(app);
  EXPECT_EQ(view.page, 0u);
  EXPECT_EQ(view.cards.size(), 10u);
  // With everything on a single page there is no range worth showing, so the text is empty.
  EXPECT_EQ(workflows_page_text(view), "");

  // The import question of such a file names the first entries only.
  const std::string listing = workflow_import_listing(many);
  std::size_t bullets = 0;
  // Searching on from at + 1 lands inside the bullet's own UTF-8 bytes. A continuation byte never
  // matches a character's first byte, so each bullet is still counted once.
  for (std::size_t at = listing.find("• "); at != std::string::npos; at = listing.find("• ", at + 1)) ++bullets;
  EXPECT_EQ(bullets, kImportListed);
  // The listed entries and the rest add up to the 2,000 in the file: 1,975 more means that 25 were
  // listed.
  EXPECT_TRUE(listing.ends_with("\n… and 1,975 more.\n")) << listing.substr(listing.size() - 80);

  // Past the size limit: refused with a reason, and nothing is asked.
  const stdfs::path huge = home_.path() / "huge.toml";
  {
    // The text starts as a valid workflows file and grows by TOML comment lines until it is just
    // over the limit, so its size is the only reason left to refuse it.
    std::string text = workflows::render_workflows_toml(many);
    while (text.size() <= workflows::kMaxWorkflowsFileBytes) text += "# padding " + std::string(200, '-') + "\n";
    ASSERT_TRUE(fs::write_file_atomic(huge, text).ok());
  }
  app.hooks.pick_open_file = [&](const FileChoice&) { return std::optional<stdfs::path>(huge); };
  import_chosen(app);
  EXPECT_FALSE(app.workflows.pending_import);
  EXPECT_EQ(app.project.status, "Nothing imported: the file is larger than 4 MB, the most a workflows file may hold.");
}

}  // namespace
}  // namespace orvek::desktop

// The workflow editor's checks and what Save stores, over a private
// settings folder.
#include <gtest/gtest.h>

#include <functional>

#include "workflows/workflow_ops.hpp"
#include "app/dialogs.hpp"
#include "app/workflow_editor.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

// Reads the stored workflows again on each call, so the tests see what was saved and not what the
// app holds in memory. The pointer leads into a static list that the next call replaces: use it or
// copy it before calling again.
const workflows::Workflow* find_user(const std::string& id) {
  static std::vector<workflows::Workflow> user;
  user = workflows::load_user_workflows();
  for (const auto& w : user) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

TEST_F(AppTest, WorkflowFormIsCheckedInOrderAndKeptOpenOnFailure) {
  App app = make_app();
  // The rows pin the order of the checks: name, prompt, then parameters. The second row has both a
  // blank prompt and an unused parameter, and the prompt's error wins. For ids, accented letters
  // are dropped: "Été!" leaves "t", while "ÉÉ" leaves nothing and is refused.
  const struct {
    const char* name;
    const char* prompt;
    const char* params;
    const char* error;
  } cases[] = {
      {"  ", "do it", "", "Give the workflow a name."},
      {"Check", " \n ", "a", "The prompt can't be empty."},
      {"Été!", "do it", "", ""},  // id "t": accepted
      {"ÉÉ", "do it", "", "Use letters or numbers in the name."},
      {"Lint", "lint {path}", "path, mode", "Parameter 'mode' isn't used in the prompt (add {mode})."},
  };
  for (const auto& c : cases) {
    new_workflow_form(app);
    // All three fields are set in every row, because a form refused in the row before is still
    // open with its old text.
    app.workflows.form->name = c.name;
    app.workflows.form->prompt = c.prompt;
    app.workflows.form->params_text = c.params;
    workflow_editor_save(app);
    // An empty error marks a row that should be accepted, which closes the form.
    if (*c.error) {
      ASSERT_TRUE(app.workflows.form) << c.name;
      EXPECT_EQ(app.workflows.form->error, c.error);
    } else {
      EXPECT_FALSE(app.workflows.form) << c.name;
    }
  }
  EXPECT_TRUE(find_user("t"));
  // A refused form must not reach the disk.
  EXPECT_FALSE(find_user("lint"));
}

TEST_F(AppTest, SavedWorkflowIsTrimmedListedAndKeepsItsIdWhenRenamed) {
  App app = make_app();
  // Splits at commas, trims each name and skips empty ones, but keeps a repeated name.
  EXPECT_EQ(workflow_params(" a, b ,, a,"), (std::vector<std::string>{"a", "b", "a"}));

  new_workflow_form(app);
  EXPECT_EQ(workflow_editor_title(*app.workflows.form), "New workflow");
  // The id comes from the trimmed name, in lower case with hyphens for blanks: "release-check-2".
  app.workflows.form->name = " Release check 2 ";
  app.workflows.form->description = " before a tag ";
  app.workflows.form->prompt = "  Check {a} then {b}.\n";
  app.workflows.form->params_text = "a, b, a";
  workflow_editor_save(app);
  ASSERT_FALSE(app.workflows.form);
  EXPECT_EQ(app.project.status, "Saved “Release check 2”.");
  const workflows::Workflow* saved = find_user("release-check-2");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Release check 2");
  EXPECT_EQ(saved->description, "before a tag");
  EXPECT_EQ(saved->prompt, "Check {a} then {b}.");
  EXPECT_EQ(saved->params, (std::vector<std::string>{"a", "b", "a"}));
  // The list in memory must show the new workflow as well, without the test asking for a reload.
  bool listed = false;
  for (const auto& w : app.workflows.list) listed = listed || w.id == "release-check-2";
  EXPECT_TRUE(listed);

  // A copy, since the next find_user call would leave saved dangling.
  workflows::Workflow with_files = *saved;
  // The test touches these files through no form field, so they show whether an edit carries along
  // what it doesn't change. They were not stored before; the save below is what writes them.
  with_files.resources = {{"scripts/check.sh", "echo ok\n"}};
  edit_workflow_form(app, with_files);
  EXPECT_EQ(workflow_editor_title(*app.workflows.form), "Edit workflow");
  EXPECT_EQ(app.workflows.form->params_text, "a, b, a");
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::WorkflowEditor});
  // A new name must not give a new id, or the save would add a second workflow beside the first.
  app.workflows.form->name = "Renamed";
  workflow_editor_save(app);
  EXPECT_EQ(workflows::load_user_workflows().size(), 1u);  // replaced itself, no copy
  const workflows::Workflow* renamed = find_user("release-check-2");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_EQ(renamed->resources, with_files.resources);

  // renamed is still valid here, as find_user has not been called since it was fetched.
  edit_workflow_form(app, *renamed);
  app.workflows.form->name = "Typed but dropped";
  workflow_editor_close(app);
  ASSERT_TRUE(app.workflows.form) << "typed text goes only after a question";
  workflow_editor_discard(app);
  EXPECT_FALSE(app.workflows.form);
  EXPECT_EQ(find_user("release-check-2")->name, "Renamed");
}

// Closing the editor (Cancel, Esc, its close button) drops a form that holds
// nothing new at once; one with typed text asks, and keeping it keeps every
// text. Opening another form never takes a changed one's place.
TEST_F(AppTest, ClosingTheEditorAsksBeforeDroppingTypedText) {
  App app = make_app();
  // Handed to the form without being stored, so the check at the end can expect no saved workflows
  // at all.
  workflows::Workflow mine{.id = "mine", .name = "Mine", .description = "d", .prompt = "Do {x}.", .params = {"x"},
                           .resources = {}};
  const struct {
    const char* what;
    bool edit;
    std::function<void(WorkflowForm&)> type;
    bool asks;
  } cases[] = {
      {"a new form untouched", false, [](WorkflowForm&) {}, false},
      {"a new form with a name and a prompt", false,
       [](WorkflowForm& f) {
         f.name = "Release";
         f.prompt = "Check it.";
       },
       true},
      {"a new form with a description only", false, [](WorkflowForm& f) { f.description = "x"; }, true},
      {"an edited workflow untouched", true, [](WorkflowForm&) {}, false},
      {"an edited workflow typed back as it was", true,
       [](WorkflowForm& f) {
         // Changed and then put back: whether to ask depends on comparing the texts with those the
         // form opened with, not on whether anything was typed.
         f.name = "Other";
         f.name = "Mine";
       },
       false},
      {"an edited workflow's prompt", true, [](WorkflowForm& f) { f.prompt += " Now."; }, true},
      {"an edited workflow's parameters", true, [](WorkflowForm& f) { f.params_text = "x, y"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.edit) edit_workflow_form(app, mine);
    else new_workflow_form(app);
    ASSERT_TRUE(app.workflows.form);
    c.type(*app.workflows.form);
    // A copy, taken before closing, to compare with the form once the question has been answered.
    const WorkflowForm typed = *app.workflows.form;
    workflow_editor_close(app);
    if (!c.asks) {
      EXPECT_FALSE(app.workflows.form);
      continue;
    }
    ASSERT_TRUE(app.workflows.form);
    // While the question is up the form stays open behind it with its text.
    EXPECT_TRUE(app.workflows.form->discard_question);
    EXPECT_EQ(workflow_discard_text(*app.workflows.form).confirm, "Discard");
    // Another "＋ New" or "✎" leaves it as it is.
    new_workflow_form(app);
    edit_workflow_form(app, mine);
    // Keeping withdraws the question and nothing more, so the texts and the id being edited must
    // match the copy.
    workflow_editor_keep(app);
    ASSERT_TRUE(app.workflows.form);
    EXPECT_FALSE(app.workflows.form->discard_question);
    EXPECT_EQ(app.workflows.form->name, typed.name);
    EXPECT_EQ(app.workflows.form->description, typed.description);
    EXPECT_EQ(app.workflows.form->prompt, typed.prompt);
    EXPECT_EQ(app.workflows.form->params_text, typed.params_text);
    EXPECT_EQ(app.workflows.form->editing_id, typed.editing_id);
    // Closing again brings the question back, and discarding then clears the form. Without this
    // the next row would find a changed form still open, which a new one doesn't replace.
    workflow_editor_close(app);
    workflow_editor_discard(app);
    EXPECT_FALSE(app.workflows.form);
  }
  // A form with no name and no workflow behind it gets the wording for a new one and a placeholder
  // for the name.
  EXPECT_EQ(workflow_discard_text(WorkflowForm{}),
            (ConfirmText{"Discard workflow changes", "Drop the new workflow you typed?", "(no name yet)",
                         "What you typed is not saved anywhere.", "Discard"}));
  EXPECT_TRUE(workflows::load_user_workflows().empty()) << "nothing was saved on the way";
}

}  // namespace
}  // namespace orvek::desktop

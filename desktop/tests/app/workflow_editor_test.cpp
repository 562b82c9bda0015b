// The workflow editor's checks and what Save stores, over a private
// settings folder.
#include <gtest/gtest.h>

#include "workflows/workflow_ops.hpp"
#include "app/dialogs.hpp"
#include "app/workflow_editor.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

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
    app.workflows.form->name = c.name;
    app.workflows.form->prompt = c.prompt;
    app.workflows.form->params_text = c.params;
    workflow_editor_save(app);
    if (*c.error) {
      ASSERT_TRUE(app.workflows.form) << c.name;
      EXPECT_EQ(app.workflows.form->error, c.error);
    } else {
      EXPECT_FALSE(app.workflows.form) << c.name;
    }
  }
  EXPECT_TRUE(find_user("t"));
  EXPECT_FALSE(find_user("lint"));
}

TEST_F(AppTest, SavedWorkflowIsTrimmedListedAndKeepsItsIdWhenRenamed) {
  App app = make_app();
  EXPECT_EQ(workflow_params(" a, b ,, a,"), (std::vector<std::string>{"a", "b", "a"}));

  new_workflow_form(app);
  EXPECT_EQ(workflow_editor_title(*app.workflows.form), "New workflow");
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
  bool listed = false;
  for (const auto& w : app.workflows.list) listed = listed || w.id == "release-check-2";
  EXPECT_TRUE(listed);

  workflows::Workflow with_files = *saved;
  with_files.resources = {{"scripts/check.sh", "echo ok\n"}};
  edit_workflow_form(app, with_files);
  EXPECT_EQ(workflow_editor_title(*app.workflows.form), "Edit workflow");
  EXPECT_EQ(app.workflows.form->params_text, "a, b, a");
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::WorkflowEditor});
  app.workflows.form->name = "Renamed";
  workflow_editor_save(app);
  EXPECT_EQ(workflows::load_user_workflows().size(), 1u);  // replaced itself, no copy
  const workflows::Workflow* renamed = find_user("release-check-2");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_EQ(renamed->resources, with_files.resources);

  edit_workflow_form(app, *renamed);
  app.workflows.form->name = "Typed but dropped";
  workflow_editor_close(app);
  EXPECT_FALSE(app.workflows.form);
  EXPECT_EQ(find_user("release-check-2")->name, "Renamed");
}

}  // namespace
}  // namespace orvek::desktop

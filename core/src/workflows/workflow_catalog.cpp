/*
 * Builds two lists of ready-made workflows as plain data, with no input and no stored state. Every
 * entry is filled by position: id, name, description, prompt, parameter names, then starter files.
 * list_workflows puts the built-ins before the user's own and drops those whose id the user has
 * taken, while fill_workflow_prompt puts values in place of the "{name}" marks in a prompt.
 * Starter files go into the project through write_workflow_resources. The ids are therefore keys
 * that the merging code compares, and the parameter names must match the marks in the prompt
 * letter for letter.
 */
#include "workflows/workflow_catalog.hpp"

namespace orvek::workflows {

namespace {

// The starter file of the CI workflow: a skeleton the agent adapts to the
// project's real build and test commands.
constexpr const char* kStarterCi =
    "# Starter CI — adapt the steps to this project's real build/test.\n"
    "name: CI\n"
    "on:\n"
    "  push:\n"
    "    branches: [ main ]\n"
    "  pull_request:\n"
    "\n"
    "jobs:\n"
    "  build-and-test:\n"
    "    runs-on: ubuntu-latest\n"
    "    steps:\n"
    "      - uses: actions/checkout@v4\n"
    "      # TODO: set up the language toolchain for this project.\n"
    "      # TODO: install dependencies.\n"
    "      - name: Build\n"
    "        run: echo \"replace with the project's build command\"\n"
    "      - name: Test\n"
    "        run: echo \"replace with the project's test command\"\n";

}  // namespace

// The order here is the order in which list_workflows keeps the built-ins. A user workflow with
// the id "migrate" hides the built-in "migrate" and is shown after the remaining built-ins.
// Changing an id breaks that link, so both the built-in and the user's older version would then be
// listed. is_builtin_workflow calls this once and keeps the ids for the rest of the run, so the
// set of ids must not vary between calls.
std::vector<Workflow> builtin_workflows() {
  std::vector<Workflow> list;
  // The two empty braces at the end are the parameters and the starter files: there is nothing to
  // fill in and nothing to write. The prompt is one string made of adjacent literals, which C++
  // joins with nothing between them, so each continued piece carries its own leading space.
  list.push_back(Workflow{
      "release-readiness",
      "Release readiness",
      "Assess whether the project is ready to ship and fix trivial blockers.",
      "Assess this project's release readiness and produce a concise report. Build and run the"
      " tests (verify() or run_command), search for TODO/FIXME/HACK and obvious debug/leftover"
      " code, run git status to check for uncommitted changes, scan for hardcoded secrets, and"
      " confirm the README's run instructions match reality. Fix any trivial blockers you find"
      " and re-verify. Finish with a clear summary: what is ready, what is risky, and what MUST"
      " be done before release.",
      {},
      {}});
  list.push_back(Workflow{
      "security-remediation",
      "Security remediation",
      "Review for security issues and remediate what's safe to auto-fix.",
      "Do a security review of this project and remediate what is safe to fix automatically."
      " Look for: hardcoded secrets/keys, injection risks (SQL, command, path), missing"
      " authentication/authorization checks, unsafe deserialization, and obviously risky"
      " dependencies. For each finding, explain the risk, then fix the safe ones with"
      " edit_file/write_file and clearly FLAG anything too risky to auto-fix for human review."
      " Verify the build/tests still pass after your changes, then summarize the findings and"
      " what you changed.",
      {},
      {}});
  // Both names in the parameter list have their mark in the prompt. Values go in by byte order of
  // the names, "from" before "to", and each step searches the result of the last. With from = "A
  // {to}" and to = "B", the prompt reads "from A B to B". A mark for which no value is given stays
  // in the text as "{to}".
  list.push_back(Workflow{
      "migrate",
      "Migration agent",
      "Migrate the project from one framework/version/library to another.",
      "Migrate this project from {from} to {to}. First inspect the codebase and outline a"
      " migration plan. Then apply the changes incrementally with edit_file/write_file, and"
      " after each meaningful step run the build/tests (run_command/verify) to keep it green —"
      " fix breakages as you go. Prefer small, verified steps over one big rewrite. Finish with"
      " a summary of what changed and any manual follow-ups the team must handle.",
      {"from", "to"},
      {}});
  // The blank lines around the mark keep a pasted log of many lines apart from the instructions.
  // With "error" as the sole value, a log that itself contains "{error}" is not expanded again,
  // because the search goes on in the old text after the mark and not in the inserted value.
  list.push_back(Workflow{
      "incident",
      "Incident assistant",
      "Find the root cause of an error/incident and propose (and apply) a fix.",
      "An incident occurred. Here is the error or log output:\n\n{error}\n\nFind the root cause in"
      " THIS codebase — use search and read_file to trace it. Explain the cause plainly, then"
      " propose and apply a fix with edit_file/write_file, and verify the build/tests pass. If"
      " the fix is risky or needs a decision, apply the safest mitigation and flag the rest for"
      " a human.",
      {"error"},
      {}});
  list.push_back(Workflow{
      "add-tests",
      "Raise test coverage",
      "Add focused tests for important untested code.",
      "Improve this project's automated test coverage. Identify important logic that lacks"
      " tests (use search and the symbol/graph structure), write focused, meaningful tests for"
      " it using the project's existing test framework and conventions, and run them"
      " (run_command/verify) to confirm they pass. Summarize what you added and why.",
      {},
      {}});
  list.push_back(Workflow{
      "update-deps",
      "Update dependencies",
      "Safely update dependencies and fix any breakage.",
      "Update this project's dependencies safely. Check for outdated packages, update them"
      " (prefer minor/patch unless a major is clearly safe), then run the build and tests"
      " (run_command/verify) and fix any breakage you introduced. Summarize what was updated"
      " and flag any updates that need manual attention.",
      {},
      {}});
  return list;
}

// These ids are not known to is_builtin_workflow, and list_workflows shows such an entry only once
// it is in the user's file. Keep them distinct from the built-in ids: an entry saved under a
// built-in's id would hide that built-in. Saving the same entry twice does not duplicate it, since
// save_workflow replaces the first workflow with that id in place.
std::vector<Workflow> catalog_workflows() {
  std::vector<Workflow> list;
  list.push_back(Workflow{
      "document-project",
      "Document the project",
      "Write/refresh a clear README and inline docs for the public API.",
      "Improve this project's documentation. Inspect the codebase to understand what it does,"
      " then write or refresh a clear README (what it is, how to install, run, and test, and a"
      " short architecture overview) and add concise doc comments to the main public"
      " functions/types. Keep it accurate to the actual code — verify commands you mention."
      " Summarize what you documented.",
      {},
      {}});
  list.push_back(Workflow{
      "performance-pass",
      "Performance pass",
      "Find and fix obvious performance problems, verified.",
      "Do a performance review of this project. Look for obvious problems: needless"
      " allocations/clones in hot paths, N+1 queries, work repeated in loops, missing caching,"
      " sync I/O on hot paths, and inefficient algorithms/data structures. Fix the safe, clear"
      " wins with edit_file and explain each; FLAG risky changes for review. Keep the"
      " build/tests green (run_command/verify). Summarize the improvements and their expected"
      " impact.",
      {},
      {}});
  list.push_back(Workflow{
      "accessibility-audit",
      "Accessibility audit",
      "Audit a web UI for accessibility and fix the clear issues.",
      "Audit this project's user interface for accessibility (WCAG). Check for missing alt"
      " text, unlabeled form controls, poor color contrast, missing ARIA roles/landmarks,"
      " keyboard-navigation gaps, and non-semantic markup. Fix the clear issues with edit_file"
      " and flag anything that needs a design decision. Verify the build still passes and"
      " summarize what you fixed.",
      {},
      {}});
  // No starter file is attached, so the Dockerfile and its companions come from the agent
  // following the prompt, unlike "setup-ci", which brings its file along.
  list.push_back(Workflow{
      "dockerize",
      "Dockerize",
      "Add a production-ready Dockerfile (and compose) for the project.",
      "Containerize this project. Detect its stack and add a correct, production-ready"
      " multi-stage Dockerfile (small final image, non-root user, sensible caching), a"
      " .dockerignore, and a docker-compose.yml only if it needs services (db, cache). Do not"
      " run Docker; just produce correct files and document how to build and run them in the"
      " README. Summarize what you added.",
      {},
      {}});
  // The "{api}" mark takes a whole description or document, so it stands between blank lines.
  // Because the prompt has line feeds but no backslash, toml_string stores it in the user's file
  // as a multi-line string with real line breaks.
  list.push_back(Workflow{
      "api-from-openapi",
      "Build API from a description",
      "Scaffold endpoints from a description or an OpenAPI document.",
      "Build API endpoints for this project from the following API description:\n\n{api}\n\nFollow"
      " the project's existing framework and conventions (inspect first). Implement the routes,"
      " request/response handling, validation, and error handling, add focused tests, and run"
      " the build/tests to confirm they pass. Summarize the endpoints you created and how to"
      " call them.",
      {"api"},
      {}});
  list.push_back(Workflow{
      "cleanup-dead-ziru",
      "Remove dead code",
      "Find and safely remove unused code, imports, and files.",
      "Find and remove dead code in this project — unused functions, imports, variables, and"
      " files that nothing references. Use search and the symbol/graph structure to confirm"
      " each is truly unused before deleting it. Be conservative: when unsure, leave it and"
      " note it. After removing, run the build/tests (run_command/verify) to confirm nothing"
      " broke. Summarize what you removed.",
      {},
      {}});
  // The prompt states that the starter file already exists, so write_workflow_resources has to run
  // before the agent gets the prompt. The path in the resource and the one named in the prompt
  // must stay the same. The path is relative to the project root, and a file already there is
  // overwritten. If the write rule refuses the target, the file is skipped without an error, and
  // only its absence from the returned paths shows it.
  list.push_back(Workflow{
      "setup-ci",
      "Set up CI (GitHub Actions)",
      "Drop a GitHub Actions workflow and adapt it to this project's real build/test commands.",
      "Set up continuous integration for this project with GitHub Actions. A starter workflow"
      " has been created at .github/workflows/ci.yml — inspect the project, detect its stack,"
      " and adapt that file to the REAL build and test commands (fix the language setup,"
      " caching, and steps to match how this project actually builds and tests). Verify the"
      " commands you put in the file work by running them. Summarize what you configured.",
      {},
      {WorkflowResource{".github/workflows/ci.yml", kStarterCi}}});
  return list;
}

}  // namespace orvek::workflows

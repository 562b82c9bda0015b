#pragma once
// The task plan the model keeps for a request: a goal and ordered steps,
// stored in plan.json in the project state folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "protocol/plan.hpp"

namespace orvek::agent {

// "todo", "active", "done".
std::string_view plan_status_name(protocol::PlanStatus status);
// "☐", "▶", "☑".
std::string_view plan_status_mark(protocol::PlanStatus status);

// Turns the arguments of an update_plan call into a plan, forgiving about how
// the model spelled them: a bare array is the step list, a bare string is a
// to-do step, "step" stands in for "title", status words are matched without
// regard to ASCII case. Steps without a usable title are dropped.
protocol::Plan parse_plan_args(const JsonValue& args);

// <root>/.orvek-ziru/plan.json
std::filesystem::path plan_file_path(const std::filesystem::path& project_root);

// The file's text: pretty-printed with two-space indentation, no final line break.
std::string write_plan_json(const protocol::Plan& plan);
// The strict reader of plan.json: a repeated key, a missing "steps", a null
// goal or a status word other than the three lower-case ones is an error.
Result<protocol::Plan> read_plan_json(std::string_view text);

// Writes plan.json whole (atomically), creating the state folder. An existing
// file that does not read back as a plan is moved aside first.
Status save_plan(const std::filesystem::path& project_root, const protocol::Plan& plan);
// The stored plan, or the empty plan when the file is missing or faulty or
// the state folder is a link.
protocol::Plan load_plan(const std::filesystem::path& project_root);
// Deletes plan.json; every failure is ignored. Nothing is deleted through a
// state folder that is a link.
void reset_plan(const std::filesystem::path& project_root);

// Titles of the steps not yet done, in plan order; views into `plan`.
std::vector<std::string_view> unfinished_step_titles(const protocol::Plan& plan);

// "Plan (d/n done)[ — goal: …]\n" and one "  <mark> <title>\n" line per step.
std::string render_plan(const protocol::Plan& plan);

}  // namespace orvek::agent

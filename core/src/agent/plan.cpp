/*
 * Turns a plan between three forms: loose tool arguments, strict JSON on disk and text for
 * display. Input from the model goes through a forgiving parser that drops what it cannot use,
 * while the stored file goes through a reader that rejects the whole text at the first fault.
 * Saving uses that same strict reader to judge the file already there, and loading turns every
 * failure into an empty plan, so callers of the load need no error path.
 */
#include "agent/plan.hpp"

#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"

namespace orvek::agent {
namespace {

protocol::PlanStatus status_from_word(std::string_view word) {
  const std::string w = utf8::ascii_lower(word);
  if (w == "done" || w == "complete" || w == "completed") return protocol::PlanStatus::Done;
  if (w == "active" || w == "doing" || w == "in_progress" || w == "in-progress") return protocol::PlanStatus::Active;
  return protocol::PlanStatus::Todo;
}

// The pointer leads into `object` itself, so it is good only while that value lives unchanged. A
// missing member and one of another type both give null, which lets the callers treat them alike.
const std::string* string_member(const JsonValue& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Both members are required here, and the status must match exactly, so "Done" with a capital is
// an error. The words accepted must stay the same as those plan_status_name writes, or saved plans
// would no longer load.
Result<protocol::PlanStep> read_step(const Json& value) {
  auto rec = json::Record::open_struct(value, "PlanStep", {"title", "status"});
  if (!rec) return std::move(rec).take_error();
  auto title = rec->string("title");
  if (!title) return std::move(title).take_error();
  auto status = rec->string("status");
  if (!status) return std::move(status).take_error();
  protocol::PlanStep step{std::move(title).value(), protocol::PlanStatus::Todo};
  if (*status == "todo")
    step.status = protocol::PlanStatus::Todo;
  else if (*status == "active")
    step.status = protocol::PlanStatus::Active;
  else if (*status == "done")
    step.status = protocol::PlanStatus::Done;
  else
    return make_error("unknown variant `" + *status + "`, expected one of `todo`, `active`, `done`");
  return step;
}

}  // namespace

std::string_view plan_status_name(protocol::PlanStatus status) {
  switch (status) {
    case protocol::PlanStatus::Active: return "active";
    case protocol::PlanStatus::Done: return "done";
    case protocol::PlanStatus::Todo:
    default: return "todo";
  }
}

std::string_view plan_status_mark(protocol::PlanStatus status) {
  switch (status) {
    case protocol::PlanStatus::Active: return "\u25B6";
    case protocol::PlanStatus::Done: return "\u2611";
    case protocol::PlanStatus::Todo:
    default: return "\u2610";
  }
}

// The goal survives even when no usable step list is found. For example, {"goal": "Ship", "steps":
// ["a", {"step": "b", "status": "doing"}]} gives a goal and two steps, the second one Active. An
// object without "steps" leaves `list` on the object itself, which is no array, so the plan comes
// back with the goal alone.
protocol::Plan parse_plan_args(const JsonValue& args) {
  protocol::Plan plan;
  const JsonValue* list = &args;
  if (args.is_object()) {
    if (const auto* goal = string_member(args, "goal")) plan.goal = *goal;
    if (const auto it = args.find("steps"); it != args.end()) list = &*it;
  }
  if (!list->is_array()) return plan;
  for (const auto& item : *list) {
    protocol::PlanStep step;
    if (item.is_string()) {
      step.title = item.get<std::string>();
    } else if (item.is_object()) {
      if (const auto* t = string_member(item, "title"))
        step.title = *t;
      else if (const auto* s = string_member(item, "step"))
        step.title = *s;
      const auto* word = string_member(item, "status");
      step.status = status_from_word(word ? std::string_view(*word) : std::string_view("todo"));
    }
    // Items that are neither string nor object arrive here with an empty title and are dropped
    // too. Trimming serves the test only; the title is stored with its blanks.
    if (utf8::trim(step.title).empty()) continue;
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

std::filesystem::path plan_file_path(const std::filesystem::path& project_root) {
  return config::project_state_dir(project_root) / "plan.json";
}

std::string write_plan_json(const protocol::Plan& plan) {
  Json j = Json::object();
  j["goal"] = plan.goal;
  j["steps"] = Json::array();
  for (const auto& step : plan.steps) {
    Json s = Json::object();
    s["title"] = step.title;
    s["status"] = std::string(plan_status_name(step.status));
    j["steps"].push_back(std::move(s));
  }
  return json::pretty(j);
}

Result<protocol::Plan> read_plan_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  auto rec = json::Record::open_struct(*parsed, "Plan", {"goal", "steps"});
  if (!rec) return std::move(rec).take_error();
  protocol::Plan plan;
  // A missing goal reads as the empty string, unlike missing steps, which fail the read.
  auto goal = rec->string_or("goal", "");
  if (!goal) return std::move(goal).take_error();
  plan.goal = std::move(goal).value();
  auto steps = rec->require("steps");
  if (!steps) return std::move(steps).take_error();
  if (!(*steps)->is_array()) return json::invalid_type(**steps, "a sequence");
  for (const auto& item : **steps) {
    auto step = read_step(item);
    if (!step) return std::move(step).take_error();
    plan.steps.push_back(std::move(step).value());
  }
  return plan;
}

Status save_plan(const std::filesystem::path& project_root, const protocol::Plan& plan) {
  if (auto st = config::ensure_project_state_dir(project_root); !st) return std::move(st).take_error();
  auto lock = config::lock_state_file(project_root, "plan.json");
  if (!lock) return std::move(lock).take_error();
  // The guard and the write both run after the lock is taken, and `lock` stays in scope until the
  // return. Checking the old file before the write matters because the write replaces it.
  if (auto guarded = config::guard_state_file_before_save(project_root, "plan.json", config::kSmallRecordLimit,
                                              [](std::string_view text) { return read_plan_json(text).ok(); }); !guarded)
    return guarded;
  return config::write_state_file(project_root, "plan.json", write_plan_json(plan));
}

protocol::Plan load_plan(const std::filesystem::path& project_root) {
  // A plan behind a state folder that is a link is another folder's.
  if (config::state_dir_refusal(project_root)) return {};
  // A plan that cannot be read is moved aside by the read, which tells the user.
  auto text = config::read_state_file(project_root, "plan.json", config::kSmallRecordLimit);
  if (!text || !text.value()) return {};
  auto plan = read_plan_json(*text.value());
  // Nothing of a faulty plan is kept, not even the steps before the fault.
  if (!plan) return {};
  return std::move(plan).value();
}

void reset_plan(const std::filesystem::path& project_root) {
  if (config::state_dir_refusal(project_root)) return;
  (void)config::remove_state_file(project_root, "plan.json");
}

// The plan must outlive the result: passing a temporary, such as the return value of load_plan,
// leaves the views dangling once the statement ends.
std::vector<std::string_view> unfinished_step_titles(const protocol::Plan& plan) {
  std::vector<std::string_view> out;
  for (const auto& step : plan.steps)
    if (step.status != protocol::PlanStatus::Done) out.push_back(step.title);
  return out;
}

// With one of three steps done and the goal "Ship", the first line is "Plan (1/3 done) — goal:
// Ship". A blank goal leaves that clause out, and a plan without steps gives "Plan (0/0 done)".
std::string render_plan(const protocol::Plan& plan) {
  std::size_t done = 0;
  for (const auto& step : plan.steps)
    if (step.status == protocol::PlanStatus::Done) ++done;
  std::string out = "Plan (" + std::to_string(done) + "/" + std::to_string(plan.steps.size()) + " done)";
  const std::string_view goal = utf8::trim(plan.goal);
  if (!goal.empty()) {
    out += " \u2014 goal: ";
    out += goal;
  }
  out += '\n';
  for (const auto& step : plan.steps) {
    out += "  ";
    out += plan_status_mark(step.status);
    out += ' ';
    out += step.title;
    out += '\n';
  }
  return out;
}

}  // namespace orvek::agent

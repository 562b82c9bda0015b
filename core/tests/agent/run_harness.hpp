/*
 * Drives agent::run_agent_with without a network or a real model. services() builds callbacks that
 * capture the harness and share its fields: scripted replies and table outputs flow into the loop,
 * while histories, prompts, windows and executed calls are recorded as the loop asks for them.
 * run() joins those services to a temporary project root and also records events and approval
 * questions. A test fills the input fields first, calls run(), then reads the records directly or
 * through of(), texts(), activities() and audit(). Records are appended and not cleared, so a
 * second run on one harness adds to the first.
 */
#pragma once
// A run loop over scripted services: model replies from a queue, tools that
// answer from a table, every event and every request history kept.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/run_loop.hpp"
#include "base/fs.hpp"
#include "agent/audit_log.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

using protocol::AgentEvent;
using protocol::AgentMessage;
using protocol::ToolCall;

inline ToolCall call(std::string id, std::string name, const char* input_json = "{}") {
  return ToolCall{std::move(id), std::move(name), JsonValue::parse(input_json)};
}

inline provider::ModelReply reply(std::string text, std::vector<ToolCall> calls = {},
                                  protocol::TokenUsage usage = {}) {
  provider::ModelReply r;
  r.text = std::move(text);
  r.tool_calls = std::move(calls);
  // The calls were moved into r on the line above, so the test for emptiness has to look at
  // r.tool_calls and not at `calls`.
  r.stop_reason = r.tool_calls.empty() ? "end_turn" : "tool_use";
  r.usage = usage;
  return r;
}

struct RunHarness {
  TempDir dir;
  // Replies in order; when empty the model turn fails loudly.
  std::deque<provider::TurnResult> script;
  // Called before each scripted turn (e.g. to touch the project).
  std::function<void(std::size_t turn)> before_turn;
  // Empty stands for a probe that learned nothing; the loop then has to find a window by itself.
  std::optional<std::uint64_t> probed_window;
  // Handed out whatever the mode or window. The loop refuses a call of a name that is not here, so
  // a test of another tool, such as gmail_draft, must add it first.
  std::vector<std::string> offered = {"update_plan", "spawn_subagent", "read_file", "write_file", "edit_file",
                                      "run_command", "search",        "app_logs",  "task_status"};
  std::map<std::string, std::string> outputs;  // by tool name; "ok" otherwise
  std::function<std::string(const ToolCall&)> tool;  // overrides `outputs`
  std::set<std::string> declined;
  // Runs after the question is recorded and before it is answered, so a test can change state,
  // such as setting `cancel`, in the middle of a turn.
  std::function<void(const ToolCall&)> on_approve;
  std::atomic<bool> cancel{false};
  config::Policy policy;
  config::ProviderSettings provider{config::ProviderKind::Anthropic, "https://api.example.com", "k", "test-model"};
  // When set, the account key lookup fails with this text.
  std::optional<std::string> account_key_error;

  std::vector<AgentEvent> events;
  std::vector<std::vector<AgentMessage>> requests;  // the history of each model turn
  std::vector<std::string> systems;
  std::vector<std::uint64_t> windows;
  std::vector<ToolCall> executed;
  std::vector<ToolCall> asked;

  // The callbacks hold a pointer to this harness, so it must outlive the returned services and
  // stay where it is.
  agent::RunServices services() {
    agent::RunServices s;
    s.probe_context_window = [this](const config::ProviderSettings&) { return probed_window; };
    s.model_turn = [this](const config::ProviderSettings&, const std::string&, const std::string& system,
                          const std::vector<AgentMessage>& history, const std::vector<protocol::ToolDefinition>&,
                          const protocol::AgentEventSink&, const std::atomic<bool>&) -> provider::TurnResult {
      // The hook runs before the history is recorded, so the first turn is number 0.
      if (before_turn) before_turn(requests.size());
      requests.push_back(history);
      systems.push_back(system);
      // The request is already recorded here, so a turn that fails still counts in `requests`.
      // Returning an error also avoids reading the front of an empty deque.
      if (script.empty()) return provider::ProviderError::message("the script has no more turns");
      provider::TurnResult next = std::move(script.front());
      script.pop_front();
      return next;
    };
    s.tools_for_context = [this](protocol::AgentMode, std::uint64_t window) {
      windows.push_back(window);
      std::vector<protocol::ToolDefinition> list;
      // The schema is an empty object, so it names no required arguments.
      for (const auto& name : offered) list.push_back({name, "", Json::object()});
      return list;
    };
    s.execute_tool = [this](const std::filesystem::path& root, const ToolCall& c, const std::atomic<bool>&) {
      executed.push_back(c);
      if (tool) return tool(c);
      // A write_file call with a non-empty string path really writes below the project root and is
      // answered here, before `outputs` is consulted. Without such a path it falls through to the
      // table.
      if (c.name == "write_file" && c.input.contains("path") && c.input["path"].is_string()) {
        const std::string rel = c.input["path"].get<std::string>();
        if (!rel.empty()) {
          (void)fs::write_file_atomic(root / rel, c.input.value("contents", std::string()));
          return "wrote " + rel;
        }
      }
      auto it = outputs.find(c.name);
      return it == outputs.end() ? std::string("ok") : it->second;
    };
    // The real policy check runs here, so tests steer it through `policy` and not through a
    // scripted answer.
    s.check_policy = [](const config::Policy& p, const ToolCall& c) { return config::check_tool_policy(p, c); };
    s.resolve_project_path = [](const std::filesystem::path& root,
                                std::string_view path) -> Result<std::filesystem::path> {
      if (path.empty()) return make_error("empty path");
      return root / path;
    };
    s.managed_account_key = [this]() -> Result<std::string> {
      if (account_key_error) return make_error(*account_key_error);
      return std::string("orvek-key");
    };
    s.gmail_draft = [](const std::string&, const std::string& to, const std::string& subject,
                       const std::string& body) -> Result<protocol::GmailDraftRecord> {
      return protocol::GmailDraftRecord{"draft-1", to, subject, body};
    };
    return s;
  }

  protocol::RunOutcome run(const std::string& request, std::uint64_t max_steps = 250, bool review = true,
                           protocol::AgentMode mode = protocol::AgentMode::Ziru, std::vector<AgentMessage> history = {},
                           std::vector<protocol::ImageAttachment> images = {}, std::uint64_t depth = 0) {
    const agent::RunServices s = services();
    return agent::run_agent_with(
        s,
        agent::RunRequest{.provider = provider, .model = "test-model", .text = request, .project_root = dir.path(),
                          .mode = mode, .max_steps = max_steps, .review_before_finish = review, .policy = policy,
                          .images = std::move(images), .history = std::move(history), .depth = depth},
        cancel, [this](const AgentEvent& ev) { events.push_back(ev); },
        [this](const ToolCall& c) {
          // Recorded before the answer is known, so declined calls appear in `asked` too.
          asked.push_back(c);
          if (on_approve) on_approve(c);
          return declined.count(c.name) == 0;
        });
  }

  // Copies out the events of one type in the order they were sent.
  template <typename E>
  std::vector<E> of() const {
    std::vector<E> out;
    for (const auto& ev : events)
      if (const auto* e = std::get_if<E>(&ev)) out.push_back(*e);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : of<protocol::event::Text>()) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> activities() const {
    std::vector<std::string> out;
    for (const auto& e : of<protocol::event::Activity>()) out.push_back(e.text);
    return out;
  }
  // The audit entries without their time stamps.
  std::vector<std::string> audit() const {
    std::vector<std::string> out;
    auto text = fs::read_file(agent::audit_log_path(dir.path()));
    // A log that cannot be read gives an empty list, so a test that expects entries fails on the
    // comparison.
    if (!text.ok()) return out;
    std::istringstream in(text.value());
    std::string line;
    while (std::getline(in, line)) {
      // The first "Z  " ends the time stamp, and adding 3 skips the Z and both spaces, leaving for
      // example "END  finished". A line without the mark is kept whole.
      const auto sep = line.find("Z  ");
      out.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
    }
    return out;
  }
};

// The text of a message, for compact assertions.
inline std::string message_text(const AgentMessage& m) {
  if (const auto* u = std::get_if<protocol::UserText>(&m)) return "user: " + u->text;
  if (const auto* u = std::get_if<protocol::UserWithImages>(&m)) return "user+images: " + u->text;
  if (const auto* a = std::get_if<protocol::AssistantTurn>(&m)) {
    std::string s = "assistant: " + a->text;
    // Each call adds its own leading space, so a turn with no text and one call reads "assistant:
    // [run_command]" with two spaces.
    for (const auto& c : a->calls) s += " [" + c.name + "]";
    return s;
  }
  std::string s = "results:";
  // std::get throws if the message is none of the kinds tested above, so a new message kind needs
  // its own branch before this point.
  for (const auto& r : std::get<protocol::ToolResults>(m).results) s += " [" + r.name + ": " + r.content + "]";
  return s;
}

inline std::vector<std::string> message_texts(const std::vector<AgentMessage>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(message_text(m));
  return out;
}

}  // namespace orvek::test

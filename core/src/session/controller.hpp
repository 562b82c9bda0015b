#pragma once
// What one request does, for both programs: whether it may start (provider,
// key, budget caps), the run's inputs (attachments, policy, step cap, the
// ask-permission switch, a checkpoint of the folder), the run with its
// per-run approval state, the conversation saved after every model turn, and
// what the run spent. A front end lends the run two ports — events out,
// questions in. The console runs it on its own thread and answers at the
// terminal; the desktop admits a request on its window thread, then prepares
// and runs it on the run thread and answers through its channel. The
// desktop's plain chat reply goes through here too.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/run_loop.hpp"
#include "config/provider_settings.hpp"
#include "config/settings.hpp"
#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "protocol/run_events.hpp"
#include "protocol/token_usage.hpp"
#include "session/approval.hpp"
#include "session/budget.hpp"

namespace orvek::session {

// What one program does that the other does not; the rest is the same.
struct FrontEnd {
  // Commits the folder's uncommitted changes before every work run, so the
  // run can be rolled back.
  bool checkpoint_before_run = false;
  // Refuses a request, and stops a run, once a budget cap of the settings is
  // reached.
  bool budget_caps = false;
};
inline constexpr FrontEnd kConsoleFrontEnd{};
inline constexpr FrontEnd kDesktopFrontEnd{.checkpoint_before_run = true, .budget_caps = true};

// Why a request does not start.
struct Refusal {
  enum class Kind : std::uint8_t { NoProvider, NoKey, OverBudget };
  Kind kind = Kind::NoProvider;
  // NoKey: why the managed service cannot be used yet, when that is why.
  std::string sign_in_problem{};
  // OverBudget: the cap reached.
  CapReached cap{};
};

// The provider entry a request runs on.
struct Admitted {
  std::string name;
  config::ProviderSettings provider;  // its key resolved
};

using Admission = std::variant<Admitted, Refusal>;

// What the user sent, and where. Members left out of a designated
// initializer keep these defaults.
struct SendRequest {
  std::string text{};  // as typed; the attachments' documents go in front of it (compose_request)
  // Read when the run is prepared: pictures go as images, documents as text.
  std::vector<std::filesystem::path> attachments{};
  // The surface; Chat is a short run that only reads and keeps its
  // conversation in memory.
  protocol::AgentMode mode = protocol::AgentMode::Ziru;
  std::filesystem::path folder{};  // the run's folder; may be empty
  std::vector<protocol::AgentMessage> history{};
  Spend spent{};  // before this request
  // The project whose usage log gets a line for every model turn that
  // reported tokens (the desktop's); none: nothing is logged.
  std::optional<std::filesystem::path> usage_log{};
};

// A request made ready to run, moved whole into the run.
struct PreparedRun {
  agent::RunRequest request;
  std::atomic<bool>* cancel = nullptr;  // none: the run cannot be stopped
  bool ask_permission = true;           // the switch when the request was sent
  // The conversation file the run saves after every model turn; none for Chat.
  std::optional<protocol::AgentMode> save_as;
  std::optional<config::Budget> caps;  // with the front end's budget caps
  Spend spent;
  std::string provider;  // the entry's name, for the usage log and the run's end
  std::optional<std::filesystem::path> usage_log;
  // For the front end to show before the run starts: the checkpoint taken,
  // or why none could be (git's message).
  bool checkpointed = false;
  std::string checkpoint_failure;
  std::vector<std::string> attachment_errors;  // "<path>: <why>" or the image's own text, in order
};

namespace event {
// The run was stopped because a cap was reached; it ends at its next step.
struct OverBudget {
  CapReached cap;
};
}  // namespace event

// Events out: every event of the run, and the session's own.
using RunEvent = std::variant<protocol::AgentEvent, event::OverBudget>;

struct RunPorts {
  std::function<void(const RunEvent&)> events{};  // none: nothing is shown
  QuestionPort questions{};                       // none: every question is answered Deny
};

struct RunEnd {
  protocol::RunOutcome outcome;
  protocol::TokenUsage tokens;  // every model turn's usage, sub-agents included
  double cost = 0;              // dollars at the model's known prices, 0 for an unknown model
  std::optional<CapReached> over_budget;
  // Who answered: the provider entry's name and the model, as they were when
  // the request was admitted, whatever the settings say by now.
  std::string provider;
  std::string model;
};

// A plain reply: one streamed model turn over a transcript, without tools.
struct ReplyRequest {
  std::string system{};
  std::vector<protocol::ChatMessage> history{};
  std::uint64_t max_tokens = 0;
  std::optional<std::filesystem::path> usage_log{};  // as SendRequest's
};

class SessionController {
 public:
  explicit SessionController(FrontEnd front_end);
  // Over the given run services (tests).
  SessionController(FrontEnd front_end, agent::RunServices services);

  const FrontEnd& front_end() const { return front_end_; }

  // An active provider, its key (a model server on this machine needs none)
  // and, with budget caps, what was spent — in that order.
  Admission admit(const config::Settings& settings, Spend spent) const;

  // The run of `send`'s surface: Chat 24 steps, no self-review, the built-in
  // command policy only; the others 250 steps with self-review, the folder's
  // effective policy and their conversation saved after every turn. Reads
  // the attachments, then takes the checkpoint when the front end keeps them:
  // both may wait on outside programs (pdftotext, git), so a window calls
  // this from its run thread.
  PreparedRun prepare(const config::Settings& settings, const Admitted& admitted, SendRequest send,
                      std::atomic<bool>& cancel) const;

  // Runs it on the calling thread until it ends; blocks while a question
  // waits for its answer.
  RunEnd run(PreparedRun prepared, const RunPorts& ports) const;

  // Streams a plain reply on the calling thread, each piece of its text to
  // `on_piece` as it arrives. It ends finished with the whole text, or failed
  // with the provider's error; its usage is logged like a run's turns.
  RunEnd reply(const Admitted& admitted, ReplyRequest request,
               const std::function<void(std::string_view piece)>& on_piece) const;

 private:
  FrontEnd front_end_;
  agent::RunServices services_;
};

}  // namespace orvek::session

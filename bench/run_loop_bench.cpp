// The run loop's own cost per turn — everything but the model and the tool —
// over a conversation of 200 (and 2,000) messages, with a scripted provider
// that answers at once and a tool that does nothing. Its cost per turn grows
// with the conversation, not faster. Targets (bench/targets.py): at 200
// messages at most 10x the cost at 20, at 2,000 at most 10x the cost at 200.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "agent/run_loop.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;

// Serves both as the step limit of each run and as the divisor of the per_turn counter, so that
// figure holds only while a run takes exactly this many turns.
constexpr std::uint64_t kTurns = 50;

// Builds one user message, then pairs of an assistant turn with a tool call and the result
// carrying the same id. Since pairs are added whole, an even request ends one over: 20 gives 1 +
// 10 * 2 = 21 messages. The 600 bytes of contents and 300 spaces of padding give each pair some
// bulk.
std::vector<AgentMessage> conversation(std::size_t messages) {
  std::vector<AgentMessage> history;
  history.emplace_back(UserText{"Build a small web app with a todo list and tests."});
  for (std::size_t i = 1; history.size() < messages; ++i) {
    history.emplace_back(AssistantTurn{
        "Next I will write part " + std::to_string(i) + ".",
        {ToolCall{"call-" + std::to_string(i), "write_file",
                  JsonValue{{"path", "src/part" + std::to_string(i) + ".ts"}, {"contents", std::string(600, 'x')}}}}});
    history.emplace_back(ToolResults{{ToolResult{"call-" + std::to_string(i), "write_file",
                                                 "wrote src/part" + std::to_string(i) + ".ts" + std::string(300, ' ')}}});
  }
  return history;
}

// Stands in for what a run would ask of the outside: the model, the tools and the account answer
// from memory, without network or processes.
RunServices scripted_services() {
  RunServices s;
  s.probe_context_window = [](const config::ProviderSettings&) { return std::optional<std::uint64_t>(1000000); };
  // The scripted model asks for a tool in every reply and never gives a closing answer, so the
  // script itself offers no end to a run. The counter kept in the closure makes successive calls
  // differ: c0 with part0, then c1 with part1. These ids cannot clash with the "call-" ids of the
  // prepared history.
  s.model_turn = [n = std::uint64_t{0}](const config::ProviderSettings&, const std::string&, const std::string&,
                                        const std::vector<AgentMessage>&, const std::vector<protocol::ToolDefinition>&,
                                        const AgentEventSink&, const std::atomic<bool>&) mutable
                                        -> provider::TurnResult {
    provider::ModelReply reply;
    reply.text = "Running the next check.";
    reply.stop_reason = "tool_use";
    reply.usage = {1000, 50, 0, 0};
    reply.tool_calls.push_back(
        ToolCall{"c" + std::to_string(n), "run_command", JsonValue{{"command", "npm test -- part" + std::to_string(n)}}});
    ++n;
    return reply;
  };
  s.tools_for_context = [](AgentMode, std::uint64_t) {
    return std::vector<protocol::ToolDefinition>{{"run_command", "Run a command", Json::object()}};
  };
  s.execute_tool = [](const stdfs::path&, const ToolCall&, const std::atomic<bool>&) {
    return std::string("exit code: 0\nall tests passed");
  };
  // The policy check is the real one, so its cost is part of the measured turn.
  s.check_policy = [](const config::Policy& policy, const ToolCall& call) {
    return config::check_tool_policy(policy, call);
  };
  s.resolve_project_path = [](const stdfs::path& root, std::string_view path) -> Result<stdfs::path> {
    return root / path;
  };
  // The account key and the mail draft answer with an error, so neither can reach a real service.
  s.managed_account_key = []() -> Result<std::string> { return make_error("none"); };
  s.gmail_draft = [](const std::string&, const std::string&, const std::string&,
                     const std::string&) -> Result<GmailDraftRecord> { return make_error("none"); };
  return s;
}

void BM_RunLoopTurn(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / ("orvek-run-loop-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(root);
  // Built once and kept unchanged; each iteration runs on a copy, so turns added by one run do not
  // lengthen the next one's start.
  const std::vector<AgentMessage> base = conversation(static_cast<std::size_t>(state.range(0)));
  const RunServices services = scripted_services();
  const config::ProviderSettings provider{config::ProviderKind::Anthropic, "https://api.example.com", "k", "m"};
  const config::Policy policy;
  std::atomic<bool> cancel{false};
  const AgentEventSink sink = [](const AgentEvent&) {};
  const ToolApproval approve = [](const ToolCall&) { return true; };
  for (auto _ : state) {
    // Copying the history takes longer the more messages it has, so it is kept out of the timing.
    // The copy is then moved into the request, which avoids a second one inside the timed part.
    state.PauseTiming();
    std::vector<AgentMessage> history = base;
    state.ResumeTiming();
    RunOutcome out = run_agent_with(services,
                                    RunRequest{.provider = provider, .model = "m", .text = "keep going",
                                               .project_root = root, .mode = AgentMode::Work, .max_steps = kTurns,
                                               .policy = policy, .history = std::move(history)},
                                    cancel, sink, approve);
    benchmark::DoNotOptimize(out);
  }
  // The rate flag divides the turns by the measured time and the invert flag turns that into
  // seconds per turn: 10 iterations are 500 turns, and over 2 seconds that gives 250 per second,
  // reported as 0.004.
  state.counters["per_turn"] = benchmark::Counter(static_cast<double>(state.iterations() * kTurns),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  stdfs::remove_all(root);
}
// Each size is ten times the one before, so neighbouring per_turn figures can be compared
// directly.
BENCHMARK(BM_RunLoopTurn)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once
// One record per tool: what the model is offered, what runs the call, whether
// the user is asked first, the one-line activity label, and the tool sets it
// belongs to, its place in the published lists and what the run loop does
// around it. Each tool family fills its records, with the definitions beside
// them, into a `ToolRegistry`; the executor, the tool sets, the run loop, the
// labels and the approval rule all read them from there, so adding a tool
// touches only its own family.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::protocol {

// What the user must say before a call runs.
enum class Approval : std::uint8_t {
  None,  // runs without a question
  // Asked while the user's ask-permission switch is on (its default), unless
  // they allowed everything for this run.
  Ask,
  // Asked whatever the switch says, unless the user allowed everything for
  // this run.
  AskRegardless,
  // Asked every time; neither the switch nor allowing everything covers it.
  AskEveryTime,
};

// The sets a tool is offered in. Membership in a mode means "offered in that
// mode's full set"; `SmallContext` marks the few tools kept for models with a
// small context window (they must also be in the mode's set).
enum class ToolSet : std::uint8_t {
  Ziru = 1 << 0,
  Work = 1 << 1,
  Motion = 1 << 2,
  Chat = 1 << 3,
  SmallContext = 1 << 4,
};
using ToolSets = std::uint8_t;
constexpr ToolSets operator|(ToolSet a, ToolSet b) {
  return static_cast<ToolSets>(static_cast<ToolSets>(a) | static_cast<ToolSets>(b));
}
constexpr ToolSets operator|(ToolSets a, ToolSet b) { return static_cast<ToolSets>(a | static_cast<ToolSets>(b)); }
constexpr ToolSets only(ToolSet a) { return static_cast<ToolSets>(a); }
constexpr bool in_set(ToolSets sets, ToolSet set) { return (sets & static_cast<ToolSets>(set)) != 0; }

// The published list a tool belongs to and its place in it: the core list,
// then the Google tools, then the Motion tools. Tool sets keep this order;
// tools in no list come after them in registration order.
enum class Catalogue : std::uint8_t { Core, Google, Motion, None };
struct CataloguePlace {
  Catalogue list = Catalogue::None;
  int position = 0;  // 1-based within the list
  auto operator<=>(const CataloguePlace&) const = default;
};
constexpr CataloguePlace in_core(int position) { return {Catalogue::Core, position}; }
constexpr CataloguePlace in_google(int position) { return {Catalogue::Google, position}; }
constexpr CataloguePlace in_motion(int position) { return {Catalogue::Motion, position}; }

// What the run loop carries out itself instead of handing the call to the
// executor.
enum class LoopRole : std::uint8_t {
  None,
  Plan,      // keeps the task plan the user watches
  Subagent,  // runs a nested run on a sub-task
};

// Everything a handler gets for one call.
struct ToolContext {
  const std::filesystem::path& root;  // the project folder
  const JsonValue& input;             // the call's arguments (any JSON value)
  const std::atomic<bool>& cancel;    // the run's stop flag
  // Files attached to the request, which reading tools may read too.
  const std::vector<std::filesystem::path>& attached_files;
};

using ToolHandler = std::function<std::string(const ToolContext&)>;
// Decides the question from the call's arguments; `root` is the project folder.
using ApprovalRule = std::function<Approval(const std::filesystem::path& root, const JsonValue& input)>;
using ToolLabel = std::function<std::string(const JsonValue& input)>;
// The tool's own answer (the whole "error: …" text) to arguments it cannot
// take, or none. The executor asks it before the schema check, so that the
// words a tool gives for a missing or malformed argument are the ones the
// model reads; whatever it lets through still meets the schema check.
using ArgumentTexts = std::function<std::optional<std::string>(const JsonValue& input)>;
// The files a call will write inside the project, named before it runs:
// paths relative to the project root as a call gives them, or absolute ones
// inside it; a folder stands for files the tool names only as it goes.
using WriteTargets =
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root, const JsonValue& input)>;

struct ToolRecord {
  ToolDefinition definition{};
  CataloguePlace place{};
  ToolSets sets = 0;
  // Runs the call and answers with one text ("error: …" on failure). Empty
  // for the tools the run loop carries out itself.
  ToolHandler run{};
  ApprovalRule approval{};  // empty: no question
  // Every tool that changes project files names them here, and one gate
  // (tools/write_gate.hpp) refuses or asks about them for all tools alike.
  // Empty: the tool writes no project file (the system's own records in the
  // state folder aside).
  WriteTargets writes{};
  ToolLabel label{};        // empty: the tool's name
  ArgumentTexts argument_texts{};  // empty: the schema check's generic texts
  // Whether the tool may be offered right now (e.g. only while an account
  // is connected); empty: always.
  std::function<bool()> available{};
  LoopRole loop_role = LoopRole::None;
  bool observation = false;  // only looks: does not count as work for the self-review
  bool echo_output = false;  // its output is also shown in the transcript
  // The run loop reads the file named by the call's `path` back after the
  // call and reports it to the front end (a file written or edited).
  bool reports_written_file = false;
  // The run loop saves the draft through its own services and hands it to
  // the front end for review, rather than running the handler.
  bool reports_draft = false;
};

// The records of one program, in registration order. Names are unique.
class ToolRegistry {
 public:
  // False (and nothing added) when a record of that name is already there.
  bool add(ToolRecord record);
  const ToolRecord* find(std::string_view name) const;
  const std::vector<ToolRecord>& records() const { return records_; }

 private:
  std::vector<ToolRecord> records_;
};

// Approval rules that do not look at the arguments.
ApprovalRule always(Approval approval);

// Write targets: the path in one text argument of the call (none when it is
// absent or empty), or fixed paths.
WriteTargets path_argument(std::string key);
WriteTargets fixed_paths(std::vector<std::filesystem::path> paths);

// Labels: a fixed phrase, or a phrase with one text argument of the call
// between `prefix` and `suffix` (an absent or non-text argument shows as empty).
ToolLabel fixed_label(std::string text);
ToolLabel arg_label(std::string prefix, std::string key, std::string suffix = {});

// A tool's texts for text arguments it needs: the first rule one of whose
// keys is absent or blank once trimmed gives its answer (arguments that are
// not an object are all absent). A value of another type is left to the
// schema check unless the rule takes it as blank too.
struct NeededText {
  std::vector<std::string> keys;
  std::string answer;
  bool other_types_too = false;
};
ArgumentTexts needs_text(std::vector<NeededText> rules);

// Process ids and positions are numbers in the schema, but models also send
// them as text; both are shown. Empty for anything else.
std::string text_or_number(const JsonValue& input, std::string_view key);

}  // namespace orvek::protocol

#pragma once
// The session's hand-off for lines that begin with "/".
#include <string>
#include <string_view>

namespace orvek::console {

struct ReplState;
class Terminal;

struct ReplAction {
  enum class Kind { Continue, Leave, EditLast, Show };
  Kind kind = Kind::Continue;
  std::string text;  // for Show
};

// Runs one slash command line against the session.
ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line);

}  // namespace orvek::console

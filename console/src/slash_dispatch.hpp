#pragma once
// The session's hand-off for lines that begin with "/".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "provider/allowance.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

struct ReplAction {
  enum class Kind { Continue, Leave, EditLast, Show };
  Kind kind = Kind::Continue;
  std::string text;  // for Show
};

// What the commands reach outside the session; empty members mean the real
// thing (the environment, the settings file, the managed service).
struct SlashServices {
  std::function<const char*(const char*)> getenv;
  std::function<Status(const config::Settings&)> save_settings;
  std::function<std::optional<provider::Allowance>(std::string_view token)> allowance;
};

// Runs one slash command line against the session.
ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line);
ReplAction handle_slash(ReplState& state, Terminal& term, std::string_view line, const SlashServices& services);

}  // namespace orvek::console

#pragma once
// Setup commands: show or switch the model and the provider, and sign out.
// Changes are written to the per-user settings, which the desktop reads too.
#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// How the commands store settings; the program passes `config::save_settings`.
using SaveSettings = std::function<Status(const config::Settings&)>;

// /model and /models, with the trimmed argument (empty: show).
void model_slash(ReplState& state, Terminal& term, std::string_view arg, const SaveSettings& save);

// /provider, with the trimmed argument (empty: list).
void provider_slash(ReplState& state, Terminal& term, std::string_view arg, const SaveSettings& save);

// /logout: forgets the stored managed tokens and says what still signs in.
void logout_slash(ReplState& state, Terminal& term, const SaveSettings& save);

}  // namespace orvek::console

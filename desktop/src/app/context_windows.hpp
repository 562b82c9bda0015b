#pragma once
// The context window the composer shows for the active model. A server on
// this machine is asked for its own size, which can take seconds (or never
// come, from a server that accepts and stays silent), so the question runs on
// a worker thread; until the answer arrives the model's known window shows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/channel.hpp"
#include "config/settings.hpp"

namespace orvek::desktop {

struct App;

// Context windows local servers reported (0: no answer), and the probes
// still out, by address and model.
struct ContextWindows {
  std::map<std::string, std::uint64_t> probed;
  std::map<std::string, Receiver<std::uint64_t>> probes;
};

// Asks a local server for its size; none when it gives no usable answer.
using ContextProbe = std::function<std::optional<std::uint64_t>(const config::ProviderSettings& entry)>;
ContextProbe real_context_probe();

// The window to show now, never waiting: the answer a local server gave for
// this address and model, else the catalogue's figure (0 when unknown). The
// first look at a local server starts its probe.
std::uint64_t known_context_window(App& app, const config::ProviderSettings& entry,
                                   const ContextProbe& probe = real_context_probe());

// Takes in the answers that arrived.
void drain_context_probes(App& app);

}  // namespace orvek::desktop

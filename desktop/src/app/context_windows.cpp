/*
 * Finds a model's context window, asking a local server in the background when the endpoint is
 * local. known_context_window answers at once with the catalogue's figure and starts the probe;
 * drain_context_probes must run before a later call can return the server's figure.
 */
#include "app/context_windows.hpp"

#include "app/app.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "provider/endpoint.hpp"
#include "platform/thread_cancel.hpp"

namespace orvek::desktop {

namespace {

// The newline keeps address and model apart, and changing either one leads to a new probe.
std::string probe_key(const config::ProviderSettings& entry) { return entry.base_url + "\n" + entry.model; }

}  // namespace

ContextProbe real_context_probe() {
  return [](const config::ProviderSettings& entry) -> std::optional<std::uint64_t> {
    return provider::probe_local_context_window(
        provider::ProviderEndpoint{entry.base_url, config::resolve_api_key(entry), entry.kind});
  };
}

std::uint64_t known_context_window(App& app, const config::ProviderSettings& entry, const ContextProbe& probe) {
  const std::uint64_t known = config::context_window(entry.model);
  if (!provider::is_local_endpoint(entry.base_url)) return known;
  const std::string key = probe_key(entry);
  if (auto it = app.context_windows.probed.find(key); it != app.context_windows.probed.end()) {
    // A stored 0 means the probe gave no figure, so the catalogue's stands.
    return it->second != 0 ? it->second : known;
  }
  // The receiver is stored before the worker starts, so further calls with this key find it and
  // start no second probe.
  if (app.context_windows.probes.count(key) == 0) {
    auto [tx, rx] = make_channel<std::uint64_t>();
    rx.set_wake(app.hooks.wake);
    app.context_windows.probes.emplace(key, std::move(rx));
    // The probe's request ends with the window.
    app.conversation.workers->start([tx = std::move(tx), entry, probe, cancel = app.jobs.cancel]() mutable {
      const platform::ThreadCancel owner(cancel.get());
      tx.send(probe(entry).value_or(0));
    });
  }
  return known;
}

void drain_context_probes(App& app) {
  for (auto it = app.context_windows.probes.begin(); it != app.context_windows.probes.end();) {
    auto got = it->second.try_recv();
    if (got.state == RecvState::Empty) {
      ++it;
      continue;
    }
    // No answer (or a thread that ended without one) is remembered too, so
    // a silent server is asked once, not on every look.
    app.context_windows.probed[it->first] = got.state == RecvState::Message ? *got.value : 0;
    // The result is stored first because erasing destroys the key; erase returns the next entry,
    // so the loop goes on without ++it.
    it = app.context_windows.probes.erase(it);
  }
}

}  // namespace orvek::desktop

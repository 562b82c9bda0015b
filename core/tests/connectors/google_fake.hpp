#pragma once
// A loopback stand-in for Google and the connector service: the model
// server's plain replies on its port, with the configuration folder, the
// managed base and the Google base pointed at it for one test.
#include <sys/stat.h>

#include <string>

#include "base/fs.hpp"
#include "config/settings.hpp"
#include "connectors/google_connection.hpp"
#include "support/model_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

inline constexpr const char* kAccountKey = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

struct GoogleFake {
  ModelServer server;
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path().string()};
  ScopedEnv api_base{"ORVEK_API_BASE", server.base_url()};
  ScopedEnv google_base{"ORVEK_GOOGLE_API_BASE", server.base_url()};
  ScopedEnv env_key{"ORVEK_API_KEY", nullptr};  // only the settings' key counts

  // A connection whose token is good for an hour (or already ran out).
  void connect(bool fresh = true, std::string token = "tok-1") {
    connectors::Connection c;
    c.refresh_token = "refresh-1";
    c.access_token = std::move(token);
    c.expires_at = fresh ? static_cast<std::uint64_t>(::time(nullptr)) + 3600 : 1;
    c.account = "me@example.com";
    c.connected_at = "2026-01-02 03:04:05Z";
    if (!connectors::save_google_connection(connectors::Connections{c}).ok()) throw std::runtime_error("save");
  }

  // The settings' managed entry, whose key the tools take.
  void sign_in() {
    config::Settings settings;
    settings.active_provider = "orvek";
    settings.providers["orvek"] = {config::ProviderKind::OpenAi, config::kManagedBaseUrl, kAccountKey, ""};
    if (!config::save_settings(settings).ok()) throw std::runtime_error("settings");
  }

  void reply(const std::string& path, const std::string& body, int status = 200) {
    server.push_reply(path, status, body);
  }
  std::vector<RecordedRequest> requests() const { return server.requests(); }
};

}  // namespace orvek::test

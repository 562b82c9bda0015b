#pragma once
// A project folder, a private configuration folder whose active provider is
// the loopback model server, and the console entry run against them.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "config/settings.hpp"
#include "support/model_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console::testing {

using orvek::test::ScopedEnv;

class OneShotSetup {
 public:
  // With `with_provider` false the settings name no provider at all.
  explicit OneShotSetup(bool with_provider = true)
      : appdata_("APPDATA", config_.path().c_str()),
        anthropic_("ANTHROPIC_API_KEY", nullptr),
        orvek_key_("ORVEK_API_KEY", nullptr) {
    if (!with_provider) return;
    config::Settings s;
    s.providers["local"] = config::ProviderSettings{config::ProviderKind::Anthropic, server.base_url(), "", "test-model"};
    s.active_provider = "local";
    (void)config::save_settings(s);
  }

  std::string path(const std::string& rel) const { return (project.path() / rel).string(); }

  test::ModelServer server;
  test::TempDir project;

 private:
  test::TempDir config_;
  ScopedEnv appdata_;
  ScopedEnv anthropic_;
  ScopedEnv orvek_key_;
};

}  // namespace orvek::console::testing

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
#include "support/temp_dir.hpp"

namespace orvek::console::testing {

// Sets (or unsets, with a null value) one environment variable for a scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
  EnvVar appdata_;
  EnvVar anthropic_;
  EnvVar orvek_key_;
};

}  // namespace orvek::console::testing

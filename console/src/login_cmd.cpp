/*
 * Signs a user in and puts the resulting token into the settings. An empty argument takes the
 * device route: get a code, show it, open the browser and wait for the approval. Other text is
 * taken as an e-mail and leads to a hidden password prompt. Both routes meet in store, which
 * changes the settings in memory, saves them and returns the label to show. The real services
 * share one cancel flag with the Ctrl-C scope set up by the shorter account_command.
 */
#include "login_cmd.hpp"

#include <thread>

#include "base/fd_write.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "host/opener.hpp"
#include "platform/interrupt.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_mode.hpp"
#include "provider/device_wait.hpp"
#include "repl.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

constexpr std::string_view kExpired = "that code expired — try /login again";

// Ctrl-C during the approval wait gives the sign-in up.
std::atomic<bool> g_login_cancel{false};

// Without an account the label is empty while the sign-in still counts as a success, so callers
// have to cope with an empty string.
std::string label_of(const provider::SignedIn& signed_in) {
  if (!signed_in.account) return {};
  const provider::Account& account = *signed_in.account;
  if (account.name.empty()) return account.email;
  return account.email + " · " + account.name;
}

Result<std::string> store(ReplState& state, const provider::SignedIn& signed_in, const LoginServices& services) {
  config::Settings& settings = state.settings;
  std::string chosen;
  // The first entry with a managed address takes the token, whatever the user has named it. Only
  // when there is none is an entry made from the preset.
  for (const auto& [name, entry] : settings.providers) {
    if (config::is_managed_base(entry.base_url)) {
      chosen = name;
      break;
    }
  }
  if (chosen.empty()) {
    chosen = "orvek";
    if (auto preset = config::provider_preset("orvek")) settings.providers[chosen] = *preset;
  }
  settings.providers[chosen].api_key = signed_in.token;
  // A provider that is already active stays active; the signed-in one is chosen only when none was
  // set.
  if (!settings.active_provider) settings.active_provider = chosen;
  // The token is in the in-memory settings before this save, so a failed save still leaves it
  // there for the running session.
  if (Status saved = services.save_settings(settings); !saved.ok())
    return make_error("signed in, but settings could not be saved: " + saved.error());
  return label_of(signed_in);
}

Result<std::string> device_login(Terminal& term, ReplState& state, const LoginServices& services) {
  Result<provider::DeviceStart> started = services.start_device();
  if (!started.ok()) return make_error(started.error());
  const provider::DeviceStart& start = started.value();
  const bool color = term.color();
  term.print_line("");
  term.print_line("  Enter this code at " + bold(color, activation_address(provider::site_base_url())));
  // The code comes from the service, so control sequences are removed before it reaches the
  // terminal.
  term.print_line("      " + accent(color, term.truecolor(), strip_control_sequences(start.user_ziru)));
  term.print_line(dim(color, "  waiting for approval… (Ctrl-C to give up)"));
  services.open_browser(start.verification_url_complete);

  // The sleep service returning false is how Ctrl-C gets into this wait. GivenUp then leaves the
  // switch for the last return, and store is not reached.
  const provider::DeviceWaitEnd end = provider::wait_for_device_approval(
      start, {services.poll_device, services.sleep, services.now});
  switch (end.kind) {
    case provider::DeviceWaitEnd::Kind::Approved:
      return store(state, end.signed_in, services);
    case provider::DeviceWaitEnd::Kind::Denied:
      return make_error("the request was rejected in the browser");
    case provider::DeviceWaitEnd::Kind::Expired:
      return make_error(std::string(kExpired));
    case provider::DeviceWaitEnd::Kind::GivenUp:
      break;
  }
  return make_error("sign-in given up — nothing was stored");
}

}  // namespace

std::string activation_address(std::string_view site_url) {
  std::string_view host = utf8::trim(site_url);
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  if (const auto slash = host.find('/'); slash != std::string_view::npos) host = host.substr(0, slash);
  return std::string(host) + "/activate";
}

Result<std::string> read_hidden_line(std::string_view prompt) {
  const int fd = platform::open_controlling_terminal();
  if (fd < 0) return make_error(fs::os_error_text(-fd));
  std::string line;
  int error = 0;
  bool ended = false;
  {
    // The inner block ends this scope before the terminal is closed, so its destructor still has
    // an open descriptor to work on.
    platform::TerminalModeScope hidden(fd, platform::TerminalInput::Hidden);
    (void)fs::write_all(fd, prompt);
    for (;;) {
      char c = 0;
      // Reads a single byte at a time, so that nothing after the line break is taken from the
      // terminal.
      const platform::InputResult got = platform::read_input(fd, &c, 1);
      if (got.status == platform::InputStatus::Interrupted) continue;
      if (got.status == platform::InputStatus::Failed) {
        error = got.error;
        break;
      }
      if (got.status == platform::InputStatus::End || c == '\n') {
        // End of input is an error only when nothing was typed: "abc" and then the end gives
        // "abc", while a bare Enter gives an empty line and no error.
        ended = got.status == platform::InputStatus::End && line.empty();
        break;
      }
      line.push_back(c);
    }
  }
  (void)fs::write_all(fd, "\n");
  platform::close_terminal(fd);
  if (error != 0) return make_error(fs::os_error_text(error));
  if (ended) return make_error("end of input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

LoginServices real_login_services() {
  LoginServices s;
  s.start_device = [] { return provider::start_device_login(); };
  s.poll_device = [](std::string_view code) { return provider::poll_device_login(code); };
  s.password_sign_in = [](std::string_view email, std::string_view password) {
    return provider::sign_in_with_password(email, password);
  };
  s.read_password = [](std::string_view email) {
    return read_hidden_line("  password for " + std::string(email) + ": ");
  };
  s.open_browser = [](const std::string& url) { (void)host::open_url_in_browser(url); };
  s.save_settings = [](const config::Settings& settings) { return config::save_settings(settings); };
  s.now = [] { return std::chrono::steady_clock::now(); };
  s.sleep = [](std::chrono::milliseconds wait) {
    // Sleeps in slices of 50 ms so that Ctrl-C is noticed soon; a wait of 120 ms looks at the flag
    // at about 0, 50 and 100 ms. The return looks once more, which covers the last slice and a
    // wait of zero.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (g_login_cancel.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !g_login_cancel.load();
  };
  return s;
}

Result<std::string> account_command(Terminal& term, ReplState& state, std::string_view argument,
                                    const LoginServices& services) {
  const std::string email(utf8::trim(argument));
  if (email.empty()) return device_login(term, state, services);
  Result<std::string> password = services.read_password(email);
  if (!password.ok()) return make_error("could not read the password: " + password.error());
  Result<provider::SignedIn> signed_in = services.password_sign_in(email, password.value());
  if (!signed_in.ok()) return make_error(signed_in.error());
  return store(state, signed_in.value(), services);
}

Result<std::string> account_command(Terminal& term, ReplState& state, std::string_view argument) {
  // Has to be in place before the services run, since the real sleep reads this flag.
  const platform::InterruptScope ctrl_c(g_login_cancel);
  return account_command(term, state, argument, real_login_services());
}

}  // namespace orvek::console

/*
 * Shows, makes and removes the stored Google connection from the console. connectors_command
 * splits the argument and picks a branch; connecting prints what access is asked for, points
 * Ctrl-C at a shared atomic flag and runs connect_google. That sign-in is a strict chain:
 * connector config, loopback port, browser, redirect, code exchange, save. A failing step other
 * than the browser opening ends it with an error, and nothing is stored before the last step.
 */
#include "connect_cmd.hpp"

#include <optional>

#include "base/utf8.hpp"
#include "connectors/google_sign_in.hpp"
#include "host/opener.hpp"
#include "platform/interrupt.hpp"
#include "provider/signin.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

constexpr std::string_view kGoogleLabel = "Google (Drive and Gmail)";
// Text only: these lines are printed before the browser opens. What is really asked for comes from
// the fetched config, so the two have to be kept in step by hand.
constexpr std::string_view kCapabilities[] = {
    "create files in your Drive, and open ones you pick",
    "read your mail and write drafts",
    "never send an email without you confirming it",
};

// Ctrl-C during the wait for the browser; static, as the signal handler may
// still reach it a moment after the wait has let go of it.
std::atomic<bool> g_sign_in_cancel{false};

void print_status(Terminal& term) {
  const bool color = term.color();
  const auto connection = connectors::load_google_connection();
  if (!connection) {
    term.print_line("  " + dim(color, "○") + " " + std::string(kGoogleLabel) + " \u2014 not connected");
  } else {
    std::string line = "  " + green(color, term.truecolor(), "●") + " " + std::string(kGoogleLabel);
    // The account name is stored text from outside, so it loses its control sequences before it
    // reaches the terminal. An empty name just leaves out the "as" part.
    if (!connection->account.empty()) line += " as " + strip_control_sequences(connection->account);
    term.print_line(line);
    term.print_line(dim(color, "      connected " + strip_control_sequences(connection->connected_at)));
  }
  term.print_line("");
  term.print_line(dim(color, "  /connectors connect google    \u00b7    /connectors disconnect google"));
}

void connect_command(Terminal& term, const ConnectServices& services) {
  const bool color = term.color();
  term.print_line("");
  term.print_line("  Connecting " + std::string(kGoogleLabel) + ". It will be able to:");
  for (auto capability : kCapabilities) term.print_line(dim(color, "    \u00b7 " + std::string(capability)));
  term.print_line("");
  // Only the managed service's own key goes to its connector service, never
  // the key of another provider that happens to be active.
  auto key = provider::managed_account_key();
  // Ctrl-C ends the wait for the browser; it is pointed there before the
  // browser opens, so that no press can fall between the two.
  std::optional<platform::InterruptScope> ctrl_c;
  // A copy, so that the flag can be set without touching the caller's services. A caller that
  // brings its own cancel flag keeps it, and Ctrl-C is then not redirected here.
  ConnectServices with_cancel = services;
  if (with_cancel.cancel == nullptr) {
    ctrl_c.emplace(g_sign_in_cancel);
    with_cancel.cancel = &g_sign_in_cancel;
  }
  // A failed key lookup is passed on as an empty key, which connect_google answers with its "run
  // /login first" message. That keeps the wording for a missing account in one place.
  auto connected = connect_google(key.ok() ? key.value() : std::string(), term, color, with_cancel);
  if (connected.ok()) {
    const std::string& account = connected.value().account;
    term.print_line("  " + green(color, term.truecolor(), "✔") + " connected as " +
                    (account.empty() ? std::string("your Google account") : strip_control_sequences(account)));
  } else {
    term.print_line("  " + red(color, term.truecolor(), strip_control_sequences(connected.error())));
  }
}

}  // namespace

std::string connection_save_error(std::string_view reason) {
  return "could not save the connection: " + std::string(reason);
}

Result<connectors::Connection> connect_google(const std::string& account_key, Terminal& term, bool color,
                                              const ConnectServices& services) {
  // Checked before any request or port is opened, so a user without an account gets the hint at
  // once. A key of nothing but white space counts as missing.
  if (utf8::trim(account_key).empty()) return make_error("connecting needs an Orvek account \u2014 run /login first");
  auto config = connectors::fetch_connector_config(account_key);
  if (!config.ok()) return std::move(config).take_error();
  auto listener = platform::LoopbackListener::open();
  if (!listener.ok()) return make_error("could not open a local port for the sign-in: " + listener.error());
  auto port = listener.value().port();
  if (!port.ok()) return make_error("local server: " + port.error());
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port.value());
  // The same token goes into the authorization address and into the wait below, which ties the
  // redirect that arrives to this sign-in.
  const std::string state = connectors::random_state_token();
  const std::string url = connectors::authorization_url(config.value(), redirect, state);

  const std::string opened = services.open_browser ? services.open_browser(url) : host::open_url_in_browser(url);
  // Failing to open a browser is not an error here: the address is printed for pasting, and the
  // wait goes on just the same.
  if (opened.starts_with("error:")) {
    term.print_line(dim(color, "  Could not open a browser. Paste this to sign in:"));
    term.print_line("    " + cyan(color, url));
  } else {
    term.print_line(dim(color, "  Opening your browser to sign in\u2026"));
  }

  // The listener is moved into the wait, so its port must have been read before this point.
  auto code = connectors::await_sign_in_redirect(std::move(listener.value()), state,
                                                 {.limit = services.wait_limit, .cancel = services.cancel});
  if (!code.ok()) return std::move(code).take_error();

  // The exchange is given the same redirect string that the authorization address carried; OAuth
  // expects the two to match, so neither may be changed alone.
  auto connection = connectors::exchange_connector_code(account_key, code.value(), redirect);
  if (!connection.ok()) return std::move(connection).take_error();
  connectors::Connections stored;
  stored.google = connection.value();
  // A failed save turns the whole sign-in into an error, although the exchange itself worked, so
  // the caller never reports a connection that was not stored.
  if (auto saved = connectors::save_google_connection(stored); !saved.ok())
    return make_error(connection_save_error(saved.error()));
  return connection;
}

void connectors_command(Terminal& term, std::string_view arg, const ConnectServices& services) {
  const bool color = term.color();
  const std::string_view trimmed = utf8::trim(arg);
  // For "connect  google" the space is at 7: the first part is "connect", and the rest from 8 on
  // is trimmed to "google". Without a space, npos makes substr take the whole text and the target
  // stays empty.
  const auto space = trimmed.find(' ');
  const std::string sub(utf8::trim(trimmed.substr(0, space)));
  const std::string target(space == std::string_view::npos ? std::string_view{} : utf8::trim(trimmed.substr(space + 1)));

  if (sub.empty() || sub == "list" || sub == "status") {
    print_status(term);
    return;
  }
  // A bare "connect" or "disconnect" means Google. Any other target, even "google x", falls
  // through to the hint at the end.
  const bool google = target.empty() || target == "google";
  if (sub == "connect" && google) {
    connect_command(term, services);
    return;
  }
  if (sub == "disconnect" && google) {
    auto done = connectors::disconnect_google();
    term.print_line("  " + (done.ok() ? strip_control_sequences(done.value())
                                      : red(color, term.truecolor(), strip_control_sequences(done.error()))));
    return;
  }
  term.print_line(red(color, term.truecolor(), "  don't know how to " + strip_control_sequences(sub)));
  term.print_line(dim(color, "  /connectors \u00b7 /connectors connect google \u00b7 /connectors disconnect google"));
}

}  // namespace orvek::console

#pragma once
// /connectors and /connect: the stored Google connection's state, connecting
// an account through the browser, and removing the connection.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "connectors/google_connection.hpp"

namespace orvek::console {

class Terminal;

// What the sign-in reaches outside the program; tests replace these.
struct ConnectServices {
  // The result line of opening the address; one that begins "error:" means
  // the address is printed for pasting instead. Empty: the default browser.
  std::function<std::string(const std::string& url)> open_browser;
  std::chrono::milliseconds wait_limit = std::chrono::seconds(300);
  // Ends the wait for the browser. The command points Ctrl-C at its own flag
  // when this is empty; connect_google alone then waits out the limit.
  const std::atomic<bool>* cancel = nullptr;
};

// "could not save the connection: <reason>"
std::string connection_save_error(std::string_view reason);

// Signs in through the browser and stores the new connection in place of any
// earlier one. Prints only where the browser went; the caller prints the outcome.
Result<connectors::Connection> connect_google(const std::string& account_key, Terminal& term, bool color,
                                              const ConnectServices& services = {});

// The whole command: `arg` is what follows "/connectors" or "/connect".
void connectors_command(Terminal& term, std::string_view arg, const ConnectServices& services = {});

}  // namespace orvek::console

#pragma once
// Handing files and web addresses to the desktop's default applications.
// Both answer one line of text and never wait for the application.
#include <chrono>
#include <string>

namespace orvek::host {

// "opened {path}" or "error: {reason}". Programs and launcher files are
// refused: opening them would run them.
std::string open_with_default_app(const std::string& path);

// Shows `path` in the file manager and never opens it: a folder opens as
// itself; for a file (or a link) its folder opens, with the entry selected
// when a file manager answers the desktop's ShowItems call on the session
// bus. "opened {folder}" or "error: {reason}". Waits up to kRevealWatch for
// the opener to tell whether it found a file manager: call it off a window's
// thread.
inline constexpr std::chrono::seconds kRevealWatch{5};
std::string reveal_in_file_manager(const std::string& path);

// "opened {url} in the default browser", "error: could not open browser: {}"
// or "error: only http(s) or file URLs can be opened".
std::string open_url_in_browser(const std::string& url);

}  // namespace orvek::host

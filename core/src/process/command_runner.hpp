#pragma once
// Running one shell command line for the model (run_command, git) and for
// code-intelligence helpers that only want the printed text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace orvek::process {

inline constexpr std::size_t kStreamTail = 8000;

// Runs `command` with the system shell in `cwd` under a limit of `limit_secs`
// seconds and the stop flag. Returns the status line ("exit code: N",
// "CANCELLED by user — process killed", "TIMED OUT after Ns — process
// killed"), the "--- stdout ---" and "--- stderr ---" sections (each the last
// 8,000 bytes of its stream) or "(no output)", capped for the model. A start
// failure is "error: could not start command: <reason>". Never fails otherwise.
std::string run_shell_command(const std::filesystem::path& cwd, const std::string& command,
                              std::uint64_t limit_secs, const std::atomic<bool>& stop);

// The same report for a program run directly with its own argument list, no
// shell in between, so no part of an argument can start another command. The
// caller describes the program, its arguments, folder and environment; it
// runs in a session of its own.
std::string run_program_command(platform::SpawnOptions spawn, std::uint64_t limit_secs,
                                const std::atomic<bool>& stop);

// Everything the command printed on standard output followed by standard
// error, decoded with U+FFFD for bad bytes. Empty when it cannot start. Stops
// the command's whole tree when `limit` passes.
std::string run_cmd_capture(const std::filesystem::path& cwd, const std::string& command,
                            std::chrono::seconds limit = std::chrono::seconds(300));

// Stops a process and all its descendants. True when it was stopped.
bool kill_process_tree(std::uint32_t pid);

// The body of one output section: the whole text up to 8,000 bytes, else
// "…\n" and the last 8,000 bytes starting on a character boundary.
std::string stream_tail(const std::string& text);

}  // namespace orvek::process

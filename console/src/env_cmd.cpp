/*
 * Writes a host report as indented text, one section after another, with "+" marking what was
 * found and "-" what was not. Names and version strings of tools pass through clean on the way, so
 * control sequences in them never reach the terminal.
 */
#include "env_cmd.hpp"

#include "terminal.hpp"

namespace orvek::console {
namespace {

std::string padded(std::string_view name, std::size_t width) {
  std::string out(name);
  // The test keeps the unsigned subtraction from wrapping; a name longer than the width stays
  // whole, so its row shifts right.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Versions are the tools' own output; the names too may come from outside (WSL).
std::string clean(std::string_view text) { return strip_control_sequences(text); }

}  // namespace

std::string probe_row(const host::ToolProbe& probe) {
  // Cleaning comes before padding, so that removed bytes do not count towards the ten.
  if (!probe.found) return "  - " + padded(clean(probe.name), 10) + " not found";
  return "  + " + padded(clean(probe.name), 10) + " " + (probe.version ? clean(*probe.version) : "(version unknown)");
}

void env_report(const host::EnvironmentReport& report, std::ostream& out) {
  out << "Orvek Ziru Environment\n";
  out << "  OS: " << report.os << " (" << report.arch << ")\n";
  out << "\nShells\n";
  for (const auto& row : report.shells) out << probe_row(row) << "\n";
  out << "\nToolchains\n";
  for (const auto& row : report.toolchains) out << probe_row(row) << "\n";
  out << "\nCross-boundary\n";
  if (report.wsl.names.empty()) {
    out << "  - WSL: not installed\n";
  } else {
    std::string joined;
    for (const auto& name : report.wsl.names) {
      if (!joined.empty()) joined += ", ";
      joined += clean(name);
    }
    out << "  + WSL: " << joined << "\n";
  }
  if (report.docker.found)
    out << "  + Docker: " << (report.docker.version ? clean(*report.docker.version) : "") << "\n";
  else
    out << "  - Docker: not found\n";
}

}  // namespace orvek::console

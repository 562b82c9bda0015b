/*
 * Updates the installed programs through a chain of early exits: the download address is checked,
 * the release information fetched and compared, and the installer reached when a newer, published
 * release is wanted. Text from the release information and the installer loses its control
 * sequences before it is printed.
 */
#include "update_cmd.hpp"

#include "host/update_check.hpp"
#include "terminal.hpp"
#include "update/install.hpp"
#include "update/self_update.hpp"

namespace orvek::console {

bool parse_update_check_only(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--check") return true;
  }
  return false;
}

bool update_command(bool check_only, std::ostream& out, std::ostream& err, const UpdateTargets& targets) {
  // Runs before any decision, so a mere check also clears leftovers.
  update::remove_update_leftovers(targets.program_dir);
  out << "Installed: " << host::kCurrentVersion << "\n" << std::flush;

  const std::string base = host::download_base();
  // Tested before the fetch, so a refused address ends the command before release information is
  // requested.
  if (!update::download_base_allowed(base)) {
    err << "Could not check for updates: the download site must use https: " << strip_control_sequences(base)
        << "\n";
    return false;
  }
  auto info = host::fetch_update_info();
  if (!info.ok()) {
    err << "Could not check for updates: " << strip_control_sequences(info.error()) << "\n";
    return false;
  }
  // The display form; the version record below gets the unstripped info->latest.
  const std::string latest = strip_control_sequences(info->latest);
  out << "Available: " << latest << "\n";
  if (!info->newer) {
    out << "\nYou are on the current version.\n";
    return true;
  }
  if (!info->archive_listed) {
    out << "\nVersion " << latest << " has not been published for " << host::kReleasePlatform << " yet.\n";
    return true;
  }
  if (check_only) {
    out << "\nRun `orvek-ziru update` to install it.\n";
    return true;
  }
  out << "\n" << std::flush;

  const auto outcome = update::install_release(info.value(), targets.program_dir, [&](std::string_view step) {
    out << "  " << strip_control_sequences(step) << "\n" << std::flush;
  });
  if (outcome.failure) {
    // Pushes out the progress lines first, so that they come before the error when both streams
    // share a terminal.
    out.flush();
    err << "\nUpdate failed: " << strip_control_sequences(*outcome.failure) << "\n";
    if (outcome.unchanged) {
      err << "Your existing installation has not been changed.\n";
    } else {
      err << "Some programs could not be put back; the old copies are kept with \".old\" appended in "
          << strip_control_sequences(outcome.program_dir.string()) << ".\n";
    }
    return false;
  }
  // Reached after a successful installation, so a failed one leaves the record as it was.
  update::record_installed_version(info->latest, targets.version_record.empty() ? update::installed_version_path()
                                                                                : targets.version_record);
  out << "\nUpdated to " << latest << " in " << strip_control_sequences(outcome.program_dir.string()) << ".\n"
      << "Restart any running Orvek Ziru windows to pick it up.\n";
  return true;
}

}  // namespace orvek::console

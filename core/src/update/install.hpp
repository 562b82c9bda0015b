#pragma once
// Installing a published release over the programs on disk: download, check
// against the release's checksum list, unpack, and put every program in
// place so that any failure leaves the installation as it was.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/update_check.hpp"

namespace orvek::update {

struct InstallOutcome {
  std::filesystem::path program_dir;  // where the programs are, or were to go
  std::optional<std::string> failure;  // why it stopped; none: installed
  // After a failure: whether the programs on disk are exactly as before. If
  // not, the old copies that could not be put back lie beside them as
  // "<name>.old".
  bool unchanged = true;
};

// Installs the release `info` describes into `program_dir` (the running
// program's folder when empty). Each replaced program's old copy is kept as
// "<name>.old" until the next update. `progress` hears each step as it
// starts ("Downloading <archive>…", "Verifying the download…", "Unpacking…")
// and each program once in place ("Installed <name>"); the texts may hold
// names from the release site.
InstallOutcome install_release(const host::UpdateInfo& info, const std::filesystem::path& program_dir,
                               const std::function<void(std::string_view)>& progress);

}  // namespace orvek::update

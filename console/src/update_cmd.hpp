#pragma once
// `orvek-ziru update [--check]`: compares with the latest release and replaces
// both programs with it.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace orvek::console {

// True when any argument is exactly "--check"; others are ignored.
bool parse_update_check_only(const std::vector<std::string>& args);

struct UpdateTargets {
  std::filesystem::path program_dir;     // empty: the running program's folder
  std::filesystem::path version_record;  // empty: the installed-version file
};

// Progress on `out`, failures on `err`. True when it did what was asked
// (already current, not published yet, checked, updated).
bool update_command(bool check_only, std::ostream& out, std::ostream& err, const UpdateTargets& targets = {});

}  // namespace orvek::console

#pragma once
// A stand-in `curl` put first on PATH, for tests of what the programs hand
// to curl and of how they take its failures.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/proc_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

// A shell script named `curl`, found before the real one. The script can use
// $FAKE_DIR, the folder it lives in, to keep a log or a counter.
class FakeCurl {
 public:
  explicit FakeCurl(const std::string& script)
      : path_env_("PATH", (dir_.path().string() + ":" + std::getenv("PATH")).c_str()),
        fake_dir_env_("FAKE_DIR", dir_.path().string().c_str()) {
    const auto file = dir_.write("curl", "#!/bin/sh\n" + script);
    ::chmod(file.c_str(), 0755);
  }
  const TempDir& dir() const { return dir_; }
  bool exists(const char* rel) const { return std::filesystem::exists(dir_ / rel); }

  // Every live process the script started, however far down and whoever
  // its parent is now: they all carry this fake's FAKE_DIR in their
  // environment. Lets a test check that a kill took the whole tree even
  // when the script was stopped before it could say what it started.
  std::vector<pid_t> running() const {
    const std::string marker = "FAKE_DIR=" + dir_.path().string() + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string line = read_proc_file(entry.path() / "stat");
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') continue;
      const std::string vars = read_proc_file(entry.path() / "environ");
      if (vars.find(marker) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
  }

 private:
  TempDir dir_;
  ScopedEnv path_env_;
  ScopedEnv fake_dir_env_;
};

}  // namespace orvek::test

#pragma once
// A stand-in `curl` put first on PATH, for tests of what the programs hand
// to curl and of how they take its failures.
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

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

 private:
  TempDir dir_;
  ScopedEnv path_env_;
  ScopedEnv fake_dir_env_;
};

}  // namespace orvek::test

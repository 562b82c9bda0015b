#pragma once
// A folder of stand-in programs put first on PATH for one scope, so that a
// child started through the shell finds them before the real ones.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

class FakeBin {
 public:
  enum class Path { First, Alone };
  // `Alone` leaves nothing else on PATH, so a program missing from the
  // folder is not found at all.
  explicit FakeBin(Path path = Path::First) : path_env_("PATH", path_value(dir_, path)) {}

  // A shell script named `name`.
  void program(const std::string& name, const std::string& script) {
    const auto file = dir_.write(name, "#!/bin/sh\n" + script);
    ::chmod(file.c_str(), 0755);
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  static std::string path_value(const TempDir& dir, Path path) {
    const char* old = std::getenv("PATH");
    if (path == Path::Alone || !old) return dir.path().string();
    return dir.path().string() + ":" + old;
  }

  TempDir dir_;
  ScopedEnv path_env_;
};

}  // namespace orvek::test

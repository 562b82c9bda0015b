#pragma once
// Makes sure the Python the verification ladder names can import pytest: a
// version manager's interpreter found first on PATH often lacks it, so PATH
// is pointed at the system interpreter for the fixture's lifetime.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "intel/verify.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

class PythonWithPytest {
 public:
  PythonWithPytest() {
    if (has_pytest(intel::python_program())) return;
    for (const char* candidate : {"/usr/bin/python3", "/bin/python3"}) {
      if (!has_pytest(candidate)) continue;
      std::filesystem::create_directories(bin_.path());
      std::filesystem::create_symlink(candidate, bin_ / "python");
      std::filesystem::create_symlink(candidate, bin_ / "python3");
      const char* path = std::getenv("PATH");
      saved_ = path ? path : "";
      ::setenv("PATH", (bin_.path().string() + ":" + saved_).c_str(), 1);
      changed_ = true;
      return;
    }
  }
  ~PythonWithPytest() {
    if (changed_) ::setenv("PATH", saved_.c_str(), 1);
  }
  PythonWithPytest(const PythonWithPytest&) = delete;
  PythonWithPytest& operator=(const PythonWithPytest&) = delete;
  bool ready() const { return has_pytest(intel::python_program()); }

 private:
  static bool has_pytest(const std::string& python) {
    platform::SpawnOptions o;
    o.program = python;
    o.args = {"-c", "import pytest"};
    platform::RunOptions limit;
    limit.timeout = std::chrono::seconds(30);
    auto r = platform::run(o, limit);
    return r.ok() && r->end == platform::RunEnd::Exited && r->exit_code == 0;
  }
  TempDir bin_;
  std::string saved_;
  bool changed_ = false;
};

}  // namespace orvek::test

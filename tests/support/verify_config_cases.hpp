#pragma once
// Project configurations that every way of verifying must treat alike: the
// console's verify and `edit --verify`, the desktop's Verify and the agent's
// verify tool each run this table and must agree on which steps ran and on
// whether a configuration file that cannot be read is named.
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvek::test {

struct VerifyConfigCase {
  std::string file;     // the configuration file's name; empty: none
  std::string text;     // its contents
  std::string ran;      // the one step command that must run
  std::string warning;  // the warning line the caller shows; empty: none
};

inline constexpr const char* kConfiguredStep = "touch configured-ran";
// The detected ladder of the package below.
inline constexpr const char* kDetectedStep = "npm test";

inline std::vector<VerifyConfigCase> verify_config_cases() {
  return {
      {"", "", kDetectedStep, ""},
      {"orvek-ziru.toml", "[verify]\nsteps = [\"touch configured-ran\"]\n", kConfiguredStep, ""},
      {"orvek-ziru.toml", "[verify]\nsteps = []\n", kDetectedStep, ""},
      {"orvek-ziru.toml", "[verify]\nstep = [\"touch configured-ran\"]\n", kDetectedStep,
       "Warning: ignoring invalid orvek-ziru.toml ("},
      {".orvek-ziru.toml", "[verify\nsteps = [\"touch configured-ran\"]\n", kDetectedStep,
       "Warning: ignoring invalid .orvek-ziru.toml ("},
      {"orvek-ziru.toml", "[verify]\nsteps = \"touch configured-ran\"\n", kDetectedStep,
       "Warning: ignoring invalid orvek-ziru.toml ("},
  };
}

// A project whose detected verification is one passing `npm test`, with the
// case's configuration file beside it.
inline void write_verify_case(const TempDir& dir, const VerifyConfigCase& c) {
  dir.write("package.json", R"({"name":"demo","version":"1.0.0","scripts":{"test":"exit 0"}})");
  if (!c.file.empty()) dir.write(c.file, c.text);
}

}  // namespace orvek::test

#include "intel/file_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvek::intel {
namespace {

TEST(SameProjectPath, ComparesComponentByComponent) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"src/main.rs", "src/main.rs", true},
      {"src\\main.rs", "src/main.rs", true},  // backslashes find the slash-indexed file
      {"src//main.rs", "src/main.rs", true},
      {"src/main.rs/", "src/main.rs", true},
      {"src/lib\\a.rs", "src\\lib/a.rs", true},
      {"SRC/main.rs", "src/main.rs", false},  // letter case matters
      {"src/main.rs", "main.rs", false},
      {"src/main.r", "src/main.rs", false},
      {"srcmain.rs", "src/main.rs", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_project_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_project_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace orvek::intel

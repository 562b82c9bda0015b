// A bounded read holds its bound for the whole read, not only at the open: a
// file that grows between the size check and the read (a log being written,
// a file a hostile process keeps filling) is never read past it.
#include "platform/file_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

TEST(FileRead, AFileThatGrowsAfterTheOpenIsReadNoFurtherThanTheBound) {
  struct Case {
    const char* what;
    std::size_t at_open;
    std::size_t grown_by;
    std::uint64_t bound;
    LimitedRead expected;
  } cases[] = {
      {"grows far past the bound", 10, 8u << 20, 100, LimitedRead::TooLarge},
      {"grows to one byte past the bound", 10, 91, 100, LimitedRead::TooLarge},
      {"grows up to the bound", 10, 90, 100, LimitedRead::Read},
      {"grows within the bound", 10, 50, 100, LimitedRead::Read},
      {"starts empty and grows past", 0, 4096, 1000, LimitedRead::TooLarge},
      {"does not grow", 100, 0, 100, LimitedRead::Read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto path = dir.write("log.txt", std::string(c.at_open, 'a'));
    FileStream file;
    ASSERT_EQ(file.open(path.c_str()), 0);
    ASSERT_EQ(file.size(), c.at_open);
    {
      std::ofstream grow(path, std::ios::binary | std::ios::app);
      grow << std::string(c.grown_by, 'b');
    }
    std::string out;
    EXPECT_EQ(read_file_up_to(file, c.bound, out), c.expected);
    EXPECT_LE(out.size(), c.bound);
    if (c.expected == LimitedRead::Read) {
      EXPECT_EQ(out, std::string(c.at_open, 'a') + std::string(c.grown_by, 'b'));
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
}  // namespace orvek::platform

// Size limits in messages: whole mebibytes by that unit, the rest in bytes.
#include "base/size_text.hpp"

#include <gtest/gtest.h>

TEST(SizeText, WholeMebibytesAndBytes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},
               {1000, "1000 bytes"},
               {1024 * 1024, "1 MiB"},
               {32ull * 1024 * 1024, "32 MiB"},
               {1024 * 1024 + 1, "1048577 bytes"},
               {1ull << 40, "1048576 MiB"}};
  for (const Case& c : cases) EXPECT_EQ(orvek::size_text(c.bytes), c.text) << c.bytes;
}

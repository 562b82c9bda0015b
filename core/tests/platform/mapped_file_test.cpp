#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.hpp"

namespace orvek::platform {
namespace {

TEST(MappedFile, MapsWholeFilesAndRefusesOthers) {
  test::TempDir dir;
  std::string big(3 * 65536 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  dir.write("big.bin", big);
  dir.write("empty.bin", "");
  dir.write("sub/x", "x");

  MappedFile m;
  ASSERT_EQ(m.open(dir / "big.bin"), 0);
  EXPECT_EQ(m.bytes(), big);
  // Pages given back are read again from the file when touched.
  m.release(100, big.size());
  m.release(0, 0);
  m.release(big.size() + 5, 10);
  EXPECT_EQ(m.bytes(), big);

  // Moving hands over the mapping; a new open drops the old one.
  MappedFile moved = std::move(m);
  EXPECT_EQ(moved.bytes(), big);
  EXPECT_TRUE(m.bytes().empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  ASSERT_EQ(moved.open(dir / "empty.bin"), 0);
  EXPECT_TRUE(moved.bytes().empty());

  const struct {
    const char* name;
    int error;
  } refused[] = {{"missing", ENOENT}, {"sub", EISDIR}};
  for (const auto& r : refused) {
    MappedFile f;
    EXPECT_EQ(f.open(dir / r.name), r.error) << r.name;
    EXPECT_TRUE(f.bytes().empty()) << r.name;
  }
}

}  // namespace
}  // namespace orvek::platform

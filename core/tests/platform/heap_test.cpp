/*
 * Settings for huge pages in the heap travel through the environment, and both directions are
 * checked here. Going in, huge_page_tunables is given the text of the mode setting and the
 * caller's tunables and answers with a new tunables string, or nothing when no request is needed.
 * Coming back, restore_heap_settings reads ORVEK_ZIRU_HEAP_RESTART to decide what GLIBC_TUNABLES
 * should be, then removes that marker.
 */
#include "platform/heap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvek::platform {
namespace {

TEST(HugeHeapPages, AsksOnlyWhereHugePagesWaitForARequest) {
  struct Case {
    const char* mode;
    const char* caller;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"always madvise [never]\n", nullptr, std::nullopt},
      {"[always] madvise never\n", nullptr, std::nullopt},
      {"", nullptr, std::nullopt},  // no such file: no huge pages here
      {"always [madvise] never\n", nullptr, "glibc.malloc.hugetlb=1"},
      {"always [madvise] never\n", "", "glibc.malloc.hugetlb=1"},
      {"always [madvise] never\n", "glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // The caller's own huge-page choice stands, even a refusal.
      {"always [madvise] never\n", "glibc.malloc.hugetlb=0", std::nullopt},
      {"always [madvise] never\n", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null caller means the variable is unset, which is kept apart from set but empty; under
    // [madvise] both give just the hugetlb entry.
    EXPECT_EQ(huge_page_tunables(c.mode, c.caller), c.expected) << c.mode << " / " << (c.caller ? c.caller : "unset");
  }
}

// What the program runs must see the caller's environment, not the setting
// the restart added.
TEST(HugeHeapPages, TheRestartedProgramPutsTheCallersSettingsBack) {
  const char* before = std::getenv("GLIBC_TUNABLES");
  // Copied because a later setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;

  ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
  ::setenv("ORVEK_ZIRU_HEAP_RESTART", "1", 1);
  // The marker "1" carries no earlier value, so both variables must be gone afterwards.
  restore_heap_settings();
  EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
  EXPECT_EQ(std::getenv("ORVEK_ZIRU_HEAP_RESTART"), nullptr);

  ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", 1);
  ::setenv("ORVEK_ZIRU_HEAP_RESTART", "=glibc.malloc.arena_max=2", 1);
  // A marker starting with "=" carries the earlier value after that sign, here
  // glibc.malloc.arena_max=2, and it replaces the longer string.
  restore_heap_settings();
  ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
  EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");
  EXPECT_EQ(std::getenv("ORVEK_ZIRU_HEAP_RESTART"), nullptr);

  // Not restarted: nothing is touched.
  restore_heap_settings();
  EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");

  if (kept) {
    ::setenv("GLIBC_TUNABLES", kept->c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace
}  // namespace orvek::platform

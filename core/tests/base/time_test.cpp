/*
 * Checks the fixed UTC timestamp text for known seconds since 1970 and for the current time.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

TEST(UtcTimestamp, FormatsKnownInstants) {
  EXPECT_EQ(orvek::format_utc_timestamp(5), "1970-01-01 00:00:05Z");
  // A time before 1970 is clamped to the epoch.
  EXPECT_EQ(orvek::format_utc_timestamp(-10), "1970-01-01 00:00:00Z");
  EXPECT_EQ(orvek::format_utc_timestamp(951782400), "2000-02-29 00:00:00Z");  // leap day
  EXPECT_EQ(orvek::format_utc_timestamp(1798761599), "2026-12-31 23:59:59Z");
  EXPECT_EQ(orvek::format_utc_timestamp(4107542400), "2100-03-01 00:00:00Z");  // 2100 is no leap year
}

TEST(UtcTimestamp, NowHasTheFixedShape) {
  const std::string ts = orvek::utc_timestamp();
  // 10 characters of date, a space, 8 of time and the Z; the indexing below relies on this length.
  ASSERT_EQ(ts.size(), 20u);
  EXPECT_EQ(ts[4], '-');
  EXPECT_EQ(ts[10], ' ');
  EXPECT_EQ(ts.back(), 'Z');
}

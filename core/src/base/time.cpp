/*
 * Turns Unix seconds into UTC text: whole days become a calendar date by integer arithmetic alone,
 * and the remainder becomes the time of day. The clock readers supply the current count.
 */
#include "base/time.hpp"

#include <chrono>
#include <cstdio>

namespace orvek::inline base {

CivilDate civil_from_days(std::int64_t z) {
  // Counts from 0000-03-01, so a leap day comes last in its year.
  z += 719468;
  // Division truncates toward zero, so a negative z is lowered first to keep doe within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // Day 0 arrives with y 1969, doy 306 and mp 10: January 1, so the year becomes 1970.
  return {y + (m <= 2 ? 1 : 0), m, d};
}

std::string format_utc_timestamp(std::int64_t secs) {
  if (secs < 0) secs = 0;
  const std::int64_t days = secs / 86400;
  const std::int64_t rem = secs % 86400;
  const CivilDate d = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lldZ",
                static_cast<long long>(d.year), d.month, d.day, static_cast<long long>(rem / 3600),
                static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
  return buf;
}

std::int64_t unix_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string utc_timestamp() { return format_utc_timestamp(unix_seconds_now()); }

}  // namespace orvek::base

#pragma once
// UTC time stamps for logs and records.
#include <cstdint>
#include <string>

namespace orvek::inline base {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date (era-based conversion).
CivilDate civil_from_days(std::int64_t days);

// "YYYY-MM-DD HH:MM:SSZ" for whole seconds since the Unix epoch (negative counts as 0).
std::string format_utc_timestamp(std::int64_t unix_seconds);

// The current time as "YYYY-MM-DD HH:MM:SSZ".
std::string utc_timestamp();

// Seconds and milliseconds since the Unix epoch, from the wall clock.
std::int64_t unix_seconds_now();
std::int64_t unix_millis_now();

}  // namespace orvek::base

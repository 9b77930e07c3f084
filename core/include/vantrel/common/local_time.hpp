#pragma once
// Local calendar dates, hours and midnights in the system time zone (the TZ rules the C
// library reads). Every conversion goes through localtime_r and mktime, so a caller that
// changes TZ calls tzset() first.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantrel {

// The local date and hour of day of an instant; none when the instant has no calendar date.
struct LocalDateHour {
  std::chrono::year_month_day date;
  int hour = 0;  // 0..23
};
std::optional<LocalDateHour> local_date_hour(std::int64_t unix_seconds);

// The instant at which the local clock hour holding `unix_seconds` began; none when the
// instant has no calendar date.
std::optional<std::int64_t> local_hour_start(std::int64_t unix_seconds);

// The first instant of the local date: 00:00:00 when that exists (the earlier one when the
// clock was set back across midnight), else the end of the gap in which midnight fell. None
// when the date cannot be converted.
std::optional<std::int64_t> first_local_instant(const std::chrono::year_month_day& date);

}  // namespace vantrel

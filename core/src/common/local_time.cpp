#include "vantrel/common/local_time.hpp"

#include <ctime>
#include <limits>

namespace vantrel {
namespace {

using std::chrono::year_month_day;

std::optional<std::tm> local_tm(std::int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<std::time_t>::min() || unix_seconds > std::numeric_limits<std::time_t>::max()) {
    return std::nullopt;
  }
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return tm;
}

year_month_day date_of(const std::tm& tm) {
  return year_month_day{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                        std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

// Whether the local clock at `t` reads 00:00:00 of `date`.
bool is_midnight_of(std::int64_t t, const year_month_day& date) {
  const auto tm = local_tm(t);
  return tm && tm->tm_hour == 0 && tm->tm_min == 0 && tm->tm_sec == 0 && date_of(*tm) == date;
}

// Days since the epoch of the local date at `t`, compared with `date`'s.
std::optional<bool> on_or_after(std::int64_t t, const year_month_day& date) {
  const auto tm = local_tm(t);
  if (!tm) return std::nullopt;
  return std::chrono::sys_days{date_of(*tm)} >= std::chrono::sys_days{date};
}

}  // namespace

std::optional<LocalDateHour> local_date_hour(std::int64_t unix_seconds) {
  const auto tm = local_tm(unix_seconds);
  if (!tm) return std::nullopt;
  return LocalDateHour{date_of(*tm), tm->tm_hour};
}

std::optional<std::int64_t> local_hour_start(std::int64_t unix_seconds) {
  const auto tm = local_tm(unix_seconds);
  if (!tm) return std::nullopt;
  return unix_seconds - (tm->tm_min * 60 + tm->tm_sec);
}

std::optional<std::int64_t> first_local_instant(const year_month_day& date) {
  if (!date.ok()) return std::nullopt;
  // mktime reads the fields as standard or summer time as told; a midnight that exists comes
  // back from one of the two (both when it exists twice, and the earlier one wins).
  std::optional<std::int64_t> best;
  std::optional<std::int64_t> near;
  for (const int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_isdst = dst;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    near = t;
    if (is_midnight_of(t, date) && (!best || t < *best)) best = t;
  }
  if (best) return best;
  if (!near) return std::nullopt;
  // Midnight fell into a gap: the first instant whose local date is `date`, found by halving
  // a window of two days around the normalised time.
  std::int64_t lo = *near - 86400;  // before the date
  std::int64_t hi = *near + 86400;  // on or after it
  const auto lo_after = on_or_after(lo, date);
  const auto hi_after = on_or_after(hi, date);
  if (!lo_after || !hi_after || *lo_after || !*hi_after) return std::nullopt;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const auto after = on_or_after(mid, date);
    if (!after) return std::nullopt;
    (*after ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace vantrel

#pragma once
// Arithmetic on times and counters that stops at the ends of its type instead of wrapping.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel {

// `base` + `seconds`, at most the largest signed 64-bit value.
inline std::int64_t add_seconds_saturating(std::int64_t base, std::uint64_t seconds) {
  __extension__ using Wide = __int128;
  const Wide sum = static_cast<Wide>(base) + seconds;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  return sum > max ? max : static_cast<std::int64_t>(sum);
}

// a + b, at most the largest unsigned 64-bit value.
inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The whole seconds of `seconds`: the fraction truncated toward zero, saturating at the
// signed 64-bit limits; NaN gives 0.
inline std::int64_t whole_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  if (seconds >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(seconds));
}

}  // namespace vantrel

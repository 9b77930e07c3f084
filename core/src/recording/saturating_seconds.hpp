#pragma once
// Unix-second arithmetic for pause and exclusion ends, which saturate rather than wrap.

#include <cstdint>
#include <limits>

namespace vantrel::recording {

inline std::int64_t add_seconds_saturating(std::int64_t base, std::uint64_t seconds) {
  __extension__ using Wide = __int128;
  const Wide sum = static_cast<Wide>(base) + seconds;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  return sum > max ? max : static_cast<std::int64_t>(sum);
}

}  // namespace vantrel::recording

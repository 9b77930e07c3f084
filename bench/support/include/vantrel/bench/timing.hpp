#pragma once
// Wall-time measurement shared by the benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace vantrel::bench {

using Timer = std::chrono::steady_clock;

inline double ms_since(Timer::time_point start) {
  return std::chrono::duration<double, std::milli>(Timer::now() - start).count();
}

// The value at fraction `p` (0 to 1) of the sorted values, to the nearest rank; `values` is not empty.
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[index];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Median wall time of `runs` calls of `work`, in milliseconds.
template <class Work>
double median_ms(int runs, Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Timer::now();
    work();
    times.push_back(ms_since(start));
  }
  return median(std::move(times));
}

}  // namespace vantrel::bench

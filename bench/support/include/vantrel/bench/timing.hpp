#pragma once
// Wall-time measurement shared by the benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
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

// Median wall time of `runs` calls of `work`, which returns whether its operation succeeded;
// nothing once one has failed, so that no figure stands for a failed operation.
template <class Work>
std::optional<double> checked_median_ms(int runs, Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Timer::now();
    if (!work()) return std::nullopt;
    times.push_back(ms_since(start));
  }
  return median(std::move(times));
}

// Prints "name: value unit" for a measured value; for a failed measurement, only a line on
// standard error that says so. Returns whether the figure was printed.
inline bool print_figure(const char* name, const std::optional<double>& value, const char* unit, int decimals = 1) {
  if (!value) {
    std::fprintf(stderr, "%s: not measured, its operation failed\n", name);
    return false;
  }
  std::printf("%s: %.*f %s\n", name, decimals, *value, unit);
  return true;
}

}  // namespace vantrel::bench

#pragma once
// The process's resident memory as /proc reports it, for the memory figures of benchmarks.

#include <fstream>
#include <string>

namespace vantrel::bench {

// A field of /proc/self/status in KiB; -1 when absent.
inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::char_traits<char>::length(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

// Measures how far the resident set rises above where it was at construction.
class PeakGrowth {
 public:
  PeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak at the current size
    start_kib_ = status_kib("VmRSS");
  }
  [[nodiscard]] double mib() const { return static_cast<double>(status_kib("VmHWM") - start_kib_) / 1024.0; }

 private:
  long start_kib_;
};

}  // namespace vantrel::bench

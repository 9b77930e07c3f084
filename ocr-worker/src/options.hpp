#pragma once
// The worker's command line.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::ocr {

inline constexpr std::string_view kContractLine =
    "vantrel-ocr-worker watchdog=60s host_timeout=90s max_consecutive_failures=5\n";
inline constexpr std::string_view kUsageLine =
    "usage: vantrel-ocr-worker --stdio-worker [--watchdog-secs N] | --contract-info\n";

struct WorkerOptions {
  bool contract_info = false;
  bool stdio_worker = false;
  std::uint64_t watchdog_secs = 60;
};

// Options are matched exactly against every argument, the program path included. The first
// "--watchdog-secs" followed by another argument decides the period; an unreadable value leaves
// 60 and 0 becomes 1.
WorkerOptions parse_worker_options(std::span<const std::string_view> args);

}  // namespace vantrel::ocr

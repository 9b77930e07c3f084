/*
 * Reads the worker's flags in one pass, in any order, ignoring arguments it does not know.
 */
#include "options.hpp"

#include <optional>

#include "vantrel/ocr/protocol.hpp"

namespace vantrel::ocr {
namespace {

// A decimal u64 with an optional leading "+"; nothing for anything else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a final 5
    // gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

WorkerOptions parse_worker_options(std::span<const std::string_view> args) {
  WorkerOptions options;
  options.watchdog_secs = kDefaultWatchdogSecs;
  bool period_decided = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--contract-info") options.contract_info = true;
    if (args[i] == "--stdio-worker") options.stdio_worker = true;
    if (args[i] == "--watchdog-secs" && !period_decided && i + 1 < args.size()) {
      // The first occurrence with a following argument decides, even if that argument is no
      // number: the default then stays and later ones are ignored. Zero becomes 1.
      period_decided = true;
      if (auto value = parse_unsigned(args[i + 1])) options.watchdog_secs = *value == 0 ? 1 : *value;
    }
  }
  return options;
}

}  // namespace vantrel::ocr

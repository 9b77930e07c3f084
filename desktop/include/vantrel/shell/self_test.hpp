#pragma once
// Self-test mode: an automated run drives the real program through its web UI and reports,
// while start-up leaves a trace of how far it got. The mode changes the user's history by a
// script, so it holds only in a data root of its own with secrets that live in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell {

inline constexpr std::string_view kSmokeTraceFileName = "smoke-trace.log";

// What VANTREL_SMOKE_E2E_REPORT asks for: nothing when it is unset, not UTF-8 or blank;
// otherwise the trimmed report path, and whether the run is isolated (VANTREL_DATA_ROOT names
// a root that is neither the default one nor the one data_root.txt names, and
// VANTREL_EPHEMERAL_SECRETS is exactly "1").
struct SelfTestRequest {
  std::filesystem::path report_path;
  bool isolated = false;
};
std::optional<SelfTestRequest> self_test_request();

// The report path in self-test mode; nothing otherwise, also when the run is not isolated.
std::optional<std::filesystem::path> smoke_report_path();

// Why start-up refuses a self-test run that is not isolated; nothing when there is no such
// request or it may go on.
std::optional<std::string> self_test_refusal();

// In self-test mode appends "<unix seconds with three decimals> <marker>\n" to the trace file
// in `data_root`, opened for this one line; does nothing otherwise; errors are ignored.
void append_smoke_marker(const std::filesystem::path& data_root, std::string_view marker);

}  // namespace vantrel::shell

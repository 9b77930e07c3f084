#pragma once
// Self-test mode: an automated run drives the real program and reports to a file, while
// start-up leaves a trace of how far it got. The run changes history under a known passcode,
// so it is allowed only where it cannot touch the user's own: on a data root named by
// VANTREL_DATA_ROOT that is neither the default one nor the one data_root.txt names, with the
// in-memory secret store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel::json {
class Value;
}

namespace vantrel::shell {

struct DesktopAppState;
class ShellApp;

inline constexpr std::string_view kSmokeTraceFileName = "smoke-trace.log";

// The report path: VANTREL_SMOKE_E2E_REPORT when valid UTF-8, trimmed of white space and not
// empty, and only on an isolated run as above; nothing otherwise. Self-test mode is on exactly
// when a path is returned. Read anew at every call.
std::optional<std::filesystem::path> smoke_report_path();

// Why start-up refuses a report asked for on a run that is not isolated; nothing when no
// report is asked for or the run may go on.
std::optional<std::string> self_test_refusal();

// In self-test mode appends "<unix seconds with three decimals> <marker>\n" to the trace file
// in `data_root`, opened for this one line; does nothing otherwise; errors are ignored.
void append_smoke_marker(const std::filesystem::path& data_root, std::string_view marker);

// Start-up's part in self-test mode, once the shared state exists: the marker
// "initialized_native", one recognisable frame with its recognised text when the open archive
// holds no visible frame (or cannot tell), then "seeded_smoke_frame". Nothing outside self-test
// mode; a seeding failure is ignored.
void prepare_self_test(DesktopAppState& state);

// finish_smoke_e2e: writes the page's report (two-space JSON) to the report path, stops the live
// runtime and ends the program with code 0 shortly after, through `app`. Refused outside
// self-test mode; a report that cannot be written is answered with its error and the program
// keeps running (the watchdog then ends the run).
Result<void, std::string> handle_finish_smoke_e2e(ShellApp* app, DesktopAppState& state, const json::Value& report);

}  // namespace vantrel::shell

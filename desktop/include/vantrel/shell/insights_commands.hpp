#pragma once
// The insights view's command: the period resolved to local ranges, their capture spans read
// and the report computed.

#include <optional>
#include <string>

#include "vantrel/common/result.hpp"
#include "vantrel/insights/report.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// `period` "today" when absent; a failed read of the previous range leaves no previous score.
Result<insights::ActivityInsightsReport, std::string> handle_get_activity_insights(
    const DesktopAppState& state, const std::optional<std::string>& period, std::optional<double> start_unix,
    std::optional<double> end_unix);

}  // namespace vantrel::shell

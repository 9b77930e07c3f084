#pragma once
// The bodies of the commands that page the timeline and find moments: each passes the command
// guard and forwards to one archive read with its arguments unchanged (the reads bound their
// limits themselves), answering the result or the error's text. An absent filter is the empty
// one. The command layer resolves its defaults (the tail choice, the 1800 s context window)
// before a body is called.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/media.hpp"
#include "vantrel/archive/summary.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/archive/timeline_filter.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

using OptionalFilter = std::optional<archive::TimelineFilterSpec>;

Result<std::vector<archive::AppFacet>, std::string> handle_list_captured_apps(const DesktopAppState& state,
                                                                             const OptionalFilter& filter);
// The page that begins `offset` frames into the filtered timeline.
Result<archive::TimelinePage, std::string> handle_list_timeline_window(const DesktopAppState& state,
                                                                      std::uint64_t offset, std::uint64_t limit,
                                                                      const archive::TimelineFilterSpec& filter);
// The newest page of at most `limit` frames.
Result<archive::TimelinePage, std::string> handle_list_timeline_window_tail(const DesktopAppState& state,
                                                                           std::uint64_t limit,
                                                                           const archive::TimelineFilterSpec& filter);
Result<archive::TemporalContext, std::string> handle_get_temporal_context(const DesktopAppState& state,
                                                                         double anchor_timestamp,
                                                                         double window_seconds,
                                                                         const OptionalFilter& filter);
// Visible frames starting within the bounds given (neither: all of them).
Result<std::uint64_t, std::string> handle_preview_backup_count(const DesktopAppState& state,
                                                               std::optional<double> range_start,
                                                               std::optional<double> range_end);
// None when no visible frame the filter admits has that name, or stands at that time.
Result<std::optional<archive::LocatedSnapshot>, std::string> handle_find_frame_by_filename(
    const DesktopAppState& state, std::string_view filename, const OptionalFilter& filter);
Result<std::optional<archive::LocatedSnapshot>, std::string> handle_find_frame_for_timestamp(
    const DesktopAppState& state, double target_unix, const OptionalFilter& filter);

}  // namespace vantrel::shell

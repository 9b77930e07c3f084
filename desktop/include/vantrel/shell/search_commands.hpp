#pragma once
// The bodies of the timeline search and of a frame's recognised text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/archive/timeline_filter.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/records/frames.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// The search in the mode `mode` names ("exact" or "meaning" in any ASCII letter case, anything
// else the combined mode) under the filter (none: the empty filter), with each hit's frame read
// back oldest first; a failure there leaves the frames empty. Refused while the app lock is
// engaged, before anything else; "Search service unavailable" while the semantic slot is empty
// (no archive open).
Result<records::SearchResults, std::string> handle_search_timeline(const DesktopAppState& state, std::string_view query,
                                                                   std::string_view mode, std::uint64_t limit,
                                                                   const std::optional<archive::TimelineFilterSpec>& filter);

// The frame's recognised text; none when no frame has the name or its text is blank.
Result<std::optional<std::string>, std::string> handle_get_frame_ocr_text(const DesktopAppState& state,
                                                                          std::string_view filename);

}  // namespace vantrel::shell

#pragma once

namespace vantrel::archive {

// The whole version-13 creation script, run as one batch.
extern const char* const kArchiveDdl;

// The timeline's per-span frame counts: table, triggers and their filling from stored frames.
// Part of every new archive; added when an archive made before them is opened.
extern const char* const kTimelineSpanDdl;
inline constexpr const char* kTimelineSpanTable = "timeline_span_counts";

}  // namespace vantrel::archive

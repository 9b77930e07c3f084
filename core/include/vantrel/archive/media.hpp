/*
 * Declares reads that report failure through ArchiveResult. Where the result wraps an optional,
 * callers have two things to check: whether the read failed, and whether it produced a value.
 */
#pragma once
// Small single-purpose reads: frame images and thumbnails, the OCR backlog and a frame's
// recognised text, and the captured applications with their frame counts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/timeline_filter.hpp"

namespace vantrel::archive {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxThumbnailBatch = 64;
inline constexpr std::uint64_t kMaxPendingOcrPage = 256;

struct PendingOcrSnapshot {
  std::int64_t id = 0;
  std::string filename;
  double start_time = 0.0;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name_at_capture;
  friend bool operator==(const PendingOcrSnapshot&, const PendingOcrSnapshot&) = default;
};

struct AppFacet {
  std::string bundle_id;
  std::string display_name;
  std::uint64_t capture_count = 0;
  friend bool operator==(const AppFacet&, const AppFacet&) = default;
};

ArchiveResult<std::optional<Bytes>> read_frame_bytes(const ArchiveStore& store, std::string_view filename);
ArchiveResult<std::optional<Bytes>> read_thumbnail(const ArchiveStore& store, std::string_view filename);
// Each image comes paired with a string, so results can be matched by name instead of by position
// in names.
ArchiveResult<std::vector<std::pair<std::string, Bytes>>> read_thumbnails_batch(const ArchiveStore& store,
                                                                                const std::vector<std::string>& names);
ArchiveResult<std::optional<Bytes>> read_frame_for_ocr(const ArchiveStore& store, std::string_view filename);
// The cursor has the types of a snapshot's start_time and id. A time alone could not separate two
// frames that start at the same moment; the id can.
ArchiveResult<std::vector<PendingOcrSnapshot>> list_pending_ocr_snapshots(const ArchiveStore& store, std::uint64_t page_size,
                                                                          std::optional<std::pair<double, std::int64_t>> after);
ArchiveResult<std::optional<std::string>> get_ocr_text(const ArchiveStore& store, std::string_view filename);
ArchiveResult<std::vector<AppFacet>> list_app_facets(const ArchiveStore& store, const TimelineFilterSpec& filter);
// Takes a Connection directly, unlike the other reads here, so a caller that already holds one can
// use it without a store.
ArchiveResult<std::int64_t> count_unattributed_snapshots(Connection& connection);

}  // namespace vantrel::archive

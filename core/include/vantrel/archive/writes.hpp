#pragma once
// Ingest writes (frames, recognised text, application usage), deleting one frame with
// everything tied to it, removing notes and chunks that lost their last link, and the
// storage statistics.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/coordinator.hpp"
#include "vantrel/archive/records.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/ocr/text_region.hpp"

namespace vantrel::archive {

using ocr::TextRegion;

// Borrowed views; nothing is owned.
struct NewSnapshot {
  std::string_view filename;
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> thumbnail;  // may be empty
  double start_time = 0.0;
  double duration = 0.0;
  std::optional<std::int64_t> display_id;
  std::optional<std::int64_t> display_width;
  std::optional<std::int64_t> display_height;
  std::optional<std::string_view> bundle_id;
  std::optional<std::string_view> app_name_at_capture;
  std::optional<std::span<const std::uint8_t>> fingerprint;
};

struct SavedKeyframeReceipt {
  std::int64_t snapshot_id = 0;
  std::string filename;
  double start_time = 0.0;
  DatabaseMutationStabilityToken stability_token;
  SnapshotRow frame_summary;
};

struct SnapshotDeletionOutcome {
  bool deleted = false;
  std::vector<std::string> orphaned_audio_filenames;
};

struct StorageStats {
  std::int64_t snapshot_count = 0;
  std::int64_t visible_snapshot_count = 0;
  std::int64_t sqlar_total_bytes = 0;
  std::int64_t sqlar_thumb_total_bytes = 0;
  std::int64_t sqlar_null_thumb_count = 0;
  std::int64_t sqlar_split_thumb_count = 0;
  std::int64_t page_count = 0;
  std::int64_t freelist_count = 0;
  std::int64_t page_size = 0;
  std::int64_t auto_vacuum = 0;
  friend bool operator==(const StorageStats&, const StorageStats&) = default;
};

ArchiveResult<SavedKeyframeReceipt> insert_snapshot(const ArchiveStore& store, const NewSnapshot& snapshot);

ArchiveResult<void> save_ocr_result(const ArchiveStore& store, std::int64_t snapshot_id, std::string_view ocr_text,
                                    const std::vector<TextRegion>& regions, double indexed_at);

ArchiveResult<std::int64_t> insert_app_usage(const ArchiveStore& store, double timestamp, std::string_view bundle_id,
                                             std::optional<std::string_view> app_name,
                                             std::optional<std::string_view> window_title);

// A frame that does not exist is `deleted` false; a lookup that fails is an error.
ArchiveResult<SnapshotDeletionOutcome> delete_snapshot(const ArchiveStore& store, std::string_view filename);

// Inside the caller's transaction: removes every note without a frame link and every
// frame-text chunk no frame refers to; returns the removed notes' audio file names.
ArchiveResult<std::vector<std::string>> purge_orphans(Connection& connection);
// The same, looking only at `chunk_candidates` for frame-text chunks: the chunks of the
// frames the caller deleted, read before it deleted them. Its cost follows the deletion,
// not the archive's chunk count; a chunk orphaned earlier waits for the next full purge.
ArchiveResult<std::vector<std::string>> purge_orphans_among(Connection& connection,
                                                            std::span<const std::int64_t> chunk_candidates);

ArchiveResult<StorageStats> get_storage_stats(const ArchiveStore& store);

}  // namespace vantrel::archive

#pragma once
// The deletion batches: each deletes at most 128 visible frames (with their labels, note
// links, text, fingerprints and chunk links) in one write transaction, purges the notes and
// chunks left without a frame, and, for the age-based variants, deletes application usage
// in the same range. A batch neither waits for quiescence nor takes a mutation lease: its
// caller does both before each call.

#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/retention/retention.hpp"

namespace vantrel::retention {

inline constexpr std::int64_t kBatchRows = 128;

struct CleanupBatchResult {
  std::uint64_t deleted_snapshots = 0;
  std::uint64_t deleted_app_usage = 0;
  std::vector<std::string> orphaned_audio_filenames;  // empty when no frame was deleted
};

// One age-based run, passed to each of its batches.
struct CleanupProgress {
  RetentionReviewReceipt receipt;
  std::uint64_t deleted_snapshots = 0;  // by the earlier batches; the caller adds each batch's
  std::uint64_t deleted_app_usage = 0;
  std::uint64_t journal_revision = 0;          // each batch adds 1 before it writes the journal
  std::uint64_t destructive_commit_count = 0;  // earlier batches that deleted anything
};

// The newest rows a quick clean may touch: the highest ids when it began.
struct RecentHistoryBound {
  std::int64_t max_snapshot_id = 0;
  std::int64_t max_app_usage_id = 0;
};

// Oldest first, strictly before the receipt's cut-off; writes the journal row, also when
// nothing was left to delete.
archive::ArchiveResult<CleanupBatchResult> delete_history_before(const archive::ArchiveStore& store,
                                                                 CleanupProgress& progress);

archive::ArchiveResult<RecentHistoryBound> read_recent_history_bound(const archive::ArchiveStore& store);

// Newest first, at or after `since_unix_secs`, among the rows within `bound`.
archive::ArchiveResult<CleanupBatchResult> delete_recent_history(const archive::ArchiveStore& store,
                                                                 double since_unix_secs,
                                                                 const RecentHistoryBound& bound);

// Oldest first, until the frames' estimated size (at least 4096 bytes each) reaches
// `bytes_to_free`; no application usage.
archive::ArchiveResult<CleanupBatchResult> enforce_storage_cap(const archive::ArchiveStore& store,
                                                               std::uint64_t bytes_to_free);

// Deletes the journal row and stamps the archive identity with the run's totals.
archive::ArchiveResult<void> finish_cleanup_operation(const archive::ArchiveStore& store,
                                                      std::uint64_t deleted_snapshots,
                                                      std::uint64_t deleted_app_usage,
                                                      const RetentionReviewReceipt& receipt);

}  // namespace vantrel::retention

#pragma once
// What the runtime's scheduler asks of storage maintenance and of the speech engine, no more
// than it reads. The shell hands in the real ones; without them those steps are skipped.
// Failures are the services' own business: the scheduler drops them and tries again later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel::runtime {

// One review of age-based retention, handed back unchanged to apply it.
class RetentionReview {
 public:
  virtual ~RetentionReview() = default;
  // Both 0 when nothing is older than the cut-off.
  [[nodiscard]] virtual std::uint64_t candidate_snapshots() const = 0;
  [[nodiscard]] virtual std::uint64_t candidate_app_usage() const = 0;
};

struct RetentionDeletion {
  std::uint64_t deleted_snapshots = 0;
  std::uint64_t deleted_app_usage = 0;
};

struct CompactionWork {
  std::uint64_t thumbnails_split = 0;
  bool fts_merged = false;
  std::uint32_t pages_vacuumed = 0;
};

class SchedulerRetention {
 public:
  virtual ~SchedulerRetention() = default;
  // Finishes a clean-up that an earlier run left unfinished: the snapshots it deleted; nothing
  // when none was pending or it failed.
  virtual std::optional<std::uint64_t> resume_interrupted_cleanup() = 0;
  // What deleting everything older than the cut-off (Unix seconds) would remove; none on error.
  virtual std::unique_ptr<RetentionReview> review_finite_retention(double cutoff_unix_secs) = 0;
  // Deletes what `review` (one of this object's) found; none on error.
  virtual std::optional<RetentionDeletion> apply_reviewed_retention(const RetentionReview& review) = 0;
  // Trims the archive to `cap_bytes`, cancelled by the maintenance cancel flag; the outcome is
  // not read.
  virtual void apply_storage_cap(std::uint64_t cap_bytes) = 0;
  // The lock every deleting operation takes itself; the scheduler holds it around compaction.
  virtual std::mutex& maintenance_lock() = 0;
  // One compaction pass, called with the maintenance lock held; none on error.
  virtual std::optional<CompactionWork> run_storage_compaction() = 0;
};

class IdleSpeechModel {
 public:
  virtual ~IdleSpeechModel() = default;
  // Drops a loaded speech model last used 300 s or more before `now` (Unix seconds).
  virtual void unload_idle_speech_model(std::int64_t now) = 0;
};

// The two settings the maintenance reads, read afresh each period.
struct MaintenanceLimits {
  std::optional<std::uint32_t> retention_days;
  std::optional<std::uint32_t> storage_cap_gb;
};

}  // namespace vantrel::runtime

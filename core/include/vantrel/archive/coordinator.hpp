#pragma once
// Lets ordinary writes yield briefly to interactive reads, counts writes in flight, keeps
// the revision counters that tell others the archive changed, and admits at most one
// exclusive operation at a time, during which every ordinary write is refused at once.
// It has no thread: its operations block their callers, and every wait goes through the
// injected clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vantrel/archive/error.hpp"
#include "vantrel/common/clock.hpp"

namespace vantrel::archive {

enum class MutationClass { Background, Content };

struct DatabaseMutationStabilityToken {
  std::uint64_t mutation_revision = 0;
  std::uint64_t content_revision = 0;
  std::uint64_t semantic_preparation_revision = 0;
  std::uint64_t exclusive_operation_revision = 0;
  friend bool operator==(const DatabaseMutationStabilityToken&, const DatabaseMutationStabilityToken&) = default;
};

inline constexpr std::chrono::milliseconds kQuietPeriod{250};

struct CoordinatorState {
  std::optional<std::int64_t> quiet_until_ns;  // monotonic
  std::uint64_t mutation_revision = 0;
  std::uint64_t content_revision = 0;
  std::uint64_t semantic_preparation_revision = 0;
  std::uint64_t exclusive_operation_revision = 0;
  std::uint64_t active_foreground_reads = 0;
  std::uint64_t active_mutations = 0;
  std::uint64_t active_background_mutations = 0;
  std::optional<ExclusiveOperationKind> exclusive_kind;
};

// Shared by the coordinator and every guard it hands out.
struct CoordinatorShared {
  explicit CoordinatorShared(Clock& c) : clock(c) {}
  Clock& clock;
  std::mutex mutex;
  std::condition_variable cv;
  CoordinatorState state;
};

class MutationLease {
 public:
  MutationLease(std::shared_ptr<CoordinatorShared> shared, MutationClass cls, bool semantic_mark)
      : shared_(std::move(shared)), class_(cls), semantic_mark_(semantic_mark) {}
  MutationLease(MutationLease&&) noexcept = default;
  MutationLease& operator=(MutationLease&&) = delete;
  MutationLease(const MutationLease&) = delete;
  ~MutationLease();

  // Set by the writer after its transaction committed; only committed writes move revisions.
  void mark_committed() { committed_ = true; }

 private:
  std::shared_ptr<CoordinatorShared> shared_;
  MutationClass class_;
  bool semantic_mark_;
  bool committed_ = false;
};

class ForegroundReadLease {
 public:
  explicit ForegroundReadLease(std::shared_ptr<CoordinatorShared> shared) : shared_(std::move(shared)) {}
  ForegroundReadLease(ForegroundReadLease&&) noexcept = default;
  ForegroundReadLease& operator=(ForegroundReadLease&&) = delete;
  ForegroundReadLease(const ForegroundReadLease&) = delete;
  ~ForegroundReadLease();

 private:
  std::shared_ptr<CoordinatorShared> shared_;
};

class ExclusiveOperationGuard {
 public:
  ExclusiveOperationGuard(std::shared_ptr<CoordinatorShared> shared, ExclusiveOperationKind kind)
      : shared_(std::move(shared)), kind_(kind) {}
  ExclusiveOperationGuard(ExclusiveOperationGuard&&) noexcept = default;
  ExclusiveOperationGuard& operator=(ExclusiveOperationGuard&&) = delete;
  ExclusiveOperationGuard(const ExclusiveOperationGuard&) = delete;
  ~ExclusiveOperationGuard();

  [[nodiscard]] ExclusiveOperationKind kind() const { return kind_; }

 private:
  std::shared_ptr<CoordinatorShared> shared_;
  ExclusiveOperationKind kind_;
};

class ArchiveCoordinator {
 public:
  explicit ArchiveCoordinator(Clock& clock = system_clock());

  // Waits while foreground reads run or their quiet period lasts, at most `max_wait`;
  // returns the time waited. Never fails: after the maximum the write proceeds.
  std::chrono::nanoseconds wait_for_quiescence(std::chrono::nanoseconds max_wait) const;
  // Refused at once while an exclusive operation is pending or held.
  ArchiveResult<MutationLease> acquire_mutation_lease(MutationClass cls, bool semantic_mark) const;
  ForegroundReadLease acquire_foreground_read() const;
  // Refuses new writes at once, then waits up to `timeout` for writes in flight to drain.
  // Refused with Sqlite "exclusive operation already active: <kind in force>" while another
  // one runs, and Busy when the writes did not drain; the text is the coordinator's own.
  ArchiveResult<ExclusiveOperationGuard> begin_exclusive_operation(ExclusiveOperationKind kind,
                                                                   std::chrono::nanoseconds timeout) const;
  [[nodiscard]] DatabaseMutationStabilityToken read_coordinator_counters() const;
  // A copy of the whole state, for diagnostics and tests.
  [[nodiscard]] CoordinatorState snapshot() const;

 private:
  std::shared_ptr<CoordinatorShared> shared_;
};

}  // namespace vantrel::archive

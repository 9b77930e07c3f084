/*
 * Coordinates work on an archive through one mutex-guarded state: ordinary mutations, foreground
 * reads and a single exclusive operation. Mutations and reads are counted when a lease is handed
 * out and uncounted when it is destroyed, so a lease's lifetime is the span of the work. An
 * exclusive operation first claims its slot, which turns new mutation leases away, then waits for
 * the running ones to drain. Foreground reads are never refused; they only hold back callers that
 * wait for quiescence. Destructors notify the shared condition variable so that waiters look at
 * the state again.
 */
#include "vantrel/archive/coordinator.hpp"

#include <algorithm>

namespace vantrel::archive {
namespace {

// The counters are unsigned, so taking one from 0 would wrap to the largest value and a drain
// would never see zero; the guard keeps it at 0.
void decrement(std::uint64_t& counter) {
  if (counter > 0) --counter;
}

}  // namespace

// Gives back what acquire_mutation_lease counted, using the same class test for the background
// count. A lease with no shared state has nothing to give back.
MutationLease::~MutationLease() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  CoordinatorState& s = shared_->state;
  decrement(s.active_mutations);
  if (class_ == MutationClass::Background) decrement(s.active_background_mutations);
  // An uncommitted lease leaves the revisions alone, so a token read before and after it shows no
  // change from it. For example, a committed Content lease with the semantic mark adds 2, 1 and 1
  // to the three revisions; a committed Background lease without the mark adds only the 2.
  if (committed_) {
    s.mutation_revision += 2;
    if (class_ == MutationClass::Content) s.content_revision += 1;
    if (semantic_mark_) s.semantic_preparation_revision += 1;
  }
  // Wakes begin_exclusive_operation, which may be waiting for this lease to be the last one out.
  shared_->cv.notify_all();
}

ForegroundReadLease::~ForegroundReadLease() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  CoordinatorState& s = shared_->state;
  decrement(s.active_foreground_reads);
  // Only the last reader out starts the quiet period. With two overlapping reads, the first to end
  // sets nothing, and the second sets the end to its own finishing time plus kQuietPeriod.
  if (s.active_foreground_reads == 0) {
    s.quiet_until_ns = shared_->clock.monotonic_ns() +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(kQuietPeriod).count();
  }
  shared_->cv.notify_all();
}

// Frees the slot, after which mutation leases are granted again. The revision moves here as well
// as at the start, so tokens taken before, during and after the operation all differ.
ExclusiveOperationGuard::~ExclusiveOperationGuard() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->state.exclusive_kind.reset();
  shared_->state.exclusive_operation_revision += 1;
  shared_->cv.notify_all();
}

ArchiveCoordinator::ArchiveCoordinator(Clock& clock) : shared_(std::make_shared<CoordinatorShared>(clock)) {}

// Blocks until no foreground read is active and the quiet period has run out, or until max_wait
// has passed. The result is the time spent, not whether quiet was reached, and nothing is
// reserved: a read may begin as soon as the lock is released.
std::chrono::nanoseconds ArchiveCoordinator::wait_for_quiescence(std::chrono::nanoseconds max_wait) const {
  Clock& clock = shared_->clock;
  const std::int64_t start = clock.monotonic_ns();
  const std::int64_t deadline = start + max_wait.count();
  std::unique_lock lock(shared_->mutex);
  CoordinatorState& s = shared_->state;
  for (;;) {
    const std::int64_t now = clock.monotonic_ns();
    if (now >= deadline) break;
    if (s.active_foreground_reads > 0) {
      // After the wait the loop starts over, because the end of the last read has just set a new
      // quiet period that must be waited out too.
      clock.wait_for(lock, shared_->cv, std::chrono::nanoseconds(deadline - now),
                     [&] { return s.active_foreground_reads == 0; });
      continue;
    }
    if (s.quiet_until_ns && now < *s.quiet_until_ns) {
      // The sleep stops at whichever comes first. With now at 300, the quiet end at 500 and the
      // deadline at 400, it lasts at most 100, and the next pass leaves through the deadline test.
      const std::int64_t until = std::min(deadline, *s.quiet_until_ns);
      // A copy, so the predicate can tell when another read has come and gone during the sleep and
      // moved the quiet end, even if the active count is back at 0.
      const auto seen = s.quiet_until_ns;
      clock.wait_for(lock, shared_->cv, std::chrono::nanoseconds(until - now),
                     [&] { return s.active_foreground_reads > 0 || s.quiet_until_ns != seen; });
      continue;
    }
    break;
  }
  return std::chrono::nanoseconds(std::max<std::int64_t>(0, clock.monotonic_ns() - start));
}

// Fails at once, without waiting, while an exclusive operation is running or still draining. The
// check and the count share one lock hold, so no mutation can slip in between an exclusive claim
// and its drain.
ArchiveResult<MutationLease> ArchiveCoordinator::acquire_mutation_lease(MutationClass cls, bool semantic_mark) const {
  std::lock_guard lock(shared_->mutex);
  CoordinatorState& s = shared_->state;
  if (s.exclusive_kind) return fail(ArchiveError::exclusive_active(*s.exclusive_kind));
  s.active_mutations += 1;
  if (cls == MutationClass::Background) s.active_background_mutations += 1;
  return MutationLease(shared_, cls, semantic_mark);
}

ForegroundReadLease ArchiveCoordinator::acquire_foreground_read() const {
  std::lock_guard lock(shared_->mutex);
  shared_->state.active_foreground_reads += 1;
  return ForegroundReadLease(shared_);
}

// Claims the slot, then waits up to timeout for active mutations to finish. Foreground reads are
// not waited for. A second exclusive request fails immediately rather than queueing.
ArchiveResult<ExclusiveOperationGuard> ArchiveCoordinator::begin_exclusive_operation(
    ExclusiveOperationKind kind, std::chrono::nanoseconds timeout) const {
  Clock& clock = shared_->clock;
  const std::int64_t deadline = clock.monotonic_ns() + timeout.count();
  std::unique_lock lock(shared_->mutex);
  CoordinatorState& s = shared_->state;
  if (s.exclusive_kind) {
    // Not ExclusiveOperationActive: its display names no "already", and the user must read
    // that another operation holds the archive.
    return fail(ArchiveError::sqlite("exclusive operation already active: " +
                                     std::string(exclusive_operation_name(*s.exclusive_kind))));
  }
  // Set before the drain, so acquire_mutation_lease refuses newcomers and the active count can
  // only fall; otherwise a steady flow of mutations could keep it above zero until the timeout.
  s.exclusive_kind = kind;
  s.exclusive_operation_revision += 1;
  for (;;) {
    // Tested before the deadline, so a zero timeout still succeeds when no mutation is active, and
    // a drain that ends right at the deadline counts as success.
    if (s.active_mutations == 0) return ExclusiveOperationGuard(shared_, kind);
    const std::int64_t now = clock.monotonic_ns();
    if (now >= deadline) {
      // No guard exists yet to release the claim, so it must be undone here; left set, it would
      // block every later mutation and exclusive operation.
      s.exclusive_kind.reset();
      shared_->cv.notify_all();
      return fail(ArchiveError::busy("timed out waiting for " + std::to_string(s.active_mutations) +
                                     " active mutations to drain for " + std::string(exclusive_operation_name(kind))));
    }
    clock.wait_for(lock, shared_->cv, std::chrono::nanoseconds(deadline - now),
                   [&] { return s.active_mutations == 0; });
  }
}

// Reads all four revisions under one lock, so the token never mixes values from before and after a
// lease's release. Comparing two tokens shows whether a committed mutation or an exclusive
// operation came between them.
DatabaseMutationStabilityToken ArchiveCoordinator::read_coordinator_counters() const {
  std::lock_guard lock(shared_->mutex);
  const CoordinatorState& s = shared_->state;
  return {s.mutation_revision, s.content_revision, s.semantic_preparation_revision, s.exclusive_operation_revision};
}

CoordinatorState ArchiveCoordinator::snapshot() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

}  // namespace vantrel::archive

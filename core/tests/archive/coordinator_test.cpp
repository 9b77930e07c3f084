// The coordinator's waits, leases and exclusive operations, driven by a manual clock.

#include <gtest/gtest.h>

#include <future>

#include "archive_fixture.hpp"
#include "vantrel/archive/coordinator.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::archive {
namespace {

using namespace std::chrono_literals;
using testing::ClockTicker;
using ::vantrel::testing::eventually;

// No ticker runs, so the clock stands still and the wait must come out as exactly zero.
TEST(Coordinator, QuiescenceReturnsAtOnceWithoutReads) {
  ManualClock clock;
  ArchiveCoordinator coordinator(clock);
  EXPECT_EQ(coordinator.wait_for_quiescence(3s), 0ns);
}

TEST(Coordinator, WriterWaitsForTheQuietPeriodAfterTheLastRead) {
  ManualClock clock;
  ArchiveCoordinator coordinator(clock);
  std::int64_t read_end = 0;
  {
    auto read = coordinator.acquire_foreground_read();
    // Taken while the read is still held; the clock does not move until the ticker starts, so this
    // is also the time at which the read ends.
    read_end = clock.monotonic_ns();
  }
  ClockTicker ticker(clock, 1ms);
  coordinator.wait_for_quiescence(3s);
  const std::int64_t released_at = clock.monotonic_ns();
  EXPECT_GE(released_at - read_end, std::chrono::nanoseconds(kQuietPeriod).count());
  // Staying under the 3s maximum shows that the quiet period ended the wait, not the limit.
  EXPECT_LT(released_at - read_end, std::chrono::nanoseconds(3s).count());
}

TEST(Coordinator, WriterProceedsAfterItsMaximumWhileAReadRuns) {
  ManualClock clock;
  ArchiveCoordinator coordinator(clock);
  // Held to the end of the test, so no quiet period can begin and only the 3s maximum can release
  // the writer.
  auto read = coordinator.acquire_foreground_read();
  ClockTicker ticker(clock, 10ms);
  const auto waited = coordinator.wait_for_quiescence(3s);
  EXPECT_GE(waited, 3s);
  // The bound is loose because the ticker keeps moving the clock while the waiting thread wakes
  // up.
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(coordinator.snapshot().active_foreground_reads, 1u);
}

TEST(Coordinator, ExclusiveOperationDrainsWritesAndRefusesNewOnes) {
  ManualClock clock;
  ArchiveCoordinator coordinator(clock);
  // This lease is what the exclusive operation has to wait for, which is why that operation begins
  // on another thread. Without a ticker its 10s limit cannot run out, so only the drain can let it
  // through.
  auto in_flight = coordinator.acquire_mutation_lease(MutationClass::Content, false);
  ASSERT_TRUE(in_flight);
  auto exclusive = std::async(std::launch::async, [&] {
    return coordinator.begin_exclusive_operation(ExclusiveOperationKind::DataMigration, 10s);
  });
  // The kind is visible while the operation is still draining. Waiting for it here means the
  // refusals below come from the pending operation and do not race with its start.
  ASSERT_TRUE(eventually([&] { return coordinator.snapshot().exclusive_kind.has_value(); }));
  auto refused = coordinator.acquire_mutation_lease(MutationClass::Background, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ArchiveError::exclusive_active(ExclusiveOperationKind::DataMigration));
  auto second = coordinator.begin_exclusive_operation(ExclusiveOperationKind::BackupMerge, 10s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "exclusive operation already active: DataMigration");
  EXPECT_EQ(second.error().display(), "archive SQLite error: exclusive operation already active: DataMigration");
  { auto done = std::move(*in_flight); }
  // Returns once the block above has destroyed the lease, the last write in flight.
  auto guard = exclusive.get();
  ASSERT_TRUE(guard) << guard.error().display();
  // Holding the guard keeps refusing both new writes and other exclusive operations.
  EXPECT_FALSE(coordinator.acquire_mutation_lease(MutationClass::Content, true));
  EXPECT_FALSE(coordinator.begin_exclusive_operation(ExclusiveOperationKind::NuclearReset, 1s));
  const auto before = coordinator.read_coordinator_counters().exclusive_operation_revision;
  { auto released = std::move(*guard); }
  EXPECT_EQ(coordinator.read_coordinator_counters().exclusive_operation_revision, before + 1);
  EXPECT_TRUE(coordinator.acquire_mutation_lease(MutationClass::Content, true));
  // The operation moves the revision twice, once by the time the guard is held and once on its
  // release, so before was 1.
  EXPECT_EQ(coordinator.read_coordinator_counters().exclusive_operation_revision, 2u);
}

TEST(Coordinator, ExclusiveOperationTimesOutWhenAWriteStaysInFlight) {
  ManualClock clock;
  ArchiveCoordinator coordinator(clock);
  auto in_flight = coordinator.acquire_mutation_lease(MutationClass::Background, false);
  ASSERT_TRUE(in_flight);
  // At 50ms a step, the 10s limit takes 200 steps, while in_flight stays held throughout.
  ClockTicker ticker(clock, 50ms);
  auto guard = coordinator.begin_exclusive_operation(ExclusiveOperationKind::DataMigration, 10s);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().display(), "archive busy: timed out waiting for 1 active mutations to drain for DataMigration");
  // A timed-out operation withdraws its claim, so new leases are granted again although the old
  // one is still held. The revision has moved once, not twice.
  EXPECT_FALSE(coordinator.snapshot().exclusive_kind.has_value());
  EXPECT_EQ(coordinator.read_coordinator_counters().exclusive_operation_revision, 1u);
  EXPECT_TRUE(coordinator.acquire_mutation_lease(MutationClass::Content, false));
}

TEST(Coordinator, CommittedWritesMoveTheirRevisions) {
  struct Case {
    MutationClass cls;
    bool semantic;
    bool committed;
    DatabaseMutationStabilityToken delta;
  };
  // Expected values follow a pattern: a committed write moves the first counter by 2, Content adds
  // 1 to the second and a semantic write adds 1 to the third. Uncommitted leases move nothing.
  const std::vector<Case> cases = {
      {MutationClass::Background, false, true, {2, 0, 0, 0}},
      {MutationClass::Background, true, true, {2, 0, 1, 0}},
      {MutationClass::Content, false, true, {2, 1, 0, 0}},
      {MutationClass::Content, true, true, {2, 1, 1, 0}},
      {MutationClass::Content, true, false, {0, 0, 0, 0}},
      {MutationClass::Background, false, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    // A new coordinator for each case starts its counters at zero, so the totals can be compared
    // directly with delta.
    ArchiveCoordinator coordinator(clock);
    {
      auto lease = coordinator.acquire_mutation_lease(c.cls, c.semantic);
      ASSERT_TRUE(lease);
      const auto during = coordinator.snapshot();
      EXPECT_EQ(during.active_mutations, 1u);
      EXPECT_EQ(during.active_background_mutations, c.cls == MutationClass::Background ? 1u : 0u);
      // Marking alone is not what is tested: the counters are read after the block, once the lease
      // has ended.
      if (c.committed) lease->mark_committed();
    }
    EXPECT_EQ(coordinator.read_coordinator_counters(), c.delta);
    EXPECT_EQ(coordinator.snapshot().active_mutations, 0u);
    EXPECT_EQ(coordinator.snapshot().active_background_mutations, 0u);
  }
}

}  // namespace
}  // namespace vantrel::archive

// The compaction pass on a real archive: thumbnail split, full-text merge, the vacuum rule,
// the one full VACUUM of an archive made before incremental auto-vacuum, and cancellation.

#include <gtest/gtest.h>

#include "compaction.hpp"
#include "connection_hooks.hpp"
#include "retention_fixture.hpp"

namespace vantrel::retention {
namespace {

using testing::RetentionTest;

// Runs real compaction passes on the fixture's archive and compares each report with what the
// database then holds. The tests together fix the order of a pass: thumbnails move first, then the
// full-text merge, then the vacuum, with the cancel flag honoured between these steps.
class CompactionTest : public RetentionTest {
 protected:
  // A failed pass is recorded as a non-fatal failure and yields a default report, so the caller's
  // own expectations still run and may fail as well.
  CompactionReport pass(bool thresholded = false) {
    auto report = run_storage_compaction(store(), never_, thresholded);
    EXPECT_TRUE(report) << (report ? "" : report.error().display());
    return report ? *report : CompactionReport{};
  }
  // Frames of `size` bytes, then deleted through the product's own frame deletion, which
  // leaves their pages free.
  void free_pages_of(int frames, std::size_t size, const std::string& prefix = "gone") {
    // The frames are all added before the first is deleted; deleting in the same loop would let
    // the next frame reuse the pages just freed. A failing ASSERT here leaves this helper, not the
    // test that called it.
    for (int i = 0; i < frames; ++i) add_sized_frame(prefix + std::to_string(i), 10.0 + i, size);
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(archive::delete_snapshot(store(), prefix + std::to_string(i)));
  }

  const std::atomic<bool> never_{false};
};

TEST_F(CompactionTest, PassOnACleanArchiveOnlyMerges) {
  add_frame("a.webp", 1.0);
  const CompactionReport report = pass(true);
  EXPECT_EQ(report.thumbs_migrated, 0u);
  EXPECT_EQ(report.vacuum_chunks, 0u);
  EXPECT_TRUE(report.fts_merged);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.freelist_after, query_int("PRAGMA freelist_count"));
}

TEST_F(CompactionTest, InlineThumbnailsMoveFiveHundredAPassAndKeepTheirCounters) {
  for (int i = 0; i < 1200; ++i) add_sized_frame("f" + std::to_string(i), i, 16);
  // Inline thumbnails as older archives hold them; one frame also has a split thumbnail
  // already, which the inline one replaces.
  exec("UPDATE sqlar SET thumbnail = CAST(name AS BLOB)");
  // Puts different bytes in the split table for f7, so the pass meets an existing row for that
  // name.
  exec("INSERT INTO sqlar_thumbnails(name, thumbnail) VALUES ('f7', x'00')");
  ASSERT_EQ(counters_differing(), "");
  std::vector<std::uint64_t> moved;
  for (int i = 0; i < 4; ++i) moved.push_back(pass().thumbs_migrated);
  // The 1200 inline thumbnails go in batches of 500, 500 and 200, and a fourth pass finds nothing
  // left to move.
  EXPECT_EQ(moved, (std::vector<std::uint64_t>{500, 500, 200, 0}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NOT NULL"), 0);
  // Each thumbnail holds its own frame's name, so a count of 1200 shows that no thumbnail landed
  // on another frame and that f7's older x'00' was replaced.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar_thumbnails WHERE thumbnail = CAST(name AS BLOB)"), 1200);
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(CompactionTest, VacuumRuleFollowsTheFreeFraction) {
  struct Case {
    bool thresholded;
    std::int64_t auto_vacuum, pages, free;
    bool vacuums;
  };
  // With auto_vacuum 2 a thresholded pass declines 2 free pages in 100 and accepts 3. The other
  // modes decline 9 in 100 and accept 10. A page count of 0 gives false, and without the threshold
  // one free page is enough but zero is not.
  for (const Case& c : {Case{true, 2, 100, 2, false}, Case{true, 2, 100, 3, true}, Case{true, 0, 100, 9, false},
                        Case{true, 1, 100, 10, true}, Case{true, 2, 0, 5, false}, Case{false, 2, 100, 1, true},
                        Case{false, 2, 100, 0, false}, Case{true, 2, 100, 0, false}}) {
    EXPECT_EQ(should_vacuum(c.thresholded, c.auto_vacuum, c.pages, c.free), c.vacuums)
        << c.thresholded << " " << c.auto_vacuum << " " << c.free << "/" << c.pages;
  }
}

TEST_F(CompactionTest, FewFreePagesAreKeptByTheThresholdAndReclaimedWithoutIt) {
  // A hundred kept frames against two deleted ones of the same size put the free share near 2/102,
  // under the 3 in 100 that would start a vacuum.
  for (int i = 0; i < 100; ++i) add_sized_frame("keep" + std::to_string(i), 100.0 + i, 16384);
  free_pages_of(2, 16384);
  const std::int64_t free = query_int("PRAGMA freelist_count");
  // Checks the setup: with no free pages, or with too many, the two passes below would not show
  // the threshold at work.
  ASSERT_GT(free, 0);
  ASSERT_LT(static_cast<double>(free) / static_cast<double>(query_int("PRAGMA page_count")), 0.03);
  const CompactionReport kept = pass(true);
  EXPECT_EQ(kept.vacuum_chunks, 0u);
  EXPECT_EQ(kept.freelist_after, free);
  const CompactionReport reclaimed = pass(false);
  EXPECT_EQ(reclaimed.freelist_before, free);
  EXPECT_EQ(reclaimed.vacuum_chunks, 1u);
  EXPECT_EQ(reclaimed.freelist_after, 0);
}

TEST_F(CompactionTest, OlderArchiveGetsOneFullVacuumThenIncrementalOnes) {
  // SQLite applies a change from or to auto_vacuum NONE on an existing database only when VACUUM
  // rebuilds it, so both statements are needed.
  exec("PRAGMA auto_vacuum = NONE; VACUUM;");
  ASSERT_EQ(query_int("PRAGMA auto_vacuum"), 0);
  free_pages_of(40, 65536, "first");
  // Taken before the pass, so that the zero size afterwards is known to come from a checkpoint and
  // not from a WAL that was empty already.
  const std::uintmax_t wal_before = wal_bytes();
  const CompactionReport full = pass(true);
  // The full VACUUM counts as one chunk, however many pages it frees.
  EXPECT_EQ(full.vacuum_chunks, 1u);
  EXPECT_EQ(full.freelist_after, 0);
  EXPECT_EQ(query_int("PRAGMA auto_vacuum"), 2);
  // The copy the VACUUM wrote through the WAL is checkpointed away too.
  EXPECT_GT(wal_before, 0u);
  EXPECT_EQ(wal_bytes(), 0u);
  EXPECT_EQ(counters_differing(), "");
  // More than one chunk of free pages: incremental statements, counted one by one.
  free_pages_of(50, 262144 - 4096, "second");
  // Over one chunk of free pages is required here; the two statements counted below then mean one
  // full chunk and a remainder.
  ASSERT_GT(query_int("PRAGMA freelist_count"), kVacuumChunkPages);
  const CompactionReport incremental = pass(true);
  EXPECT_EQ(incremental.vacuum_chunks, 2u);
  EXPECT_EQ(incremental.freelist_after, 0);
  EXPECT_EQ(wal_bytes(), 0u);
}

TEST_F(CompactionTest, CancelDuringTheThumbnailSplitKeepsTheMove) {
  for (int i = 0; i < 10; ++i) add_sized_frame("f" + std::to_string(i), i, 16);
  exec("UPDATE sqlar SET thumbnail = x'0102'");
  std::atomic<bool> cancel{false};
  // The SQL function keeps a reference to the local flag, so no thumbnail update may run on this
  // connection once the test body has ended.
  on_write_db([&](sqlite3* db) { ASSERT_TRUE(testing::add_sql_function(db, "raise_cancel", [&] { cancel = true; })); });
  // A temporary trigger belongs to the connection that created it, so it has to be made on the
  // write connection that the pass uses. It fires per updated row, which raises the flag in the
  // middle of the batch.
  exec("CREATE TEMP TRIGGER cancel_on_split AFTER UPDATE OF thumbnail ON main.sqlar BEGIN SELECT raise_cancel(); END");
  const std::int64_t free = query_int("PRAGMA freelist_count");
  auto report = run_storage_compaction(store(), cancel, false);
  ASSERT_TRUE(report) << report.error().display();
  // The batch in progress is finished and committed, so ten moves are reported; the merge and the
  // vacuum are skipped and the free pages stay as they were.
  EXPECT_EQ(*report, (CompactionReport{10, free, free, 0, false, true}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar_thumbnails WHERE thumbnail = x'0102'"), 10);
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(CompactionTest, CancelBetweenVacuumStatementsCountsWhatRanAndStillCheckpoints) {
  free_pages_of(70, 262144 - 4096);
  // More than two chunks must be free, so that pages remain after the single statement that is
  // allowed to finish.
  ASSERT_GT(query_int("PRAGMA freelist_count"), 2 * kVacuumChunkPages);
  std::atomic<bool> cancel{false};
  std::optional<testing::RunningStatementWatch> watch;
  // The watch sets the flag while the first vacuum statement is running. Its progress handler
  // returns 0, so SQLite completes that statement, and the pass sees the flag before starting the
  // next.
  on_write_db([&](sqlite3* db) { watch.emplace(db, "incremental_vacuum", [&] { cancel = true; }); });
  auto report = run_storage_compaction(store(), cancel, false);
  // Takes the progress handler off the connection before the queries below use it.
  watch.reset();
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_TRUE(report->cancelled);
  EXPECT_TRUE(report->fts_merged);
  EXPECT_EQ(report->vacuum_chunks, 1u);
  EXPECT_GT(report->freelist_after, 0);
  EXPECT_LT(report->freelist_after, report->freelist_before);
  EXPECT_EQ(wal_bytes(), 0u);
}

TEST_F(CompactionTest, CancelSetBeforehandReturnsAtOnceUntouched) {
  add_sized_frame("f", 1.0, 16);
  exec("UPDATE sqlar SET thumbnail = x'01'");
  const auto counters = store().coordinator().read_coordinator_counters();
  const std::atomic<bool> cancel{true};
  auto report = run_storage_compaction(store(), cancel, true);
  ASSERT_TRUE(report);
  // Even the free page counts are zero, because the pass returns before measuring them.
  EXPECT_EQ(*report, (CompactionReport{0, 0, 0, 0, false, true}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NOT NULL"), 1);
  EXPECT_EQ(store().coordinator().read_coordinator_counters(), counters);
}

TEST_F(CompactionTest, ClosedArchiveIsReported) {
  // The lock is held by a temporary and released at the end of this statement, before the pass
  // starts.
  store().lock_write_state()->write_connection.close();
  auto report = run_storage_compaction(store(), never_, true);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().display(), "archive error during storage operation: archive is closed or suspended");
}

}  // namespace
}  // namespace vantrel::retention

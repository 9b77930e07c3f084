// The deletion batches on a real archive: batch size and order, the journal row each
// age-based batch writes, the storage cap's estimate, what goes with a frame, what never goes,
// and rollback of a batch that fails.

#include <gtest/gtest.h>

#include <limits>

#include "batches.hpp"
#include "journal.hpp"
#include "retention_fixture.hpp"
#include "vantrel/archive/labels.hpp"

namespace vantrel::retention {
namespace {

using testing::RetentionTest;

// The wrappers run one batch on the fixture's store and unwrap the result. An error fails the test
// and yields a default result, so the caller can go on. They use EXPECT because gtest's ASSERT
// macros need a function that returns void.
class BatchesTest : public RetentionTest {
 protected:
  // Each call begins a separate operation with its own id. The digest is fixed, so a test can
  // compare it after the operation is finished.
  CleanupProgress progress_at(double cutoff) {
    CleanupProgress progress;
    progress.receipt.cutoff_unix_secs = cutoff;
    progress.receipt.operation_id = *parse_uuid(uuid_v4());
    progress.receipt.candidate_digest = std::string(64, 'c');
    return progress;
  }
  // One batch as the finite-retention run drives it: totals carried forward after a commit.
  CleanupBatchResult before(CleanupProgress& progress) {
    // The totals are added after the call, yet the journal row written inside it already includes
    // the batch. After a second batch of 128, both the journal and progress must say 256.
    auto batch = delete_history_before(store(), progress);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().display());
    if (!batch) return {};
    progress.deleted_snapshots += batch->deleted_snapshots;
    progress.deleted_app_usage += batch->deleted_app_usage;
    // A batch that deleted nothing does not raise the count, so repeated empty batches start from
    // the same number.
    if (batch->deleted_snapshots + batch->deleted_app_usage > 0) progress.destructive_commit_count += 1;
    return *batch;
  }
  // The default bound lets every row through, which leaves since as the only limit.
  CleanupBatchResult recent(double since, RecentHistoryBound bound = {std::numeric_limits<std::int64_t>::max(),
                                                                      std::numeric_limits<std::int64_t>::max()}) {
    auto batch = delete_recent_history(store(), since, bound);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().display());
    return batch ? *batch : CleanupBatchResult{};
  }
  CleanupBatchResult cap(std::uint64_t bytes_to_free) {
    auto batch = enforce_storage_cap(store(), bytes_to_free);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().display());
    return batch ? *batch : CleanupBatchResult{};
  }
  // An empty result means that there is no journal row. A read error also returns empty, but it
  // fails the test as well.
  std::optional<CleanupJournalPayload> journal() {
    auto read = read_cleanup_journal(store());
    EXPECT_TRUE(read);
    return read ? *read : std::nullopt;
  }
  // Frames kept for an export are left out. The order is by id, which is insertion order and not
  // time.
  std::vector<std::string> visible() { return column("SELECT filename FROM snapshot_index WHERE is_export_dependency = 0 ORDER BY id"); }
};

TEST_F(BatchesTest, AgeBatchesTakeTheOldestFirstAndJournalEachBatch) {
  // 300 frames before the cut-off, two per instant, added newest first so that id order
  // and time order disagree; two frames after it.
  for (int i = 299; i >= 0; --i) add_frame("f" + std::to_string(i), 1000.0 + (i / 2));
  add_frame("after1", 2000.0);
  add_frame("after2", 3000.0);
  // 130 rows at 1000 to 1129 need two batches, 128 and then 2. The row at 2500 lies after the
  // cut-off and must remain.
  for (int i = 0; i < 130; ++i) add_usage(1000.0 + i);
  add_usage(2500.0);
  CleanupProgress progress = progress_at(1500.0);
  // The text is copied out and the lock is released at the end of this statement, so the batches
  // below can take it.
  const std::string instance = store().lock_write_state()->archive_instance_id;
  std::vector<std::uint64_t> frames, usage;
  // Three calls empty the range, 128 + 128 + 44 = 300 frames. The fourth finds nothing but still
  // writes the journal.
  for (int call = 0; call < 4; ++call) {
    const CleanupBatchResult batch = before(progress);
    frames.push_back(batch.deleted_snapshots);
    usage.push_back(batch.deleted_app_usage);
    if (call == 0) {
      // The oldest 128 went: times 1000 to 1063; among equal times the lower id first.
      EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE start_time < 1064"), 0);
      // 300 - 128 = 172, which is two frames for each of the 86 instants from 1064 to 1149.
      EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE start_time >= 1064 AND start_time < 1500"), 172);
      // A later batch keeps what the first wrote of identity and version.
      exec("UPDATE storage_cleanup_journal SET journal_version = 9");
    }
    // The revision goes up with each batch, the empty fourth one included.
    EXPECT_EQ(query_int("SELECT journal_revision FROM storage_cleanup_journal"), call + 1);
    // The journal stores the count carried in plus one: 1, 2, 3, 4. The run's own count stops at 3
    // because the fourth batch deletes nothing, so further empty batches would write 4 again;
    // min() expresses that.
    EXPECT_EQ(query_int("SELECT destructive_commit_count FROM storage_cleanup_journal"),
              static_cast<std::int64_t>(std::min(call, 3)) + 1);
    auto payload = journal();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->deleted_snapshots, progress.deleted_snapshots);
    EXPECT_EQ(payload->deleted_app_usage, progress.deleted_app_usage);
    EXPECT_EQ(payload->operation_id, progress.receipt.operation_id);
  }
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{128, 128, 44, 0}));
  EXPECT_EQ(usage, (std::vector<std::uint64_t>{128, 2, 0, 0}));
  EXPECT_EQ(visible(), (std::vector<std::string>{"after1", "after2"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage"), 1);
  EXPECT_EQ(query_int("SELECT journal_version FROM storage_cleanup_journal"), 9);
  EXPECT_EQ(query_text("SELECT archive_instance_id FROM storage_cleanup_journal"), instance);
  // The digest is stored as 32 raw bytes, the length of a SHA-256, and not as 64 hex digits. The
  // count of 1 also shows that the batches update a single row.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal WHERE length(payload_sha256) = 32 "
                      "AND updated_at > 0"),
            1);
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(BatchesTest, RecentBatchesTakeTheNewestFirstWithinTheirBound) {
  for (int i = 0; i < 200; ++i) add_frame("f" + std::to_string(i), 1000.0 + i);
  for (int i = 0; i < 3; ++i) add_usage(1000.0 + i);
  // A since value far below all the times makes all 200 frames eligible. The newest 128, at 1072
  // to 1199, go first, which leaves 1071 as the maximum.
  EXPECT_EQ(recent(-1e15).deleted_snapshots, 128u);
  EXPECT_EQ(query_int("SELECT MAX(start_time) FROM snapshot_index"), 1071);
  // Rows above the bound are not the run's to delete, however new they are.
  auto bound = read_recent_history_bound(store());
  ASSERT_TRUE(bound);
  // These rows are added after the bound was read, so they lie above it although they are the
  // newest.
  add_frame("later", 5000.0);
  add_usage(5000.0);
  const CleanupBatchResult second = recent(-1e15, *bound);
  // The remaining 200 - 128 = 72 frames go. No usage is counted, because the three old rows went
  // with the first batch and the new one is above the bound.
  EXPECT_EQ(second.deleted_snapshots, 72u);
  EXPECT_EQ(second.deleted_app_usage, 0u);
  EXPECT_EQ(recent(-1e15, *bound).deleted_snapshots, 0u);
  EXPECT_EQ(visible(), (std::vector<std::string>{"later"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage"), 1);
}

// The age-based batch takes times strictly below the cut-off and the recent batch takes times from
// it upwards. Together they cover each instant once, with no gap and no overlap.
TEST_F(BatchesTest, AFrameAtTheCutOffBelongsToTheRecentSide) {
  add_frame("older", 99.5);
  add_frame("at", 100.0);
  add_usage(100.0);
  CleanupProgress progress = progress_at(100.0);
  EXPECT_EQ(before(progress).deleted_snapshots, 1u);
  EXPECT_EQ(visible(), (std::vector<std::string>{"at"}));
  const CleanupBatchResult batch = recent(100.0);
  EXPECT_EQ(batch.deleted_snapshots, 1u);
  EXPECT_EQ(batch.deleted_app_usage, 1u);
  EXPECT_TRUE(visible().empty());
}

TEST_F(BatchesTest, StorageCapBatchStopsAtTheFrameThatReachesItsEstimate) {
  struct Case {
    const char* why;
    std::vector<std::int64_t> sizes;  // oldest first
    std::uint64_t bytes_to_free;
    std::uint64_t deleted;
  };
  // Frames are added up oldest first, each counting for at least 4096 bytes, until the sum reaches
  // the request. For 9000 bytes, two small frames give 8192, so the third is needed as well. For
  // 8193, the sizes -5 and 0 also give 8192, one byte short. For 12288, 4096 + 8192 is an exact
  // match and the batch stops at two.
  const std::vector<Case> cases = {
      {"one byte takes the oldest frame", {100, 100, 10000, 50}, 1, 1},
      {"small frames count as 4096", {100, 100, 10000, 50}, 9000, 3},
      {"zero and negative sizes count as 4096", {-5, 0, 5000, 50}, 8193, 3},
      {"exactly reached", {4096, 8192, 50}, 12288, 2},
      {"everything asked for takes at most 128", std::vector<std::int64_t>(130, 10), UINT64_MAX, 128},
  };
  for (const Case& c : cases) {
    // Both tables are emptied because a frame has a row in each, and the names f0, f1 and so on
    // are used again by the next case.
    exec("DELETE FROM snapshot_index; DELETE FROM sqlar;");
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      add_frame(name, 10.0 + static_cast<double>(i));
      // The estimate reads the size from sqlar, so it is set there directly after the frame is
      // added.
      exec("UPDATE sqlar SET sz = " + std::to_string(c.sizes[i]) + " WHERE name = '" + name + "'");
    }
    const CleanupBatchResult batch = cap(c.bytes_to_free);
    EXPECT_EQ(batch.deleted_snapshots, c.deleted) << c.why;
    EXPECT_EQ(batch.deleted_app_usage, 0u) << c.why;
    // Frame i is at time 10 + i, so with three deleted no frame may remain below 13. This proves
    // that the oldest ones went, not just the right number.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE start_time < " + std::to_string(10.0 + c.deleted)), 0)
        << c.why;
  }
}

// No frame lies before the cut-off at 100, but a usage row does. The batch must not return early
// just because it selected no frames.
TEST_F(BatchesTest, EmptySelectionStillDeletesUsageAndWritesTheJournal) {
  add_frame("new", 900.0);
  add_usage(10.0);
  CleanupProgress progress = progress_at(100.0);
  const CleanupBatchResult batch = before(progress);
  EXPECT_EQ(batch.deleted_snapshots, 0u);
  EXPECT_EQ(batch.deleted_app_usage, 1u);
  EXPECT_TRUE(journal().has_value());
  EXPECT_EQ(recent(800.0).deleted_snapshots, 1u);
}

TEST_F(BatchesTest, LinksNotesAndChunksGoWithTheirFrame) {
  add_frame("gone", 10.0);
  add_frame("stays", 900.0);
  auto label = archive::create_label(store(), "work", "#112233", 1.0);
  ASSERT_TRUE(label);
  ASSERT_TRUE(archive::attach_label_to_segment(store(), "gone", *label, 1.0));
  add_voice_note("gone", "voice_00000000000000000000000000000001.vtaudio");
  // A note whose file name is blank is deleted with its frame, but its name must not show up among
  // the orphaned audio files.
  add_voice_note("gone", "   ");
  const std::int64_t shared = add_voice_note("gone", "voice_00000000000000000000000000000002.vtaudio");
  // The second link keeps this note, its search text and its audio file alive when "gone" is
  // deleted.
  ASSERT_TRUE(archive::attach_note_to_segment(store(), "stays", shared, 2.0));
  // Chunks: one only the deleted frame uses, one both use, and one app-name chunk that no
  // frame links (not frame text, so not the purge's).
  exec("INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES "
       "(x'00000000000000000000000000000001', 0, 1, zeroblob(260)), (x'00000000000000000000000000000002', 0, 1, zeroblob(260)), "
       "(x'00000000000000000000000000000003', 1, 1, zeroblob(260))");
  // Links "gone" to chunks 01 and 02 and "stays" to 02 only. After the batch, 01 has no frame left
  // and goes, while 02 is still in use.
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) SELECT si.id, c.chunk_id FROM snapshot_index si, semantic_chunk c "
       "WHERE (si.filename = 'gone' AND c.source_kind = 0) OR (si.filename = 'stays' AND c.content_hash = x'00000000000000000000000000000002')");
  // The rows above were inserted directly, so the stored count is set to match them; the batch
  // must lower it from 3 to 2.
  exec("UPDATE semantic_chunk_state SET chunk_count = 3");
  CleanupProgress progress = progress_at(100.0);
  const CleanupBatchResult batch = before(progress);
  EXPECT_EQ(batch.orphaned_audio_filenames, (std::vector<std::string>{"voice_00000000000000000000000000000001.vtaudio"}));
  // Only the link to the deleted frame goes. The label itself stays, even with no frame using it.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_labels"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM labels"), 1);
  EXPECT_EQ(column("SELECT audio_filename FROM notes"), (std::vector<std::string>{"voice_00000000000000000000000000000002.vtaudio"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_note_text"), 1);
  // A 16-byte hash prints as 32 hex digits: 30 zeros and the last two.
  EXPECT_EQ(column("SELECT hex(content_hash) FROM semantic_chunk ORDER BY chunk_id"),
            (std::vector<std::string>{std::string(30, '0') + "02", std::string(30, '0') + "03"}));
  EXPECT_EQ(query_int("SELECT chunk_count FROM semantic_chunk_state"), 2);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_text") + query_int("SELECT COUNT(*) FROM snapshot_visual"), 0);
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(BatchesTest, FramesKeptForAnExportAreNeverSelected) {
  for (double t : {10.0, 20.0, 30.0}) add_frame("dep" + std::to_string(static_cast<int>(t)), t);
  // The update has no WHERE clause, so it must run before the visible frames are added, or they
  // would be marked too.
  exec("UPDATE snapshot_index SET is_export_dependency = 1");
  add_frame("visible", 15.0);
  CleanupProgress progress = progress_at(100.0);
  // The visible frame at 15 sits between kept ones at 10 and 20, all before the cut-off, so only
  // the export mark can explain a count of 1.
  EXPECT_EQ(before(progress).deleted_snapshots, 1u);
  add_frame("visible2", 25.0);
  EXPECT_EQ(recent(-1e15).deleted_snapshots, 1u);
  add_frame("visible3", 5.0);
  // The request asks for everything, and the kept frames still do not count as deletable.
  EXPECT_EQ(cap(UINT64_MAX).deleted_snapshots, 1u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 3);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar"), 3);
}

TEST_F(BatchesTest, AFailingBatchLeavesNothingBehind) {
  add_frame("a", 10.0);
  add_voice_note("a", "voice_00000000000000000000000000000003.vtaudio");
  add_usage(10.0);
  // A temporary SQLite trigger exists only on the connection that created it, so exec has to run
  // on the write connection the batch uses. The abort makes the usage delete fail inside the
  // batch.
  exec("CREATE TEMP TRIGGER refuse_usage BEFORE DELETE ON main.app_usage BEGIN SELECT RAISE(ABORT, 'usage refused'); END");
  CleanupProgress progress = progress_at(100.0);
  auto failed = delete_history_before(store(), progress);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "archive SQLite error: usage refused");
  EXPECT_EQ(visible(), (std::vector<std::string>{"a"}));
  // One note and one link to it, both still present after the rollback.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM notes") + query_int("SELECT COUNT(*) FROM segment_notes"), 2);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  // A transaction left open would make the next batch's BEGIN fail on this connection.
  EXPECT_FALSE(store().lock_write_state()->write_connection.in_transaction());
  store().lock_write_state()->write_connection.close();
  // The list is built before the loop body runs, so all three calls are made on the closed
  // connection, and each must report Closed.
  for (auto result : {delete_history_before(store(), progress), delete_recent_history(store(), 0.0, RecentHistoryBound{}), enforce_storage_cap(store(), 1)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, archive::ArchiveErrorKind::Closed);
  }
}

TEST_F(BatchesTest, FinishingRemovesTheJournalAndStampsTheIdentity) {
  add_usage(10.0);
  CleanupProgress progress = progress_at(100.0);
  before(progress);
  // The counts 12 and 34 are stamped as passed in. They are not taken from the batch above, which
  // deleted a single usage row.
  ASSERT_TRUE(finish_cleanup_operation(store(), 12, 34, progress.receipt));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  EXPECT_EQ(query_text("SELECT last_cleanup_snapshot_count || ' ' || last_cleanup_app_count || ' ' || last_cleanup_digest || ' ' "
                       "|| last_cleanup_operation_id FROM archive_identity"),
            "12 34 " + progress.receipt.candidate_digest + " " + format_uuid(progress.receipt.operation_id));
  // The completion time is not an argument here, so the test can check only a lower limit.
  EXPECT_EQ(query_int("SELECT last_cleanup_completed_at >= 1750000000.0 FROM archive_identity"), 1);
}

}  // namespace
}  // namespace vantrel::retention

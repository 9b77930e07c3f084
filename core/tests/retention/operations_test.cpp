// The retention operations on a real archive: finite retention with its receipt, quick clean
// (beside a recorder too), the storage cap, resumption, exclusive operations, and what an
// error after committed batches still hands back.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "connection_hooks.hpp"
#include "retention_fixture.hpp"

namespace vantrel::retention {
namespace {

using namespace std::chrono_literals;
using testing::RetentionTest;

// Pads the number with zeros to 32 digits, so the names all have one length and sort in numeric
// order. voice(7) puts 31 zeros and a 7 between prefix and extension. Pass no negative number: its
// minus sign would land among the zeros.
std::string voice(int n) {
  std::string digits = std::to_string(n);
  return "voice_" + std::string(32 - digits.size(), '0') + digits + ".vtaudio";
}

class OperationsTest : public RetentionTest {
 protected:
  // Checks with EXPECT because gtest's ASSERT macros return without a value and so need a void
  // function. After a failed review the test is already marked failed and the caller goes on with
  // an empty receipt.
  RetentionReviewReceipt review(double cutoff) {
    auto receipt = review_finite_retention(maintenance_, store(), cutoff);
    EXPECT_TRUE(receipt) << (receipt ? "" : receipt.error().display());
    return receipt ? *receipt : RetentionReviewReceipt{};
  }
  // `old` frames before 1000 s (a voice note on every tenth), `recent` after, usage on both.
  void history(int old, int recent) {
    // Frames lie half a second apart, so even the 600 used below end at 399.5 s, well before 1000
    // s. Each frame goes in before its note, because the note links to it by name.
    for (int i = 0; i < old; ++i) {
      add_frame("old" + std::to_string(i), 100.0 + i * 0.5);
      if (i % 10 == 0) add_voice_note("old" + std::to_string(i), voice(i));
    }
    for (int i = 0; i < recent; ++i) add_frame("new" + std::to_string(i), 2000.0 + i);
    // One usage row for every two old frames, so 300 frames give 150 rows. The row at 3000 s is
    // the one that a cut-off of 1000 s has to leave alone.
    for (int i = 0; i < old / 2; ++i) add_usage(100.0 + i);
    add_usage(3000.0);
  }
  // Lets a test run several cases on one archive: history() uses the same frame names each time,
  // and a journal row left by one case would otherwise still be there in the next. The cleanup
  // record in archive_identity stays.
  void clear_history() {
    exec("DELETE FROM snapshot_index; DELETE FROM sqlar; DELETE FROM app_usage; DELETE FROM segment_notes; "
         "DELETE FROM notes; DELETE FROM fts_note_text; DELETE FROM storage_cleanup_journal;");
  }
  // The bound is exclusive and frames kept as export dependencies are not counted. Callers pass
  // 1e12 to count all visible frames, since the times used here lie far below it.
  std::int64_t visible_before(double t) {
    return query_int("SELECT COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0 AND start_time < " + std::to_string(t));
  }
};

TEST_F(OperationsTest, FiniteRetentionDeletesEverythingOlderUnderItsJournal) {
  history(300, 20);
  const RetentionReviewReceipt receipt = review(1000.0);
  EXPECT_EQ(receipt.candidate_snapshots, 300u);
  EXPECT_EQ(receipt.candidate_app_usage, 150u);
  EXPECT_EQ(format_uuid(receipt.archive_instance_id), store().lock_write_state()->archive_instance_id);
  EXPECT_EQ(receipt.kind, CleanupKind::FiniteRetention);
  EXPECT_GE(receipt.reviewed_at_unix_secs, 1750000000.0);
  // Read after the review, so that the difference checked below comes from applying the receipt
  // alone.
  const auto before = store().coordinator().read_coordinator_counters();
  auto summary = apply_reviewed_retention(maintenance_, store(), receipt);
  ASSERT_TRUE(summary) << summary.error().display();
  // Each committed batch, and the finishing one, tells the semantic index that frames went;
  // the compaction changes no content.
  EXPECT_EQ(store().coordinator().read_coordinator_counters().semantic_preparation_revision,
            before.semantic_preparation_revision + 4);
  EXPECT_EQ(summary->deleted_snapshots, 300u);
  EXPECT_EQ(summary->deleted_app_usage, 150u);
  // A batch takes at most 128 frames, so 300 go as 128, 128 and 44. With the finishing step that
  // makes the four revisions expected above.
  EXPECT_EQ(summary->batches, 3u);
  EXPECT_EQ(summary->operation_id, receipt.operation_id);
  // Every tenth old frame carried a note, which gives 30 names from voice(0) to voice(290). The
  // comparison also fixes their order, oldest frame first.
  std::vector<std::string> audio;
  for (int i = 0; i < 300; i += 10) audio.push_back(voice(i));
  EXPECT_EQ(summary->orphaned_audio_filenames, audio);
  EXPECT_EQ(visible_before(1000.0), 0);
  EXPECT_EQ(visible_before(1e12), 20);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  // The journal row is gone by now, so the totals and the operation id in archive_identity are the
  // lasting record of the run.
  EXPECT_EQ(query_text("SELECT last_cleanup_snapshot_count || ' ' || last_cleanup_app_count || ' ' || last_cleanup_operation_id "
                       "FROM archive_identity"),
            "300 150 " + format_uuid(receipt.operation_id));
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(OperationsTest, ZeroCandidatesStillOpenAndCloseTheJournalAndCompact) {
  add_frame("new", 5000.0);
  const RetentionReviewReceipt receipt = review(1000.0);
  EXPECT_EQ(receipt.candidate_snapshots + receipt.candidate_app_usage, 0u);
  // An inline thumbnail shows that the closing compaction ran: it moves it.
  exec("UPDATE sqlar SET thumbnail = x'01'");
  int journal_writes = 0;
  // The journal is empty afterwards whether or not it was ever opened, so a row count proves
  // nothing. A function called from an insert trigger counts the openings instead. Both belong to
  // the write connection: SQLite keeps functions and TEMP triggers private to the connection that
  // made them.
  on_write_db([&](sqlite3* db) { ASSERT_TRUE(testing::add_sql_function(db, "journal_written", [&] { ++journal_writes; })); });
  exec("CREATE TEMP TRIGGER count_journal AFTER INSERT ON main.storage_cleanup_journal BEGIN SELECT journal_written(); END");
  auto summary = apply_reviewed_retention(maintenance_, store(), receipt);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->batches, 0u);
  EXPECT_EQ(summary->deleted_snapshots, 0u);
  EXPECT_EQ(journal_writes, 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NOT NULL"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  EXPECT_EQ(query_text("SELECT last_cleanup_snapshot_count || ' ' || last_cleanup_app_count || ' ' || last_cleanup_operation_id "
                       "FROM archive_identity"),
            "0 0 " + format_uuid(receipt.operation_id));
}

// Each case takes a good receipt and then changes either the receipt or the archive under it.
// history(10, 2) gives 10 candidate frames and 5 candidate usage rows, so deleting old3 leaves 9
// frames, and the added usage row or frame makes 6 rows or 11 frames.
TEST_F(OperationsTest, ChangedArchiveOrCandidatesRefuseTheReceiptBeforeDeletingAnything) {
  struct Case {
    const char* why;
    std::function<void(RetentionReviewReceipt&)> change;
  };
  const std::vector<Case> cases = {
      {"another archive instance", [](RetentionReviewReceipt& r) { r.archive_instance_id[15] ^= 1; }},
      {"a candidate deleted by the user",
       [this](RetentionReviewReceipt&) { ASSERT_TRUE(archive::delete_snapshot(store(), "old3")); }},
      {"new usage older than the cut-off", [this](RetentionReviewReceipt&) { add_usage(50.0); }},
      {"a new frame older than the cut-off", [this](RetentionReviewReceipt&) { add_frame("late-old", 60.0); }},
  };
  for (const Case& c : cases) {
    clear_history();
    history(10, 2);
    RetentionReviewReceipt receipt = review(1000.0);
    c.change(receipt);
    // Counted after the change, because three of the cases add or delete a row themselves. What is
    // compared is the effect of the refused run alone.
    const std::int64_t frames = query_int("SELECT COUNT(*) FROM snapshot_index");
    const std::int64_t usage = query_int("SELECT COUNT(*) FROM app_usage");
    auto applied = apply_reviewed_retention(maintenance_, store(), receipt);
    ASSERT_FALSE(applied) << c.why;
    EXPECT_EQ(applied.error().display(), "reviewed receipt does not match live archive identity or candidates changed") << c.why;
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), frames) << c.why;
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage"), usage) << c.why;
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0) << c.why;
  }
}

TEST_F(OperationsTest, AnErrorAfterCommittedBatchesStillHandsBackTheirAudioFiles) {
  struct Case {
    const char* why;
    // Run only after the case has laid out its history, so the finite run reviews the rows it is
    // about to delete and its receipt matches.
    std::function<RetentionResult<CleanupSummary>()> run;
    const char* refused_frame;  // deleted in the second batch
    std::vector<std::string> audio;
    std::int64_t journal_rows;  // the age-based run leaves its first batch's journal behind
  };
  // The first batch covers old0 to old127, whose notes sit on 0, 10 and so on up to 120: 13 names.
  std::vector<std::string> first_batch_old, first_batch_new;
  for (int i = 0; i < 128; i += 10) first_batch_old.push_back(voice(i));
  // The two runs go in opposite directions. Finite retention starts at the oldest frame, so old150
  // falls in its second batch. Quick clean starts at the newest: its first batch is new199 down to
  // new72, new20 comes in the second, and the audio names come newest first.
  const std::vector<Case> cases = {
      {"finite retention", [this] { return apply_reviewed_retention(maintenance_, store(), review(1000.0)); }, "old150",
       first_batch_old, 1},
      {"quick clean", [this] { return quick_clean_recent_history(maintenance_, store(), 1000.0); }, "new20",
       {voice(1000 + 199), voice(1000 + 190)}, 0},
  };
  for (const Case& c : cases) {
    clear_history();
    history(200, 200);
    add_voice_note("new199", voice(1000 + 199));
    add_voice_note("new190", voice(1000 + 190));
    // RAISE(ABORT) makes one deletion fail, and the error ends the run inside its second batch.
    // That batch does not count, so deleted_snapshots stays at the 128 frames already committed.
    exec(std::string("CREATE TEMP TRIGGER refuse_one BEFORE DELETE ON main.snapshot_index WHEN old.filename = '") +
         c.refused_frame + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto result = c.run();
    // Dropped before the checks: the next case creates a trigger of the same name, and its
    // clear_history() has to delete the very frame this one refuses.
    exec("DROP TRIGGER temp.refuse_one");
    ASSERT_FALSE(result) << c.why;
    EXPECT_EQ(result.error().display(), "archive error during storage operation: archive SQLite error: refused") << c.why;
    EXPECT_EQ(result.error().orphaned_audio_filenames, c.audio) << c.why;
    EXPECT_EQ(result.error().deleted_snapshots, 128u) << c.why;
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), c.journal_rows) << c.why;
    EXPECT_EQ(counters_differing(), "") << c.why;
  }
}

// With 128 frames to a batch, old300 lies in the third one, which covers old256 to old383. Two
// batches are committed, the journal stands at revision 2 and 400 - 256 = 144 old frames remain.
TEST_F(OperationsTest, AnInterruptedRunResumesAsAFreshRunAtItsCutOff) {
  history(400, 10);
  exec("CREATE TEMP TRIGGER refuse_third BEFORE DELETE ON main.snapshot_index WHEN old.filename = 'old300' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const RetentionReviewReceipt first = review(1000.0);
  ASSERT_FALSE(apply_reviewed_retention(maintenance_, store(), first));
  exec("DROP TRIGGER temp.refuse_third");
  EXPECT_EQ(query_int("SELECT journal_revision FROM storage_cleanup_journal"), 2);
  EXPECT_EQ(visible_before(1000.0), 400 - 256);
  auto resumed = resume_interrupted_cleanup(maintenance_, store());
  ASSERT_TRUE(resumed) << resumed.error().display();
  // Two levels to check: the outer result says whether the call failed, the inner optional whether
  // there was a journal to resume.
  ASSERT_TRUE(resumed->has_value());
  // The summary covers the resumed run alone and does not add the 256 frames of the first. No old
  // usage was left for it either, hence the zero. It also gets an operation id of its own, which
  // is the one archive_identity records at the end.
  EXPECT_EQ((*resumed)->deleted_snapshots, 144u);
  EXPECT_EQ((*resumed)->deleted_app_usage, 0u);
  EXPECT_NE((*resumed)->operation_id, first.operation_id);
  EXPECT_EQ(visible_before(1000.0), 0);
  EXPECT_EQ(visible_before(1e12), 10);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  EXPECT_EQ(query_text("SELECT last_cleanup_operation_id FROM archive_identity"), format_uuid((*resumed)->operation_id));
}

TEST_F(OperationsTest, ResumeWithoutAJournalTouchesNothing) {
  history(5, 5);
  // Comparing all the coordinator's counters catches side effects that the row count at the end
  // would not show.
  const auto counters = store().coordinator().read_coordinator_counters();
  auto resumed = resume_interrupted_cleanup(maintenance_, store());
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(resumed->has_value());
  EXPECT_EQ(store().coordinator().read_coordinator_counters(), counters);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 10);
}

TEST_F(OperationsTest, QuickCleanDeletesFromItsStartOnwards) {
  history(10, 300);
  // This row and new0 both lie exactly at the start time, so they show that the bound is
  // inclusive. With the row at 3000 s from history() that makes two usage rows deleted.
  add_usage(2000.0);
  auto summary = quick_clean_recent_history(maintenance_, store(), 2000.0);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->deleted_snapshots, 300u);
  EXPECT_EQ(summary->deleted_app_usage, 2u);
  EXPECT_EQ(summary->batches, 3u);
  EXPECT_EQ(visible_before(1e12), 10);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage WHERE timestamp >= 2000"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  // No free pages remain in the file, so the closing compaction has given back the space of the
  // deleted rows.
  EXPECT_EQ(query_int("PRAGMA freelist_count"), 0);
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(OperationsTest, QuickCleanOfEverythingEndsBesideARecorder) {
  history(600, 0);
  // From here manual time stands still, so the clean's wait for quiescence lasts exactly as
  // long as the recorder holds its interactive read.
  ticker_.reset();
  std::mutex mutex;
  std::condition_variable changed;
  bool first_batch = false, read_held = false;
  on_write_db([&](sqlite3* db) {
    // Runs inside the clean's open transaction. The first deletion reports the batch and then
    // waits until the recorder holds its read; later deletions return at once. It must not wait
    // for a save instead, since SQLite allows one write transaction at a time and the save could
    // not finish. The 60 s limits turn a hang into a failed test.
    ASSERT_TRUE(testing::add_sql_function(db, "in_batch", [&] {
      std::unique_lock lock(mutex);
      if (first_batch) return;
      first_batch = true;
      changed.notify_all();
      changed.wait_for(lock, 60s, [&] { return read_held; });
    }));
  });
  exec("CREATE TEMP TRIGGER watch_batches AFTER DELETE ON main.snapshot_index BEGIN SELECT in_batch(); END");
  // Shared by both threads, hence atomic. The vector below needs no lock, because the main thread
  // reads it only after join().
  std::atomic<bool> cleaning_done{false};
  std::vector<std::string> saved;
  // Starts once the clean is inside its first batch, and saves frames newer than anything
  // stored until the clean has ended: some between its first two batches, while an
  // interactive read holds the clean back, the rest beside its later batches.
  std::thread recorder([&] {
    // The name is pushed first, so size() already counts it: rec0 is saved at 10001 s, rec1 at
    // 10002 s, each newer than the one before.
    auto save = [&] {
      saved.push_back("rec" + std::to_string(saved.size()));
      add_frame(saved.back(), 10000.0 + static_cast<double>(saved.size()));
    };
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 60s, [&] { return first_batch; });
    }
    {
      // Taken before read_held is set. The other way round, the first batch could end and the
      // second begin before the read was there to hold it back.
      auto read = store().coordinator().acquire_foreground_read();
      {
        std::lock_guard lock(mutex);
        read_held = true;
      }
      changed.notify_all();
      for (int i = 0; i < 20; ++i) save();
    }
    clock_.advance(1s);  // past the quiet period that follows the read
    while (!cleaning_done.load() && saved.size() < 5000) save();
  });
  auto summary = quick_clean_recent_history(maintenance_, store(), -1e15);
  // Set before join(), or the recorder would go on until its limit of 5000 frames. Both come
  // before the ASSERT, because returning with a joinable thread would terminate the process.
  cleaning_done = true;
  recorder.join();
  ASSERT_TRUE(summary) << summary.error().display();
  // The start time of -1e15 takes in the recorder's frames too, yet exactly the 600 that were
  // there at the start are deleted. The last check shows that every saved frame survived, in the
  // order it was saved.
  EXPECT_EQ(summary->deleted_snapshots, 600u);
  EXPECT_EQ(visible_before(10000.0), 0);
  EXPECT_EQ(column("SELECT filename FROM snapshot_index ORDER BY id"), saved);
}

TEST_F(OperationsTest, StorageCapRefusesLessThanOneMebibyte) {
  const auto counters = store().coordinator().read_coordinator_counters();
  // Zero and one byte less than 1 MiB are refused, while exactly 1048576 is accepted below. The
  // counters are read before any call, so the final comparison covers the refusals as well.
  for (std::uint64_t cap : {std::uint64_t{0}, std::uint64_t{1048575}}) {
    auto refused = apply_storage_cap(maintenance_, store(), cap);
    ASSERT_FALSE(refused) << cap;
    EXPECT_EQ(refused.error().display(), "invalid storage policy parameter: storage cap must be at least 1 MiB");
  }
  // An archive already within the cap: nothing deleted, no compaction, no lease.
  ASSERT_LE(database_bytes(), 1048576u);
  auto within = apply_storage_cap(maintenance_, store(), 1048576);
  ASSERT_TRUE(within) << within.error().display();
  EXPECT_EQ(within->deleted_snapshots + within->batches + within->vacuum_chunks, 0u);
  EXPECT_EQ(store().coordinator().read_coordinator_counters(), counters);
}

TEST_F(OperationsTest, StorageCapTrimsTheOldestUntilTheFileFits) {
  // 60 frames of 64 KiB hold 3.75 MiB of image data, clearly above the 2 MiB cap. The voice note
  // hangs on f0, the oldest frame, so any trimming at all must report its audio file.
  for (int i = 0; i < 60; ++i) add_sized_frame("f" + std::to_string(i), 100.0 + i, 65536);
  add_voice_note("f0", voice(0));
  const std::uint64_t cap = 2 * 1048576;
  ASSERT_GT(database_bytes(), cap);
  auto summary = apply_storage_cap(maintenance_, store(), cap);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_LE(database_bytes(), cap);
  // How many frames go depends on page overhead, so no exact number is expected. The start times
  // tie it down below: if 30 frames were deleted, the oldest one left must start at 130 s.
  EXPECT_GT(summary->deleted_snapshots, 0u);
  EXPECT_GE(summary->batches, 1u);
  EXPECT_GT(summary->vacuum_chunks, 0u);
  EXPECT_EQ(summary->deleted_app_usage, 0u);
  EXPECT_EQ(summary->orphaned_audio_filenames, (std::vector<std::string>{voice(0)}));
  // The survivors are the newest frames.
  EXPECT_EQ(query_int("SELECT MIN(start_time) FROM snapshot_index"), 100 + static_cast<std::int64_t>(summary->deleted_snapshots));
  EXPECT_EQ(counters_differing(), "");
}

TEST_F(OperationsTest, StorageCapWithNothingVisibleLeftEndsAfterOneEmptyBatch) {
  for (int i = 0; i < 40; ++i) add_sized_frame("f" + std::to_string(i), 100.0 + i, 65536);
  // Frames marked as export dependencies are not trimmed. The 2.5 MiB of them therefore stay above
  // the cap, and the run has to end with success instead of looking for more to delete for ever.
  exec("UPDATE snapshot_index SET is_export_dependency = 1");
  auto summary = apply_storage_cap(maintenance_, store(), 1048576);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->deleted_snapshots, 0u);
  EXPECT_EQ(summary->batches, 0u);
  EXPECT_GT(database_bytes(), 1048576u);
}

TEST_F(OperationsTest, StorageCapStopsWhenCancelled) {
  // 300 frames of 16 KiB make about 4.7 MiB, so one batch of 128 leaves more than 1 MiB and the
  // run would go on if it were not cancelled.
  for (int i = 0; i < 300; ++i) add_sized_frame("f" + std::to_string(i), 100.0 + i, 16384);
  add_voice_note("f0", voice(0));
  maintenance_.cancel = true;
  auto before_start = apply_storage_cap(maintenance_, store(), 1048576);
  ASSERT_FALSE(before_start);
  EXPECT_EQ(before_start.error().display(), "storage maintenance cancelled");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 300);
  // Cancelled while the first batch runs: that batch and its compaction (which returns at
  // once) finish, then the run stops, handing back what the batch removed.
  maintenance_.cancel = false;
  // Each deletion sets the flag, the first one already, yet the batch still completes: 128 frames
  // are gone, not one.
  on_write_db([&](sqlite3* db) { ASSERT_TRUE(testing::add_sql_function(db, "raise_cancel", [&] { maintenance_.cancel = true; })); });
  exec("CREATE TEMP TRIGGER cancel_in_batch AFTER DELETE ON main.snapshot_index BEGIN SELECT raise_cancel(); END");
  auto during = apply_storage_cap(maintenance_, store(), 1048576);
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().display(), "storage maintenance cancelled");
  EXPECT_EQ(during.error().deleted_snapshots, 128u);
  EXPECT_EQ(during.error().orphaned_audio_filenames, (std::vector<std::string>{voice(0)}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 300 - 128);
}

TEST_F(OperationsTest, AnExclusiveBackupMergeRefusesEveryOperation) {
  history(20, 20);
  // These make the archive larger than 1 MiB. Within the cap, apply_storage_cap would return
  // success without meeting the merge at all.
  for (int i = 0; i < 40; ++i) add_sized_frame("big" + std::to_string(i), 5000.0 + i, 65536);
  // Reviewed before the merge begins, so that the refusal checked below comes from applying the
  // receipt and not from the review.
  const RetentionReviewReceipt receipt = review(1000.0);
  auto merge = store().coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::BackupMerge, 1s);
  ASSERT_TRUE(merge) << merge.error().display();
  const std::atomic<bool> never{false};
  struct Case {
    const char* name;
    std::function<std::optional<RetentionError>()> run;
  };
  // Brings the results to one type for the table. An empty optional means that the operation
  // succeeded, which is a failure here.
  auto error_of = [](auto result) -> std::optional<RetentionError> {
    if (result) return std::nullopt;
    return result.error();
  };
  const std::vector<Case> cases = {
      {"quick clean", [&] { return error_of(quick_clean_recent_history(maintenance_, store(), -1e15)); }},
      {"finite retention", [&] { return error_of(apply_reviewed_retention(maintenance_, store(), receipt)); }},
      {"storage cap", [&] { return error_of(apply_storage_cap(maintenance_, store(), 1048576)); }},
      {"compaction", [&] { return error_of(run_storage_compaction(store(), never, true)); }},
  };
  for (const Case& c : cases) {
    const std::optional<RetentionError> error = c.run();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->display(), "archive error during storage operation: exclusive archive operation active: BackupMerge")
        << c.name;
    // 20 old, 20 recent and 40 large frames. Checked after each case, so a deletion is put down to
    // the operation that made it.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 80) << c.name;
  }
}

}  // namespace
}  // namespace vantrel::retention

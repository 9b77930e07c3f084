/*
 * Runs the storage commands over a real archive in a temporary home and compares their answers
 * word for word: cleaning, retention, idle maintenance, counters and moving the archive. The
 * fixture points the user's folders into that home before it creates the state, because the
 * default data root and the pointer to a moved archive are looked up there. Tests then call a
 * handler on the shared state and check its effect through archive statistics, settings and files
 * on disk. Building the state a second time plays the part of a restart and keeps the same secret
 * store unless a test replaces it. The breakdown test needs no state and works on planted folders
 * alone.
 */
#include "vantrel/shell/storage_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::file_text;

// Makes the parent folders first, so a test can plant a deeply nested file in one call.
void put_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  vantrel::testing::put_text(path, text);
}

constexpr double kDay = 86400.0;

// The program's state over a real archive in a data folder of the test's own, with three
// frames from forty days ago and two from the last hour.
class StorageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_home(home_.path());
    build_state(home_.path() / "root");
    // Ages are counted from the state's own clock. Forty days lies past a 30-day limit but within
    // a 60-day one, and 600 seconds lies within the last hour but outside the last minute, so each
    // scope below picks a different set.
    const double now = state_->clock.unix_seconds();
    for (int i = 0; i < 3; ++i) add_frame("old_" + std::to_string(i) + ".webp", now - 40 * kDay + i);
    for (int i = 0; i < 2; ++i) add_frame("new_" + std::to_string(i) + ".webp", now - 600 + i);
  }

  // The old state is let go before the new one is created, so the two never hold the same data
  // root together. The archive must open, since the helpers dereference it without a check.
  void build_state(const fs::path& root) {
    state_.reset();
    state_ = DesktopAppState::create(root, testing::services_with(secrets_));
    ASSERT_TRUE(state_->archive.get().has_value()) << "the archive did not open";
  }

  void add_frame(const std::string& name, double start) {
    testing::insert_test_frame(*state_->archive.get(), name, start);
  }

  // Counts through the archive's statistics. A failed read gives -1, which no expected count can
  // equal.
  std::int64_t visible_frames() {
    const auto stats = archive::get_storage_stats(*state_->archive.get());
    EXPECT_TRUE(stats);
    return stats ? stats->visible_snapshot_count : -1;
  }

  // Members are destroyed in reverse order, so the state closes its files before the temporary
  // folder, declared first, is deleted.
  vantrel::testing::TempFolder home_{"vantrel-storage"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  StorageCommandHooks hooks_;
};

TEST_F(StorageCommands, QuickCleanScopesAndTheirSentences) {
  std::vector<bool> refreshed;
  // Notes the refresh flag of each call. No voice notes exist in this archive, so the list of
  // audio files has to be empty every time.
  hooks_.purge_deleted_media = [&](const std::vector<std::string>& audio, bool refresh) {
    EXPECT_TRUE(audio.empty());
    refreshed.push_back(refresh);
  };
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "before", std::nullopt).error(),
            "Choose a date and time before deleting.");
  // Scope names are matched exactly, so capitals are refused. Neither refusal may delete a frame
  // or reach the hook.
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "ALL", std::nullopt).error(), "Unsupported cleanup scope: ALL");
  EXPECT_EQ(visible_frames(), 5);
  EXPECT_TRUE(refreshed.empty());

  // Thirty days back falls between the two groups: the three frames of forty days ago go, and the
  // two recent ones stay.
  const double month_ago = state_->clock.unix_seconds() - 30 * kDay;
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "before", month_ago).value(),
            "Deleted 3 moment(s) and reclaimed 0 free-space chunk(s).");
  EXPECT_EQ(visible_frames(), 2);
  // The recent frames are about ten minutes old, so nothing matches. The command still succeeds
  // and still calls the hook, this time without a refresh.
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "lastMinute", std::nullopt).value(),
            "Deleted 0 moment(s) and reclaimed 0 free-space chunk(s).");
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "lastHour", std::nullopt).value(),
            "Deleted 2 moment(s) and reclaimed 0 free-space chunk(s).");
  EXPECT_EQ(visible_frames(), 0);
  // The three successful cleanups deleted 3, 0 and 2 frames, which gives true, false, true.
  EXPECT_EQ(refreshed, (std::vector<bool>{true, false, true})) << "only deletions of frames refresh the index";
}

TEST_F(StorageCommands, RetentionPreviewAndApply) {
  // Zero days count as one.
  EXPECT_EQ(handle_preview_retention_cleanup(*state_, 0).value(), (records::RetentionPreview{0, 3, 0}));
  EXPECT_EQ(handle_preview_retention_cleanup(*state_, 60).value(), (records::RetentionPreview{60, 0, 0}));
  // Both previews only counted; all five frames are still there.
  EXPECT_EQ(visible_frames(), 5);

  EXPECT_EQ(handle_apply_retention_cleanup(*state_, hooks_, 60).value(), "Retention set to 60 days (0 older moment(s) removed).");
  EXPECT_EQ(state_->settings.get().retention_days, 60U);
  // Read back from the settings file, because a value held only in memory would be lost at the
  // next start.
  EXPECT_EQ(load_settings_file(state_->data_root.get(), state_->clock).settings.retention_days, 60U) << "and stored";

  // Lowering the limit from 60 to 30 days deletes at once: the frames of forty days ago are now
  // too old.
  EXPECT_EQ(handle_apply_retention_cleanup(*state_, hooks_, 30).value(), "Retention set to 30 days (3 older moment(s) removed).");
  EXPECT_EQ(visible_frames(), 2);
  // Zero is stored as given and not raised to one. The two frames left are minutes old, so none is
  // removed.
  EXPECT_EQ(handle_apply_retention_cleanup(*state_, hooks_, 0).value(), "Retention set to 0 days (0 older moment(s) removed).");
  EXPECT_EQ(state_->settings.get().retention_days, 0U);
}

TEST_F(StorageCommands, IdleMaintenanceOnATidyArchiveMergesTheIndexAndReclaimsNothing) {
  // Nothing free to give back; the search index is merged on every run that is not cancelled.
  EXPECT_EQ(handle_run_idle_maintenance(*state_).value(), "Archive optimized. Search index merged and free space verified.");
  ASSERT_NE(state_->logger, nullptr);
  // Searched as a part of the log, since other lines and the line's own prefix surround it.
  EXPECT_NE(file_text(state_->logger->current_path()).find("Idle maintenance: thumbs_migrated=0, fts_merged=true, vacuum_chunks=0"),
            std::string::npos);
}

TEST_F(StorageCommands, LockedOrClosedTheyAnswerWhy) {
  state_->app_lock_engaged.set(true);
  EXPECT_EQ(handle_get_storage_counters(*state_).error(), "App Lock is active");
  EXPECT_EQ(handle_quick_clean_history(*state_, hooks_, "nonsense", std::nullopt).error(), "App Lock is active")
      << "the lock is checked before the scope";
  // A blank destination is refused too, but the lock has to answer first. The same kind of input
  // gets its own message once the lock is off.
  EXPECT_EQ(handle_move_archive_location(*state_, "  ").error(), "App Lock is active");
  state_->app_lock_engaged.set(false);
  EXPECT_EQ(handle_move_archive_location(*state_, " \t ").error(), "Select a destination folder");
  // Stands for an archive that is closed while the app is unlocked, so the answer can only come
  // from the missing archive.
  state_->archive.set(std::nullopt);
  EXPECT_EQ(handle_run_idle_maintenance(*state_).error(), "Archive is not open");
  EXPECT_EQ(handle_preview_retention_cleanup(*state_, 1).error(), "Archive is not open");
}

TEST(StorageBreakdown, PlantedFoldersAreCountedAndLinksAreNot) {
  vantrel::testing::TempFolder folder("vantrel-breakdown");
  const fs::path root = folder.path() / "root";
  // The two audio files lie at different depths and add up to 1000 + 24 = 1024 bytes, which shows
  // that the folder is walked to the bottom.
  put_text(root / "audio" / "a.bin", std::string(1000, 'a'));
  put_text(root / "audio" / "deeper" / "b.bin", std::string(24, 'b'));
  put_text(root / "logs" / "one.log", std::string(300, 'l'));
  // Only folders whose name starts with the exact lower-case prefix count as recovery copies, even
  // when nothing follows it: 5000 + 7 = 5007. The plain file of 900 bytes and the upper-case
  // folder stay out.
  put_text(root / "vantrel-recovery-1234" / "vantrel.db", std::string(5000, 'r'));
  put_text(root / "vantrel-recovery-" / "x", std::string(7, 'r'));
  put_text(root / "vantrel-recovery-file", std::string(900, 'f'));
  put_text(root / "VANTREL-RECOVERY-upper" / "x", std::string(11, 'u'));
  // One MiB outside the root, reached from logs through a folder link and a file link. Following
  // either would lift the logs far above their 300 bytes.
  put_text(folder.path() / "large" / "big.bin", std::string(1 << 20, 'x'));
  fs::create_directory_symlink(folder.path() / "large", root / "logs" / "linked");
  fs::create_symlink(folder.path() / "large" / "big.bin", root / "logs" / "linked.log");

  archive::StorageStats stats;
  stats.sqlar_total_bytes = 4096;
  // A negative total must become 0, as the breakdown's fields are unsigned and a plain conversion
  // would give a huge number.
  stats.sqlar_thumb_total_bytes = -5;
  const records::StorageBreakdown b = storage_breakdown(root, stats);
  EXPECT_EQ(b.moments_bytes, 4096U);
  EXPECT_EQ(b.thumbnails_bytes, 0U);
  EXPECT_EQ(b.voice_notes_bytes, 1024U);
  EXPECT_EQ(b.logs_bytes, 300U);
  EXPECT_EQ(b.recovery_copies_bytes, 5007U);
  // A folder that does not exist has size 0 and is no error, so an archive without logs or audio
  // can still be measured.
  EXPECT_EQ(directory_size(folder.path() / "missing"), 0U);
}

TEST_F(StorageCommands, CountersOfTheOpenArchive) {
  put_text(state_->data_root.get() / "audio" / "note.bin", std::string(2048, 'a'));
  const records::StorageCounters c = handle_get_storage_counters(*state_).value();
  EXPECT_EQ(c.data_root_path, state_->data_root.get().string());
  EXPECT_EQ(c.snapshot_count, 5);
  EXPECT_EQ(c.visible_snapshot_count, 5);
  EXPECT_EQ(c.storage_cap_gb, state_->settings.get().storage_cap_gb);
  EXPECT_GT(c.total_database_bytes, 0U);
  EXPECT_LE(c.live_database_bytes, c.total_database_bytes);
  // What can be reclaimed is the part of the database files that holds no live data.
  EXPECT_EQ(c.breakdown.reclaimable_bytes, c.total_database_bytes - c.live_database_bytes);
  // Each frame's picture is the 12-byte WebP header that insert_test_frame stores by default, so
  // five frames make 60 bytes.
  EXPECT_EQ(c.breakdown.moments_bytes, 5U * 12U);
  EXPECT_EQ(c.breakdown.voice_notes_bytes, 2048U);
  // Search and index data is not measured by itself: it is the live size less pictures and
  // thumbnails.
  EXPECT_EQ(c.breakdown.search_and_index_bytes,
            c.live_database_bytes - c.breakdown.moments_bytes - c.breakdown.thumbnails_bytes);
  EXPECT_GE(c.freelist_ratio, 0.0);
  EXPECT_LT(c.freelist_ratio, 1.0);
}

TEST_F(StorageCommands, AMoveTakesEverythingAlongAndARestartFindsIt) {
  const fs::path old_root = state_->data_root.get();
  const fs::path destination = home_.path() / "elsewhere" / "VantrelData";
  // Taken before the move, so that the checks below can tell that the archive was reopened exactly
  // once and that the recording gate was left as it was found.
  const std::uint64_t generation = state_->archive.get()->database_generation();
  const auto gate_before = state_->recording_gate.evaluate_recording_gate(state_->clock.unix_seconds_whole());

  // The spaces and the newline around the path must be trimmed, and the missing parent folder must
  // be made by the move.
  const std::string sentence = handle_move_archive_location(*state_, "  " + destination.string() + "\n").value();
  // The sentence is checked at both ends only, because the number of files between them depends on
  // what the state has written by then.
  EXPECT_TRUE(sentence.starts_with("Moved archive (")) << sentence;
  EXPECT_TRUE(sentence.ends_with(" verified file(s)) to " + destination.string() +
                                 ". Original files were kept as a safety copy."))
      << sentence;
  EXPECT_EQ(state_->recording_gate.evaluate_recording_gate(state_->clock.unix_seconds_whole()), gate_before);
  EXPECT_EQ(state_->archive.get()->database_generation(), generation + 1);
  EXPECT_EQ(archive::archive_database_path(*state_->archive.get()), destination / "vantrel.db");
  // The pointer holds the bare path with no line break, and the next start reads it to find the
  // data.
  EXPECT_EQ(file_text(*data_root_pointer_path()), destination.string());
  EXPECT_EQ(state_->data_root.get(), destination);
  EXPECT_TRUE(fs::exists(old_root / "vantrel.db")) << "the original is kept";
  ASSERT_NE(state_->logger, nullptr);
  EXPECT_EQ(state_->logger->current_path().parent_path(), destination / "logs");
  EXPECT_EQ(state_->speech_engine.get()->models_folder(), destination / "models" / "speech");

  // A pause started after the move lives in the new folder and outlasts a restart.
  const std::int64_t now = state_->clock.unix_seconds_whole();
  ASSERT_TRUE(state_->timed_pause->create_timed_pause(1, 30, now));
  EXPECT_TRUE(fs::exists(destination / "timed_pause.json"));
  // The root comes from choose_data_root and not from the test, so the restart finds the new
  // folder only through the pointer.
  build_state(choose_data_root().value());
  EXPECT_EQ(state_->data_root.get(), destination);
  EXPECT_EQ(visible_frames(), 5);
  ASSERT_TRUE(state_->timed_pause->active_at(now).has_value());
}

TEST_F(StorageCommands, WithoutItsPointerAMovedArchiveGoesBackToItsFolder) {
  const fs::path old_root = state_->data_root.get();
  // The pointer's folder cannot be made: a file stands where it would go.
  put_text(home_.path() / "data" / "Vantrel", "in the way");
  // The copy can succeed and the move still fail at its last step, writing the pointer. The state
  // then has to return to the old root, which is where a start without a pointer looks in this
  // test.
  const auto failed = handle_move_archive_location(*state_, (home_.path() / "elsewhere").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(archive::archive_database_path(*state_->archive.get()), old_root / "vantrel.db");
  EXPECT_EQ(state_->data_root.get(), old_root);
  // Written after the failure and counted after a restart on the old root: 5 + 1 = 6. A store
  // still open on the copy would lose this frame.
  add_frame("after.webp", state_->clock.unix_seconds());
  build_state(old_root);
  EXPECT_EQ(visible_frames(), 6) << "what was recorded after the failed move is where the next start looks";
}

TEST_F(StorageCommands, AlreadyAtTheDefaultLocationNothingMoves) {
  const fs::path default_root = default_data_root().value();
  secrets_ = std::make_shared<testing::ScriptedSecretStore>();  // a program of its own, whose archive is there
  build_state(default_root);
  // With nothing to move, the command answers even while locked; the check of the location comes
  // before the lock.
  state_->app_lock_engaged.set(true);
  EXPECT_EQ(handle_use_default_archive_location(*state_).value(),
            "Archive is already in the default location (" + default_root.string() + ").");
}

TEST_F(StorageCommands, BackToTheDefaultLocationRemovesThePointer) {
  const fs::path default_root = default_data_root().value();
  // Goes through the same verified copy as any other move and keeps the originals, but ends with
  // no pointer where a move elsewhere leaves one.
  const std::string sentence = handle_use_default_archive_location(*state_).value();
  EXPECT_TRUE(sentence.ends_with(" verified file(s)) to " + default_root.string() +
                                 ". Original files were kept as a safety copy."))
      << sentence;
  EXPECT_FALSE(fs::exists(*data_root_pointer_path()));
  EXPECT_EQ(state_->data_root.get(), default_root);
}

}  // namespace
}  // namespace vantrel::shell

// Moving the data root with a verified copy, and every failure leaving a working archive
// at the old root.

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <future>
#include <map>

#include "archive_fixture.hpp"
#include "vantrel/archive/relocation.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::archive {
namespace {

using namespace std::chrono_literals;
using testing::ArchiveTest;
using ::vantrel::testing::file_text;
using ::vantrel::testing::put_text;
namespace fs = std::filesystem;

// Moves a small real data root with relocate_data_root and inspects both ends afterwards. SetUp
// builds a tree of four files around an archive with one frame, and make_destination supplies
// target paths that do not exist yet. RelocationHooks let a test interfere just before the probe
// or after a file is copied, which is how the failures in the middle of a move are staged. After a
// refusal, expect_working_at_old_root reads and writes through the same store, so a store left
// closed, suspended or pointed at the wrong file fails there.
class RelocationTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    root_ = folder_;
    // Later totals build on this single frame: 2 after one more, 21 after twenty more.
    add_frame("first.webp", 10.0);
    fs::create_directories(root_ / "audio" / "nested");
    put_text(root_ / "settings.json", "{\"a\":1}");
    put_text(root_ / "audio" / "nested" / "clip.vtaudio", std::string(3000, 'x'));
    // A file of zero bytes must be copied and counted like the others.
    put_text(root_ / "audio" / "empty.bin", "");
    destination_ = make_destination();
  }
  // Each call creates a new temporary parent and points destination_parent_ at it, but leaves
  // destination_ alone, so a caller that wants the new path there must assign it. Neither "moved"
  // nor "root" exists yet.
  fs::path make_destination() {
    destination_parent_ = destination_parents_.emplace_back("vantrel-archive").path();
    return destination_parent_ / "moved" / "root";
  }
  // Relative path to SHA-256 of every regular file below `folder`, database companions aside.
  static std::map<std::string, std::string> digests(const fs::path& folder) {
    // Keys are relative to the folder, so two trees at different roots compare equal when their
    // contents match.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), folder).string();
      // SQLite creates and removes these two as connections open and close, so they say nothing
      // about whether the copy is faithful.
      if (rel.ends_with("-wal") || rel.ends_with("-shm")) continue;
      out[rel] = to_hex(crypto::sha256(*read_file_bytes(e.path(), 1 << 30)));
    }
    return out;
  }
  // The old root still serves and takes writes.
  void expect_working_at_old_root() {
    EXPECT_EQ(archive_database_path(store()), root_ / "vantrel.db");
    auto page = list_timeline_tail_page(store(), 10, {});
    ASSERT_TRUE(page) << page.error().display();
    const auto frames = page->total_count;
    // The current total goes into both name and time, so repeated calls within a test add distinct
    // frames: with a total of 1 this is after-1.webp at 101.0, next time after-2.webp at 102.0.
    add_frame("after-" + std::to_string(frames) + ".webp", 100.0 + static_cast<double>(frames));
    EXPECT_EQ(list_timeline_tail_page(store(), 10, {})->total_count, frames + 1);
  }

  fs::path root_;
  fs::path destination_;
  fs::path destination_parent_;
  // A deque: a TempFolder cannot move, and each one stays until the test ends.
  std::deque<::vantrel::testing::TempFolder> destination_parents_;
};

TEST_F(RelocationTest, TreeMovesWithEqualDigestsAndThePoolServesOnlyTheNewFile) {
  { auto idle = store().read_pool().lease(ReadLane::Interactive); }
  // The lease just returned leaves an idle connection to the old file in the pool, which must not
  // serve reads after the move.
  const auto generation = store().database_generation();
  auto outcome = relocate_data_root(store(), destination_, false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->copied_file_count, 4u);  // vantrel.db, settings.json, clip, empty file
  EXPECT_EQ(outcome->previous_root, root_);
  EXPECT_EQ(outcome->new_root, destination_);
  EXPECT_FALSE(outcome->previous_root_removed);
  EXPECT_EQ(store().database_generation(), generation + 1);
  // This must come before the next add_frame, which changes the database at the destination and
  // ends the equality.
  EXPECT_EQ(digests(destination_), digests(root_));
  EXPECT_TRUE(fs::exists(root_ / "vantrel.db"));
  for (const auto& e : fs::directory_iterator(destination_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".vantrel-wal-probe-")) << e.path();
  }
  // Writes now land in the new file only.
  add_frame("second.webp", 20.0);
  EXPECT_EQ(archive_database_path(store()), destination_ / "vantrel.db");
  // Two reads, so that a connection returned by the first and reused by the second is checked as
  // well.
  for (int i = 0; i < 2; ++i) {
    auto page = list_timeline_tail_page(store(), 10, {});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total_count, 2u);
  }
  {
    auto reopened_old = open_archive(root_ / "vantrel.db", key_, clock_);
    ASSERT_TRUE(reopened_old);
    // The count is still 1, because the second frame went only to the new file.
    EXPECT_EQ(*reopened_old->lock_write_state()->write_connection.query_int("SELECT COUNT(*) FROM snapshot_index"), 1);
  }
}

TEST_F(RelocationTest, RemovingThePreviousRootAfterASuccessfulMove) {
  auto outcome = relocate_data_root(store(), destination_, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->previous_root_removed);
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_TRUE(fs::exists(destination_ / "audio" / "nested" / "clip.vtaudio"));
  // With the old tree gone, a successful write shows that the store needs nothing from it any
  // more.
  add_frame("second.webp", 20.0);
  fs::create_directories(root_);  // for the fixture's clean-up
}

TEST_F(RelocationTest, TheDataRootsLockFollowsTheArchiveThereAndBack) {
  // Builds the complete expected error, so the comparisons cover the root it names as well as its
  // kind.
  const auto in_use = [](const fs::path& root) { return ArchiveError::in_use(root.string()); };
  auto moved = relocate_data_root(store(), destination_, false);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(open_archive(destination_ / "vantrel.db", key_, clock_).error(), in_use(destination_));
  {
    // The block closes this second archive again. Left open, it would hold the old root's lock and
    // the return below could not take it.
    auto old_root = open_archive(root_ / "vantrel.db", key_, clock_);
    EXPECT_TRUE(old_root) << "the root left behind is free";
  }
  // The outcome of the move is the input for the way back, since it records both the previous and
  // the new root.
  ASSERT_TRUE(return_to_previous_root(store(), *moved));
  EXPECT_EQ(open_archive(root_ / "vantrel.db", key_, clock_).error(), in_use(root_));
  EXPECT_TRUE(open_archive(destination_ / "vantrel.db", key_, clock_)) << "the destination is free again";
  expect_working_at_old_root();
}

TEST_F(RelocationTest, AFolderWhereAnotherProgramHasItsArchiveIsNeverMovedInto) {
  const auto other_key = testing::test_key(5);
  // This archive stays open until the test ends and so keeps its lock on the destination during
  // the attempted move.
  auto other = create_archive(destination_ / "vantrel.db", other_key, clock_);
  ASSERT_TRUE(other);
  const auto other_instance = other->lock_write_state()->archive_instance_id;
  auto outcome = relocate_data_root(store(), destination_, false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), ArchiveError::in_use(destination_.string()));
  // Checked before the helper below, which adds a frame and would make the count 2.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 1) << "still open where it was";
  expect_working_at_old_root();
  EXPECT_EQ(other->lock_write_state()->archive_instance_id, other_instance);
  // The unchanged instance id shows that the file was not replaced, and this write shows that its
  // store still works.
  EXPECT_TRUE(insert_app_usage(*other, 1.0, "exe:x", std::nullopt, std::nullopt)) << "the other archive is untouched";
}

TEST_F(RelocationTest, OverlappingDestinationsAreRefusedAndChangeNothing) {
  // Taken before the refusals and compared before the helper at the end writes another frame.
  const auto before = digests(root_);
  fs::create_directories(destination_parent_ / "alias-target");
  fs::create_directory_symlink(root_, destination_parent_ / "alias");
  struct Case {
    fs::path destination;
    std::string text;
  };
  // The first four spell the current root in different ways, the alias through a symlink, so
  // equality has to be judged on resolved paths and not on text. The last two cover nesting in
  // both directions: a copy into a subfolder would take in its own output, and one into the parent
  // would put the old root inside the new one.
  const std::vector<Case> cases = {
      {root_, "destination data root equals current root"},
      {fs::path(root_.string() + "/"), "destination data root equals current root"},
      {fs::path(root_.string() + "//./"), "destination data root equals current root"},
      {destination_parent_ / "alias", "destination data root equals current root"},
      {root_ / "inner" / "copy", "destination data root is inside the current root"},
      {root_.parent_path(), "destination data root contains the current root"},
  };
  for (const Case& c : cases) {
    auto outcome = relocate_data_root(store(), c.destination, false);
    ASSERT_FALSE(outcome) << c.destination;
    EXPECT_EQ(outcome.error(), ArchiveError::invalid_input(c.text)) << c.destination;
  }
  // The refusal comes before any folder is created, so not even the first level of the nested
  // destination appears.
  EXPECT_FALSE(fs::exists(root_ / "inner"));
  EXPECT_EQ(digests(root_), before);
  expect_working_at_old_root();
}

TEST_F(RelocationTest, FailedProbeLeavesTheArchiveOpenAndNoProbeFiles) {
  RelocationHooks hooks;
  hooks.before_probe = [](const fs::path& probe) { fs::create_directories(probe); };  // the probe cannot be opened
  auto outcome = relocate_data_root(store(), destination_, false, hooks);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ArchiveErrorKind::Sqlite);
  EXPECT_EQ(store().lock_write_state()->write_connection.is_open(), true);
  for (const auto& e : fs::directory_iterator(destination_)) {
    // The folder that the hook put in the probe's place may remain; only other entries count as
    // left behind.
    if (!e.is_directory()) ADD_FAILURE() << "left behind: " << e.path();
  }
  expect_working_at_old_root();
}

TEST_F(RelocationTest, ADestinationWithoutWriteAheadLoggingIsRefusedBeforeTheArchiveCloses) {
  // Another reader holds the probe's file open in a transaction, so its journal cannot become WAL.
  sqlite3* holder = nullptr;
  RelocationHooks hooks;
  hooks.before_probe = [&](const fs::path& probe) {
    ASSERT_EQ(sqlite3_open(probe.c_str(), &holder), SQLITE_OK);
    // BEGIN alone takes no lock. The SELECT takes the shared lock, and the open transaction keeps
    // it after the rows are read. The table gives it something to read.
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE held(x); BEGIN; SELECT * FROM held;", nullptr, nullptr, nullptr),
              SQLITE_OK);
  };
  // The pool's generation serves as the witness: had reads been suspended on the way, it would
  // differ afterwards.
  const auto pool_generation = store().read_pool().generation();
  auto outcome = relocate_data_root(store(), destination_, false, hooks);
  // Closed before the first fatal assertion, so a failing test does not leak the handle or keep
  // the probe's file locked.
  sqlite3_close(holder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ArchiveErrorKind::WalUnavailable) << outcome.error().display();
  EXPECT_EQ(store().read_pool().generation(), pool_generation) << "refused before reads were suspended";
  for (const auto& e : fs::directory_iterator(destination_)) ADD_FAILURE() << "left behind: " << e.path();
  expect_working_at_old_root();
}

TEST_F(RelocationTest, CorruptedCopyIsCaughtAndTheArchiveReopensWhereItWas) {
  RelocationHooks hooks;
  hooks.after_file_copied = [](const fs::path& target) {
    // Appending after the copy makes the target differ from its source, which the hash check must
    // notice.
    if (target.filename() == "settings.json") std::ofstream(target, std::ios::app) << "tampered";
  };
  const auto generation = store().database_generation();
  // Removal of the old root is requested here, yet it must not happen, because the copy never
  // passed its check.
  auto outcome = relocate_data_root(store(), destination_, true, hooks);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "archive I/O error: hash verification mismatch for " + (destination_ / "settings.json").string());
  EXPECT_EQ(store().database_generation(), generation);
  EXPECT_TRUE(fs::exists(root_ / "audio" / "nested" / "clip.vtaudio"));
  expect_working_at_old_root();
}

TEST_F(RelocationTest, ARetryIntoTheFolderOfAFailedMoveKeepsTheRowsAddedBetweenTheTries) {
  // A search still reading during the first move keeps the write-ahead log alive, so that
  // move's partial copy holds a log full of older pages; the move then fails its check.
  auto reader = store().read_pool().lease(ReadLane::Interactive);
  ASSERT_TRUE(reader);
  auto prepared = (*reader->connection())->prepare("SELECT id FROM snapshot_index");
  ASSERT_TRUE(prepared);
  // Held in an optional so that the statement can be finished at a chosen point, before its
  // connection goes back.
  std::optional<Statement> reading(std::move(*prepared));
  // A single step leaves the SELECT unfinished, and with it a read transaction on the log.
  ASSERT_TRUE(reading->step());
  RelocationHooks hooks;
  hooks.after_file_copied = [](const fs::path& target) {
    // Only the copied log is altered, so the first move fails at exactly the file that matters for
    // the retry.
    if (target.filename() == "vantrel.db-wal") std::ofstream(target, std::ios::app) << "tampered";
  };
  auto first = relocate_data_root(store(), destination_, false, hooks);
  ASSERT_FALSE(first);
  ASSERT_NE(first.error().display().find("hash verification mismatch"), std::string::npos) << first.error().display();
  ASSERT_GT(fs::file_size(destination_ / "vantrel.db-wal"), 0u) << "the failed move left a log behind";
  // The statement belongs to the leased connection, so it ends first and the lease goes back
  // afterwards.
  reading.reset();
  reader->release();

  // Twenty frames on top of the first give the 21 expected below. They exist only at the old root,
  // so a retry that kept the stale log in the destination could lose them behind older pages.
  for (int i = 0; i < 20; ++i) add_frame("between-" + std::to_string(i) + ".webp", 50.0 + i);
  auto moved = relocate_data_root(store(), destination_, false);
  ASSERT_TRUE(moved) << moved.error().display();
  auto page = list_timeline_tail_page(store(), 30, {});
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total_count, 21u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 21);
  // The row counts alone could miss a database mixed from new pages and an old log; the integrity
  // check looks at the structure itself.
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
}

TEST_F(RelocationTest, AFolderWhereTheDestinationsLogWouldBeIsRefusedWithTheArchiveOpen) {
  fs::create_directories(destination_ / "vantrel.db-wal");
  const auto pool_generation = store().read_pool().generation();
  auto outcome = relocate_data_root(store(), destination_, false);
  ASSERT_FALSE(outcome);
  // Only the start of the message is compared, up to the colon after the path; the reason behind
  // it is left open.
  EXPECT_TRUE(outcome.error().display().starts_with("archive I/O error: remove stale " +
                                                    (destination_ / "vantrel.db-wal").string() + ": "))
      << outcome.error().display();
  EXPECT_EQ(store().read_pool().generation(), pool_generation) << "refused before reads were suspended";
  expect_working_at_old_root();
}

TEST_F(RelocationTest, AnArchiveThatCannotBeReopenedAfterAFailedMoveSaysSo) {
  RelocationHooks hooks;
  hooks.after_file_copied = [&](const fs::path& target) {
    // Waiting for this one file makes both kinds of damage happen once, in the middle of the copy.
    if (target.filename() != "settings.json") return;
    std::ofstream(target, std::ios::app) << "tampered";  // the copy fails its check
    // Opening for both reading and writing does not truncate, so only the first 4096 bytes are
    // overwritten and the file keeps its length.
    std::fstream old(root_ / "vantrel.db", std::ios::in | std::ios::out | std::ios::binary);
    old << std::string(4096, '\0');  // and the old root can no longer be opened
  };
  auto outcome = relocate_data_root(store(), destination_, false, hooks);
  ASSERT_FALSE(outcome);
  // The kind comes from the failed reopening, the more serious of the two errors, while the text
  // must carry both: where reopening failed, and the mismatch that stopped the move.
  EXPECT_EQ(outcome.error().kind, ArchiveErrorKind::WrongKeyOrCorrupt) << outcome.error().display();
  const std::string shown = outcome.error().display();
  EXPECT_NE(shown.find("reopening " + (root_ / "vantrel.db").string() + " after a failed move"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("hash verification mismatch for " + (destination_ / "settings.json").string()),
            std::string::npos)
      << shown;
}

TEST_F(RelocationTest, LinksAreRefusedOnBothSides) {
  // The link points to a file inside the same root, and it is refused all the same.
  fs::create_symlink(root_ / "settings.json", root_ / "audio" / "link.json");
  auto outcome = relocate_data_root(store(), destination_, true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "archive I/O error: refusing to migrate symlink: " + (root_ / "audio" / "link.json").string());
  expect_working_at_old_root();
  // Without this removal the next attempt would stop at the source's link and never reach the one
  // in the destination.
  fs::remove(root_ / "audio" / "link.json");

  // A link already waiting in the destination is never written through.
  destination_ = make_destination();
  const fs::path outside = destination_parent_ / "outside.json";
  put_text(outside, "untouched");
  fs::create_directories(destination_);
  fs::create_symlink(outside, destination_ / "settings.json");
  outcome = relocate_data_root(store(), destination_, true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "archive I/O error: refusing to migrate into symlink: " + (destination_ / "settings.json").string());
  // Had the copy followed the link, the contents of settings.json would now stand in this outside
  // file.
  EXPECT_EQ(file_text(outside), "untouched");
  EXPECT_TRUE(fs::exists(root_ / "settings.json"));
  expect_working_at_old_root();

  // Nor is a destination folder that is a link.
  const fs::path other = make_destination();
  const auto pool_generation = store().read_pool().generation();
  fs::create_directories(destination_parent_ / "real");
  // The parent must exist for the link to be created in it; the destination itself is then the
  // link.
  fs::create_directories(other.parent_path());
  fs::create_directory_symlink(destination_parent_ / "real", other);
  outcome = relocate_data_root(store(), other, true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "archive I/O error: refusing to migrate into symlink: " + other.string());
  EXPECT_TRUE(fs::is_empty(destination_parent_ / "real")) << "nothing lands behind the link";
  EXPECT_EQ(store().read_pool().generation(), pool_generation) << "refused before reads were suspended";
  expect_working_at_old_root();
}

TEST_F(RelocationTest, SpecialFilesAreRefused) {
  // Opening a pipe for reading normally blocks until a writer appears, so the move has to
  // recognise it by type and not by trying to read it.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  auto outcome = relocate_data_root(store(), destination_, false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "archive I/O error: refusing to migrate special file: " + (root_ / "pipe").string());
  expect_working_at_old_root();
}

TEST_F(RelocationTest, WritesAreRefusedDuringTheMoveAndAWriteInFlightBlocksIt) {
  RelocationHooks hooks;
  std::vector<ArchiveError> refused;
  // Tries a write after each copied file and keeps the errors. The move itself must still succeed.
  hooks.after_file_copied = [&](const fs::path&) {
    auto r = insert_app_usage(store(), 1.0, "exe:x", std::nullopt, std::nullopt);
    if (!r) refused.push_back(r.error());
  };
  auto moved = relocate_data_root(store(), destination_, false, hooks);
  ASSERT_TRUE(moved) << moved.error().display();
  // Guards the line below: if the hook had never run, or the writes had got through, there would
  // be no error to look at.
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.front(), ArchiveError::exclusive_active(ExclusiveOperationKind::DataMigration));

  // A write that stays in flight keeps the move from starting; nothing is touched.
  auto lease = store().coordinator().acquire_mutation_lease(MutationClass::Content, false);
  ASSERT_TRUE(lease);
  const fs::path again = make_destination();
  auto outcome = relocate_data_root(store(), again, false);
  ASSERT_FALSE(outcome);
  // The 1 in the text is the lease held above, which lives until the test ends, so the wait for it
  // runs out.
  EXPECT_EQ(outcome.error().display(),
            "archive busy: timed out waiting for 1 active mutations to drain for DataMigration");
  // Waiting for writes comes before the destination is created, so a move that times out leaves no
  // folder.
  EXPECT_FALSE(fs::exists(again));
  EXPECT_EQ(archive_database_path(store()), destination_ / "vantrel.db");
}

TEST_F(RelocationTest, VerificationRefusesAFileTheKeyCannotOpen) {
  // No file exists at this path, and the result has the same kind as a key that does not fit.
  auto connection = verify_relocated_archive(destination_parent_ / "none.db", std::string(64, 'a'));
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().kind, ArchiveErrorKind::WrongKeyOrCorrupt);
}

TEST_F(RelocationTest, CheckpointedCloseSuspendsReadsAndWrites) {
  // Runs the closing step of a move by itself. Afterwards writes report a closed archive and reads
  // a suspended pool.
  suspend_reads_and_checkpoint(store());
  EXPECT_EQ(insert_app_usage(store(), 1.0, "exe:x", std::nullopt, std::nullopt).error(), ArchiveError::closed());
  EXPECT_EQ(list_timeline_tail_page(store(), 1, {}).error().text, "archive read pool is suspended");
  // SQLite removes the log when the last connection closes after a full checkpoint, so its absence
  // shows that the database file is complete by itself and can be copied.
  EXPECT_FALSE(fs::exists(root_ / "vantrel.db-wal"));
  // Nothing reopens the store by itself; this call brings back both writes and reads.
  ASSERT_TRUE(open_archive_at_root(store(), root_ / "vantrel.db", key_));
  expect_working_at_old_root();
}

}  // namespace
}  // namespace vantrel::archive

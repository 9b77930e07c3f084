// Creating, keying, configuring and reopening the encrypted archive file.

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <fstream>
#include <optional>
#include <functional>

#include "archive_fixture.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/common/files.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;
using testing::test_key;

// Checks how an encrypted archive file is created, opened and refused, and which settings its
// write connection carries. A data root admits one store at a time, so tests that reopen the
// fixture's file first let go of the store that ArchiveTest holds. Several tests damage the file
// through that store, close it and look at the error from open_archive; reopen_after bundles these
// steps. The last tests need no archive and check the clock fallback and the error texts.
class OpenTest : public ArchiveTest {
 protected:
  // Closes the fixture's store so the file can be opened afresh.
  void close_store() { store_.reset(); }
  std::vector<std::uint8_t> file_bytes() { return *read_file_bytes(db_path(), 1 << 30); }
  // Changes the file with `sql`, then opens it afresh.
  auto reopen_after(const std::string& sql) {
    // The order matters: the statement needs the store still open, and opening before the close
    // would be refused as in use.
    exec(sql);
    close_store();
    return open_archive(db_path(), key_, clock_);
  }
};

TEST_F(OpenTest, ArchiveReopensWithItsKeyAtVersion13) {
  // The string is copied and the lock released at the end of this statement, before the store is
  // closed.
  const std::string id = store().lock_write_state()->archive_instance_id;
  close_store();
  auto opened = open_archive(db_path(), key_, clock_);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->database_generation(), 1u);
  auto state = opened->lock_write_state();
  EXPECT_EQ(state->archive_instance_id, id);
  EXPECT_EQ(state->protected_content_generation, 1);
  EXPECT_EQ(*state->write_connection.query_int("SELECT version FROM schema_version"), 13);
}

TEST_F(OpenTest, ASecondStoreOnTheDataRootIsRefusedUntilEveryCopyOfTheFirstIsGone) {
  const ArchiveError in_use = ArchiveError::in_use(folder_.string());
  EXPECT_EQ(in_use.display(), "archive in use by another program: " + folder_.string());
  const std::vector<std::pair<std::string, std::function<ArchiveResult<ArchiveStore>()>>> second_stores = {
      {"open", [&] { return open_archive(db_path(), key_, clock_); }},
      {"create", [&] { return create_archive(db_path(), key_, clock_); }},
  };
  // The copy shares the first store's hold on the data root, so resetting the fixture's own store
  // does not free it.
  std::optional<ArchiveStore> copy = store();
  close_store();  // a copy still holds the archive
  for (const auto& [name, second] : second_stores) {
    auto refused = second();
    ASSERT_FALSE(refused) << name;
    // Creating over an existing file is a SQLite error in a later test, but here it reports the
    // root as in use, so the hold on the root is checked first.
    EXPECT_EQ(refused.error(), in_use) << name;
  }
  EXPECT_TRUE(insert_app_usage(*copy, 1.0, "exe:x", std::nullopt, std::nullopt)) << "the first store is untouched";

  copy.reset();
  auto reopened = open_archive(db_path(), key_, clock_);
  ASSERT_TRUE(reopened) << reopened.error().display();
  // The released store object still exists when the next open succeeds; the hold ends with this
  // call and not with the object.
  release_data_root(*reopened);  // let go for good: another store may take the root
  EXPECT_TRUE(open_archive(db_path(), key_, clock_));
}

TEST_F(OpenTest, FileOnDiskIsEncrypted) {
  close_store();
  const auto bytes = file_bytes();
  ASSERT_GE(bytes.size(), 16u);
  // An unencrypted SQLite file begins with this text and a zero byte; the 15 bytes compared leave
  // the zero out.
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 15), "SQLite format 3");
  // A plain connection without the key cannot read it.
  auto plain = Connection::open(db_path().string(), SQLITE_OPEN_READONLY);
  // Opening succeeds even without the key, because SQLite reads the file only when a statement
  // needs it. The query below is what fails.
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->query_int("SELECT count(*) FROM sqlite_master"));
}

TEST_F(OpenTest, WrongKeyIsRefusedAndTheFileIsLeftAlone) {
  close_store();
  const auto before = file_bytes();
  auto opened = open_archive(db_path(), test_key(2), clock_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ArchiveErrorKind::WrongKeyOrCorrupt);
  EXPECT_EQ(opened.error().display(),
            "wrong encryption key or corrupted archive database: decryption check failed: file is not a database");
  EXPECT_EQ(file_bytes(), before);
  // The right key still works, which also shows that the refused open did not keep its hold on the
  // data root.
  EXPECT_TRUE(open_archive(db_path(), key_, clock_));
}

TEST_F(OpenTest, MissingFileAndFolderAreRefusedWithTheSameText) {
  // The fixture's store is still open, yet "absent.db" in the same folder is reported as missing
  // and not as in use, so the file is checked before the root is claimed.
  for (const auto& path : {folder_ / "absent.db", folder_}) {
    auto opened = open_archive(path, key_, clock_);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().display(),
              "wrong encryption key or corrupted archive database: archive database file does not exist");
  }
}

TEST_F(OpenTest, OtherSchemaVersionIsIncompatible) {
  auto opened = reopen_after("UPDATE schema_version SET version = 12");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ArchiveErrorKind::IncompatibleSchema);
  EXPECT_EQ(opened.error().display(), "incompatible archive schema: incompatible schema version 12 (expected 13)");
}

TEST_F(OpenTest, MissingObjectIsIncompatible) {
  auto opened = reopen_after("DROP TRIGGER trg_v12_snapshot_au");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "incompatible archive schema: missing required v13 trigger: trg_v12_snapshot_au");
}

TEST_F(OpenTest, IdentityRowIsRequired) {
  auto opened = reopen_after("DELETE FROM archive_identity");
  ASSERT_FALSE(opened);
  // The key is right here, but a missing identity is put in the same class as a wrong key or a
  // corrupt file.
  EXPECT_EQ(opened.error().kind, ArchiveErrorKind::WrongKeyOrCorrupt);
  EXPECT_TRUE(opened.error().text.starts_with("missing archive_identity: ")) << opened.error().text;
}

TEST_F(OpenTest, MalformedIdentityIsRefused) {
  auto opened = reopen_after("UPDATE archive_identity SET archive_instance_id = 'not-a-uuid'");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().text.starts_with("invalid archive_instance_id: ")) << opened.error().text;
}

// Unlike a missing trigger, this missing index does not make the file incompatible; opening puts
// it back.
TEST_F(OpenTest, OpeningRecreatesThePendingOcrIndex) {
  auto opened = reopen_after("DROP INDEX idx_snapshot_pending_ocr");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened->lock_write_state()->write_connection.query_int(
                "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_snapshot_pending_ocr'"),
            1);
}

TEST_F(OpenTest, CreationMakesTheFolderChainAndNeverOverwrites) {
  const auto nested = folder_ / "a" / "b" / "vantrel.db";
  {
    // The fixture's store holds folder_ all the while, so the hold applies to the file's own
    // folder and not to the folders above it. The block ends before the next call so that this
    // store is gone by then.
    auto created = create_archive(nested, key_, clock_);
    ASSERT_TRUE(created) << created.error().display();
    auto state = created->lock_write_state();
    ASSERT_TRUE(state->write_connection.execute_batch("INSERT INTO labels(name, color, created_at) VALUES ('keep', 'red', 1)"));
  }
  auto again = create_archive(nested, key_, clock_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ArchiveErrorKind::Sqlite);
  auto opened = open_archive(nested, key_, clock_);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened->lock_write_state()->write_connection.query_text("SELECT name FROM labels"), "keep");
}

TEST_F(OpenTest, WriteConnectionCarriesItsPragmas) {
  // The numbers are SQLite's own codes: synchronous 1 is NORMAL, temp_store 2 is MEMORY and
  // auto_vacuum 2 is INCREMENTAL. A negative cache_size counts KiB, so -65536 is 64 MiB, and
  // busy_timeout is in milliseconds. Several of these hold for one connection only and must be set
  // on each open.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PRAGMA journal_mode;", "wal"},     {"PRAGMA foreign_keys;", "1"},   {"PRAGMA synchronous;", "1"},
      {"PRAGMA temp_store;", "2"},         {"PRAGMA cache_size;", "-65536"}, {"PRAGMA wal_autocheckpoint;", "1000"},
      {"PRAGMA recursive_triggers;", "0"}, {"PRAGMA auto_vacuum;", "2"},    {"PRAGMA busy_timeout;", "5000"},
  };
  for (const auto& [pragma, value] : expected) EXPECT_EQ(query_text(pragma), value) << pragma;
}

TEST_F(OpenTest, KeyTextMustBe64HexCharacters) {
  const std::string good(64, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(63, 'a'), false}, {std::string(65, 'a'), false}, {std::string(63, 'a') + "g", false},
      {"", false},                   {good, true},                   {std::string(64, 'F'), true},
  };
  for (const auto& [text, accepted] : cases) {
    // Each text gets a new connection, so no key from an earlier case is in place. Acceptance
    // concerns the form alone; SQLCipher notices a wrong key only at the first read.
    auto fresh = Connection::open(db_path().string(), SQLITE_OPEN_READONLY);
    auto r = apply_archive_key(*fresh, text);
    EXPECT_EQ(static_cast<bool>(r), accepted) << text;
    if (!accepted) {
      EXPECT_EQ(r.error(), "archive key must be exactly 64 hex characters");
    }
  }
}

TEST_F(OpenTest, KeyTextIsLowerCaseHexOfTheKey) {
  std::array<std::uint8_t, 32> key{};
  // 0x0F must keep its leading zero: 2 digits, 60 zeros for the 30 bytes between, and 2 more make
  // 64.
  key[0] = 0xAB;
  key[31] = 0x0F;
  const auto text = key_text_of(key);
  EXPECT_EQ(std::string(text.view()), "ab" + std::string(60, '0') + "0f");
}

TEST_F(OpenTest, ErrorsNeverCarryTheKeyText) {
  close_store();
  const auto wrong = test_key(9);
  const std::string wrong_text(key_text_of(wrong).view());
  auto opened = open_archive(db_path(), wrong, clock_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display().find(wrong_text), std::string::npos);
}

TEST(NowUnixSeconds, ClockBefore1970GivesTheFallback) {
  // The clock counts nanoseconds, so this is 5 seconds before 1970; the later one checks that half
  // a second survives the conversion.
  ManualClock clock(-5'000'000'000);
  EXPECT_EQ(now_unix_seconds(clock), 1700000000.0);
  ManualClock later(1'750'000'000'500'000'000);
  EXPECT_DOUBLE_EQ(now_unix_seconds(later), 1750000000.5);
}

TEST(ArchiveErrorDisplay, EveryVariantHasItsText) {
  const std::vector<std::pair<ArchiveError, std::string>> cases = {
      {ArchiveError::wrong_key_or_corrupt("x"), "wrong encryption key or corrupted archive database: x"},
      {ArchiveError::wal_unavailable(), "write-ahead logging (WAL) is unavailable on this storage volume"},
      {ArchiveError::incompatible_schema("x"), "incompatible archive schema: x"},
      {ArchiveError::closed(), "archive is closed or suspended"},
      {ArchiveError::exclusive_active(ExclusiveOperationKind::DataMigration), "exclusive archive operation active: DataMigration"},
      {ArchiveError::exclusive_active(ExclusiveOperationKind::VerifiedBackupCleanup),
       "exclusive archive operation active: VerifiedBackupCleanup"},
      {ArchiveError::sqlite("x"), "archive SQLite error: x"},
      {ArchiveError::io("x"), "archive I/O error: x"},
      {ArchiveError::invalid_input("x"), "invalid query or input: x"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace
}  // namespace vantrel::archive

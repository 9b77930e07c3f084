// Row digests and the root: what each change to a backup's content does to a check.

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include "metadata.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/manifest.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel::backup {
namespace {

using archive::Connection;

// Each ":memory:" connection has a private database, so tests can hold two backups side by side
// without one seeing the other's rows.
Connection empty_backup() {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->execute_batch(kBackupSchemaSql));
  return std::move(*c);
}

// A failed ASSERT returns from this helper alone; the calling test carries on with the failure
// recorded.
void exec(Connection& c, const std::string& sql) {
  auto r = c.execute_batch(sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message;
}

// Eleven rows over seven tables, one statement each. Where a table gets two rows, the higher key
// comes first (b.webp before a.webp, label 4 before 3), so running the list forwards and backwards
// gives opposite insertion orders.
const char* const kRows[] = {
    "INSERT INTO sqlar VALUES ('b.webp', 420, 1, 3, x'010203', 1, NULL, NULL, x'09')",
    "INSERT INTO sqlar VALUES ('a.webp', 420, 1, 3, x'040506', 1, NULL, 'h', NULL)",
    "INSERT INTO snapshot_index(id, filename, start_time, duration, app_attribution_state) VALUES (2, 'b.webp', 2.0, 1, 0)",
    "INSERT INTO snapshot_index(id, filename, ocr_text, start_time, duration, app_attribution_state) "
    "VALUES (1, 'a.webp', 'text', 1.0, 0.5, 1)",
    "INSERT INTO labels VALUES (4, 'Work', '#ff0000', 10.0)",
    "INSERT INTO labels VALUES (3, 'Home', '#00ff00', NULL)",
    "INSERT INTO segment_labels VALUES ('b.webp', 4, 5.0)",
    "INSERT INTO segment_labels VALUES ('a.webp', 4, 5.0)",
    "INSERT INTO notes VALUES (1, 'note', NULL, NULL, 0, 6.0)",
    "INSERT INTO segment_notes VALUES ('a.webp', 1, 6.0)",
    "INSERT INTO app_usage VALUES (1, 1.5, 'exe:editor', 'Editor', NULL)",
};

// These values are hashed as given and aren't reconciled with the tables: the empty backup test
// passes a segment count of 2 without a single segment and still succeeds. The negative generation
// makes sure signed values are covered.
ManifestHeader header() {
  ManifestHeader h;
  h.backup_id = *parse_uuid("2f1e0c5a-7b3d-4e8f-9a1b-0c2d3e4f5a6b");
  h.source_schema_version = 13;
  h.source_readiness_generation = 3;
  h.source_archive_instance_id = *parse_uuid("11111111-2222-4333-8444-555555555555");
  h.source_protected_content_generation = -5;
  h.selection_segment_count = h.segment_count = 2;
  h.selection_range_start = h.range_start = 1.0;
  h.selection_range_end = h.range_end = 3.0;
  h.count_labels = 1;
  h.count_segment_labels = 2;
  h.count_notes = 1;
  h.count_segment_notes = 1;
  h.count_app_usage = 1;
  return h;
}

TEST(BackupManifest, EmptyBackupRootCoversOnlyTheHeader) {
  Connection c = empty_backup();
  const ManifestHeader h = header();
  auto built = hash_backup_manifest(c, ManifestMode::Build, h);
  ASSERT_TRUE(built) << describe_backup_error(built.error());
  auto checked = hash_backup_manifest(c, ManifestMode::Check, h);
  ASSERT_TRUE(checked) << describe_backup_error(checked.error());
  // Build and Check must derive the root in the same way, or a backup that was just written would
  // not match its own root.
  EXPECT_EQ(*checked, *built);

  // The header alone, encoded by hand from its values.
  std::vector<std::uint8_t> input = {'V', 'a', 'n', 't', 'r', 'e', 'l', 'B', 'a', 'c', 'k', 'u',
                                     'p', 'M', 'a', 'n', 'i', 'f', 'e', 's', 't', '/', 'v', '1'};
  using C = ManifestValue::Class;
  const auto integer = [](std::int64_t v) { return ManifestValue{C::Integer, v, 0.0, {}}; };
  const auto real = [](double v) { return ManifestValue{C::Real, 0, v, {}}; };
  // Both UUIDs enter the hash as their formatted text with a Text tag, not as raw bytes.
  const std::string id = format_uuid(h.backup_id);
  const std::string instance = format_uuid(h.source_archive_instance_id);
  // The order is part of the format. The encodings are appended to one byte string after the
  // 24-byte prefix, which itself has no tag or length, so moving a value past a different one
  // changes the root.
  for (const ManifestValue& v : std::vector<ManifestValue>{
           integer(2), integer(7), {C::Text, 0, 0.0, id}, integer(13), integer(3), {C::Text, 0, 0.0, instance},
           integer(-5), integer(2), integer(0), real(1.0), real(3.0), integer(2), integer(1), integer(2), integer(1),
           integer(1), integer(1), real(1.0), real(3.0)}) {
    encode_manifest_value(v, input);
  }
  // With no rows in any table nothing follows the header, so a single SHA-256 over this input is
  // the whole root.
  EXPECT_EQ(*built, to_hex(crypto::sha256(input)));
}

TEST(BackupManifest, RootDependsOnContentNotOnInsertionOrder) {
  Connection forward = empty_backup();
  Connection backward = empty_backup();
  for (const char* sql : kRows) exec(forward, sql);
  for (auto it = std::rbegin(kRows); it != std::rend(kRows); ++it) exec(backward, *it);
  auto a = hash_backup_manifest(forward, ManifestMode::Build, header());
  auto b = hash_backup_manifest(backward, ManifestMode::Build, header());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Build stores one entry for each content row, and the entries themselves aren't counted as
  // content.
  EXPECT_EQ(*forward.query_int("SELECT count(*) FROM backup_manifest"), 11);
  // The same content hashed again gives the same root.
  EXPECT_EQ(*hash_backup_manifest(forward, ManifestMode::Check, header()), *a);
  // A header value enters the root but no row check.
  ManifestHeader other = header();
  // Check still succeeds with the altered count and merely returns another root. Comparing that
  // root with an expected one is therefore up to the caller.
  other.count_labels = 3;
  auto changed = hash_backup_manifest(forward, ManifestMode::Check, other);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *a);
  // INTEGER 7 and REAL 7.0 are different values.
  exec(backward, "UPDATE app_usage SET timestamp = 1 WHERE id = 1");
  // The entries in this database date from the Build above, when the timestamp was 1.5, so the
  // updated row no longer matches its stored digest.
  EXPECT_EQ(describe_backup_error(hash_backup_manifest(backward, ManifestMode::Check, header()).error()),
            "backup integrity or manifest verification failed: row SHA-256 mismatch in table app_usage");
}

TEST(BackupManifest, CheckNamesWhatChanged) {
  struct Case {
    const char* tamper;
    std::string error;
  };
  // Entries are looked up by table and row key, so altering a key reads as a missing entry. Rows
  // are checked before totals: removing the segment_notes entry leaves 10 entries for 11 rows, yet
  // the missing entry is what gets reported. Surplus entries show up in the final count, as with
  // 12 against 11.
  const std::vector<Case> cases = {
      {"UPDATE labels SET color = '#000000' WHERE id = 4", "row SHA-256 mismatch in table labels"},
      {"UPDATE sqlar SET data = x'ff' WHERE name = 'a.webp'", "row SHA-256 mismatch in table sqlar"},
      {"DELETE FROM backup_manifest WHERE table_name = 'segment_notes'", "missing backup_manifest entry for table segment_notes"},
      {"UPDATE backup_manifest SET row_key = x'00' WHERE table_name = 'notes'", "missing backup_manifest entry for table notes"},
      {"INSERT INTO backup_manifest VALUES ('labels', x'01', zeroblob(32))", "backup_manifest has 12 rows, expected 11"},
      {"DELETE FROM notes", "backup_manifest has 11 rows, expected 10"},
  };
  for (const Case& c : cases) {
    // A fresh database for each case keeps one change from hiding the effect of the next.
    Connection db = empty_backup();
    for (const char* sql : kRows) exec(db, sql);
    // Build has to come before the change, or the digests would describe the altered rows and
    // Check would find nothing.
    ASSERT_TRUE(hash_backup_manifest(db, ManifestMode::Build, header()));
    exec(db, c.tamper);
    auto checked = hash_backup_manifest(db, ManifestMode::Check, header());
    ASSERT_FALSE(checked) << c.tamper;
    EXPECT_EQ(checked.error(), BackupError::integrity(c.error)) << c.tamper;
  }
  // An entry for a row that does not exist, on an otherwise empty backup.
  Connection db = empty_backup();
  // With no content rows there is no lookup that could fail, so the comparison of totals has to
  // catch the stray entry.
  exec(db, "INSERT INTO backup_manifest VALUES ('labels', x'01', zeroblob(32))");
  EXPECT_EQ(hash_backup_manifest(db, ManifestMode::Check, header()).error(),
            BackupError::integrity("backup_manifest has 1 rows, expected 0"));
}

TEST(BackupManifest, FailedBuildLeavesNoManifestRows) {
  Connection db = empty_backup();
  for (const char* sql : kRows) exec(db, sql);
  // RAISE(ABORT) undoes the refused statement but not earlier ones in the same transaction.
  // Entries already written for other tables go away only if Build rolls back its own work, which
  // the zero count below verifies.
  exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON backup_manifest WHEN NEW.table_name = 'notes' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto built = hash_backup_manifest(db, ManifestMode::Build, header());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), BackupError::sqlite("refused"));
  EXPECT_EQ(*db.query_int("SELECT count(*) FROM backup_manifest"), 0);
}

}  // namespace
}  // namespace vantrel::backup

// Verification of exported pairs and of tampered copies: the first failing check decides.

#include <gtest/gtest.h>

#include <fstream>

#include "backup_fixture.hpp"
#include "vantrel/backup/verification.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;

using testing::BackupTest;
using testing::exec_on;
using testing::open_keyed;

// Exports one good pair per test. Tests that do damage work on copies of it, so pair_ remains the
// reference for keys and expected values.
class VerificationTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    seed();
    // The export has to follow seed(), since the expected counts are those of the seeded rows.
    pair_ = export_pair(request("pair"));
  }

  // The verification text of a copy after `tamper` ran on it with its key ("" when it passes).
  std::string after(const std::string& stem, const std::string& tamper, bool reseal = false) {
    // Each stem gives a separate copy, so one tamper cannot affect the next case.
    auto [backup, key] = copy_pair(pair_, stem);
    {
      // The inner scope closes this connection before the file is resealed or verified, so the
      // change is complete on disk and no open handle remains.
      archive::Connection c = open_keyed(backup, key);
      exec_on(c, tamper);
    }
    // Without a reseal the manifest still describes the old rows. With it the manifest matches the
    // changed ones, and only checks that do not rely on the manifest can fail.
    if (reseal) testing::reseal(backup, key);
    auto r = verify_backup(backup, key);
    return r ? std::string() : describe_backup_error(r.error());
  }

  BackupExportOutcome pair_;
};

TEST_F(VerificationTest, ExportedPairPassesWithItsSummary) {
  auto report = verify_backup(pair_.backup_path, pair_.key_path);
  ASSERT_TRUE(report) << describe_backup_error(report.error());
  EXPECT_EQ(report->manifest_root_sha256, pair_.manifest_root);
  // The number of metadata keys is part of the format: the cases below show that one key more or
  // one key less is refused.
  EXPECT_EQ(report->metadata.size(), 28u);
  EXPECT_EQ(report->backup_id, pair_.backup_id);
  EXPECT_EQ(report->segment_count, 5u);
  EXPECT_EQ(report->count_labels, 2u);
  EXPECT_EQ(report->count_notes, 2u);
  EXPECT_EQ(report->count_app_usage, 2u);
  EXPECT_EQ(report->source_schema_version, 13);
  EXPECT_EQ(report->metadata.at("machine_name"), "test-host");
}

// Each case makes one change and names the first check that catches it, so the table also fixes
// the order of the checks. The "removed" case leaves one manifest row too few, yet the error names
// the missing entry: rows are looked up before the totals are compared. The "added" entry matches
// no row, so only the total, 22 against 21, shows it.
TEST_F(VerificationTest, EachTamperFailsWithItsText) {
  // Answers changes to values that the manifest root covers. A label count of 3 ends here, while a
  // changed machine_name or count_sqlar passes, so those two are not covered.
  const std::string tampered = "backup integrity or manifest verification failed: manifest_root_sha256 mismatch (backup tampered)";
  const std::string incompatible = "incompatible backup schema or metadata: ";
  // Joins the values into the SQL without escaping, so a key or value used here must not contain a
  // single quote.
  const auto set = [](const std::string& key, const std::string& value) {
    return "UPDATE backup_metadata SET value = '" + value + "' WHERE key = '" + key + "'";
  };
  struct Case {
    // Names the copied files and labels a failing case, so it must be unique within the table.
    std::string stem;
    std::string tamper;
    std::string error;  // "" passes
  };
  // Numbers are compared by value, not spelling: "+13", "+2" and "1.0e2" (the exported
  // range_start, 100) pass, while "13.0" and " 2" do not parse. 4294967309 is 2^32 + 13 and would
  // turn into the accepted 13 if it were cut to 32 bits. Identifiers pass in upper case or braces
  // because they are parsed, but the manifest root is compared as text, so upper case breaks it.
  // The orphan link counts twice, as neither its file name nor label 77 exists, and it is reported
  // ahead of its missing manifest entry.
  const std::vector<Case> cases = {
      {"colour", "UPDATE labels SET color = '#123456' WHERE name = 'Work'",
       "backup integrity or manifest verification failed: row SHA-256 mismatch in table labels"},
      {"removed", "DELETE FROM backup_manifest WHERE (table_name, row_key) = "
                  "(SELECT table_name, row_key FROM backup_manifest WHERE table_name = 'app_usage' LIMIT 1)",
       "backup integrity or manifest verification failed: missing backup_manifest entry for table app_usage"},
      {"added", "INSERT INTO backup_manifest VALUES ('notes', x'0102', zeroblob(32))",
       "backup integrity or manifest verification failed: backup_manifest has 22 rows, expected 21"},
      {"extra_key", "INSERT INTO backup_metadata VALUES ('extra', 'x')",
       incompatible + "backup_metadata key set does not match Backup Format v2"},
      {"missing_key", "DELETE FROM backup_metadata WHERE key = 'backup_id'",
       incompatible + "backup_metadata key set does not match Backup Format v2"},
      {"extra_table", "CREATE TABLE extra (x)", incompatible + "backup table inventory does not match Backup Format v2"},
      {"no_version_table", "DROP TABLE schema_version",
       incompatible + "backup table inventory does not match Backup Format v2"},
      {"format", set("backup_format_version", "3"), incompatible + "unsupported backup format, schema, or voice-audio policy"},
      {"policy", set("voice_note_audio_policy", "included"),
       incompatible + "unsupported backup format, schema, or voice-audio policy"},
      {"schema_9", set("source_schema_version", "9"), incompatible + "source_schema_version 9 not in accepted [10, 11, 12, 13]"},
      {"schema_plus", set("source_schema_version", "+13"), ""},
      {"schema_float", set("source_schema_version", "13.0"), incompatible + "invalid source_schema_version"},
      {"schema_wide", set("source_schema_version", "4294967309"), incompatible + "invalid source_schema_version"},
      {"backup_id", set("backup_id", "not-a-uuid"), incompatible + "invalid backup_id"},
      {"readiness", set("source_readiness_generation", "-1"), incompatible + "invalid readiness generation"},
      {"instance", set("source_archive_instance_id", "x"), incompatible + "invalid source_archive_instance_id"},
      {"protected", set("source_protected_content_generation", "1.5"), incompatible + "invalid protected_content_generation"},
      {"notes_plus", set("count_notes", "+2"), ""},
      {"notes_negative", set("count_notes", "-1"), incompatible + "invalid count count_notes"},
      {"notes_space", set("count_notes", " 2"), incompatible + "invalid count count_notes"},
      {"dependency", set("dependency_segment_count", ""), incompatible + "invalid count dependency_segment_count"},
      {"range_inf", set("range_start", "1e999"), incompatible + "non-finite range_start"},
      {"range_nan", set("selection_range_end", "nan"), incompatible + "non-finite selection_range_end"},
      {"range_abc", set("range_start", "abc"), incompatible + "invalid float range_start"},
      {"range_same_value", set("range_start", "1.0e2"), ""},
      {"upper_id", "UPDATE backup_metadata SET value = upper(value) WHERE key = 'backup_id'", ""},
      {"braced_id", "UPDATE backup_metadata SET value = '{' || value || '}' WHERE key = 'source_archive_instance_id'", ""},
      {"upper_root", "UPDATE backup_metadata SET value = upper(value) WHERE key = 'manifest_root_sha256'", tampered},
      {"labels_count", set("count_labels", "3"), tampered},
      {"machine", set("machine_name", "elsewhere"), ""},
      {"count_sqlar", set("count_sqlar", "99"), ""},
      {"orphan_link", "INSERT INTO segment_labels VALUES ('nowhere.webp', 77, 1.0)",
       "backup integrity or manifest verification failed: foreign_key_check found 2 violations"},
  };
  // The loop uses EXPECT, so one wrong case does not hide the ones after it.
  for (const Case& c : cases) EXPECT_EQ(after(c.stem, c.tamper), c.error) << c.stem;
}

// Goes through the checks in their order: key file form, opening the backup, decryption, sidecars.
// Each step repairs the fault before it, so that only the next one can answer.
TEST_F(VerificationTest, FilesAroundTheDatabaseAreCheckedFirst) {
  // A short key file fails before the backup is even looked for.
  auto [backup, key] = copy_pair(pair_, "keys");
  ::vantrel::testing::put_text(key, std::string(63, 'a'));
  // The key is one digit short of 64 and the backup does not exist. The key error wins, which
  // proves the order.
  EXPECT_EQ(describe_backup_error(verify_backup(folder_ / "absent.vantrelbackup", key).error()),
            "invalid .vantrelkey file format");

  ::vantrel::testing::put_text(key, std::string(64, 'a'));
  // This key has the right form but is not the key of this backup, so the failure moves from the
  // format check to decryption.
  EXPECT_EQ(describe_backup_error(verify_backup(backup, key).error()), "unable to decrypt backup with provided key");

  // The real key has to be back in place, or the following steps would keep stopping at the key.
  std::filesystem::copy_file(pair_.key_path, key, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(describe_backup_error(verify_backup(folder_ / "absent.vantrelbackup", key).error()),
            "I/O error: unable to open database file");
  // An empty sidecar is enough to be refused: its presence counts, not its content.
  for (const char* sidecar : {"-shm", "-wal"}) {
    ::vantrel::testing::put_text(backup.string() + sidecar, "");
    EXPECT_EQ(describe_backup_error(verify_backup(backup, key).error()),
              "backup integrity or manifest verification failed: standalone backup must not have WAL/SHM sidecars");
    // Removing the file lets the next round test the other sidecar alone, and lets the final
    // verification pass.
    std::filesystem::remove(backup.string() + sidecar);
  }
  EXPECT_TRUE(verify_backup(backup, key));
  // Verification reads only: nothing appeared beside the backup.
  EXPECT_EQ(testing::entries_of(backup.parent_path()), (std::vector<std::string>{"keys.vantrelbackup", "keys.vantrelkey"}));
}

TEST_F(VerificationTest, DamagedPagesFailTheCipherCheck) {
  auto [backup, key] = copy_pair(pair_, "pages");
  const auto size = std::filesystem::file_size(backup);
  // Pages 1 and 2, counted from zero, are damaged below, so the file must hold at least three
  // pages of 4096 bytes. Otherwise the writes would lengthen the file instead of damaging it.
  ASSERT_GE(size, 3u * 4096u);
  std::fstream file(backup, std::ios::in | std::ios::out | std::ios::binary);
  // Page 0 is left whole because the key is proved by reading it. Damage there would show up as a
  // failure to decrypt and never reach the integrity check.
  for (std::uintmax_t page : {1u, 2u}) {
    // The writes land at offsets 4196 and 8292, one spot inside each page, and each damaged page
    // adds one to the two errors expected below.
    file.seekp(static_cast<std::streamoff>(page * 4096 + 100));
    file.put('\x5a').put('\xa5');
  }
  // Closing flushes the buffered bytes, so the verification reads the damaged pages.
  file.close();
  EXPECT_EQ(describe_backup_error(verify_backup(backup, key).error()),
            "backup integrity or manifest verification failed: cipher_integrity_check reported 2 errors");
}

TEST_F(VerificationTest, ResealedContentChangePassesOnlyAsConsistentContent) {
  // A reseal makes the manifest agree with the new content: only the engine's checks and the
  // format rules are left to find anything.
  EXPECT_EQ(after("resealed_colour", "UPDATE labels SET color = '#123456' WHERE name = 'Work'", true), "");
  // An empty duration passes as well: once the manifest agrees, the verification does not judge
  // whether a column's value makes sense.
  EXPECT_EQ(after("resealed_null", "UPDATE snapshot_index SET duration = NULL WHERE filename = 'b.webp'", true), "");
}

}  // namespace
}  // namespace vantrel::backup

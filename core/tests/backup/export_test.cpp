// Export: the files it leaves, what the backup holds, the journal, and what each failing step
// leaves behind.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backup_fixture.hpp"
#include "probe.hpp"
#include "vantrel/backup/verification.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;

using testing::BackupTest;
using testing::entries_of;
using testing::int_on;
using testing::open_keyed;

// The parts of one journal record that the tests compare. The generation orders the two slots; the
// ids tie them to one export and its backup.
struct Slot {
  std::string phase;
  std::uint64_t generation = 0;
  std::string operation_id;
  std::string backup_id;
};

class ExportTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    seed();
  }

  [[nodiscard]] fs::path out() const { return folder_ / "out"; }
  [[nodiscard]] fs::path journal() const { return folder_ / "journal"; }

  std::optional<Slot> slot(const std::string& name) {
    // An absent or empty slot is a normal state and gives nullopt, while text that doesn't parse
    // as strict JSON also fails the test.
    const std::string text = ::vantrel::testing::file_text(journal() / name);
    if (text.empty()) return std::nullopt;
    auto v = json::parse_strict(text);
    EXPECT_TRUE(v) << text;
    if (!v) return std::nullopt;
    const json::Value& r = *v->find("record");
    return Slot{r.find("phase")->as_string(), *r.find("generation")->as_u64(), r.find("operation_id")->as_string(),
                r.find("backup_id")->as_string()};
  }

  // The phase of the slot with the highest generation, or "" without slots.
  std::string last_phase() {
    auto a = slot("slot-a.json");
    auto b = slot("slot-b.json");
    // With one slot present that slot decides, as after a first record; with two, the higher
    // generation does.
    if (!a && !b) return "";
    if (!b || (a && a->generation > b->generation)) return a->phase;
    return b->phase;
  }

  // The script recomputes the MAC with the archive's key and prints two values parted by a space.
  // The second is cut at 64 characters, which drops the line end, so the two can be compared
  // directly.
  std::pair<std::string, std::string> recomputed_mac(const fs::path& slot_file) {
    int status = 0;
    const std::string out = testing::run_command(
        "/usr/bin/python3 '" + testing::oracle_script("journal_hmac.py") + "' '" + slot_file.string() + "' " + to_hex(key_), status);
    EXPECT_EQ(status, 0) << out;
    const auto space = out.find(' ');
    return {out.substr(0, space), out.substr(space + 1, 64)};
  }
};

TEST_F(ExportTest, LeavesExactlyThePairAndItsAuthenticatedJournal) {
  const BackupExportOutcome outcome = export_pair(request("Vantrel_Backup_1700000000"));
  ASSERT_EQ(outcome.segment_count, 5u);
  // The label "Unused" sits on no frame and is left out. Of the four usage rows only 150 and 450
  // fall into the covered period.
  EXPECT_EQ(outcome.label_count, 2u);
  EXPECT_EQ(outcome.note_count, 2u);
  EXPECT_EQ(outcome.app_usage_count, 2u);
  // The exact list also shows that the staging file is gone and that the journal went elsewhere.
  EXPECT_EQ(entries_of(out()),
            (std::vector<std::string>{"Vantrel_Backup_1700000000.vantrelbackup", "Vantrel_Backup_1700000000.vantrelkey"}));

  const std::string key = testing::key_text(outcome.key_path);
  // The file holds 32 bytes as lowercase hex and nothing more; even a line end would fail the
  // length.
  EXPECT_TRUE(key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos) << key;
  EXPECT_EQ(testing::file_mode(outcome.key_path), 0600u);
  EXPECT_EQ(testing::file_mode(outcome.backup_path), 0600u);

  archive::Connection c = open_keyed(outcome.backup_path, outcome.key_path);
  // SQLite's own tables, such as sqlite_sequence, are not counted.
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 10);
  // The backup has a schema number of its own, 7, apart from the source archive's 13 that the
  // metadata records below.
  EXPECT_EQ(int_on(c, "SELECT version FROM schema_version"), 7);
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM schema_version"), 1);
  // With a rollback journal instead of a write-ahead log, the backup is complete as a single file.
  // The 1 below is SQLite's full auto-vacuum.
  EXPECT_EQ(*c.query_text("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(int_on(c, "PRAGMA auto_vacuum"), 1);
  auto m = testing::metadata_of(c);
  // An exact count, so a metadata key added or dropped in the export has to be changed here as
  // well.
  ASSERT_EQ(m.size(), 28u);
  // No frame is brought in as a dependency, so selected, total and copied rows must all be the
  // same number.
  for (const char* k : {"segment_count", "count_sqlar", "count_snapshot_index"}) EXPECT_EQ(m[k], m["selection_segment_count"]);
  EXPECT_EQ(m["segment_count"], "5");
  EXPECT_EQ(m["dependency_segment_count"], "0");
  EXPECT_EQ(m["range_start"], "100.0");
  // The end is where the last frame ends, 500.0 + 4.0, not where it starts. Whole values keep
  // their ".0" in the stored text.
  EXPECT_EQ(m["range_end"], "504.0");
  EXPECT_EQ(m["range_start"], m["selection_range_start"]);
  EXPECT_EQ(m["range_end"], m["selection_range_end"]);
  EXPECT_EQ(m["schema_version"], "7");
  EXPECT_EQ(m["backup_format_version"], "2");
  EXPECT_EQ(m["source_schema_version"], "13");
  EXPECT_EQ(m["vantrel_version"], "2.3.2");
  EXPECT_EQ(m["build_number"], "248");
  EXPECT_EQ(m["machine_name"], "test-host");
  EXPECT_EQ(m["backup_id"], format_uuid(outcome.backup_id));
  EXPECT_EQ(m["manifest_root_sha256"], outcome.manifest_root);
  EXPECT_EQ(m["voice_note_audio_policy"], "excluded_database_only");
  EXPECT_EQ(m["voice_note_audio_key_policy"], "excluded_this_device_only");
  // UTC with whole seconds: 2025-06-15T15:06:40Z, digits in the places of the 9s.
  const std::string date = m["export_date"];
  // This has to stop the test on a mismatch, because the loop below indexes a shape of exactly 20
  // characters.
  ASSERT_EQ(date.size(), 20u) << date;
  for (std::size_t i = 0; i < date.size(); ++i) {
    const char shape = "9999-99-99T99:99:99Z"[i];
    EXPECT_TRUE(shape == '9' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == shape) << date;
  }
  {
    // Nothing has been written to the archive since the export, so its current generations must
    // equal the recorded ones. The block releases the lock before the test goes on.
    auto state = store().lock_write_state();
    EXPECT_EQ(m["source_archive_instance_id"], state->archive_instance_id);
    EXPECT_EQ(m["source_protected_content_generation"], std::to_string(state->protected_content_generation));
    EXPECT_EQ(m["source_readiness_generation"], std::to_string(state->database_generation));
  }

  // The journal: slot a holds the last phase, slot b the one before, of the same export.
  auto a = slot("slot-a.json");
  auto b = slot("slot-b.json");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->phase, "Verified");
  // The records alternate between the slots, starting with slot a: Staging 1, Prepared 2,
  // KeyPublished 3, PairPublished 4, Verified 5. Odd generations therefore sit in slot a and even
  // ones in slot b.
  EXPECT_EQ(a->generation, 5u);
  EXPECT_EQ(b->phase, "PairPublished");
  EXPECT_EQ(b->generation, 4u);
  EXPECT_EQ(a->operation_id, b->operation_id);
  EXPECT_EQ(a->backup_id, m["backup_id"]);
  EXPECT_EQ(b->backup_id, m["backup_id"]);
  for (const char* name : {"slot-a.json", "slot-b.json"}) {
    const auto [mac, stored] = recomputed_mac(journal() / name);
    EXPECT_EQ(mac, stored) << name;
  }
  // A changed character anywhere in the record no longer matches its MAC.
  std::string text = ::vantrel::testing::file_text(journal() / "slot-a.json");
  // Both words have eight letters, so the text stays valid JSON of the same length and only the
  // phase differs.
  text.replace(text.find("Verified"), 8, "Prepared");
  ::vantrel::testing::put_text(folder_ / "changed.json", text);
  const auto [mac, stored] = recomputed_mac(folder_ / "changed.json");
  EXPECT_NE(mac, stored);
}

TEST_F(ExportTest, IndependentRecomputationGivesTheStoredRoot) {
  // Text that is not valid UTF-8 hashes as its replacement text: a reseal after writing it
  // keeps the pair valid, and Python's own decoder must agree on every byte.
  const BackupExportOutcome outcome = export_pair(request("oracle"));
  auto [backup, key] = copy_pair(outcome, "oracle");
  {
    // The block closes this connection before reseal() opens its own on the same file.
    archive::Connection c = open_keyed(backup, key);
    // Casting a blob to TEXT keeps its bytes unchecked, which is how text that isn't valid UTF-8
    // gets into the columns.
    testing::exec_on(c, "UPDATE labels SET name = CAST(x'576f726bff' AS TEXT) WHERE name = 'Work';"
                        "UPDATE notes SET text = CAST(x'61e282c3a8eda080f08080f4908080c0af41' AS TEXT) WHERE id = 1;"
                        "UPDATE app_usage SET window_title = CAST(x'e2828041' AS TEXT);");
  }
  testing::reseal(backup, key);
  // The library has to accept its own root over the odd text before the comparison with Python
  // means anything.
  ASSERT_TRUE(verify_backup(backup, key));
  for (const fs::path& pair : {outcome.backup_path, backup}) {
    const fs::path key_path = pair == backup ? key : outcome.key_path;
    // Both pairs have the stem "oracle" and so share one plain file; the second round replaces the
    // first one's database.
    const fs::path plain = testing::decrypt_with_shell(pair, key_path, folder_ / (pair.stem().string() + "-plain.db"));
    int status = 0;
    const std::string root = testing::run_command(
        "/usr/bin/python3 '" + testing::oracle_script("manifest_root.py") + "' '" + plain.string() + "'", status);
    EXPECT_EQ(status, 0) << root;
    archive::Connection c = open_keyed(pair, key_path);
    // The script's output is cut to the 64 hex digits of the root, without the line end.
    EXPECT_EQ(root.substr(0, 64), testing::metadata_of(c)["manifest_root_sha256"]) << pair;
  }
}

TEST_F(ExportTest, RangeSelectsByStartTimeAndBringsWhatTheFramesCarry) {
  const BackupExportOutcome outcome = export_pair(request("range", 200.0, 400.0));
  // Frames b, c and d start at 200, 300 and 400. The start alone decides: d is taken although it
  // ends at 402.5.
  EXPECT_EQ(outcome.segment_count, 3u);  // both ends included
  archive::Connection c = open_keyed(outcome.backup_path, outcome.key_path);
  // The backup keeps the row ids of the source archive instead of numbering the frames anew.
  const auto ids_in_archive =
      query_text("SELECT group_concat(id) FROM (SELECT id FROM snapshot_index WHERE start_time BETWEEN 200 AND 400 ORDER BY id)");
  EXPECT_EQ(*c.query_text("SELECT group_concat(id) FROM (SELECT id FROM snapshot_index ORDER BY id)"), ids_in_archive);
  // Work sits on a and b, only b is in range; Travel on d; Unused on nothing.
  EXPECT_EQ(*c.query_text("SELECT group_concat(name) FROM (SELECT name FROM labels ORDER BY id)"), "Work,Travel");
  // Work on b and Travel on d. The link of Work to a stays out although the label itself is
  // exported.
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM segment_labels"), 2);
  // The typed note hangs on a.webp, outside the range, so only the voice note on b comes along.
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM notes"), 1);
  EXPECT_EQ(*c.query_text("SELECT audio_filename FROM notes"), testing::kVoiceFile);
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM app_usage"), 0);  // usage lies outside 200 .. 402.5
  // The thumbnail from its own table, in the backup's sqlar column.
  EXPECT_EQ(*c.query_text("SELECT hex(thumbnail) FROM sqlar WHERE name = 'b.webp'"), "07070707");
  // A frame without text or fingerprint carries NULLs.
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM snapshot_index WHERE filename = 'c.webp' AND ocr_text IS NULL "
                      "AND ocr_bounding_boxes IS NULL AND visual_fingerprint IS NULL"),
            1);
  // The archive keeps the boxes in snapshot_text, while the backup has them in snapshot_index, so
  // the source side needs a join on the id.
  EXPECT_EQ(*c.query_text("SELECT ocr_bounding_boxes FROM snapshot_index WHERE filename = 'b.webp'"),
            query_text("SELECT ocr_bounding_boxes FROM snapshot_text t JOIN snapshot_index i ON i.id = t.id "
                       "WHERE i.filename = 'b.webp'"));
  // frame() never sets these two, so any value here would have been made up by the export.
  EXPECT_EQ(int_on(c, "SELECT count(*) FROM snapshot_index WHERE text_embedding IS NOT NULL OR window_title IS NOT NULL"), 0);
}

TEST_F(ExportTest, WholeArchiveWithoutBoundsAndUsageOfTheCoveredPeriod) {
  const BackupExportOutcome outcome = export_pair(request("all"));
  EXPECT_EQ(outcome.segment_count, 5u);
  archive::Connection c = open_keyed(outcome.backup_path, outcome.key_path);
  // The usage from the first frame's start (100) to the last frame's end (504), though the
  // requested range had no bounds.
  EXPECT_EQ(*c.query_text("SELECT group_concat(timestamp) FROM (SELECT timestamp FROM app_usage ORDER BY id)"), "150.0,450.0");
  // This frame has no row in sqlar_thumbnails, so the export must fall back to the thumbnail in
  // sqlar. SQLite's hex() writes capitals.
  EXPECT_EQ(*c.query_text("SELECT hex(thumbnail) FROM sqlar WHERE name = 'e.webp'"), "0A0B0C");
  const std::string note_ids = "SELECT group_concat(id) FROM (SELECT id FROM notes ORDER BY id)";
  // Notes keep their ids too, just like the frames.
  EXPECT_EQ(*c.query_text(note_ids), query_text(note_ids));
}

TEST_F(ExportTest, EmptyRangeLeavesOnlyTheStagingRecord) {
  // The first range starts after the last frame at 500; the second is reversed, so no start time
  // can satisfy both of its ends.
  for (auto [start, end] : {std::pair{600.0, 700.0}, std::pair{400.0, 200.0}}) {
    auto r = create_backup(store(), request("empty", start, end));
    ASSERT_FALSE(r);
    EXPECT_EQ(describe_backup_error(r.error()), "no timeline segments matched the requested backup range");
    EXPECT_TRUE(entries_of(out()).empty());
    EXPECT_EQ(slot("slot-a.json")->phase, "Staging");
    // The second round finds the slot of the first and still ends at generation 1, so numbering
    // starts again with each export.
    EXPECT_EQ(slot("slot-a.json")->generation, 1u);
    EXPECT_FALSE(slot("slot-b.json"));
  }
}

TEST_F(ExportTest, WithoutJournalFolderNoSlotIsWritten) {
  BackupExportRequest r = request("quiet");
  r.journal_folder.reset();
  export_pair(r);
  // Not even the folder may be created.
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(ExportTest, MissingFoldersAreCreated) {
  BackupExportRequest r = request("x");
  // The two files go to different folders, neither of which exists, so parents must be created for
  // each path separately.
  r.backup_path = folder_ / "deep" / "er" / "b.vantrelbackup";
  r.key_path = folder_ / "keys" / "only" / "b.vantrelkey";
  export_pair(r);
  EXPECT_TRUE(verify_backup(r.backup_path, r.key_path));
}

TEST_F(ExportTest, LinkToAMissingLabelFailsTheCopy) {
  // The source only accepts the link while its foreign keys are switched off. The frame a.webp is
  // part of the export, so the link is copied, and the backup's own foreign keys reject it.
  exec("PRAGMA foreign_keys = OFF; INSERT INTO segment_labels VALUES ('a.webp', 999, 1.0); PRAGMA foreign_keys = ON;");
  auto r = create_backup(store(), request("broken"));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_backup_error(r.error()), "archive error: archive SQLite error: SQLite error: FOREIGN KEY constraint failed");
  EXPECT_EQ(last_phase(), "Staging");
}

TEST_F(ExportTest, ClosedArchiveStopsAtTheRowCopy) {
  // The archive object stays and only its connection is closed. The Staging record is still
  // written, so the error first appears when rows are to be read.
  store().lock_write_state()->write_connection.close();
  auto r = create_backup(store(), request("closed"));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_backup_error(r.error()), "archive error: archive is closed or suspended");
  EXPECT_EQ(last_phase(), "Staging");
}

TEST_F(ExportTest, JournalPathsAreEscapedAlikeOrRefused) {
  BackupExportRequest r = request("x");
  // The folder name really contains a backslash, two quotes and a tab, each of which JSON has to
  // escape.
  const fs::path odd = folder_ / "back\\slash \"quoted\"\ttab";
  r.backup_path = odd / "b.vantrelbackup";
  r.key_path = odd / "b.vantrelkey";
  export_pair(r);
  const std::string text = ::vantrel::testing::file_text(journal() / "slot-a.json");
  EXPECT_NE(text.find("back\\\\slash \\\"quoted\\\"\\ttab"), std::string::npos) << text;
  // This fixes the indentation and the order of the first fields as well, so a changed layout
  // fails here even where the JSON means the same.
  EXPECT_NE(text.find("\n  \"record\": {\n    \"magic\": \"VANTREL_BACKUP_PUBLICATION\",\n    \"version\": 2,\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  for (const char* name : {"slot-a.json", "slot-b.json"}) {
    // The Python script must arrive at the same MAC over the escaped paths.
    const auto [mac, stored] = recomputed_mac(journal() / name);
    EXPECT_EQ(mac, stored) << name;
  }

  // The byte 0xff occurs in no valid UTF-8 text, so this path can't be written to the journal as a
  // string, and the export is refused.
  r.backup_path = folder_ / "bad\xff" / "b.vantrelbackup";
  auto refused = create_backup(store(), r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe_backup_error(refused.error()), "I/O error: path contains invalid UTF-8 characters");
}

TEST_F(ExportTest, EachFailingStepLeavesWhatItShould) {
  const std::string staging = "s.vantrelbackup.staging";
  const std::string backup = "s.vantrelbackup";
  const std::string key = "s.vantrelkey";
  // `left` is what remains in the output folder and `last_phase` what the journal says, with ""
  // standing for no slot at all.
  struct Case {
    BackupStep step;
    std::vector<std::string> left;
    std::string last_phase;
    bool row_copy = false;  // the error reaches the caller wrapped by the archive
  };
  // The probe fails a step before its work is done. At OpenStaging there is no staging file yet,
  // from KeyStaging on there is one, and at RecordKeyPublished the key file has joined it. A
  // failure at PublishBackup removes both again, while from RecordPairPublished on the finished
  // pair stays.
  const std::vector<Case> cases = {
      {BackupStep::CopyArchiveState, {}, ""},
      {BackupStep::CopyJournalKey, {}, ""},
      {BackupStep::RecordStaging, {}, ""},
      {BackupStep::CreateFolders, {}, "Staging"},
      {BackupStep::OpenStaging, {}, "Staging"},
      {BackupStep::KeyStaging, {staging}, "Staging"},
      {BackupStep::CreateSchema, {staging}, "Staging"},
      {BackupStep::ExportRows, {staging}, "Staging"},
      {BackupStep::RowCopyStarted, {staging}, "Staging", true},
      {BackupStep::RowCopied, {staging}, "Staging", true},
      {BackupStep::BuildManifest, {staging}, "Staging"},
      {BackupStep::WriteMetadata, {staging}, "Staging"},
      {BackupStep::RecordPrepared, {staging}, "Staging"},
      {BackupStep::WriteKeyFile, {staging}, "Prepared"},
      {BackupStep::RecordKeyPublished, {staging, key}, "Prepared"},
      {BackupStep::PublishBackup, {}, "KeyPublished"},
      {BackupStep::RecordPairPublished, {backup, key}, "KeyPublished"},
      {BackupStep::VerifyPair, {backup, key}, "PairPublished"},
      {BackupStep::RecordVerified, {backup, key}, "PairPublished"},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Every case starts without files or slots, so what is found afterwards comes from this step
    // alone.
    fs::remove_all(out(), ignored);
    fs::remove_all(journal(), ignored);
    const BackupError injected = BackupError::io("injected at step " + std::to_string(static_cast<int>(c.step)));
    auto r = create_backup_probed(store(), request("s"), [&](BackupStep s) -> BackupResult<void> {
      if (s == c.step) return fail(injected);
      return {};
    });
    ASSERT_FALSE(r) << injected.text;
    // The two row copy steps run inside the archive's own copy, which adds its prefix to the error
    // on the way out.
    const std::string expected = c.row_copy ? "archive error: archive SQLite error: " + describe_backup_error(injected)
                                            : describe_backup_error(injected);
    EXPECT_EQ(describe_backup_error(r.error()), expected);
    auto left = c.left;
    // entries_of() returns sorted names, so the table may list them in any order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries_of(out()), left) << injected.text;
    EXPECT_EQ(last_phase(), c.last_phase) << injected.text;
  }
}

TEST_F(ExportTest, ExistingFilesAreNeverReplaced) {
  // A key file already there: the export stops at the key, which stays as it was.
  fs::create_directories(out());
  ::vantrel::testing::put_text(out() / "taken.vantrelkey", "someone else's key");
  auto r = create_backup(store(), request("taken"));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_backup_error(r.error()), "I/O error: File exists (os error 17)");
  EXPECT_EQ(::vantrel::testing::file_text(out() / "taken.vantrelkey"), "someone else's key");
  // The key file is written after the Prepared record, so generation 2 is the last one this export
  // reaches.
  EXPECT_EQ(slot("slot-b.json")->phase, "Prepared");
  EXPECT_EQ(slot("slot-b.json")->generation, 2u);
  EXPECT_EQ(slot("slot-a.json")->phase, "Staging");
  EXPECT_EQ(slot("slot-a.json")->generation, 1u);

  // A backup already there: the rename is refused, and this export's key file goes with it.
  ::vantrel::testing::put_text(out() / "held.vantrelbackup", "someone else's backup");
  // Here the key is free and gets published first, and only then does the rename meet the existing
  // file. The export takes back its key and its staging file but leaves the file it found alone.
  r = create_backup(store(), request("held"));
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_backup_error(r.error()), "I/O error: File exists (os error 17)");
  EXPECT_EQ(::vantrel::testing::file_text(out() / "held.vantrelbackup"), "someone else's backup");
  EXPECT_FALSE(fs::exists(out() / "held.vantrelkey"));
  EXPECT_FALSE(fs::exists(out() / "held.vantrelbackup.staging"));
  // KeyPublished is generation 3 in slot a and so outranks the 2 in slot b.
  EXPECT_EQ(last_phase(), "KeyPublished");
}

TEST_F(ExportTest, PublishedPairThatDiffersFromTheExportFails) {
  // Something rewrites the published backup consistently before it is read back.
  auto r = create_backup_probed(store(), request("swapped"), [&](BackupStep s) -> BackupResult<void> {
    // At this point both files have their final names and the export is about to read them back.
    if (s != BackupStep::VerifyPair) return {};
    {
      // The connection must be closed before reseal() opens the same file.
      archive::Connection c = open_keyed(out() / "swapped.vantrelbackup", out() / "swapped.vantrelkey");
      testing::exec_on(c, "UPDATE labels SET color = '#010101'");
    }
    testing::reseal(out() / "swapped.vantrelbackup", out() / "swapped.vantrelkey");
    return {};
  });
  ASSERT_FALSE(r);
  // After the reseal the changed pair is consistent in itself, so only the comparison with the
  // summary of this export can notice the swap.
  EXPECT_EQ(describe_backup_error(r.error()),
            "backup integrity or manifest verification failed: post-publish verification summary mismatch");
  EXPECT_EQ(last_phase(), "PairPublished");
}

TEST_F(ExportTest, OrdinaryWritesWaitForTheRowCopy) {
  std::atomic<bool> inserted{false};
  std::optional<std::thread> writer;
  // Starts as true, so the test also fails if the end of the row copy is never reported.
  bool done_before_copy_ended = true;
  auto r = create_backup_probed(store(), request("locked"), [&](BackupStep s) -> BackupResult<void> {
    if (s == BackupStep::RowCopyStarted) {
      writer.emplace([&] {
        // The export has no bounds, so this frame would be counted if it got in before the copy
        // was over.
        frame("late.webp", 300.0, 1.0, std::nullopt, false);
        inserted = true;
      });
    }
    // Read at the end of the copy, while the writer should still be waiting for its turn.
    if (s == BackupStep::RowCopyEnded) done_before_copy_ended = inserted.load();
    return {};
  });
  ASSERT_TRUE(r) << describe_backup_error(r.error());
  // After the join the insert has finished, so the flag and the row count below are final.
  writer->join();
  EXPECT_FALSE(done_before_copy_ended);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(r->segment_count, 5u);  // the frame saved meanwhile came after the copy
  EXPECT_EQ(query_int("SELECT count(*) FROM snapshot_index"), 6);
}

}  // namespace
}  // namespace vantrel::backup

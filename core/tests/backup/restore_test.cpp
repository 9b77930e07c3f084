// Restore: a merge into the live archive under new ids, all or nothing, under BackupMerge.

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "probe.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/backup/restore.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;

using testing::BackupTest;
using testing::exec_on;
using testing::open_keyed;

// The lock is held until the function returns, so the query runs on the write connection without a
// concurrent writer. A failed query is recorded and yields -1, which lets the calling test
// continue.
std::int64_t sql_int(const ArchiveStore& s, const std::string& sql) {
  auto state = s.lock_write_state();
  auto r = state->write_connection.query_int(sql);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : -1;
}

// Like sql_int, but a failed query yields an empty string.
std::string sql_text(const ArchiveStore& s, const std::string& sql) {
  auto state = s.lock_write_state();
  auto r = state->write_connection.query_text(sql);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : std::string();
}

// Every live table the import writes, row by row; equal texts mean nothing changed.
std::string content_of(const ArchiveStore& s) {
  std::string out;
  for (const char* table : {"sqlar", "sqlar_thumbnails", "snapshot_index", "snapshot_text", "snapshot_visual", "labels",
                            "segment_labels", "notes", "fts_note_text", "fts_note_transcription", "app_usage",
                            "storage_counters", "app_facet_summary"}) {
    // Builds the column expression from the live schema, so new columns are covered without a
    // change here. Columns a and b give quote(a) || ',' || quote(b). quote() keeps NULL apart from
    // an empty string and writes blobs as hex; without it one NULL would turn the whole row into
    // NULL.
    const std::string columns =
        sql_text(s, std::string("SELECT group_concat('quote(' || name || ')', ' || '','' || ') FROM pragma_table_info('") +
                        table + "')");
    // group_concat over no rows is NULL, so ifnull lets an empty table contribute just its name.
    // Rows are joined with semicolons.
    out += std::string(table) + ":" +
           sql_text(s, "SELECT ifnull(group_concat(" + columns + ", ';'), '') FROM (SELECT * FROM " + table + ")") + "\n";
  }
  return out;
}

// Each test starts with a seeded source archive and a backup pair exported from it, and restores
// that pair or an altered copy.
class RestoreTest : public BackupTest {
 protected:
  void SetUp() override {
    // The base class sets up first because seeding and exporting both need the source archive, and
    // seeding precedes the export so that the pair contains the rows.
    BackupTest::SetUp();
    seed();
    pair_ = export_pair(request("pair"));
  }

  // For restores that must succeed. A failure is recorded and a default result returned, so tests
  // that expect an error call restore_backup_file themselves.
  BackupRestoreResult restore_into(const ArchiveStore& target, const fs::path& backup, const fs::path& key) {
    auto r = restore_backup_file(target, backup, key);
    EXPECT_TRUE(r) << (r ? "" : describe_backup_error(r.error()));
    return r ? *r : BackupRestoreResult{};
  }
  BackupRestoreResult restore_into(const ArchiveStore& target) { return restore_into(target, pair_.backup_path, pair_.key_path); }

  // A copy of the pair with `tamper` applied and the manifest rebuilt, so it verifies.
  std::pair<fs::path, fs::path> resealed(const std::string& stem, const std::string& tamper) {
    // Works on a copy, which leaves pair_ intact for tests that restore both versions.
    auto files = copy_pair(pair_, stem);
    {
      // The inner block ends this connection's life before reseal works on the same file.
      archive::Connection c = open_keyed(files.first, files.second);
      exec_on(c, tamper);
    }
    // Without a rebuilt manifest the changed rows would be refused at verification, and the import
    // rules under test would not be reached.
    testing::reseal(files.first, files.second);
    return files;
  }

  BackupExportOutcome pair_;
};

TEST_F(RestoreTest, NewArchiveReceivesEveryRowUnderNewIds) {
  // The target gets a frame and a label of its own first, so the restored rows can't simply keep
  // the ids they had in the source.
  ArchiveStore target = make_archive("target");
  {
    archive::NewSnapshot s;
    const std::vector<std::uint8_t> data = {1};
    s.filename = "z.webp";
    s.data = data;
    s.start_time = 1.0;
    ASSERT_TRUE(archive::insert_snapshot(target, s));
    ASSERT_TRUE(archive::create_label(target, "Other", "#111111", 1.0));
  }
  // Five frames imported and none skipped, two labels created, then two notes and two usage rows.
  EXPECT_EQ(restore_into(target), (BackupRestoreResult{5, 0, 2, 2, 2}));

  // Frames: the image bytes as they were, thumbnails in their own table only.
  EXPECT_EQ(sql_text(target, "SELECT group_concat(name || hex(data), ',') FROM (SELECT * FROM sqlar WHERE name != 'z.webp' ORDER BY name)"),
            query_text("SELECT group_concat(name || hex(data), ',') FROM (SELECT * FROM sqlar ORDER BY name)"));
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM sqlar WHERE thumbnail IS NOT NULL"), 0);
  EXPECT_EQ(sql_text(target, "SELECT group_concat(name || hex(thumbnail), ',') FROM (SELECT * FROM sqlar_thumbnails ORDER BY name)"),
            "a.webp07070707,b.webp07070707,c.webp07070707,d.webp07070707,e.webp0A0B0C");
  EXPECT_NE(sql_int(target, "SELECT id FROM snapshot_index WHERE filename = 'a.webp'"),
            query_int("SELECT id FROM snapshot_index WHERE filename = 'a.webp'"));
  EXPECT_EQ(sql_int(target, "SELECT ocr_length FROM snapshot_index WHERE filename = 'a.webp'"), 17);
  // A frame without text gets a NULL length rather than 0, and c.webp is also absent from the
  // snapshot_text list that follows.
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM snapshot_index WHERE filename = 'c.webp' AND ocr_length IS NULL"), 1);
  EXPECT_EQ(sql_text(target, "SELECT group_concat(filename, ',') FROM (SELECT i.filename FROM snapshot_text t "
                             "JOIN snapshot_index i ON i.id = t.id ORDER BY i.filename)"),
            "a.webp,b.webp,d.webp,e.webp");
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM snapshot_visual"), 3);
  // The counter includes the frame that was already there: 5 restored plus z.webp makes 6.
  EXPECT_EQ(sql_int(target, "SELECT snapshot_count FROM storage_counters"), 6);
  // Labels, links, notes with their full-text rows, usage.
  EXPECT_EQ(sql_text(target, "SELECT group_concat(name || color, ',') FROM (SELECT * FROM labels ORDER BY id)"), "Other#111111,Work#ff0000,Travel#00ff00");
  // Links are compared by label name because the label ids differ between the two archives; a link
  // copied with its old id would show the wrong name or drop out of the join.
  EXPECT_EQ(sql_text(target, "SELECT group_concat(link, ',') FROM (SELECT l.name || '@' || s.segment_filename AS link FROM "
                             "segment_labels s JOIN labels l ON l.id = s.label_id ORDER BY s.segment_filename)"),
            "Work@a.webp,Work@b.webp,Travel@d.webp");
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes n JOIN fts_note_text f ON f.note_id = n.id WHERE n.text = 'typed note on a'"), 1);
  // The restored voice note keeps its file name but has no key generation.
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes n JOIN fts_note_transcription f ON f.note_id = n.id "
                            "WHERE n.audio_filename = '" + testing::kVoiceFile + "' AND n.audio_key_generation IS NULL"),
            1);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM segment_notes"), 2);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM app_usage"), 2);

  // Goes through the ordinary search call, which shows that restored text is indexed and not just
  // stored.
  auto hits = archive::search_archive(target, "zanzibar", {}, 10);
  ASSERT_TRUE(hits) << hits.error().display();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].filename, "d.webp");
  EXPECT_TRUE(sql_text(target, "PRAGMA integrity_check") == "ok");
}

TEST_F(RestoreTest, SecondRestoreSkipsEveryFrameAndAddsNotesAgain) {
  ArchiveStore target = make_archive("target");
  restore_into(target);
  // Frames match by file name and labels by name, so neither is added twice. Notes and usage rows
  // aren't matched against existing ones, so each restore appends two more of both and the counts
  // below reach 4.
  EXPECT_EQ(restore_into(target), (BackupRestoreResult{0, 5, 0, 2, 2}));
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM snapshot_index"), 5);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM labels"), 2);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM segment_labels"), 3);  // existing links left as they are
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes"), 4);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM segment_notes"), 4);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM app_usage"), 4);
  // The second copy of the voice note does not claim the file the first one names.
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes WHERE audio_filename = '" + testing::kVoiceFile + "'"), 1);
}

TEST_F(RestoreTest, RestoreIntoTheSourceNeverSharesAVoiceFile) {
  // Here the source is also the target, so the file name in the backup is already claimed by the
  // original note. The copy keeps its transcription but gets a NULL audio name.
  EXPECT_EQ(restore_into(store()), (BackupRestoreResult{0, 5, 0, 2, 2}));
  EXPECT_EQ(query_int("SELECT count(*) FROM notes WHERE audio_filename = '" + testing::kVoiceFile + "'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM notes WHERE transcription = 'spoken words on b' AND audio_filename IS NULL"), 1);
  // Deleting the restored copy therefore leaves the original's audio alone.
  const std::int64_t copy = query_int("SELECT max(id) FROM notes WHERE transcription = 'spoken words on b'");
  auto removed = archive::delete_note(store(), copy);
  ASSERT_TRUE(removed);
  // The deletion succeeds but hands back no audio file, since the copy names none.
  EXPECT_FALSE(removed->has_value());
}

TEST_F(RestoreTest, LabelsMatchByExactNameOnly) {
  ArchiveStore target = make_archive("target");
  // "work" differs from the backup's "Work" in case alone and must not match, so "Work" is created
  // beside it. "Travel" matches exactly and keeps the target's own colour and date.
  ASSERT_TRUE(archive::create_label(target, "work", "#abcdef", 5.0));
  ASSERT_TRUE(archive::create_label(target, "Travel", "#999999", 6.0));
  auto [backup, key] = resealed("undated", "UPDATE labels SET created_at = NULL WHERE name = 'Work'");
  // Taken before the restore as a lower bound: a label without a date in the backup receives the
  // current time.
  const double before = archive::now_unix_seconds();
  EXPECT_EQ(restore_into(target, backup, key).created_labels, 1u);
  EXPECT_EQ(sql_text(target, "SELECT group_concat(name || color, ',') FROM (SELECT * FROM labels ORDER BY id)"), "work#abcdef,Travel#999999,Work#ff0000");
  EXPECT_EQ(sql_text(target, "SELECT created_at FROM labels WHERE name = 'Travel'"), "6.0");
  EXPECT_GE(std::stod(sql_text(target, "SELECT created_at FROM labels WHERE name = 'Work'")), before);
}

TEST_F(RestoreTest, RowsAreCopiedByTheirOwnRules) {
  ArchiveStore target = make_archive("target");
  // Five edge cases in one backup, each altering a different column: an empty thumbnail, an export
  // dependency, text with a non-ASCII letter, a note of spaces, and an audio name that contains a
  // path.
  auto [backup, key] = resealed("edges",
                                "UPDATE sqlar SET thumbnail = x'' WHERE name = 'a.webp';"
                                "UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'c.webp';"
                                "UPDATE snapshot_index SET ocr_text = 'éab' WHERE filename = 'd.webp';"
                                "UPDATE notes SET text = '   ' WHERE text IS NOT NULL;"
                                "UPDATE notes SET audio_filename = '../voice.vtaudio' WHERE audio_filename IS NOT NULL;");
  restore_into(target, backup, key);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM sqlar_thumbnails WHERE name = 'a.webp'"), 0);
  EXPECT_EQ(sql_int(target, "SELECT is_export_dependency FROM snapshot_index WHERE filename = 'c.webp'"), 1);
  // All five frames are stored, but c.webp is now an export dependency and isn't counted as
  // visible, which leaves 4.
  EXPECT_EQ(sql_int(target, "SELECT visible_snapshot_count FROM storage_counters"), 4);
  // The length is in UTF-8 bytes, not characters: é takes two bytes and a and b one each, so 4
  // rather than 3.
  EXPECT_EQ(sql_int(target, "SELECT ocr_length FROM snapshot_index WHERE filename = 'd.webp'"), 4);
  // The blank note is kept word for word but gets no full-text row, as the next check shows.
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes WHERE text = '   '"), 1);
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM fts_note_text"), 0);
  // The name with a parent-folder step is dropped and the column left NULL, while the note itself
  // is still imported.
  EXPECT_EQ(sql_int(target, "SELECT count(*) FROM notes WHERE audio_filename IS NOT NULL"), 0);
}

TEST_F(RestoreTest, FailureMidwayLeavesTheArchiveAsItWas) {
  ArchiveStore target = make_archive("target");
  restore_into(target);  // content to keep
  // The target already holds the five original names, so every frame is renamed to avoid being
  // skipped; otherwise the NULL duration would not be reached. The link tables are renamed too, to
  // keep pointing at their frames.
  auto [backup, key] = resealed("null_duration", "UPDATE sqlar SET name = 'n' || name;"
                                                 "UPDATE snapshot_index SET filename = 'n' || filename;"
                                                 "UPDATE segment_labels SET segment_filename = 'n' || segment_filename;"
                                                 "UPDATE segment_notes SET segment_filename = 'n' || segment_filename;"
                                                 "UPDATE snapshot_index SET duration = NULL WHERE filename = 'nb.webp';");
  // Taken after the first restore, so the comparison covers existing rows as well as the counters
  // and full-text tables.
  const std::string before = content_of(target);
  auto r = restore_backup_file(target, backup, key);
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_backup_error(r.error()),
            "archive error: archive SQLite error: SQLite error: column duration holds NULL, expected a number");
  EXPECT_EQ(content_of(target), before);
  // The archive takes ordinary writes again.
  EXPECT_TRUE(archive::create_label(target, "After", "#222222", 1.0));
}

TEST_F(RestoreTest, OrdinaryWritesFailWhileTheMergeRuns) {
  ArchiveStore target = make_archive("target");
  std::optional<std::string> refused;
  std::optional<std::int64_t> read_during;
  auto r = restore_backup_file_probed(target, pair_.backup_path, pair_.key_path, [&](BackupStep s) -> BackupResult<void> {
    // The probe reports each imported row; testing refused limits the attempt to the first, when
    // the merge has begun but not finished.
    if (s == BackupStep::RowImported && !refused) {
      // The write has to come back with an error rather than wait, because the merge can't proceed
      // until this callback returns.
      auto saved = archive::create_note(target, {"during", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt});
      refused = saved ? std::string("saved") : saved.error().display();
      auto stats = archive::get_storage_stats(target);  // reads go on, seeing the state before the merge
      if (stats) read_during = stats->snapshot_count;
    }
    // An empty success lets the merge go on, so the refused note must not disturb it.
    return {};
  });
  ASSERT_TRUE(r) << describe_backup_error(r.error());
  EXPECT_EQ(refused, "exclusive archive operation active: BackupMerge");
  // The target began empty and the merge isn't committed yet, so the reader still sees 0 frames
  // although a row has been imported.
  EXPECT_EQ(read_during, 0);
  // The same kind of write succeeds once the restore has returned, so the exclusive operation
  // ended with it.
  EXPECT_TRUE(archive::create_note(target, {"after", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt}));
}

TEST_F(RestoreTest, RefusalsComeBeforeAnyWrite) {
  ArchiveStore target = make_archive("target");
  const std::string before = content_of(target);
  {
    // The inner block limits how long the operation is held; if it lasted longer, the later
    // restores would fail with this same refusal instead of their own.
    auto held = target.coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::Recovery,
                                                               std::chrono::seconds(1));
    ASSERT_TRUE(held);
    EXPECT_EQ(describe_backup_error(restore_backup_file(target, pair_.backup_path, pair_.key_path).error()),
              "SQLite error: exclusive operation already active: Recovery");
  }
  auto [backup, key] = copy_pair(pair_, "wrong");
  ::vantrel::testing::put_text(key, std::string(64, 'b'));
  // Sixty-four b characters form a well-formed key, so the refusal comes from decryption and not
  // from the key file format.
  EXPECT_EQ(describe_backup_error(restore_backup_file(target, backup, key).error()),
            "unable to decrypt backup with provided key");
  EXPECT_EQ(content_of(target), before);

  // Closed last because content_of above needs the write connection.
  target.lock_write_state()->write_connection.close();
  EXPECT_EQ(describe_backup_error(restore_backup_file(target, pair_.backup_path, pair_.key_path).error()),
            "archive error: archive is closed or suspended");
}

}  // namespace
}  // namespace vantrel::backup

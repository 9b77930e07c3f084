// The version-13 format as behaviour: creation rows, verification of every required object,
// and the triggers that keep counters, facets and full-text rows in step.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <span>
#include <tuple>

#include "archive_fixture.hpp"
#include "vantrel/archive/schema.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Checks the archive's schema through its effects: the rows a new archive starts with, what
// verify_archive_schema accepts, and what triggers and constraints enforce on ordinary SQL. Tests
// that damage the schema or its version do so inside a transaction, verify, and roll back, so one
// archive serves many cases. TriggerTest adds a second view of the same data: it compares the
// counters and facets kept by the triggers with values counted afresh from the rows. The write
// state is locked while its connection is used directly, so a test has to let go of it before
// calling a helper that locks it again.
class SchemaTest : public ArchiveTest {
 protected:
  // The verification text after dropping `object` inside a transaction that is rolled back.
  std::string verify_without(const std::string& kind, std::string_view object) {
    auto state = store().lock_write_state();
    Connection& c = state->write_connection;
    EXPECT_TRUE(c.execute_batch("BEGIN"));
    // SQLite's DROP is transactional, so the rollback brings back the object together with its
    // contents, ready for the next name.
    auto dropped = c.execute_batch("DROP " + kind + " " + std::string(object));
    EXPECT_TRUE(dropped) << object << ": " << (dropped ? "" : dropped.error().message);
    // Has to run before the rollback, while the object is still gone.
    auto verified = verify_archive_schema(c);
    EXPECT_TRUE(c.execute_batch("ROLLBACK"));
    return verified ? std::string() : verified.error();
  }
};

TEST_F(SchemaTest, FreshArchiveHoldsOnlyTheCreationRows) {
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM schema_version"), 1);
  EXPECT_EQ(query_int("SELECT version FROM schema_version"), 13);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_counters"), 1);
  // One sum stands for six checks: it is zero when all six counters are, provided that none is
  // negative.
  EXPECT_EQ(query_int("SELECT snapshot_count + visible_snapshot_count + sqlar_total_bytes + sqlar_thumb_total_bytes"
                      " + sqlar_null_thumb_count + sqlar_split_thumb_count FROM storage_counters WHERE id = 1"),
            0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM semantic_chunk_state WHERE singleton = 1 AND model_generation = 0"
                      " AND embedding_dimension IS NULL AND backfill_complete = 0"),
            1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM archive_identity"), 1);
  const std::string id = query_text("SELECT archive_instance_id FROM archive_identity WHERE singleton = 1");
  // The id has the text form of a UUID: 36 characters with hyphens, whose version digit sits at
  // index 14, in lower case.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(id, ascii_lowercase(id));
  EXPECT_EQ(query_int("SELECT protected_content_generation FROM archive_identity"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM archive_identity WHERE voice_audio_authority_state = 1 AND "
                      "voice_audio_authority_revision = 1 AND voice_audio_deletion_generation = 1 AND "
                      "voice_audio_authority_updated_at = created_at AND last_cleanup_completed_at IS NULL"),
            1);
  // The open store keeps its own copy of the id, which must match the row on disk.
  EXPECT_EQ(store().lock_write_state()->archive_instance_id, id);
  // 39 ordinary tables (the FTS5 shadow tables aside), 4 full-text tables, 28 indexes, 17 triggers.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'"
                      " AND name NOT LIKE 'fts_%' AND name NOT LIKE 'sqlite_%'"),
            39);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL%'"), 4);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 28);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 17);
  // 2 is SQLite's INCREMENTAL mode. It has to be chosen before the first table is created;
  // changing an existing file from no auto-vacuum needs a VACUUM.
  EXPECT_EQ(query_int("PRAGMA auto_vacuum;"), 2);
}

TEST_F(SchemaTest, VerificationNamesTheFirstMissingObject) {
  // The version is read first, so without its table the version read is what fails.
  EXPECT_EQ(verify_without("TABLE", "schema_version"),
            "failed reading schema_version: no such table: schema_version");
  // Skips the version table, already covered above. Dropping a table also drops its triggers, yet
  // the message must name the table, so tables have to be verified before triggers.
  for (std::string_view table : std::span(kRequiredTables).subspan(1)) {
    EXPECT_EQ(verify_without("TABLE", table), "missing required v13 table: " + std::string(table));
  }
  // Here the tables are all present, so the verification gets as far as the triggers and must name
  // the one that is gone.
  for (std::string_view trigger : kRequiredTriggers) {
    EXPECT_EQ(verify_without("TRIGGER", trigger), "missing required v13 trigger: " + std::string(trigger));
  }
  // Indexes are not verified.
  EXPECT_EQ(verify_without("INDEX", "idx_sqlar_mtime"), "");
}

TEST_F(SchemaTest, VerificationRefusesOtherVersions) {
  // The first two change the only row to one below and one above the expected 13. The third leaves
  // two rows, 13 and 20, and the error must name 20: an older matching row does not hide a newer
  // version.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE schema_version SET version = 12", "incompatible schema version 12 (expected 13)"},
      {"UPDATE schema_version SET version = 14", "incompatible schema version 14 (expected 13)"},
      {"INSERT INTO schema_version(version) VALUES (20)", "incompatible schema version 20 (expected 13)"},
  };
  for (const auto& [sql, text] : cases) {
    // Locked anew in each pass and let go at its end, so the lock is free for the empty-table case
    // after the loop.
    auto state = store().lock_write_state();
    Connection& c = state->write_connection;
    ASSERT_TRUE(c.execute_batch("BEGIN; " + sql));
    auto verified = verify_archive_schema(c);
    // Rolls back before the result is asserted, because a fatal assertion would leave the test
    // with the transaction still open.
    ASSERT_TRUE(c.execute_batch("ROLLBACK"));
    ASSERT_FALSE(verified) << sql;
    EXPECT_EQ(verified.error(), text);
  }
  auto state = store().lock_write_state();
  Connection& c = state->write_connection;
  // With no row there is no version to compare, so this counts as a failed read and not as an
  // incompatible version.
  ASSERT_TRUE(c.execute_batch("BEGIN; DELETE FROM schema_version"));
  auto verified = verify_archive_schema(c);
  ASSERT_TRUE(c.execute_batch("ROLLBACK"));
  ASSERT_FALSE(verified);
  EXPECT_TRUE(verified.error().starts_with("failed reading schema_version: ")) << verified.error();
}

TEST_F(SchemaTest, ExportDependencyMarkerMustBeIntegerZeroOrOne) {
  // Values that keep their kind under INTEGER affinity reach the trigger as they are.
  for (const char* bad : {"2", "-1", "0.5", "1.5", "'yes'", "x'01'"}) {
    const std::string sql = std::string("INSERT INTO snapshot_index(filename, start_time, is_export_dependency) "
                                        "VALUES ('bad', 1.0, ") + bad + ")";
    EXPECT_NE(exec_error(sql).find("invalid export dependency marker"), std::string::npos) << bad;
  }
  // Inserted without a marker, so the column's default has to pass the trigger. The row then
  // serves to show that an update is checked as an insert is.
  exec("INSERT INTO snapshot_index(filename, start_time) VALUES ('f', 1.0)");
  EXPECT_NE(exec_error("UPDATE snapshot_index SET is_export_dependency = 0.25 WHERE filename = 'f'")
                .find("invalid export dependency marker"),
            std::string::npos);
  // 1.0 is turned into the integer 1 by the column's affinity before the trigger sees it, so
  // the stored marker is an integer either way.
  exec("INSERT INTO snapshot_index(filename, start_time, is_export_dependency) VALUES ('g', 1.0, 1.0)");
  EXPECT_EQ(query_text("SELECT typeof(is_export_dependency) FROM snapshot_index WHERE filename = 'g'"), "integer");
  // Covers the whole table: the refused inserts and the refused update must not have left a marker
  // of another type.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE typeof(is_export_dependency) != 'integer'"), 0);
}

// The counters and the facet summary as they should be, counted from the rows themselves.
struct Recount {
  // Compared by position, so stored() and recounted() must fill it in the same order: all frames,
  // visible frames, data bytes, thumbnail bytes, rows without an inline thumbnail, separate
  // thumbnails.
  std::vector<std::int64_t> counters;
  // Maps a bundle id to its number of visible frames and the newest start time among them.
  std::map<std::string, std::pair<std::int64_t, double>> facets;
  // Comparing the times exactly is sound here, because both sides hold a stored start time and not
  // a computed one.
  friend bool operator==(const Recount&, const Recount&) = default;
};

// Offers the two views that the trigger tests compare: what the triggers have written, and what
// the rows themselves add up to.
class TriggerTest : public SchemaTest {
 protected:
  // Reads only what the triggers maintain and computes nothing, so an error in their upkeep shows
  // up as a difference from recounted().
  Recount stored() {
    Recount r;
    auto state = store().lock_write_state();
    Connection& c = state->write_connection;
    auto s = c.prepare("SELECT snapshot_count, visible_snapshot_count, sqlar_total_bytes, sqlar_thumb_total_bytes,"
                       " sqlar_null_thumb_count, sqlar_split_thumb_count FROM storage_counters WHERE id = 1");
    EXPECT_TRUE(s && *s->step());
    for (int i = 0; i < 6; ++i) r.counters.push_back(s->column_int(i));
    auto f = c.prepare("SELECT bundle_id, capture_count, newest_start_time FROM app_facet_summary");
    while (*f->step()) r.facets[f->column_text(0)] = {f->column_int(1), f->column_double(2)};
    return r;
  }
  // Uses only the base tables and never the counters or the facet summary, which keeps it
  // independent of the triggers under test.
  Recount recounted() {
    Recount r;
    auto state = store().lock_write_state();
    Connection& c = state->write_connection;
    // The order must match the column list in stored(). SUM over no rows gives NULL, hence the
    // COALESCE for an empty archive. Thumbnail bytes come from two places, the sqlar row itself
    // and the separate thumbnail table, and each is summed by itself before they are added.
    for (const char* sql : {
             "SELECT COUNT(*) FROM snapshot_index",
             "SELECT COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0",
             "SELECT COALESCE(SUM(length(data)), 0) FROM sqlar",
             "SELECT COALESCE((SELECT SUM(length(thumbnail)) FROM sqlar), 0) + "
             "COALESCE((SELECT SUM(length(thumbnail)) FROM sqlar_thumbnails), 0)",
             "SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NULL",
             "SELECT COUNT(*) FROM sqlar_thumbnails",
         }) {
      r.counters.push_back(*c.query_int(sql));
    }
    // Frames kept only as export dependencies, and those with a NULL or empty bundle id, get no
    // facet. The cast to BLOB makes length() count bytes, where for text it stops at the first NUL
    // character.
    auto f = c.prepare("SELECT bundle_id, COUNT(*), MAX(start_time) FROM snapshot_index WHERE is_export_dependency = 0"
                       " AND bundle_id IS NOT NULL AND length(CAST(bundle_id AS BLOB)) > 0 GROUP BY bundle_id");
    while (*f->step()) r.facets[f->column_text(0)] = {f->column_int(1), f->column_double(2)};
    return r;
  }
};

TEST_F(TriggerTest, CountersAndFacetsMatchARecountAfterMixedWrites) {
  // The fixed seed repeats the same kind of run each time, so a mismatch can be reproduced.
  std::mt19937 rng(20261218);
  // Includes an empty id, which must not get a facet, and two ids that differ only in case.
  const std::vector<std::string> bundles = {"exe:code", "exe:firefox", "", "exe:Code", "exe:term"};
  int next = 0;
  // Numbers of the frames that still exist; deletes and updates choose from these, so they hit a
  // real row.
  std::vector<int> live;
  for (int step = 0; step < 400; ++step) {
    const int action = static_cast<int>(rng() % 10);
    // Five of ten draws insert, three delete and two update. Without any live frame the step
    // inserts whatever was drawn, since the other branches take a remainder by the size of the
    // list.
    if (action < 5 || live.empty()) {
      const int n = next++;
      const std::string name = "frame-" + std::to_string(n);
      const std::string& bundle = bundles[rng() % bundles.size()];
      const std::string bundle_sql = (rng() % 6 == 0) ? "NULL" : "'" + bundle + "'";
      const int export_dep = rng() % 7 == 0 ? 1 : 0;
      const double start = 1000.0 + static_cast<double>(rng() % 500);
      exec("INSERT INTO sqlar(name, mtime, sz, data, thumbnail) VALUES ('" + name + "', 1, 3, zeroblob(" +
           std::to_string(10 + rng() % 90) + "), " + (rng() % 4 == 0 ? "zeroblob(7)" : "NULL") + ")");
      // Drawn separately from the inline thumbnail, so a frame can have both, either one or none,
      // and the byte counter has to add up both sources.
      if (rng() % 2 == 0) {
        exec("INSERT INTO sqlar_thumbnails(name, thumbnail) VALUES ('" + name + "', zeroblob(" +
             std::to_string(1 + rng() % 40) + "))");
      }
      exec("INSERT INTO snapshot_index(filename, bundle_id, start_time, is_export_dependency) VALUES ('" + name +
           "', " + bundle_sql + ", " + std::to_string(start) + ", " + std::to_string(export_dep) + ")");
      live.push_back(n);
    } else if (action < 8) {
      const std::size_t at = rng() % live.size();
      const std::string name = "frame-" + std::to_string(live[at]);
      // The separate thumbnail is not deleted here; it has to go together with its sqlar row.
      exec("DELETE FROM snapshot_index WHERE filename = '" + name + "'; DELETE FROM sqlar WHERE name = '" + name + "'");
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::string name = "frame-" + std::to_string(live[rng() % live.size()]);
      // Each case strains another part of the upkeep: a new bundle moves the frame between facets,
      // a new time can raise or lower a facet's newest, flipping the marker adds the frame to the
      // visible ones or takes it out, and new blobs change the byte totals and the count of
      // missing thumbnails.
      switch (rng() % 4) {
        case 0: exec("UPDATE snapshot_index SET bundle_id = '" + bundles[rng() % bundles.size()] + "' WHERE filename = '" + name + "'"); break;
        // New times run from 900 to 1699 while inserts use 1000 to 1499, so an update can land
        // below or above the times given at insertion.
        case 1: exec("UPDATE snapshot_index SET start_time = " + std::to_string(900 + rng() % 800) + " WHERE filename = '" + name + "'"); break;
        case 2: exec("UPDATE snapshot_index SET is_export_dependency = 1 - is_export_dependency WHERE filename = '" + name + "'"); break;
        default: exec("UPDATE sqlar SET data = zeroblob(" + std::to_string(rng() % 200) + "), thumbnail = " +
                      (rng() % 2 ? "NULL" : "zeroblob(5)") + " WHERE name = '" + name + "'");
      }
    }
    // True at steps 49, 99 and so on up to 399, which narrows a mismatch down to fifty steps
    // without a recount after each one.
    if (step % 50 == 49) {
      ASSERT_EQ(stored(), recounted()) << "after step " << step;
    }
  }
  ASSERT_EQ(stored(), recounted());
  // Everything gone: the counters return to zero and no facet is left.
  exec("DELETE FROM snapshot_index; DELETE FROM sqlar;");
  // The separate thumbnails were not deleted by name, so their counter reaches zero only if they
  // went with their sqlar rows.
  const Recount empty = stored();
  EXPECT_EQ(empty.counters, std::vector<std::int64_t>(6, 0));
  EXPECT_TRUE(empty.facets.empty());
}

TEST_F(TriggerTest, FacetNewestTimeFollowsDeletions) {
  exec("INSERT INTO snapshot_index(filename, bundle_id, start_time) VALUES ('a', 'exe:x', 10), ('b', 'exe:x', 20),"
       " ('c', '', 30), ('d', NULL, 40), ('e', 'exe:x', 50)");
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'e'");
  // Of the three frames of exe:x, the one at 50 is now hidden, which leaves those at 10 and 20: a
  // count of 2 and a newest time of 20. The frames with an empty or NULL bundle add nothing.
  EXPECT_EQ(stored().facets, (std::map<std::string, std::pair<std::int64_t, double>>{{"exe:x", {2, 20.0}}}));
  // Removes the newest visible frame, so the facet has to fall back to the remaining one at 10;
  // lowering the count alone would leave 20 behind.
  exec("DELETE FROM snapshot_index WHERE filename = 'b'");
  EXPECT_EQ(stored().facets, (std::map<std::string, std::pair<std::int64_t, double>>{{"exe:x", {1, 10.0}}}));
  exec("DELETE FROM snapshot_index WHERE filename = 'a'");
  // A facet whose last visible frame is gone disappears instead of staying with a count of zero.
  EXPECT_TRUE(stored().facets.empty());
  // Frames c, d and e remain, which makes 3 in all, and 2 visible because e is still hidden.
  EXPECT_EQ(stored().counters[0], 3);
  EXPECT_EQ(stored().counters[1], 2);
}

TEST_F(TriggerTest, DeletingAFrameCascadesToItsTextVisualAndChunks) {
  exec("INSERT INTO snapshot_index(id, filename, start_time) VALUES (7, 'f', 1)");
  exec("INSERT INTO snapshot_text(id, ocr_text) VALUES (7, 'quarterly revenue report')");
  exec("INSERT INTO snapshot_visual(id, fingerprint) VALUES (7, zeroblob(64))");
  // A hash of 16 bytes and a vector of 260 are the sizes the table accepts, as the constraint
  // cases further down show.
  exec("INSERT INTO semantic_chunk(chunk_id, content_hash, source_kind, model_generation, vector)"
       " VALUES (1, zeroblob(16), 0, 1, zeroblob(260))");
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) VALUES (7, 1)");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'revenue'"), 1);
  // The index has to drop the old words as well as add the new ones, hence one query for each.
  exec("UPDATE snapshot_text SET ocr_text = 'holiday plans' WHERE id = 7");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'revenue'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'holiday'"), 1);
  // Only the frame is deleted by hand; its text, visual row, chunk link and full-text entry must
  // follow.
  exec("DELETE FROM snapshot_index WHERE id = 7");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_text"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_visual"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_chunk"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'holiday'"), 0);
  // A chunk's deletion removes the frame links that point to it.
  exec("INSERT INTO snapshot_index(id, filename, start_time) VALUES (8, 'g', 1)");
  // Links the new frame to chunk 1 again: deleting frame 7 removed the link, not the chunk.
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) VALUES (8, 1)");
  exec("DELETE FROM semantic_chunk WHERE chunk_id = 1");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_chunk"), 0);
}

TEST_F(SchemaTest, ServiceTableConstraintsHold) {
  // Some service tables accept only this archive's own id, so the cases use the real one where a
  // row should pass and a well-formed foreign id to provoke a refusal.
  const std::string id = query_text("SELECT archive_instance_id FROM archive_identity");
  const std::string other = "00000000-0000-4000-8000-000000000000";
  struct Case {
    std::string sql;
    bool accepted;
  };
  // Many cases sit on both sides of a limit. Vectors of 259 and 261 bytes fail and 260 pass; a
  // hash of 15 fails and 16 passes; a journal blob of 524288 bytes passes and one more byte fails.
  // Single-row tables refuse a key of 2. Current receipts take the .vtaudio ending in either case
  // but not .m4a, which the encryption receipts do accept.
  const std::vector<Case> cases = {
      {"INSERT INTO semantic_chunk_state(singleton) VALUES (2)", false},
      {"INSERT INTO voice_audio_migration_state VALUES (2, 1, '" + id + "', 1, 1, NULL, 1, 1, 0, 0, 1, 1.0)", false},
      {"INSERT INTO voice_audio_migration_state VALUES (1, 1, '" + id + "', 1, 1, NULL, 1, 1, 0, 0, 1, 1.0)", true},
      {"INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (zeroblob(16), 0, 1, zeroblob(259))", false},
      {"INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (zeroblob(16), 0, 1, zeroblob(261))", false},
      {"INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (zeroblob(15), 0, 1, zeroblob(260))", false},
      {"INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (zeroblob(16), 0, 1, zeroblob(260))", true},
      {"INSERT INTO storage_cleanup_journal VALUES (1, '" + other + "', '" + other + "', 1, 0, 0, zeroblob(32), x'01', 1.0)", false},
      {"INSERT INTO storage_cleanup_journal VALUES (1, '" + id + "', '" + other + "', 1, 0, 0, zeroblob(32), zeroblob(524289), 1.0)", false},
      {"INSERT INTO storage_cleanup_journal VALUES (1, '" + id + "', '" + other + "', 1, 0, 0, zeroblob(32), zeroblob(524288), 1.0)", true},
      {"INSERT INTO storage_cleanup_journal VALUES (2, '" + id + "', '" + other + "', 1, 0, 0, zeroblob(32), x'01', 1.0)", false},
      {"INSERT INTO voice_audio_current_receipts VALUES ('a.vtaudio', 62, zeroblob(32), 1, 1, 1.0, 1.0)", true},
      {"INSERT INTO voice_audio_current_receipts VALUES ('B.VTAUDIO', 62, zeroblob(32), 1, 1, 1.0, 1.0)", true},
      {"INSERT INTO voice_audio_current_receipts VALUES ('note.m4a', 62, zeroblob(32), 1, 1, 1.0, 1.0)", false},
      {"INSERT INTO voice_audio_encryption_receipts VALUES ('note.m4a', 2, NULL, NULL, 62, zeroblob(32), 1, 1, 1, 1, 1.0, 1.0)", true},
      {"INSERT INTO existing_history_audit_state VALUES ('raw_pairing', 1, '" + id + "', 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, 1.5)", true},
      {"INSERT INTO existing_history_audit_state VALUES ('other', 1, '" + id + "', 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, 1.5)", false},
      {"INSERT INTO archive_identity(singleton, archive_instance_id, created_at, voice_audio_authority_state,"
       " voice_audio_authority_revision, voice_audio_authority_updated_at, voice_audio_deletion_generation,"
       " protected_content_generation) VALUES (2, '" + other + "', 1.0, 1, 1, 1.0, 1, 1.5)", false},
  };
  for (const Case& c : cases) {
    // An empty text means that the statement succeeded, so accepted and refused cases share one
    // comparison.
    const std::string error = exec_error(c.sql);
    EXPECT_EQ(error.empty(), c.accepted) << c.sql << ": " << error;
  }
}

}  // namespace
}  // namespace vantrel::archive

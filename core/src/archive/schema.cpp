/*
 * Builds the archive's schema on an open connection, adds the timeline span table where it is
 * absent, and checks that an archive has the version, tables and triggers this code expects.
 * Creation and checking share kSchemaVersion: the row that creation inserts is the one the check
 * reads back. Both paths that write run in a transaction, so a failure before the commit leaves no
 * half-made tables behind. The check only reads, stops at the first mismatch and answers with a
 * message rather than a database error.
 */
#include "vantrel/archive/schema.hpp"

#include <set>

#include "ddl.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::archive {

// Names that verify_archive_schema looks up one by one. The size is part of the type: a name
// removed without lowering it leaves an empty entry, which would then be reported as a missing
// table.
const std::array<std::string_view, 42> kRequiredTables = {
    "schema_version", "sqlar", "sqlar_thumbnails", "storage_counters", "app_facet_summary",
    "snapshot_index", "snapshot_text", "snapshot_visual", "app_usage", "labels",
    "segment_labels", "notes", "segment_notes", "archive_identity",
    "pending_voice_audio_deletions", "voice_audio_encryption_receipts",
    "voice_audio_current_receipts", "voice_audio_migration_state",
    "voice_audio_orphan_scan_state", "voice_audio_orphan_candidates", "storage_cleanup_journal",
    "storage_cleanup_maintenance", "existing_history_audit_state", "projection_build_state",
    "semantic_chunk", "snapshot_chunk", "semantic_app_embedding", "semantic_chunk_state",
    "backup_merge_journal", "backup_import_segment_map", "backup_import_label_map",
    "backup_import_note_map", "backup_import_app_usage_map", "backup_import_segment_label_map",
    "backup_import_segment_note_map", "backup_verified_cleanup_spool_state",
    "backup_verified_cleanup_spool_entry", "backup_verified_cleanup_journal",
    "fts_ocr", "fts_notes", "fts_note_text", "fts_note_transcription",
};

const std::array<std::string_view, 14> kRequiredTriggers = {
    "trg_snapshot_export_dependency_insert", "trg_snapshot_export_dependency_update",
    "snapshot_text_ai", "snapshot_text_ad", "snapshot_text_au",
    "trg_v12_sqlar_ai", "trg_v12_sqlar_ad", "trg_v12_sqlar_au",
    "trg_v12_sqlar_thumb_ai", "trg_v12_sqlar_thumb_ad", "trg_v12_sqlar_thumb_au",
    "trg_v12_snapshot_ai", "trg_v12_snapshot_ad", "trg_v12_snapshot_au",
};

namespace {

// Expects the caller to have begun a transaction, and commits it itself as the last step. An early
// return leaves the transaction open, so the caller has to roll it back.
DbResult<void> create_in_transaction(Connection& connection, const std::string& instance_id, double now) {
  if (auto r = connection.execute_batch(kArchiveDdl); !r) return r;
  if (auto r = connection.execute_batch(kTimelineSpanDdl); !r) return r;
  auto version = connection.prepare("INSERT INTO schema_version(version) VALUES (?1)");
  if (!version) return fail(version.error());
  if (auto r = version->bind(1, kSchemaVersion); !r) return r;
  if (auto r = version->run(); !r) return r;
  // The parameter ?2 appears twice, so one bound time fills both the creation time and the
  // authority update time.
  auto identity = connection.prepare(
      "INSERT INTO archive_identity(singleton, archive_instance_id, created_at, "
      "voice_audio_authority_state, voice_audio_authority_revision, voice_audio_authority_updated_at, "
      "voice_audio_deletion_generation, protected_content_generation) "
      "VALUES (1, ?1, ?2, 1, 1, ?2, 1, 1)");
  if (!identity) return fail(identity.error());
  if (auto r = identity->bind(1, std::string_view(instance_id)); !r) return r;
  if (auto r = identity->bind(2, now); !r) return r;
  if (auto r = identity->run(); !r) return r;
  return connection.execute_batch("COMMIT");
}

// Names of sqlite_master rows of one type; errors carry the given prefixes.
Result<std::set<std::string, std::less<>>, std::string> master_names(Connection& connection,
                                                                     std::string_view type,
                                                                     std::string_view plural) {
  // The type is pasted into the SQL unescaped, so pass only fixed words, as the callers here do
  // with table and trigger.
  auto stmt = connection.prepare(std::string("SELECT name FROM sqlite_master WHERE type = '") +
                                 std::string(type) + "'");
  if (!stmt) return fail("query sqlite_master " + std::string(plural) + ": " + stmt.error().message);
  std::set<std::string, std::less<>> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("iterate " + std::string(plural) + ": " + row.error().message);
    if (!*row) break;
    names.insert(stmt->column_text(0));
  }
  return names;
}

}  // namespace

// Returns the new instance id, the same value that was stored in archive_identity.
DbResult<std::string> create_archive_schema(Connection& connection, double now) {
  const std::string instance_id = uuid_v4();
  if (auto r = connection.execute_batch("BEGIN DEFERRED"); !r) return fail(r.error());
  if (auto r = create_in_transaction(connection, instance_id, now); !r) {
    // SQLite ends the transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail. The error returned is the one that stopped the creation.
    if (connection.in_transaction()) (void)connection.execute_batch("ROLLBACK");
    return fail(r.error());
  }
  // Runs after the commit, so an error returned from here leaves the finished schema in place.
  if (auto r = connection.execute_batch("PRAGMA optimize;"); !r) return fail(r.error());
  return instance_id;
}

// Does nothing when the table is already there, so it can be called on each opening.
DbResult<void> add_timeline_span_counts(Connection& connection) {
  {
    auto present = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!present) return fail(present.error());
    if (auto r = present->bind(1, std::string_view(kTimelineSpanTable)); !r) return r;
    auto row = present->step();
    if (!row) return fail(row.error());
    if (*row) return {};
  }
  // Takes the write lock at once, so a competing writer shows up here and not halfway through the
  // fill.
  if (auto r = connection.execute_batch("BEGIN IMMEDIATE"); !r) return r;
  auto added = connection.execute_batch(kTimelineSpanDdl);
  if (added) added = connection.execute_batch("COMMIT");
  // A failed fill or commit leaves the archive as it was, for the next opening to try again.
  if (!added) (void)connection.execute_batch("ROLLBACK");
  return added;
}

Result<void, std::string> verify_archive_schema(Connection& connection) {
  auto stmt = connection.prepare("SELECT MAX(version) FROM schema_version");
  if (!stmt) return fail("failed reading schema_version: " + stmt.error().message);
  auto row = stmt->step();
  if (!row) return fail("failed reading schema_version: " + row.error().message);
  // MAX over an empty table still yields one row, holding NULL, so the null test is what catches a
  // table without versions.
  if (!*row || stmt->is_null(0)) {
    return fail(std::string("failed reading schema_version: ") + "schema_version holds no version");
  }
  const std::int64_t version = stmt->column_int(0);
  // Older and newer versions are both refused; nothing is upgraded here.
  if (version != kSchemaVersion) {
    return fail("incompatible schema version " + std::to_string(version) + " (expected " +
                std::to_string(kSchemaVersion) + ")");
  }
  auto tables = master_names(connection, "table", "tables");
  if (!tables) return fail(tables.error());
  // Extra tables pass, as only absent names fail. The fts_ names are found too, because SQLite
  // lists virtual tables under the type table.
  for (std::string_view name : kRequiredTables) {
    if (!tables->contains(name)) return fail("missing required v13 table: " + std::string(name));
  }
  auto triggers = master_names(connection, "trigger", "triggers");
  if (!triggers) return fail(triggers.error());
  for (std::string_view name : kRequiredTriggers) {
    if (!triggers->contains(name)) return fail("missing required v13 trigger: " + std::string(name));
  }
  return {};
}

}  // namespace vantrel::archive

// The one creation script of the version-13 archive. It runs once, on an empty file, inside
// the creation transaction; nothing here says IF NOT EXISTS.

#include "ddl.hpp"

namespace vantrel::archive {

// Statement order matters: counter triggers only update the storage_counters row with id 1, so
// that row is seeded before any snapshot is stored; without it, changes would go uncounted.
// fts_ocr keeps no copy of its text, so its delete and update triggers must pass the old text to
// remove the old terms. app_facet_summary counts visible snapshots per non-empty bundle_id: with
// start times 10 and 20, deleting the second gives count 1 and newest 10; deleting the first then
// removes the row. ON DELETE CASCADE works only on connections that enforce foreign keys.
const char* const kArchiveDdl = R"SQL(
CREATE TABLE schema_version (version INTEGER PRIMARY KEY);

CREATE TABLE sqlar (
  name TEXT PRIMARY KEY,
  mode INT DEFAULT 420,
  mtime INT NOT NULL,
  sz INT NOT NULL,
  data BLOB NOT NULL,
  is_keyframe INT DEFAULT 1,
  reference_frame TEXT,
  frame_hash TEXT,
  thumbnail BLOB
);
CREATE INDEX idx_sqlar_mtime ON sqlar(mtime DESC);
CREATE INDEX idx_sqlar_reference ON sqlar(reference_frame);

CREATE TABLE sqlar_thumbnails (
  name TEXT PRIMARY KEY REFERENCES sqlar(name) ON DELETE CASCADE,
  thumbnail BLOB NOT NULL
) WITHOUT ROWID;

CREATE TABLE storage_counters (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  snapshot_count INTEGER NOT NULL DEFAULT 0,
  visible_snapshot_count INTEGER NOT NULL DEFAULT 0,
  sqlar_total_bytes INTEGER NOT NULL DEFAULT 0,
  sqlar_thumb_total_bytes INTEGER NOT NULL DEFAULT 0,
  sqlar_null_thumb_count INTEGER NOT NULL DEFAULT 0,
  sqlar_split_thumb_count INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE app_facet_summary (
  bundle_id TEXT COLLATE BINARY PRIMARY KEY,
  capture_count INTEGER NOT NULL,
  newest_start_time REAL NOT NULL
) WITHOUT ROWID;

CREATE TABLE snapshot_index (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  filename TEXT UNIQUE NOT NULL,
  bundle_id TEXT,
  start_time REAL NOT NULL,
  duration REAL DEFAULT 0,
  indexed_at REAL,
  display_id INTEGER,
  display_width INTEGER,
  display_height INTEGER,
  app_attribution_state INTEGER NOT NULL DEFAULT 0,
  app_name_at_capture TEXT,
  app_identity_id INTEGER,
  text_embedding_model_generation INTEGER,
  is_export_dependency INTEGER NOT NULL DEFAULT 0,
  ocr_length INTEGER
);
CREATE INDEX idx_snapshot_start_time ON snapshot_index(start_time DESC);
CREATE INDEX idx_snapshot_bundle_id ON snapshot_index(bundle_id);
CREATE INDEX idx_snapshot_cleanup_scope ON snapshot_index(start_time, id);
CREATE INDEX idx_snapshot_search_membership ON snapshot_index(filename, start_time, is_export_dependency, app_attribution_state, app_identity_id);
CREATE INDEX idx_snapshot_app_identity ON snapshot_index(app_identity_id, start_time DESC, filename DESC)
  WHERE app_attribution_state IN (1, 2) AND is_export_dependency = 0;
CREATE INDEX idx_snapshot_index_visible_start_id ON snapshot_index(start_time DESC, filename DESC, id DESC)
  WHERE is_export_dependency = 0;
CREATE INDEX idx_snapshot_visible_bundle_time ON snapshot_index(bundle_id, start_time DESC, id DESC, app_name_at_capture)
  WHERE is_export_dependency = 0;
CREATE INDEX idx_snapshot_pending_ocr ON snapshot_index(start_time DESC, id DESC)
  WHERE indexed_at IS NULL AND is_export_dependency = 0;

CREATE TABLE snapshot_text (
  id INTEGER PRIMARY KEY REFERENCES snapshot_index(id) ON DELETE CASCADE,
  ocr_text TEXT NOT NULL,
  ocr_bounding_boxes BLOB
);

CREATE TABLE snapshot_visual (
  id INTEGER PRIMARY KEY REFERENCES snapshot_index(id) ON DELETE CASCADE,
  fingerprint BLOB NOT NULL
);

CREATE TABLE app_usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp REAL NOT NULL,
  bundle_id TEXT NOT NULL,
  app_name TEXT,
  window_title TEXT
);
CREATE INDEX idx_app_usage_timestamp ON app_usage(timestamp DESC);
CREATE INDEX idx_app_usage_cleanup_scope ON app_usage(timestamp, id);

CREATE TABLE labels (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL,
  created_at REAL NOT NULL
);

CREATE TABLE segment_labels (
  segment_filename TEXT NOT NULL,
  label_id INTEGER NOT NULL,
  created_at REAL NOT NULL,
  PRIMARY KEY (segment_filename, label_id),
  FOREIGN KEY (label_id) REFERENCES labels(id) ON DELETE CASCADE
);
CREATE INDEX idx_segment_labels_label_id ON segment_labels(label_id);

CREATE TABLE notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  text TEXT,
  audio_filename TEXT,
  transcription TEXT,
  is_transcribed INTEGER DEFAULT 0,
  created_at REAL NOT NULL,
  audio_key_generation INTEGER
);
CREATE INDEX idx_notes_created_at_id ON notes(created_at DESC, id DESC);

CREATE TABLE segment_notes (
  segment_filename TEXT NOT NULL,
  note_id INTEGER NOT NULL,
  created_at REAL NOT NULL,
  PRIMARY KEY (segment_filename, note_id),
  FOREIGN KEY (note_id) REFERENCES notes(id) ON DELETE CASCADE
);
CREATE INDEX idx_segment_notes_note_id ON segment_notes(note_id);

CREATE TABLE archive_identity (
  singleton INTEGER PRIMARY KEY,
  archive_instance_id TEXT NOT NULL UNIQUE,
  created_at REAL NOT NULL,
  last_cleanup_completed_at REAL,
  last_cleanup_snapshot_count INTEGER,
  last_cleanup_app_count INTEGER,
  last_cleanup_digest TEXT,
  last_cleanup_operation_id TEXT,
  last_cleanup_operation_kind TEXT,
  last_cleanup_retention_days INTEGER,
  voice_audio_authority_state INTEGER NOT NULL CHECK(voice_audio_authority_state IN (1, 2)),
  voice_audio_authority_revision INTEGER NOT NULL CHECK(voice_audio_authority_revision > 0),
  voice_audio_authority_updated_at REAL NOT NULL CHECK(voice_audio_authority_updated_at > 0),
  voice_audio_deletion_generation INTEGER NOT NULL CHECK(voice_audio_deletion_generation BETWEEN 1 AND 4294967295),
  voice_audio_deletion_generation_transaction_id TEXT COLLATE BINARY
    CHECK(voice_audio_deletion_generation_transaction_id IS NULL OR length(voice_audio_deletion_generation_transaction_id) = 36),
  protected_content_generation INTEGER NOT NULL DEFAULT 1
    CHECK(typeof(protected_content_generation) = 'integer' AND protected_content_generation > 0)
);

CREATE TABLE pending_voice_audio_deletions (
  audio_filename TEXT COLLATE BINARY NOT NULL PRIMARY KEY
    CHECK(length(CAST(audio_filename AS BLOB)) BETWEEN 1 AND 4096),
  kind INTEGER NOT NULL CHECK(kind IN (1, 2)),
  state INTEGER NOT NULL CHECK(state IN (1, 2, 3)),
  owner_session_id TEXT COLLATE BINARY,
  deletion_generation INTEGER CHECK(deletion_generation BETWEEN 1 AND 4294967295),
  revision INTEGER NOT NULL CHECK(revision > 0),
  created_at REAL NOT NULL CHECK(created_at > 0),
  updated_at REAL NOT NULL CHECK(updated_at >= created_at),
  CHECK((kind = 1 AND state = 1 AND owner_session_id IS NOT NULL AND deletion_generation IS NOT NULL AND length(owner_session_id) = 36)
        OR (state = 2 AND owner_session_id IS NULL)
        OR (state = 3 AND owner_session_id IS NOT NULL AND length(owner_session_id) = 36)),
  CHECK(kind != 1 OR deletion_generation IS NOT NULL),
  CHECK(state != 3 OR deletion_generation IS NOT NULL)
);

CREATE TABLE voice_audio_encryption_receipts (
  audio_filename TEXT COLLATE BINARY NOT NULL PRIMARY KEY
    CHECK(length(CAST(audio_filename AS BLOB)) BETWEEN 1 AND 4096)
    CHECK(lower(substr(audio_filename, -4)) = '.m4a'),
  state INTEGER NOT NULL CHECK(state IN (1, 2)),
  source_byte_count INTEGER,
  source_sha256 BLOB,
  encrypted_byte_count INTEGER NOT NULL CHECK(encrypted_byte_count BETWEEN 62 AND 9600060),
  encrypted_sha256 BLOB NOT NULL CHECK(length(encrypted_sha256) = 32),
  receipt_version INTEGER NOT NULL CHECK(receipt_version = 1),
  envelope_version INTEGER NOT NULL CHECK(envelope_version = 1),
  key_generation INTEGER NOT NULL CHECK(key_generation BETWEEN 1 AND 4294967295),
  revision INTEGER NOT NULL CHECK(revision > 0),
  created_at REAL NOT NULL CHECK(created_at > 0),
  updated_at REAL NOT NULL CHECK(updated_at >= created_at),
  CHECK((source_byte_count IS NULL AND source_sha256 IS NULL)
        OR (source_byte_count BETWEEN 1 AND 67108864 AND length(source_sha256) = 32)),
  CHECK(state != 1 OR (source_byte_count IS NOT NULL AND source_sha256 IS NOT NULL))
);

CREATE TABLE voice_audio_current_receipts (
  audio_filename TEXT COLLATE BINARY NOT NULL PRIMARY KEY
    CHECK(length(CAST(audio_filename AS BLOB)) BETWEEN 9 AND 4096 AND lower(substr(audio_filename, -8)) = '.vtaudio'),
  encrypted_byte_count INTEGER NOT NULL CHECK(encrypted_byte_count BETWEEN 62 AND 9600060),
  encrypted_sha256 BLOB NOT NULL CHECK(length(encrypted_sha256) = 32),
  key_generation INTEGER NOT NULL CHECK(key_generation BETWEEN 1 AND 4294967295),
  revision INTEGER NOT NULL CHECK(revision > 0),
  created_at REAL NOT NULL CHECK(created_at > 0),
  updated_at REAL NOT NULL CHECK(updated_at >= created_at)
);

CREATE TABLE voice_audio_migration_state (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  format_version INTEGER NOT NULL CHECK(format_version = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL
    CHECK(length(archive_instance_id) = 36 AND archive_instance_id = lower(archive_instance_id)),
  protected_content_generation INTEGER NOT NULL CHECK(protected_content_generation > 0),
  deletion_generation INTEGER NOT NULL CHECK(deletion_generation BETWEEN 1 AND 4294967295),
  deletion_generation_transaction_id TEXT COLLATE BINARY
    CHECK(deletion_generation_transaction_id IS NULL OR (length(deletion_generation_transaction_id) = 36 AND deletion_generation_transaction_id = lower(deletion_generation_transaction_id))),
  migration_generation INTEGER NOT NULL CHECK(migration_generation > 0),
  state INTEGER NOT NULL CHECK(state IN (0, 1)),
  source_high_water_note_id INTEGER NOT NULL CHECK(source_high_water_note_id >= 0),
  cursor_note_id INTEGER NOT NULL CHECK(cursor_note_id >= 0 AND cursor_note_id <= source_high_water_note_id),
  revision INTEGER NOT NULL CHECK(revision > 0),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id) ON UPDATE NO ACTION ON DELETE NO ACTION,
  CHECK((state = 0 AND cursor_note_id < source_high_water_note_id) OR (state = 1 AND cursor_note_id = source_high_water_note_id))
);

CREATE TABLE voice_audio_orphan_scan_state (
  root INTEGER PRIMARY KEY CHECK(root IN (0, 1)),
  format_version INTEGER NOT NULL CHECK(format_version = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL
    CHECK(length(archive_instance_id) = 36 AND archive_instance_id = lower(archive_instance_id)),
  protected_content_generation INTEGER NOT NULL CHECK(protected_content_generation > 0),
  deletion_generation INTEGER NOT NULL CHECK(deletion_generation BETWEEN 1 AND 4294967295),
  deletion_generation_transaction_id TEXT COLLATE BINARY
    CHECK(deletion_generation_transaction_id IS NULL OR (length(deletion_generation_transaction_id) = 36 AND deletion_generation_transaction_id = lower(deletion_generation_transaction_id))),
  migration_generation INTEGER NOT NULL CHECK(migration_generation > 0),
  state INTEGER NOT NULL CHECK(state IN (0, 1)),
  saw_ciphertext_or_unknown INTEGER NOT NULL
    CHECK(typeof(saw_ciphertext_or_unknown) = 'integer' AND saw_ciphertext_or_unknown IN (0, 1)),
  root_device INTEGER,
  root_inode INTEGER,
  root_mtime_seconds INTEGER,
  root_mtime_nanoseconds INTEGER,
  root_ctime_seconds INTEGER,
  root_ctime_nanoseconds INTEGER,
  directory_offset INTEGER NOT NULL CHECK(directory_offset >= 0),
  revision INTEGER NOT NULL CHECK(revision > 0),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id) ON UPDATE NO ACTION ON DELETE NO ACTION
);

CREATE TABLE voice_audio_orphan_candidates (
  audio_filename TEXT COLLATE BINARY PRIMARY KEY
    CHECK(length(audio_filename) > 4 AND length(audio_filename) <= 4096
          AND (lower(substr(audio_filename, -4)) = '.m4a' OR lower(substr(audio_filename, -8)) = '.vtaudio')),
  archive_instance_id TEXT COLLATE BINARY NOT NULL
    CHECK(length(archive_instance_id) = 36 AND archive_instance_id = lower(archive_instance_id)),
  protected_content_generation INTEGER NOT NULL CHECK(protected_content_generation > 0),
  deletion_generation INTEGER NOT NULL CHECK(deletion_generation BETWEEN 1 AND 4294967295),
  deletion_generation_transaction_id TEXT COLLATE BINARY
    CHECK(deletion_generation_transaction_id IS NULL OR (length(deletion_generation_transaction_id) = 36 AND deletion_generation_transaction_id = lower(deletion_generation_transaction_id))),
  migration_generation INTEGER NOT NULL CHECK(migration_generation > 0),
  root_mask INTEGER NOT NULL CHECK(root_mask BETWEEN 1 AND 3),
  revision INTEGER NOT NULL CHECK(revision > 0),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  updated_at REAL NOT NULL CHECK(updated_at >= created_at AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id) ON UPDATE NO ACTION ON DELETE NO ACTION
);

CREATE TABLE storage_cleanup_journal (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL CHECK(length(archive_instance_id) = 36),
  operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(operation_id) = 36),
  journal_version INTEGER NOT NULL CHECK(journal_version > 0),
  journal_revision INTEGER NOT NULL CHECK(journal_revision >= 0),
  destructive_commit_count INTEGER NOT NULL CHECK(destructive_commit_count >= 0),
  payload_sha256 BLOB NOT NULL CHECK(length(payload_sha256) = 32),
  payload BLOB NOT NULL CHECK(length(payload) BETWEEN 1 AND 524288),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id)
);

CREATE TABLE storage_cleanup_maintenance (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL CHECK(length(archive_instance_id) = 36),
  operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(operation_id) = 36),
  maintenance_version INTEGER NOT NULL CHECK(maintenance_version > 0),
  maintenance_revision INTEGER NOT NULL CHECK(maintenance_revision >= 0),
  payload_sha256 BLOB NOT NULL CHECK(length(payload_sha256) = 32),
  payload BLOB NOT NULL CHECK(length(payload) BETWEEN 1 AND 524288),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id)
);

CREATE TABLE existing_history_audit_state (
  audit_key TEXT COLLATE BINARY NOT NULL PRIMARY KEY
    CHECK(typeof(audit_key) = 'text' AND audit_key IN ('raw_pairing', 'ocr_completion')),
  format_version INTEGER NOT NULL CHECK(typeof(format_version) = 'integer' AND format_version = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL CHECK(typeof(archive_instance_id) = 'text'),
  generation INTEGER NOT NULL CHECK(typeof(generation) = 'integer' AND generation > 0),
  state INTEGER NOT NULL CHECK(typeof(state) = 'integer' AND state BETWEEN 0 AND 2),
  source_high_water_name TEXT COLLATE BINARY,
  cursor_name TEXT COLLATE BINARY,
  source_high_water_id INTEGER,
  cursor_id INTEGER,
  stable_high_water_id INTEGER,
  covered_pending_count INTEGER,
  updated_at REAL NOT NULL
    CHECK(typeof(updated_at) IN ('real', 'integer') AND updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id) ON UPDATE NO ACTION ON DELETE NO ACTION
);

CREATE TABLE projection_build_state (
  projection_key TEXT PRIMARY KEY,
  format_version INTEGER NOT NULL,
  generation INTEGER NOT NULL,
  readiness INTEGER NOT NULL,
  source_high_water_id INTEGER NOT NULL,
  related_high_water_id INTEGER NOT NULL,
  last_processed_source_id INTEGER NOT NULL,
  updated_at REAL NOT NULL
);

CREATE TABLE semantic_chunk (
  chunk_id INTEGER PRIMARY KEY AUTOINCREMENT,
  content_hash BLOB NOT NULL UNIQUE CHECK(length(content_hash) = 16),
  source_kind INTEGER NOT NULL CHECK(source_kind BETWEEN 0 AND 2),
  model_generation INTEGER NOT NULL CHECK(model_generation > 0),
  vector BLOB NOT NULL CHECK(length(vector) = 260)
);
CREATE INDEX idx_semantic_chunk_gen ON semantic_chunk(model_generation, chunk_id);

CREATE TABLE snapshot_chunk (
  snapshot_id INTEGER NOT NULL,
  chunk_id INTEGER NOT NULL,
  bbox BLOB CHECK(bbox IS NULL OR length(bbox) = 8),
  PRIMARY KEY (snapshot_id, chunk_id),
  FOREIGN KEY (snapshot_id) REFERENCES snapshot_index(id) ON DELETE CASCADE,
  FOREIGN KEY (chunk_id) REFERENCES semantic_chunk(chunk_id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX idx_snapshot_chunk_chunk ON snapshot_chunk(chunk_id, snapshot_id);

CREATE TABLE semantic_app_embedding (
  bundle_id TEXT COLLATE BINARY NOT NULL,
  app_name TEXT COLLATE BINARY NOT NULL,
  model_generation INTEGER NOT NULL CHECK(model_generation > 0),
  vector BLOB NOT NULL CHECK(length(vector) = 260),
  PRIMARY KEY (bundle_id, app_name)
) WITHOUT ROWID;

CREATE TABLE semantic_chunk_state (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  model_fingerprint BLOB,
  embedding_dimension INTEGER CHECK(embedding_dimension IS NULL OR embedding_dimension = 256),
  model_generation INTEGER NOT NULL DEFAULT 0,
  indexed_snapshot_count INTEGER NOT NULL DEFAULT 0,
  chunk_count INTEGER NOT NULL DEFAULT 0,
  state_revision INTEGER NOT NULL DEFAULT 0,
  backfill_complete INTEGER NOT NULL DEFAULT 0 CHECK(backfill_complete IN (0, 1)),
  updated_at REAL NOT NULL DEFAULT 0
);

CREATE TABLE backup_merge_journal (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL CHECK(length(archive_instance_id) = 36),
  operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(operation_id) = 36),
  journal_version INTEGER NOT NULL CHECK(journal_version = 1),
  journal_revision INTEGER NOT NULL CHECK(journal_revision >= 0),
  content_commit_count INTEGER NOT NULL CHECK(content_commit_count >= 0),
  payload_sha256 BLOB NOT NULL CHECK(length(payload_sha256) = 32),
  payload BLOB NOT NULL CHECK(length(payload) BETWEEN 1 AND 65536),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id)
);

CREATE TABLE backup_import_segment_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_snapshot_id INTEGER NOT NULL CHECK(source_snapshot_id > 0),
  source_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(source_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(source_filename, char(0)) = 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  planned_destination_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(planned_destination_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(planned_destination_filename, char(0)) = 0),
  destination_filename TEXT COLLATE BINARY
    CHECK(destination_filename IS NULL OR (length(CAST(destination_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(destination_filename, char(0)) = 0)),
  destination_payload_sha256 BLOB CHECK(destination_payload_sha256 IS NULL OR length(destination_payload_sha256) = 32),
  disposition INTEGER NOT NULL CHECK(disposition BETWEEN 0 AND 2),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_snapshot_id),
  UNIQUE (source_identity, source_filename),
  UNIQUE (planned_destination_filename),
  UNIQUE (destination_filename),
  FOREIGN KEY (destination_filename) REFERENCES snapshot_index(filename) ON DELETE CASCADE
);

CREATE TABLE backup_import_label_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_label_id INTEGER NOT NULL CHECK(source_label_id > 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  destination_label_id INTEGER NOT NULL CHECK(destination_label_id > 0),
  destination_payload_sha256 BLOB NOT NULL CHECK(length(destination_payload_sha256) = 32),
  disposition INTEGER NOT NULL CHECK(disposition BETWEEN 1 AND 2),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_label_id),
  FOREIGN KEY (destination_label_id) REFERENCES labels(id) ON DELETE CASCADE
);

CREATE TABLE backup_import_note_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_note_id INTEGER NOT NULL CHECK(source_note_id > 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  destination_note_id INTEGER NOT NULL UNIQUE CHECK(destination_note_id > 0),
  destination_payload_sha256 BLOB NOT NULL CHECK(length(destination_payload_sha256) = 32),
  disposition INTEGER NOT NULL CHECK(disposition IN (1, 2)),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_note_id),
  FOREIGN KEY (destination_note_id) REFERENCES notes(id) ON DELETE CASCADE
);

CREATE TABLE backup_import_app_usage_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_app_usage_id INTEGER NOT NULL CHECK(source_app_usage_id > 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  destination_app_usage_id INTEGER NOT NULL UNIQUE CHECK(destination_app_usage_id > 0),
  destination_payload_sha256 BLOB NOT NULL CHECK(length(destination_payload_sha256) = 32),
  disposition INTEGER NOT NULL CHECK(disposition IN (1, 2)),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_app_usage_id),
  FOREIGN KEY (destination_app_usage_id) REFERENCES app_usage(id) ON DELETE CASCADE
);

CREATE TABLE backup_import_segment_label_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_segment_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(source_segment_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(source_segment_filename, char(0)) = 0),
  source_label_id INTEGER NOT NULL CHECK(source_label_id > 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  destination_segment_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(destination_segment_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(destination_segment_filename, char(0)) = 0),
  destination_label_id INTEGER NOT NULL CHECK(destination_label_id > 0),
  disposition INTEGER NOT NULL CHECK(disposition IN (1, 2)),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_segment_filename, source_label_id),
  FOREIGN KEY (source_identity, source_segment_filename) REFERENCES backup_import_segment_map(source_identity, source_filename) ON DELETE CASCADE,
  FOREIGN KEY (source_identity, source_label_id) REFERENCES backup_import_label_map(source_identity, source_label_id) ON DELETE CASCADE,
  FOREIGN KEY (destination_segment_filename, destination_label_id) REFERENCES segment_labels(segment_filename, label_id) ON DELETE CASCADE
);

CREATE TABLE backup_import_segment_note_map (
  source_identity BLOB NOT NULL CHECK(length(source_identity) = 32),
  source_segment_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(source_segment_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(source_segment_filename, char(0)) = 0),
  source_note_id INTEGER NOT NULL CHECK(source_note_id > 0),
  source_payload_sha256 BLOB NOT NULL CHECK(length(source_payload_sha256) = 32),
  destination_segment_filename TEXT COLLATE BINARY NOT NULL
    CHECK(length(CAST(destination_segment_filename AS BLOB)) BETWEEN 1 AND 4096 AND instr(destination_segment_filename, char(0)) = 0),
  destination_note_id INTEGER NOT NULL CHECK(destination_note_id > 0),
  disposition INTEGER NOT NULL CHECK(disposition IN (1, 2)),
  created_by_operation_id TEXT COLLATE BINARY NOT NULL CHECK(length(created_by_operation_id) = 36),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  PRIMARY KEY (source_identity, source_segment_filename, source_note_id),
  FOREIGN KEY (source_identity, source_segment_filename) REFERENCES backup_import_segment_map(source_identity, source_filename) ON DELETE CASCADE,
  FOREIGN KEY (source_identity, source_note_id) REFERENCES backup_import_note_map(source_identity, source_note_id) ON DELETE CASCADE,
  FOREIGN KEY (destination_segment_filename, destination_note_id) REFERENCES segment_notes(segment_filename, note_id) ON DELETE CASCADE
);

CREATE TABLE backup_verified_cleanup_spool_state (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  token TEXT COLLATE BINARY NOT NULL UNIQUE CHECK(length(token) = 36 AND token = lower(token)),
  archive_instance_id TEXT COLLATE BINARY NOT NULL
    CHECK(length(archive_instance_id) = 36 AND archive_instance_id = lower(archive_instance_id)),
  protected_content_generation INTEGER NOT NULL CHECK(protected_content_generation > 0),
  exact_backup_pair_identity BLOB NOT NULL
    CHECK(typeof(exact_backup_pair_identity) = 'blob' AND length(exact_backup_pair_identity) = 32),
  phase INTEGER NOT NULL CHECK(phase IN (1, 2, 3, 4)),
  revision INTEGER NOT NULL CHECK(revision > 0),
  manifest_format_version INTEGER NOT NULL CHECK(manifest_format_version = 2),
  backup_schema_version INTEGER NOT NULL CHECK(backup_schema_version = 7),
  backup_id TEXT COLLATE BINARY NOT NULL CHECK(length(backup_id) = 36 AND backup_id = lower(backup_id)),
  source_schema_version INTEGER NOT NULL CHECK(source_schema_version IN (10, 11, 12, 13)),
  source_readiness_generation_bits INTEGER NOT NULL,
  manifest_root_sha256 BLOB NOT NULL
    CHECK(typeof(manifest_root_sha256) = 'blob' AND length(manifest_root_sha256) = 32),
  manifest_entry_count INTEGER NOT NULL CHECK(manifest_entry_count >= 2),
  segment_count INTEGER NOT NULL CHECK(segment_count > 0),
  label_count INTEGER NOT NULL CHECK(label_count >= 0),
  segment_label_count INTEGER NOT NULL CHECK(segment_label_count >= 0),
  note_count INTEGER NOT NULL CHECK(note_count >= 0),
  segment_note_count INTEGER NOT NULL CHECK(segment_note_count >= 0),
  app_usage_count INTEGER NOT NULL CHECK(app_usage_count >= 0),
  range_start_bits INTEGER NOT NULL,
  range_end_bits INTEGER NOT NULL,
  accepted_entry_count INTEGER NOT NULL DEFAULT 0 CHECK(accepted_entry_count BETWEEN 0 AND manifest_entry_count),
  last_table_order INTEGER,
  last_key_text TEXT COLLATE BINARY,
  last_key_integer INTEGER,
  last_page_sha256 BLOB,
  reference_id TEXT COLLATE BINARY
    CHECK(reference_id IS NULL OR (length(reference_id) = 36 AND reference_id = lower(reference_id))),
  created_at REAL NOT NULL CHECK(created_at > 0 AND created_at < 253402300800.0),
  updated_at REAL NOT NULL CHECK(updated_at >= created_at AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id)
);

CREATE TABLE backup_verified_cleanup_spool_entry (
  ordinal INTEGER PRIMARY KEY CHECK(ordinal > 0),
  spool_singleton INTEGER NOT NULL DEFAULT 1 CHECK(spool_singleton = 1),
  table_order INTEGER NOT NULL CHECK(table_order BETWEEN 0 AND 6),
  key_text TEXT COLLATE BINARY NOT NULL CHECK(length(CAST(key_text AS BLOB)) <= 4096 AND instr(key_text, char(0)) = 0),
  key_integer INTEGER NOT NULL,
  row_sha256 BLOB NOT NULL CHECK(typeof(row_sha256) = 'blob' AND length(row_sha256) = 32),
  UNIQUE(table_order, key_text, key_integer),
  FOREIGN KEY (spool_singleton) REFERENCES backup_verified_cleanup_spool_state(singleton) ON UPDATE NO ACTION ON DELETE NO ACTION
);

CREATE TABLE backup_verified_cleanup_journal (
  singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
  archive_instance_id TEXT COLLATE BINARY NOT NULL
    CHECK(length(archive_instance_id) = 36 AND archive_instance_id = lower(archive_instance_id)),
  operation_id TEXT COLLATE BINARY NOT NULL UNIQUE CHECK(length(operation_id) = 36 AND operation_id = lower(operation_id)),
  spool_token TEXT COLLATE BINARY NOT NULL CHECK(length(spool_token) = 36 AND spool_token = lower(spool_token)),
  journal_version INTEGER NOT NULL CHECK(journal_version = 1),
  journal_revision INTEGER NOT NULL CHECK(journal_revision >= 0),
  status INTEGER NOT NULL CHECK(status IN (1, 2, 3)),
  destructive_commit_count INTEGER NOT NULL CHECK(destructive_commit_count >= 0),
  payload_sha256 BLOB NOT NULL CHECK(typeof(payload_sha256) = 'blob' AND length(payload_sha256) = 32),
  payload BLOB NOT NULL CHECK(typeof(payload) = 'blob' AND length(payload) BETWEEN 1 AND 262144),
  updated_at REAL NOT NULL CHECK(updated_at > 0 AND updated_at < 253402300800.0),
  FOREIGN KEY (archive_instance_id) REFERENCES archive_identity(archive_instance_id) ON UPDATE NO ACTION ON DELETE NO ACTION,
  FOREIGN KEY (spool_token) REFERENCES backup_verified_cleanup_spool_state(token) ON UPDATE NO ACTION ON DELETE NO ACTION
);

CREATE INDEX idx_backup_import_segment_operation ON backup_import_segment_map(created_by_operation_id, source_identity, source_snapshot_id);
CREATE INDEX idx_backup_import_label_operation ON backup_import_label_map(created_by_operation_id, source_identity, source_label_id);
CREATE INDEX idx_backup_import_note_operation ON backup_import_note_map(created_by_operation_id, source_identity, source_note_id);
CREATE INDEX idx_backup_import_app_usage_operation ON backup_import_app_usage_map(created_by_operation_id, source_identity, source_app_usage_id);
CREATE INDEX idx_backup_import_segment_label_operation ON backup_import_segment_label_map(created_by_operation_id, source_identity, source_segment_filename, source_label_id);
CREATE INDEX idx_backup_import_segment_note_operation ON backup_import_segment_note_map(created_by_operation_id, source_identity, source_segment_filename, source_note_id);
CREATE INDEX idx_backup_import_label_destination_owner ON backup_import_label_map(destination_label_id, created_by_operation_id);
CREATE INDEX idx_backup_import_segment_label_destination_owner ON backup_import_segment_label_map(destination_segment_filename, destination_label_id, created_by_operation_id);
CREATE INDEX idx_backup_import_segment_note_destination_owner ON backup_import_segment_note_map(destination_segment_filename, destination_note_id, created_by_operation_id);
CREATE INDEX idx_backup_import_segment_label_source_label ON backup_import_segment_label_map(source_identity, source_label_id, created_by_operation_id);
CREATE INDEX idx_backup_import_segment_note_source_note ON backup_import_segment_note_map(source_identity, source_note_id, created_by_operation_id);

CREATE VIRTUAL TABLE fts_ocr USING fts5(ocr_text, content='snapshot_text', content_rowid='id', tokenize='trigram');
INSERT INTO fts_ocr(fts_ocr, rank) VALUES('automerge', 0);
CREATE VIRTUAL TABLE fts_notes USING fts5(note_id, content, tokenize='trigram');
CREATE VIRTUAL TABLE fts_note_text USING fts5(note_id UNINDEXED, content, tokenize='trigram');
CREATE VIRTUAL TABLE fts_note_transcription USING fts5(note_id UNINDEXED, content, tokenize='trigram');

CREATE TRIGGER trg_snapshot_export_dependency_insert
BEFORE INSERT ON snapshot_index
WHEN typeof(NEW.is_export_dependency) != 'integer' OR NEW.is_export_dependency NOT IN (0, 1)
BEGIN
  SELECT RAISE(ABORT, 'invalid export dependency marker');
END;

CREATE TRIGGER trg_snapshot_export_dependency_update
BEFORE UPDATE OF is_export_dependency ON snapshot_index
WHEN typeof(NEW.is_export_dependency) != 'integer' OR NEW.is_export_dependency NOT IN (0, 1)
BEGIN
  SELECT RAISE(ABORT, 'invalid export dependency marker');
END;

CREATE TRIGGER snapshot_text_ai AFTER INSERT ON snapshot_text BEGIN
  INSERT INTO fts_ocr(rowid, ocr_text) VALUES (new.id, new.ocr_text);
END;

CREATE TRIGGER snapshot_text_ad AFTER DELETE ON snapshot_text BEGIN
  INSERT INTO fts_ocr(fts_ocr, rowid, ocr_text) VALUES ('delete', old.id, old.ocr_text);
END;

CREATE TRIGGER snapshot_text_au AFTER UPDATE OF ocr_text ON snapshot_text BEGIN
  INSERT INTO fts_ocr(fts_ocr, rowid, ocr_text) VALUES ('delete', old.id, old.ocr_text);
  INSERT INTO fts_ocr(rowid, ocr_text) VALUES (new.id, new.ocr_text);
END;

CREATE TRIGGER trg_v12_sqlar_ai AFTER INSERT ON sqlar BEGIN
  UPDATE storage_counters SET
    sqlar_total_bytes = sqlar_total_bytes + length(new.data),
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes + COALESCE(length(new.thumbnail), 0),
    sqlar_null_thumb_count = sqlar_null_thumb_count + (CASE WHEN new.thumbnail IS NULL THEN 1 ELSE 0 END)
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_sqlar_ad AFTER DELETE ON sqlar BEGIN
  UPDATE storage_counters SET
    sqlar_total_bytes = sqlar_total_bytes - length(old.data),
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes - COALESCE(length(old.thumbnail), 0),
    sqlar_null_thumb_count = sqlar_null_thumb_count - (CASE WHEN old.thumbnail IS NULL THEN 1 ELSE 0 END)
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_sqlar_au AFTER UPDATE OF data, thumbnail ON sqlar BEGIN
  UPDATE storage_counters SET
    sqlar_total_bytes = sqlar_total_bytes + length(new.data) - length(old.data),
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes + COALESCE(length(new.thumbnail), 0) - COALESCE(length(old.thumbnail), 0),
    sqlar_null_thumb_count = sqlar_null_thumb_count
      + (CASE WHEN new.thumbnail IS NULL THEN 1 ELSE 0 END)
      - (CASE WHEN old.thumbnail IS NULL THEN 1 ELSE 0 END)
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_sqlar_thumb_ai AFTER INSERT ON sqlar_thumbnails BEGIN
  UPDATE storage_counters SET
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes + length(new.thumbnail),
    sqlar_split_thumb_count = sqlar_split_thumb_count + 1
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_sqlar_thumb_ad AFTER DELETE ON sqlar_thumbnails BEGIN
  UPDATE storage_counters SET
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes - length(old.thumbnail),
    sqlar_split_thumb_count = sqlar_split_thumb_count - 1
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_sqlar_thumb_au AFTER UPDATE OF thumbnail ON sqlar_thumbnails BEGIN
  UPDATE storage_counters SET
    sqlar_thumb_total_bytes = sqlar_thumb_total_bytes + length(new.thumbnail) - length(old.thumbnail)
  WHERE id = 1;
END;

CREATE TRIGGER trg_v12_snapshot_ai AFTER INSERT ON snapshot_index BEGIN
  UPDATE storage_counters SET
    snapshot_count = snapshot_count + 1,
    visible_snapshot_count = visible_snapshot_count + (CASE WHEN new.is_export_dependency = 0 THEN 1 ELSE 0 END)
  WHERE id = 1;
  INSERT INTO app_facet_summary(bundle_id, capture_count, newest_start_time)
    SELECT new.bundle_id, 1, new.start_time
    WHERE new.is_export_dependency = 0 AND new.bundle_id IS NOT NULL AND length(CAST(new.bundle_id AS BLOB)) > 0
  ON CONFLICT(bundle_id) DO UPDATE SET
    capture_count = capture_count + 1,
    newest_start_time = MAX(newest_start_time, excluded.newest_start_time);
END;

CREATE TRIGGER trg_v12_snapshot_ad AFTER DELETE ON snapshot_index BEGIN
  UPDATE storage_counters SET
    snapshot_count = snapshot_count - 1,
    visible_snapshot_count = visible_snapshot_count - (CASE WHEN old.is_export_dependency = 0 THEN 1 ELSE 0 END)
  WHERE id = 1;
  UPDATE app_facet_summary SET
    capture_count = capture_count - 1,
    newest_start_time = CASE WHEN old.start_time >= newest_start_time THEN
      COALESCE((SELECT MAX(start_time) FROM snapshot_index
                WHERE bundle_id = old.bundle_id COLLATE BINARY AND is_export_dependency = 0), 0.0)
      ELSE newest_start_time END
  WHERE bundle_id = old.bundle_id COLLATE BINARY
    AND old.is_export_dependency = 0 AND old.bundle_id IS NOT NULL AND length(CAST(old.bundle_id AS BLOB)) > 0;
  DELETE FROM app_facet_summary
  WHERE bundle_id = old.bundle_id COLLATE BINARY AND capture_count <= 0
    AND old.is_export_dependency = 0 AND old.bundle_id IS NOT NULL AND length(CAST(old.bundle_id AS BLOB)) > 0;
END;

CREATE TRIGGER trg_v12_snapshot_au AFTER UPDATE OF bundle_id, start_time, is_export_dependency ON snapshot_index BEGIN
  UPDATE storage_counters SET
    visible_snapshot_count = visible_snapshot_count
      + (CASE WHEN new.is_export_dependency = 0 THEN 1 ELSE 0 END)
      - (CASE WHEN old.is_export_dependency = 0 THEN 1 ELSE 0 END)
  WHERE id = 1;
  UPDATE app_facet_summary SET
    capture_count = capture_count - 1,
    newest_start_time = CASE WHEN old.start_time >= newest_start_time THEN
      COALESCE((SELECT MAX(start_time) FROM snapshot_index
                WHERE bundle_id = old.bundle_id COLLATE BINARY AND is_export_dependency = 0), 0.0)
      ELSE newest_start_time END
  WHERE bundle_id = old.bundle_id COLLATE BINARY
    AND old.is_export_dependency = 0 AND old.bundle_id IS NOT NULL AND length(CAST(old.bundle_id AS BLOB)) > 0;
  DELETE FROM app_facet_summary
  WHERE bundle_id = old.bundle_id COLLATE BINARY AND capture_count <= 0
    AND old.is_export_dependency = 0 AND old.bundle_id IS NOT NULL AND length(CAST(old.bundle_id AS BLOB)) > 0;
  INSERT INTO app_facet_summary(bundle_id, capture_count, newest_start_time)
    SELECT new.bundle_id, 1, new.start_time
    WHERE new.is_export_dependency = 0 AND new.bundle_id IS NOT NULL AND length(CAST(new.bundle_id AS BLOB)) > 0
  ON CONFLICT(bundle_id) DO UPDATE SET
    capture_count = capture_count + 1,
    newest_start_time = MAX(newest_start_time, excluded.newest_start_time);
END;

INSERT INTO storage_counters(id) VALUES (1);
INSERT INTO semantic_chunk_state(singleton) VALUES (1);
)SQL";

// Visible frames per span of 4096 seconds of start time (frames before the first span's end
// all count in span 0), so that a deep timeline page or a count over weeks adds up spans
// rather than stepping over every frame. Kept by triggers; the last statement fills it from
// the frames already stored, for an archive made before it existed.
const char* const kTimelineSpanDdl = R"SQL(
CREATE TABLE timeline_span_counts (
  span INTEGER PRIMARY KEY,
  visible_count INTEGER NOT NULL
);

CREATE TRIGGER trg_timeline_span_ai AFTER INSERT ON snapshot_index WHEN new.is_export_dependency = 0 BEGIN
  INSERT INTO timeline_span_counts(span, visible_count) VALUES (MAX(CAST(new.start_time AS INTEGER), 0) >> 12, 1)
  ON CONFLICT(span) DO UPDATE SET visible_count = visible_count + 1;
END;

CREATE TRIGGER trg_timeline_span_ad AFTER DELETE ON snapshot_index WHEN old.is_export_dependency = 0 BEGIN
  UPDATE timeline_span_counts SET visible_count = visible_count - 1
  WHERE span = MAX(CAST(old.start_time AS INTEGER), 0) >> 12;
END;

CREATE TRIGGER trg_timeline_span_au AFTER UPDATE OF start_time, is_export_dependency ON snapshot_index BEGIN
  UPDATE timeline_span_counts SET visible_count = visible_count - 1
  WHERE old.is_export_dependency = 0 AND span = MAX(CAST(old.start_time AS INTEGER), 0) >> 12;
  INSERT INTO timeline_span_counts(span, visible_count)
    SELECT MAX(CAST(new.start_time AS INTEGER), 0) >> 12, 1 WHERE new.is_export_dependency = 0
  ON CONFLICT(span) DO UPDATE SET visible_count = visible_count + 1;
END;

INSERT INTO timeline_span_counts(span, visible_count)
  SELECT MAX(CAST(start_time AS INTEGER), 0) >> 12, COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0 GROUP BY 1;
)SQL";

}  // namespace vantrel::archive

#include "vantrel/records/storage.hpp"

#include "vantrel/records/write.hpp"

namespace vantrel::records {

void write_json(json::Writer& out, const StorageBreakdown& b) {
  out.begin_object();
  out.key("momentsBytes").value(b.moments_bytes);
  out.key("thumbnailsBytes").value(b.thumbnails_bytes);
  out.key("voiceNotesBytes").value(b.voice_notes_bytes);
  out.key("searchAndIndexBytes").value(b.search_and_index_bytes);
  out.key("reclaimableBytes").value(b.reclaimable_bytes);
  out.key("recoveryCopiesBytes").value(b.recovery_copies_bytes);
  out.key("logsBytes").value(b.logs_bytes);
  out.end_object();
}

void write_json(json::Writer& out, const StorageCounters& c) {
  out.begin_object();
  out.key("snapshotCount").value(c.snapshot_count);
  out.key("visibleSnapshotCount").value(c.visible_snapshot_count);
  out.key("totalDatabaseBytes").value(c.total_database_bytes);
  out.key("liveDatabaseBytes").value(c.live_database_bytes);
  out.key("freelistRatio").value(c.freelist_ratio);
  out.key("dataRootPath").value(c.data_root_path);
  out.key("storageCapGb").value(c.storage_cap_gb);
  out.key("breakdown");
  write_json(out, c.breakdown);
  out.end_object();
}

void write_json(json::Writer& out, const RetentionPreview& preview) {
  out.begin_object();
  out.key("retentionDays").value(preview.retention_days);
  out.key("snapshotCount").value(preview.snapshot_count);
  out.key("appUsageCount").value(preview.app_usage_count);
  out.end_object();
}

void write_json(json::Writer& out, const BackupExportResult& result) {
  out.begin_object();
  out.key("message").value(result.message);
  out.key("segmentCount").value(result.segment_count);
  out.key("backupPath").value(result.backup_path);
  out.key("keyPath").value(result.key_path);
  out.end_object();
}

}  // namespace vantrel::records

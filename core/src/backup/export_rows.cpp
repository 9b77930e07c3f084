// The row copy of an export: frames of a time range with everything tied to them, from the
// archive's write connection into the backup's staging connection, ids kept.

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "columns.hpp"
#include "probe.hpp"
#include "vantrel/backup/export.hpp"

namespace vantrel::backup {
namespace {

using archive::Connection;
using archive::Statement;

// Rows are selected by start time in id order. The ids are gathered first and each row read
// by its id, so only integers pass through the engine's sorter, never a frame's image.
constexpr std::string_view kFramesInRange =
    "SELECT id FROM snapshot_index WHERE start_time >= ?1 AND start_time <= ?2 ORDER BY id";
constexpr std::string_view kSelectFrame =
    "SELECT si.id, s.name, s.mode, s.mtime, s.sz, s.data, s.is_keyframe, s.reference_frame, s.frame_hash, "
    "COALESCE(st_th.thumbnail, s.thumbnail), txt.ocr_text, txt.ocr_bounding_boxes, si.bundle_id, si.start_time, "
    "si.duration, si.indexed_at, si.display_id, si.display_width, si.display_height, vis.fingerprint, "
    "si.app_name_at_capture, si.app_attribution_state, si.is_export_dependency "
    "FROM snapshot_index AS si "
    "JOIN sqlar AS s ON s.name = si.filename COLLATE BINARY "
    "LEFT JOIN sqlar_thumbnails AS st_th ON st_th.name = s.name COLLATE BINARY "
    "LEFT JOIN snapshot_text AS txt ON txt.id = si.id "
    "LEFT JOIN snapshot_visual AS vis ON vis.id = si.id "
    "WHERE si.id = ?1";

struct PendingLink {
  std::string filename;
  std::int64_t id = 0;  // label or note
  std::optional<double> created_at;
};

// One row copy: the frames first, then the links, labels, notes and usage they bring along.
class RowCopy {
 public:
  RowCopy(Connection& source, Connection& staging, const BackupProbe& probe)
      : source_(source), staging_(staging), probe_(probe) {}

  BackupResult<BackupRowExportSummary> run_all(double range_start, double range_end) {
    if (auto r = copy_frames(range_start, range_end); !r) return fail(r.error());
    if (summary_.segment_count == 0) return summary_;
    for (auto step : std::initializer_list<std::function<BackupResult<void>()>>{
             [&] {
               return keep_links("SELECT segment_filename, label_id, created_at FROM segment_labels "
                                 "ORDER BY segment_filename COLLATE BINARY, label_id",
                                 kLabelLinkColumns, labels_, label_ids_);
             },
             [&] {
               return copy_rows("SELECT id, name, color, created_at FROM labels ORDER BY id",
                                "INSERT INTO labels(id, name, color, created_at) VALUES (?1, ?2, ?3, ?4)", kLabelColumns,
                                label_ids_);
             },
             [&] {
               return insert_links("INSERT INTO segment_labels(segment_filename, label_id, created_at) VALUES (?1, ?2, ?3)",
                                   labels_, summary_.segment_label_count);
             },
             [&] {
               return keep_links("SELECT segment_filename, note_id, created_at FROM segment_notes "
                                 "ORDER BY segment_filename COLLATE BINARY, note_id",
                                 kNoteLinkColumns, notes_, note_ids_);
             },
             [&] {
               return copy_rows("SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes "
                                "ORDER BY id",
                                "INSERT INTO notes(id, text, audio_filename, transcription, is_transcribed, created_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                kNoteColumns, note_ids_);
             },
             [&] {
               return insert_links("INSERT INTO segment_notes(segment_filename, note_id, created_at) VALUES (?1, ?2, ?3)",
                                   notes_, summary_.segment_note_count);
             },
             [&] { return copy_app_usage(); },
         }) {
      if (auto r = step(); !r) return fail(r.error());
    }
    summary_.label_count = label_ids_.size();
    summary_.note_count = note_ids_.size();
    return summary_;
  }

 private:
  BackupResult<void> copy_frames(double range_start, double range_end) {
    auto sqlar = prepare_statement(staging_,
                                   "INSERT INTO sqlar(name, mode, mtime, sz, data, is_keyframe, reference_frame, "
                                   "frame_hash, thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!sqlar) return fail(sqlar.error());
    auto index = prepare_statement(staging_,
                                   "INSERT INTO snapshot_index(id, filename, ocr_text, ocr_bounding_boxes, bundle_id, "
                                   "start_time, duration, indexed_at, display_id, display_width, display_height, "
                                   "visual_fingerprint, text_embedding, window_title, app_name_at_capture, "
                                   "app_attribution_state, is_export_dependency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                   "?8, ?9, ?10, ?11, ?12, NULL, NULL, ?13, ?14, ?15)");
    if (!index) return fail(index.error());

    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    auto copied = for_each_in_range(
        kFramesInRange, range_start, range_end, kSelectFrame, std::span<const ColumnSpec>(&kIdColumn, 1),
        [&](Statement& row) -> BackupResult<void> {
          if (auto r = check_row(row, kSqlarColumns, 1); !r) return r;
          if (auto r = check_row(row, kFrameIndexColumns, 10); !r) return r;
          sqlar->reset();
          if (auto r = bind_columns(row, kSqlarColumns, 1, *sqlar, 1); !r) return r;
          if (auto r = run_statement(*sqlar); !r) return r;
          index->reset();
          if (auto r = bind_columns(row, std::span<const ColumnSpec>(&kIdColumn, 1), 0, *index, 1); !r) return r;
          if (auto r = bind_columns(row, std::span(kSqlarColumns).first(1), 1, *index, 2); !r) return r;
          if (auto r = bind_columns(row, kFrameIndexColumns, 10, *index, 3); !r) return r;
          if (auto r = run_statement(*index); !r) return r;
          const double start = row.column_double(13);
          const double end = start + row.column_double(14);
          if (start < low) low = start;
          if (end > high) high = end;
          names_.emplace(row.column_text_view(1));
          ++summary_.segment_count;
          return reach(probe_, BackupStep::RowCopied);
        });
    if (!copied) return copied;
    summary_.range_start = low;
    summary_.range_end = high;
    return {};
  }

  // The usage of the covered period: the earliest copied start to the latest copied end.
  BackupResult<void> copy_app_usage() {
    auto insert = prepare_statement(staging_,
                                    "INSERT INTO app_usage(id, timestamp, bundle_id, app_name, window_title) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return fail(insert.error());
    return for_each_in_range(
        "SELECT id FROM app_usage WHERE timestamp >= ?1 AND timestamp <= ?2 ORDER BY id", summary_.range_start,
        summary_.range_end, "SELECT id, timestamp, bundle_id, app_name, window_title FROM app_usage WHERE id = ?1",
        kUsageColumns, [&](Statement& row) -> BackupResult<void> {
          insert->reset();
          if (auto r = bind_columns(row, kUsageColumns, 0, *insert, 1); !r) return r;
          if (auto r = run_statement(*insert); !r) return r;
          ++summary_.app_usage_count;
          return {};
        });
  }

  // Calls `body` with each row that `select_by_id` reads for the ids `ids_in_range` lists.
  template <class Body>
  BackupResult<void> for_each_in_range(std::string_view ids_in_range, double start, double end,
                                       std::string_view select_by_id, std::span<const ColumnSpec> specs, Body&& body) {
    static constexpr ColumnSpec kId = {ColumnKind::Integer, false, "id"};
    std::vector<std::int64_t> ids;
    auto listed = for_each_row(
        source_, ids_in_range, std::span<const ColumnSpec>(&kId, 1),
        [&](Statement& s) { return bind_values(s, start, end); },
        [&](Statement& row) {
          ids.push_back(row.column_int(0));
          return BackupResult<void>{};
        });
    if (!listed) return listed;
    auto select = prepare_statement(source_, select_by_id);
    if (!select) return fail(select.error());
    for (const std::int64_t id : ids) {
      select->reset();
      if (auto r = bind_values(*select, id); !r) return r;
      auto row = select->step();
      if (!row) return fail(engine_error(row.error()));
      if (!*row) continue;
      if (auto r = check_row(*select, specs); !r) return r;
      if (auto r = body(*select); !r) return r;
    }
    return {};
  }

  // Keeps the links of copied frames, in the statement's order, and collects their ids.
  BackupResult<void> keep_links(std::string_view sql, std::span<const ColumnSpec> columns,
                                std::vector<PendingLink>& kept, std::unordered_set<std::int64_t>& ids) {
    return for_each_row(source_, sql, columns, [&](Statement& row) -> BackupResult<void> {
      std::string filename(row.column_text_view(0));
      if (!names_.contains(filename)) return {};
      const std::int64_t id = row.column_int(1);
      kept.push_back({std::move(filename), id, optional_real(row, 2)});
      ids.insert(id);
      return {};
    });
  }

  BackupResult<void> insert_links(std::string_view sql, const std::vector<PendingLink>& links, std::uint64_t& count) {
    auto insert = prepare_statement(staging_, sql);
    if (!insert) return fail(insert.error());
    for (const PendingLink& link : links) {
      insert->reset();
      if (auto r = bind_values(*insert, std::string_view(link.filename), link.id, link.created_at); !r) return r;
      if (auto r = run_statement(*insert); !r) return r;
      ++count;
    }
    return {};
  }

  // Copies the selected rows whose id (column 0) is in `ids`.
  template <std::size_t N>
  BackupResult<void> copy_rows(std::string_view select_sql, std::string_view insert_sql,
                               const std::array<ColumnSpec, N>& columns, const std::unordered_set<std::int64_t>& ids) {
    auto insert = prepare_statement(staging_, insert_sql);
    if (!insert) return fail(insert.error());
    return for_each_row(source_, select_sql, columns, [&](Statement& row) -> BackupResult<void> {
      if (!ids.contains(row.column_int(0))) return {};
      insert->reset();
      if (auto r = bind_columns(row, columns, 0, *insert, 1); !r) return r;
      return run_statement(*insert);
    });
  }

  Connection& source_;
  Connection& staging_;
  const BackupProbe& probe_;
  BackupRowExportSummary summary_;
  std::unordered_set<std::string> names_;
  std::unordered_set<std::int64_t> label_ids_;
  std::unordered_set<std::int64_t> note_ids_;
  std::vector<PendingLink> labels_;
  std::vector<PendingLink> notes_;
};

}  // namespace

BackupResult<BackupRowExportSummary> export_backup_rows_probed(Connection& source, Connection& staging,
                                                               double range_start, double range_end,
                                                               const BackupProbe& probe) {
  if (auto r = staging.execute_batch("BEGIN DEFERRED"); !r) return fail(engine_error(r.error()));
  auto summary = RowCopy(source, staging, probe).run_all(range_start, range_end);
  if (!summary || summary->segment_count == 0) {
    if (staging.in_transaction()) (void)staging.execute_batch("ROLLBACK");
    return summary;
  }
  if (auto r = staging.execute_batch("COMMIT"); !r) {
    if (staging.in_transaction()) (void)staging.execute_batch("ROLLBACK");
    return fail(engine_error(r.error()));
  }
  return summary;
}

BackupResult<BackupRowExportSummary> export_backup_rows(Connection& source, Connection& staging, double range_start,
                                                        double range_end) {
  return export_backup_rows_probed(source, staging, range_start, range_end, {});
}

archive::ArchiveResult<BackupRowExportSummary> export_rows_to_backup_probed(const archive::ArchiveStore& store,
                                                                            Connection& staging, double range_start,
                                                                            double range_end, const BackupProbe& probe) {
  BackupRowExportSummary summary;
  auto copied = archive::run_on_write_connection(store, [&](Connection& source) -> archive::ArchiveResult<void> {
    const auto started = reach(probe, BackupStep::RowCopyStarted);
    auto rows = started ? export_backup_rows_probed(source, staging, range_start, range_end, probe)
                        : BackupResult<BackupRowExportSummary>(fail(started.error()));
    if (auto r = reach(probe, BackupStep::RowCopyEnded); !r && rows) rows = fail(r.error());
    if (!rows) return fail(archive::ArchiveError::sqlite(describe_backup_error(rows.error())));
    summary = *rows;
    return {};
  });
  if (!copied) return fail(copied.error());
  return summary;
}

archive::ArchiveResult<BackupRowExportSummary> export_rows_to_backup(const archive::ArchiveStore& store,
                                                                     Connection& staging, double range_start,
                                                                     double range_end) {
  return export_rows_to_backup_probed(store, staging, range_start, range_end, {});
}

}  // namespace vantrel::backup

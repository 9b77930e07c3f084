// The row copy of an export: frames of a time range with everything tied to them, from the
// archive's write connection into the backup's staging connection, ids kept.

#include <sqlcipher/sqlite3.h>

#include <array>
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

constexpr std::string_view kSelectFrames =
    "SELECT si.id, s.name, s.mode, s.mtime, s.sz, s.data, s.is_keyframe, s.reference_frame, s.frame_hash, "
    "COALESCE(st_th.thumbnail, s.thumbnail), txt.ocr_text, txt.ocr_bounding_boxes, si.bundle_id, si.start_time, "
    "si.duration, si.indexed_at, si.display_id, si.display_width, si.display_height, vis.fingerprint, "
    "si.app_name_at_capture, si.app_attribution_state, si.is_export_dependency "
    "FROM snapshot_index AS si "
    "JOIN sqlar AS s ON s.name = si.filename COLLATE BINARY "
    "LEFT JOIN sqlar_thumbnails AS st_th ON st_th.name = s.name COLLATE BINARY "
    "LEFT JOIN snapshot_text AS txt ON txt.id = si.id "
    "LEFT JOIN snapshot_visual AS vis ON vis.id = si.id "
    "WHERE si.start_time >= ?1 AND si.start_time <= ?2 "
    "ORDER BY si.id";

// Selected columns 1-9 go to the backup's sqlar as ?1-?9.
constexpr std::array<ColumnSpec, 9> kSqlarColumns = {{
    {ColumnKind::Text, false, "name"},
    {ColumnKind::Integer, false, "mode"},
    {ColumnKind::Integer, false, "mtime"},
    {ColumnKind::Integer, false, "sz"},
    {ColumnKind::Blob, false, "data"},
    {ColumnKind::Integer, false, "is_keyframe"},
    {ColumnKind::Text, true, "reference_frame"},
    {ColumnKind::Text, true, "frame_hash"},
    {ColumnKind::Blob, true, "thumbnail"},
}};

// (selected column, backup snapshot_index parameter) pairs.
struct IndexColumn {
  int column;
  ColumnSpec spec;
};
constexpr std::array<IndexColumn, 15> kIndexColumns = {{
    {0, {ColumnKind::Integer, false, "id"}},
    {1, {ColumnKind::Text, false, "filename"}},
    {10, {ColumnKind::Text, true, "ocr_text"}},
    {11, {ColumnKind::Blob, true, "ocr_bounding_boxes"}},
    {12, {ColumnKind::Text, true, "bundle_id"}},
    {13, {ColumnKind::Real, false, "start_time"}},
    {14, {ColumnKind::Real, false, "duration"}},
    {15, {ColumnKind::Real, true, "indexed_at"}},
    {16, {ColumnKind::Integer, true, "display_id"}},
    {17, {ColumnKind::Integer, true, "display_width"}},
    {18, {ColumnKind::Integer, true, "display_height"}},
    {19, {ColumnKind::Blob, true, "fingerprint"}},
    {20, {ColumnKind::Text, true, "app_name_at_capture"}},
    {21, {ColumnKind::Integer, false, "app_attribution_state"}},
    {22, {ColumnKind::Integer, false, "is_export_dependency"}},
}};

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
    if (auto r = copy_links("SELECT segment_filename, label_id, created_at FROM segment_labels "
                            "ORDER BY segment_filename COLLATE BINARY, label_id",
                            "label_id", labels_, label_ids_);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_labels(); !r) return fail(r.error());
    if (auto r = insert_links("INSERT INTO segment_labels(segment_filename, label_id, created_at) VALUES (?1, ?2, ?3)",
                              labels_, summary_.segment_label_count);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_links("SELECT segment_filename, note_id, created_at FROM segment_notes "
                            "ORDER BY segment_filename COLLATE BINARY, note_id",
                            "note_id", notes_, note_ids_);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_notes(); !r) return fail(r.error());
    if (auto r = insert_links("INSERT INTO segment_notes(segment_filename, note_id, created_at) VALUES (?1, ?2, ?3)",
                              notes_, summary_.segment_note_count);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_app_usage(); !r) return fail(r.error());
    summary_.label_count = label_ids_.size();
    summary_.note_count = note_ids_.size();
    return summary_;
  }

 private:
  BackupResult<void> copy_frames(double range_start, double range_end) {
    auto select = prepare_statement(source_, kSelectFrames);
    if (!select) return fail(select.error());
    if (!select->bind(1, range_start) || !select->bind(2, range_end)) return fail(engine_error(source_.last_error()));
    auto sqlar = prepare_statement(staging_,
                         "INSERT INTO sqlar(name, mode, mtime, sz, data, is_keyframe, reference_frame, frame_hash, "
                         "thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!sqlar) return fail(sqlar.error());
    auto index = prepare_statement(staging_,
                         "INSERT INTO snapshot_index(id, filename, ocr_text, ocr_bounding_boxes, bundle_id, start_time, "
                         "duration, indexed_at, display_id, display_width, display_height, visual_fingerprint, "
                         "text_embedding, window_title, app_name_at_capture, app_attribution_state, "
                         "is_export_dependency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, NULL, "
                         "?13, ?14, ?15)");
    if (!index) return fail(index.error());

    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (;;) {
      auto row = select->step();
      if (!row) return fail(engine_error(row.error()));
      if (!*row) break;
      sqlar->reset();
      for (std::size_t i = 0; i < kSqlarColumns.size(); ++i) {
        const int pos = static_cast<int>(i) + 1;
        if (auto r = copy_column(*select, pos, kSqlarColumns[i], *sqlar, pos); !r) return r;
      }
      if (auto r = run_statement(*sqlar); !r) return r;
      index->reset();
      for (std::size_t i = 0; i < kIndexColumns.size(); ++i) {
        if (auto r = copy_column(*select, kIndexColumns[i].column, kIndexColumns[i].spec, *index, static_cast<int>(i) + 1);
            !r) {
          return r;
        }
      }
      if (auto r = run_statement(*index); !r) return r;
      const double start = select->column_double(13);
      const double end = start + select->column_double(14);
      if (start < low) low = start;
      if (end > high) high = end;
      names_.emplace(select->column_text_view(1));
      ++summary_.segment_count;
      if (auto r = reach(probe_, BackupStep::RowCopied); !r) return r;
    }
    summary_.range_start = low;
    summary_.range_end = high;
    return {};
  }

  // Keeps the links of copied frames, in the statement's order, and collects their ids.
  BackupResult<void> copy_links(std::string_view sql, std::string_view id_name, std::vector<PendingLink>& kept,
                                std::unordered_set<std::int64_t>& ids) {
    auto select = prepare_statement(source_, sql);
    if (!select) return fail(select.error());
    for (;;) {
      auto row = select->step();
      if (!row) return fail(engine_error(row.error()));
      if (!*row) break;
      auto filename = read_text(*select, 0, "segment_filename");
      if (!filename) return fail(filename.error());
      auto id = read_integer(*select, 1, id_name);
      if (!id) return fail(id.error());
      auto created = read_optional_real(*select, 2, "created_at");
      if (!created) return fail(created.error());
      if (!names_.contains(std::string(*filename))) continue;
      kept.push_back({std::string(*filename), *id, *created});
      ids.insert(*id);
    }
    return {};
  }

  BackupResult<void> insert_links(std::string_view sql, const std::vector<PendingLink>& links, std::uint64_t& count) {
    auto insert = prepare_statement(staging_, sql);
    if (!insert) return fail(insert.error());
    for (const PendingLink& link : links) {
      insert->reset();
      if (!insert->bind(1, std::string_view(link.filename)) || !insert->bind(2, link.id)) {
        return fail(engine_error(staging_.last_error()));
      }
      if (auto r = bind_optional_real(*insert, 3, link.created_at); !r) return r;
      if (auto r = run_statement(*insert); !r) return r;
      ++count;
    }
    return {};
  }

  // Copies the rows of `select` whose id (column 0) is in `ids`, all columns checked.
  template <std::size_t N>
  BackupResult<void> copy_selected_rows(std::string_view select_sql, std::string_view insert_sql,
                                        const std::array<ColumnSpec, N>& columns,
                                        const std::unordered_set<std::int64_t>* ids, std::uint64_t* count,
                                        std::optional<std::pair<double, double>> bounds = std::nullopt) {
    auto select = prepare_statement(source_, select_sql);
    if (!select) return fail(select.error());
    if (bounds && (!select->bind(1, bounds->first) || !select->bind(2, bounds->second))) {
      return fail(engine_error(source_.last_error()));
    }
    auto insert = prepare_statement(staging_, insert_sql);
    if (!insert) return fail(insert.error());
    for (;;) {
      auto row = select->step();
      if (!row) return fail(engine_error(row.error()));
      if (!*row) break;
      if (auto r = check_column(*select, 0, columns[0]); !r) return fail(r.error());
      if (ids != nullptr && !ids->contains(select->column_int(0))) continue;
      insert->reset();
      for (std::size_t i = 0; i < N; ++i) {
        const int col = static_cast<int>(i);
        if (auto r = copy_column(*select, col, columns[i], *insert, col + 1); !r) return r;
      }
      if (auto r = run_statement(*insert); !r) return r;
      if (count != nullptr) ++*count;
    }
    return {};
  }

  BackupResult<void> copy_labels() {
    static constexpr std::array<ColumnSpec, 4> kColumns = {{
        {ColumnKind::Integer, false, "id"},
        {ColumnKind::Text, false, "name"},
        {ColumnKind::Text, false, "color"},
        {ColumnKind::Real, true, "created_at"},
    }};
    return copy_selected_rows("SELECT id, name, color, created_at FROM labels ORDER BY id",
                              "INSERT INTO labels(id, name, color, created_at) VALUES (?1, ?2, ?3, ?4)", kColumns,
                              &label_ids_, nullptr);
  }

  BackupResult<void> copy_notes() {
    static constexpr std::array<ColumnSpec, 6> kColumns = {{
        {ColumnKind::Integer, false, "id"},
        {ColumnKind::Text, true, "text"},
        {ColumnKind::Text, true, "audio_filename"},
        {ColumnKind::Text, true, "transcription"},
        {ColumnKind::Integer, false, "is_transcribed"},
        {ColumnKind::Real, true, "created_at"},
    }};
    return copy_selected_rows(
        "SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes ORDER BY id",
        "INSERT INTO notes(id, text, audio_filename, transcription, is_transcribed, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        kColumns, &note_ids_, nullptr);
  }

  // The usage of the covered period: from the earliest copied start to the latest copied end.
  BackupResult<void> copy_app_usage() {
    static constexpr std::array<ColumnSpec, 5> kColumns = {{
        {ColumnKind::Integer, false, "id"},
        {ColumnKind::Real, false, "timestamp"},
        {ColumnKind::Text, false, "bundle_id"},
        {ColumnKind::Text, true, "app_name"},
        {ColumnKind::Text, true, "window_title"},
    }};
    return copy_selected_rows(
        "SELECT id, timestamp, bundle_id, app_name, window_title FROM app_usage "
        "WHERE timestamp >= ?1 AND timestamp <= ?2 ORDER BY id",
        "INSERT INTO app_usage(id, timestamp, bundle_id, app_name, window_title) VALUES (?1, ?2, ?3, ?4, ?5)", kColumns,
        nullptr, &summary_.app_usage_count, std::pair{summary_.range_start, summary_.range_end});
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

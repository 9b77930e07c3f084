#include "vantrel/backup/restore.hpp"

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "columns.hpp"
#include "probe.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/verification.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/speech/voice_audio.hpp"

namespace vantrel::backup {
namespace {

using archive::Connection;
using archive::Statement;

constexpr auto kMergeDrainTimeout = std::chrono::seconds(10);

constexpr std::string_view kSelectFrames =
    "SELECT s.name, s.mode, s.mtime, s.sz, s.data, s.is_keyframe, s.reference_frame, s.frame_hash, s.thumbnail, "
    "i.ocr_text, i.ocr_bounding_boxes, i.bundle_id, i.start_time, i.duration, i.indexed_at, i.display_id, "
    "i.display_width, i.display_height, i.visual_fingerprint, i.app_name_at_capture, i.app_attribution_state, "
    "i.is_export_dependency FROM snapshot_index AS i JOIN sqlar AS s ON s.name = i.filename COLLATE BINARY "
    "ORDER BY i.id";

enum FrameColumn {
  kName, kMode, kMtime, kSz, kData, kIsKeyframe, kReferenceFrame, kFrameHash, kThumbnail, kOcrText, kBoxes,
  kBundleId, kStartTime, kDuration, kIndexedAt, kDisplayId, kDisplayWidth, kDisplayHeight, kFingerprint,
  kAppName, kAttribution, kDependency, kFrameColumnCount
};

constexpr ColumnSpec kFrameSpecs[kFrameColumnCount] = {
    {ColumnKind::Text, false, "name"},
    {ColumnKind::Integer, false, "mode"},
    {ColumnKind::Integer, false, "mtime"},
    {ColumnKind::Integer, false, "sz"},
    {ColumnKind::Blob, false, "data"},
    {ColumnKind::Integer, false, "is_keyframe"},
    {ColumnKind::Text, true, "reference_frame"},
    {ColumnKind::Text, true, "frame_hash"},
    {ColumnKind::Blob, true, "thumbnail"},
    {ColumnKind::Text, true, "ocr_text"},
    {ColumnKind::Blob, true, "ocr_bounding_boxes"},
    {ColumnKind::Text, true, "bundle_id"},
    {ColumnKind::Real, false, "start_time"},
    {ColumnKind::Real, false, "duration"},
    {ColumnKind::Real, true, "indexed_at"},
    {ColumnKind::Integer, true, "display_id"},
    {ColumnKind::Integer, true, "display_width"},
    {ColumnKind::Integer, true, "display_height"},
    {ColumnKind::Blob, true, "visual_fingerprint"},
    {ColumnKind::Text, true, "app_name_at_capture"},
    {ColumnKind::Integer, false, "app_attribution_state"},
    {ColumnKind::Integer, false, "is_export_dependency"},
};

template <class... Values>
BackupResult<void> bind_values(Statement& stmt, const Values&... values) {
  int pos = 0;
  archive::DbResult<void> bound;
  const auto bind_one = [&](const auto& v) {
    ++pos;
    if (!bound) return;
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, std::optional<double>>) {
      bound = v ? stmt.bind(pos, *v) : stmt.bind_null(pos);
    } else if constexpr (std::is_same_v<V, std::optional<std::string_view>>) {
      bound = v ? stmt.bind(pos, *v) : stmt.bind_null(pos);
    } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
      bound = stmt.bind_null(pos);
    } else {
      bound = stmt.bind(pos, v);
    }
  };
  (bind_one(values), ...);
  if (!bound) return fail(engine_error(bound.error()));
  return {};
}

bool blank(std::optional<std::string_view> text) { return !text || trim_white_space(*text).empty(); }

class Import {
 public:
  Import(Connection& backup, Connection& live, const BackupProbe& probe, double now)
      : backup_(backup), live_(live), probe_(probe), now_(now) {}

  BackupResult<BackupRestoreResult> run() {
    if (auto r = reach(probe_, BackupStep::ImportStarted); !r) return fail(r.error());
    if (auto r = copy_frames(); !r) return fail(r.error());
    if (auto r = copy_labels(); !r) return fail(r.error());
    if (auto r = copy_links("SELECT segment_filename, label_id, created_at FROM segment_labels",
                            "INSERT OR IGNORE INTO segment_labels(segment_filename, label_id, created_at) "
                            "VALUES (?1, ?2, ?3)",
                            "label_id", label_map_);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_notes(); !r) return fail(r.error());
    if (auto r = copy_links("SELECT segment_filename, note_id, created_at FROM segment_notes",
                            "INSERT OR IGNORE INTO segment_notes(segment_filename, note_id, created_at) "
                            "VALUES (?1, ?2, ?3)",
                            "note_id", note_map_);
        !r) {
      return fail(r.error());
    }
    if (auto r = copy_app_usage(); !r) return fail(r.error());
    return result_;
  }

 private:
  BackupResult<void> copy_frames() {
    auto select = prepare_statement(backup_, kSelectFrames);
    if (!select) return fail(select.error());
    auto exists = prepare_statement(live_, "SELECT count(*) FROM snapshot_index WHERE filename = ?1 COLLATE BINARY");
    if (!exists) return fail(exists.error());
    auto sqlar = prepare_statement(live_,
                         "INSERT INTO sqlar(name, mode, mtime, sz, data, is_keyframe, reference_frame, frame_hash, "
                         "thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL)");
    if (!sqlar) return fail(sqlar.error());
    auto thumbnail = prepare_statement(live_, "INSERT INTO sqlar_thumbnails(name, thumbnail) VALUES (?1, ?2)");
    if (!thumbnail) return fail(thumbnail.error());
    auto index = prepare_statement(live_,
                         "INSERT INTO snapshot_index( filename, bundle_id, start_time, duration, indexed_at, display_id, "
                         "display_width, display_height, app_attribution_state, app_name_at_capture, "
                         "is_export_dependency, ocr_length ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!index) return fail(index.error());
    auto text = prepare_statement(live_, "INSERT INTO snapshot_text(id, ocr_text, ocr_bounding_boxes) VALUES (?1, ?2, ?3)");
    if (!text) return fail(text.error());
    auto visual = prepare_statement(live_, "INSERT INTO snapshot_visual(id, fingerprint) VALUES (?1, ?2)");
    if (!visual) return fail(visual.error());

    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return {};
      Statement& r = *select;
      // Every column is checked before anything of the frame is written.
      bool null[kFrameColumnCount] = {};
      for (int col = 0; col < kFrameColumnCount; ++col) {
        auto checked = check_column(r, col, kFrameSpecs[col]);
        if (!checked) return fail(checked.error());
        null[col] = *checked;
      }
      const std::string_view name = r.column_text_view(kName);

      exists->reset();
      if (auto b = bind_values(*exists, name); !b) return b;
      auto found = step_row(*exists);
      if (!found) return fail(found.error());
      if (*found && exists->column_int(0) > 0) {
        ++result_.skipped_segments;
        continue;
      }

      sqlar->reset();
      for (int col = kName; col <= kFrameHash; ++col) {
        if (auto c = copy_column(r, col, kFrameSpecs[col], *sqlar, col + 1); !c) return c;
      }
      if (auto c = run_statement(*sqlar); !c) return c;

      if (!null[kThumbnail] && !r.column_blob_view(kThumbnail).empty()) {
        thumbnail->reset();
        if (auto c = bind_values(*thumbnail, name); !c) return c;
        if (auto c = copy_column(r, kThumbnail, kFrameSpecs[kThumbnail], *thumbnail, 2); !c) return c;
        if (auto c = run_statement(*thumbnail); !c) return c;
      }

      index->reset();
      static constexpr int kIndexColumns[] = {kName,          kBundleId,      kStartTime,   kDuration,
                                              kIndexedAt,     kDisplayId,     kDisplayWidth, kDisplayHeight,
                                              kAttribution,   kAppName,       kDependency};
      for (int i = 0; i < static_cast<int>(std::size(kIndexColumns)); ++i) {
        const int col = kIndexColumns[i];
        if (auto c = copy_column(r, col, kFrameSpecs[col], *index, i + 1); !c) return c;
      }
      const auto ocr_length = null[kOcrText] ? archive::DbResult<void>(index->bind_null(12))
                                             : index->bind(12, static_cast<std::int64_t>(r.column_text_view(kOcrText).size()));
      if (!ocr_length) return fail(engine_error(ocr_length.error()));
      if (auto c = run_statement(*index); !c) return c;
      const std::int64_t id = live_.last_insert_rowid();

      if (!null[kOcrText]) {
        text->reset();
        if (auto c = bind_values(*text, id); !c) return c;
        if (auto c = copy_column(r, kOcrText, kFrameSpecs[kOcrText], *text, 2); !c) return c;
        if (auto c = copy_column(r, kBoxes, kFrameSpecs[kBoxes], *text, 3); !c) return c;
        if (auto c = run_statement(*text); !c) return c;
      }
      if (!null[kFingerprint]) {
        visual->reset();
        if (auto c = bind_values(*visual, id); !c) return c;
        if (auto c = copy_column(r, kFingerprint, kFrameSpecs[kFingerprint], *visual, 2); !c) return c;
        if (auto c = run_statement(*visual); !c) return c;
      }
      ++result_.imported_segments;
      if (auto c = reach(probe_, BackupStep::RowImported); !c) return c;
    }
  }

  // Matched by exact name; a live label keeps its colour and creation time.
  BackupResult<void> copy_labels() {
    auto select = prepare_statement(backup_, "SELECT id, name, color, created_at FROM labels ORDER BY id");
    if (!select) return fail(select.error());
    auto match = prepare_statement(live_, "SELECT id FROM labels WHERE name = ?1");
    if (!match) return fail(match.error());
    auto insert = prepare_statement(live_, "INSERT INTO labels(name, color, created_at) VALUES (?1, ?2, ?3)");
    if (!insert) return fail(insert.error());
    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto id = read_integer(*select, 0, "id");
      if (!id) return fail(id.error());
      auto name = read_text(*select, 1, "name");
      if (!name) return fail(name.error());
      auto color = read_text(*select, 2, "color");
      if (!color) return fail(color.error());
      auto created = read_optional_real(*select, 3, "created_at");
      if (!created) return fail(created.error());

      match->reset();
      if (match->bind(1, *name)) {
        if (auto found = match->step(); found && *found) {
          label_map_[*id] = match->column_int(0);
          continue;
        }
      }
      insert->reset();
      if (auto b = bind_values(*insert, *name, *color, created->value_or(now_)); !b) return b;
      if (auto c = run_statement(*insert); !c) return c;
      label_map_[*id] = live_.last_insert_rowid();
      ++result_.created_labels;
    }
  }

  // Link rows whose id is in `map`, inserted with the mapped id; existing links stay.
  BackupResult<void> copy_links(std::string_view select_sql, std::string_view insert_sql, std::string_view id_name,
                                const std::unordered_map<std::int64_t, std::int64_t>& map) {
    auto select = prepare_statement(backup_, select_sql);
    if (!select) return fail(select.error());
    auto insert = prepare_statement(live_, insert_sql);
    if (!insert) return fail(insert.error());
    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto filename = read_text(*select, 0, "segment_filename");
      if (!filename) return fail(filename.error());
      auto id = read_integer(*select, 1, id_name);
      if (!id) return fail(id.error());
      auto created = read_optional_real(*select, 2, "created_at");
      if (!created) return fail(created.error());
      const auto mapped = map.find(*id);
      if (mapped == map.end()) continue;
      insert->reset();
      if (auto b = bind_values(*insert, *filename, mapped->second, created->value_or(now_)); !b) return b;
      if (auto c = run_statement(*insert); !c) return c;
    }
  }

  // The audio file names live notes already use; a second note must never share one.
  BackupResult<std::unordered_set<std::string>> live_audio_names() {
    auto select = prepare_statement(live_, "SELECT audio_filename FROM notes WHERE audio_filename IS NOT NULL");
    if (!select) return fail(select.error());
    std::unordered_set<std::string> names;
    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return names;
      names.emplace(select->column_text_view(0));
    }
  }

  BackupResult<void> copy_notes() {
    auto audio_names = live_audio_names();
    if (!audio_names) return fail(audio_names.error());
    auto select = prepare_statement(backup_, "SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes ORDER BY id");
    if (!select) return fail(select.error());
    auto insert = prepare_statement(live_,
                          "INSERT INTO notes(text, audio_filename, transcription, is_transcribed, created_at, "
                          "audio_key_generation) VALUES (?1, ?2, ?3, ?4, ?5, NULL)");
    if (!insert) return fail(insert.error());
    auto fts_text = prepare_statement(live_, "INSERT INTO fts_note_text(note_id, content) VALUES (?1, ?2)");
    if (!fts_text) return fail(fts_text.error());
    auto fts_transcription = prepare_statement(live_, "INSERT INTO fts_note_transcription(note_id, content) VALUES (?1, ?2)");
    if (!fts_transcription) return fail(fts_transcription.error());
    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto id = read_integer(*select, 0, "id");
      if (!id) return fail(id.error());
      auto text = read_optional_text(*select, 1, "text");
      if (!text) return fail(text.error());
      auto audio = read_optional_text(*select, 2, "audio_filename");
      if (!audio) return fail(audio.error());
      auto transcription = read_optional_text(*select, 3, "transcription");
      if (!transcription) return fail(transcription.error());
      auto transcribed = read_integer(*select, 4, "is_transcribed");
      if (!transcribed) return fail(transcribed.error());
      auto created = read_optional_real(*select, 5, "created_at");
      if (!created) return fail(created.error());

      std::optional<std::string_view> kept_audio;
      if (*audio && speech::is_valid_voice_note_filename(**audio) && !audio_names->contains(std::string(**audio))) {
        kept_audio = *audio;
        audio_names->emplace(**audio);
      }
      insert->reset();
      if (auto b = bind_values(*insert, *text, kept_audio, *transcription, *transcribed, created->value_or(now_)); !b) {
        return b;
      }
      if (auto c = run_statement(*insert); !c) return c;
      const std::int64_t note_id = live_.last_insert_rowid();
      if (!blank(*text)) {
        fts_text->reset();
        if (auto b = bind_values(*fts_text, note_id, **text); !b) return b;
        if (auto c = run_statement(*fts_text); !c) return c;
      }
      if (!blank(*transcription)) {
        fts_transcription->reset();
        if (auto b = bind_values(*fts_transcription, note_id, **transcription); !b) return b;
        if (auto c = run_statement(*fts_transcription); !c) return c;
      }
      note_map_[*id] = note_id;
      ++result_.imported_notes;
    }
  }

  BackupResult<void> copy_app_usage() {
    static constexpr ColumnSpec kColumns[] = {
        {ColumnKind::Real, false, "timestamp"},
        {ColumnKind::Text, false, "bundle_id"},
        {ColumnKind::Text, true, "app_name"},
        {ColumnKind::Text, true, "window_title"},
    };
    auto select = prepare_statement(backup_, "SELECT timestamp, bundle_id, app_name, window_title FROM app_usage ORDER BY id");
    if (!select) return fail(select.error());
    auto insert = prepare_statement(live_, "INSERT INTO app_usage(timestamp, bundle_id, app_name, window_title) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return fail(insert.error());
    for (;;) {
      auto row = step_row(*select);
      if (!row) return fail(row.error());
      if (!*row) return {};
      insert->reset();
      for (int col = 0; col < 4; ++col) {
        if (auto c = copy_column(*select, col, kColumns[col], *insert, col + 1); !c) return c;
      }
      if (auto c = run_statement(*insert); !c) return c;
      ++result_.imported_app_usage;
    }
  }

  Connection& backup_;
  Connection& live_;
  const BackupProbe& probe_;
  const double now_;
  BackupRestoreResult result_;
  std::unordered_map<std::int64_t, std::int64_t> label_map_;
  std::unordered_map<std::int64_t, std::int64_t> note_map_;
};

BackupResult<BackupRestoreResult> import_rows_from_backup_probed(const archive::ArchiveStore& store, Connection& backup,
                                                                 const BackupProbe& probe) {
  BackupResult<BackupRestoreResult> imported = fail(BackupError::sqlite("import did not run"));
  auto ran = archive::run_on_write_connection(store, [&](Connection& live) -> archive::ArchiveResult<void> {
    imported = import_backup_rows_probed(backup, live, probe);
    if (!imported) return fail(archive::ArchiveError::sqlite(describe_backup_error(imported.error())));
    return {};
  });
  if (!ran) return fail(BackupError::from_archive(ran.error()));
  return imported;
}

}  // namespace

BackupResult<BackupRestoreResult> import_backup_rows_probed(Connection& backup, Connection& live, const BackupProbe& probe) {
  if (auto r = live.execute_batch("BEGIN IMMEDIATE"); !r) return fail(engine_error(r.error()));
  // Records without a creation time get the time the import began.
  const double now = archive::now_unix_seconds();
  auto result = Import(backup, live, probe, now).run();
  if (result) {
    if (auto r = live.execute_batch("COMMIT"); !r) result = fail(engine_error(r.error()));
  }
  if (!result && live.in_transaction()) (void)live.execute_batch("ROLLBACK");
  return result;
}

BackupResult<BackupRestoreResult> import_backup_rows(Connection& backup, Connection& live) {
  return import_backup_rows_probed(backup, live, {});
}

BackupResult<BackupRestoreResult> import_rows_from_backup(const archive::ArchiveStore& store, Connection& backup) {
  return import_rows_from_backup_probed(store, backup, {});
}

BackupResult<BackupRestoreResult> restore_backup_file_probed(const archive::ArchiveStore& store,
                                                             const std::filesystem::path& backup_path,
                                                             const std::filesystem::path& key_path,
                                                             const BackupProbe& probe) {
  if (auto verified = verify_backup(backup_path, key_path); !verified) return fail(verified.error());
  // Leaving in reverse order of these locals: the backup connection closes, then the
  // exclusive operation ends, then the key is wiped.
  auto key = read_backup_key_file(key_path);
  if (!key) return fail(key.error());
  auto merge = store.coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::BackupMerge,
                                                             kMergeDrainTimeout);
  if (!merge) return fail(BackupError::sqlite(merge.error()));
  auto backup = open_backup_read_only(backup_path);
  if (!backup) return fail(BackupError::io(backup.error()));
  if (auto keyed = archive::apply_archive_key(*backup, key->view()); !keyed) return fail(BackupError::wrong_key());
  return import_rows_from_backup_probed(store, *backup, probe);
}

BackupResult<BackupRestoreResult> restore_backup_file(const archive::ArchiveStore& store,
                                                      const std::filesystem::path& backup_path,
                                                      const std::filesystem::path& key_path) {
  return restore_backup_file_probed(store, backup_path, key_path, {});
}

}  // namespace vantrel::backup

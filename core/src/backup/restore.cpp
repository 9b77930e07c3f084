/*
 * Merges the rows of a verified backup into the live archive inside one transaction, so a failed
 * import leaves the live rows as they were. A restore checks the pair, takes the exclusive
 * operation, opens and keys the backup, then hands both connections to the importer on the store's
 * write connection. The importer copies frames, labels, label links, notes, note links and app
 * usage in that order. Live ids differ from backup ids, so the label and note steps record an id
 * map which the link steps then read. Frames and labels already present by name are kept, and
 * notes and usage rows are appended without matching.
 */
#include "vantrel/backup/restore.hpp"

#include <algorithm>
#include <array>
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

// Longest time a restore waits for the exclusive operation before it fails with the coordinator's
// text.
constexpr auto kMergeDrainTimeout = std::chrono::seconds(10);

// The inner join leaves out an index row without an image row. The order of the selected columns
// is fixed by FrameColumn and kFrameColumns, so all three must change together.
constexpr std::string_view kSelectFrames =
    "SELECT s.name, s.mode, s.mtime, s.sz, s.data, s.is_keyframe, s.reference_frame, s.frame_hash, s.thumbnail, "
    "i.ocr_text, i.ocr_bounding_boxes, i.bundle_id, i.start_time, i.duration, i.indexed_at, i.display_id, "
    "i.display_width, i.display_height, i.visual_fingerprint, i.app_name_at_capture, i.app_attribution_state, "
    "i.is_export_dependency FROM snapshot_index AS i JOIN sqlar AS s ON s.name = i.filename COLLATE BINARY "
    "ORDER BY i.id";

// Selected columns after the image row (0 to 8).
enum FrameColumn {
  // Each value is a zero-based position in kSelectFrames. Counting on from kThumbnail = 8,
  // kOcrText is 9, kBoxes 10, kStartTime 12 and kDependency 21, which makes 22 columns.
  kName = 0, kThumbnail = 8, kOcrText, kBoxes, kBundleId, kStartTime, kDuration, kIndexedAt, kDisplayId,
  kDisplayWidth, kDisplayHeight, kFingerprint, kAppName, kAttribution, kDependency
};
// The whole selected row: the image row, then the index columns.
constexpr auto kFrameColumns = [] {
  // A column's place in this array equals its place in the selected row, which lets bind_frame use
  // one number for both.
  std::array<ColumnSpec, kSqlarColumns.size() + kFrameIndexColumns.size()> all{};
  std::copy(kSqlarColumns.begin(), kSqlarColumns.end(), all.begin());
  std::copy(kFrameIndexColumns.begin(), kFrameIndexColumns.end(), all.begin() + kSqlarColumns.size());
  return all;
}();
// The usage selection carries no id.
constexpr auto kUsageValues = std::span(kUsageColumns).subspan<1>();

// NULL, empty and whitespace-only text all count as blank.
bool blank(std::optional<std::string_view> text) { return !text || trim_white_space(*text).empty(); }

// The live statements of the frame copy.
struct FrameInserts {
  // Prepared once and reused for each frame. SQLite refuses new bindings on a statement that has
  // been stepped and not reset, hence the reset before each use.
  Statement exists, sqlar, thumbnail, index, text, visual;
};

// Holds the state of a single import. It neither opens nor ends the transaction; the caller does
// both, and run() is meant for one call because the counters and id maps accumulate.
class Import {
 public:
  // The connections and the probe are kept by reference and must outlive this object.
  Import(Connection& backup, Connection& live, const BackupProbe& probe, double now)
      : backup_(backup), live_(live), probe_(probe), now_(now) {}

  // The first failing step ends the import with its error, and the counts gathered so far are
  // dropped with it.
  BackupResult<BackupRestoreResult> run() {
    // Each link step must follow the step that fills its map: with an empty map, copy_links would
    // skip every row and still succeed.
    for (auto step : {&Import::copy_frames, &Import::copy_labels, &Import::copy_label_links, &Import::copy_notes,
                      &Import::copy_note_links, &Import::copy_app_usage}) {
      if (auto r = (this->*step)(); !r) return fail(r.error());
    }
    return result_;
  }

 private:
  // Preparing everything up front means a live table or column that is missing fails the import
  // before a frame is read.
  BackupResult<FrameInserts> prepare_frame_inserts() {
    FrameInserts f;
    // The pointers let the loop fill the members of f directly. Parameter numbers here are matched
    // by position in insert_frame.
    for (auto [stmt, sql] : std::initializer_list<std::pair<Statement*, std::string_view>>{
             {&f.exists, "SELECT count(*) FROM snapshot_index WHERE filename = ?1 COLLATE BINARY"},
             {&f.sqlar, "INSERT INTO sqlar(name, mode, mtime, sz, data, is_keyframe, reference_frame, frame_hash, "
                        "thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL)"},
             {&f.thumbnail, "INSERT INTO sqlar_thumbnails(name, thumbnail) VALUES (?1, ?2)"},
             {&f.index, "INSERT INTO snapshot_index( filename, bundle_id, start_time, duration, indexed_at, "
                        "display_id, display_width, display_height, app_attribution_state, app_name_at_capture, "
                        "is_export_dependency, ocr_length ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"},
             {&f.text, "INSERT INTO snapshot_text(id, ocr_text, ocr_bounding_boxes) VALUES (?1, ?2, ?3)"},
             {&f.visual, "INSERT INTO snapshot_visual(id, fingerprint) VALUES (?1, ?2)"},
         }) {
      auto prepared = prepare_statement(live_, sql);
      if (!prepared) return fail(prepared.error());
      *stmt = std::move(*prepared);
    }
    return f;
  }

  // Copies frames whose name is not yet in the live index, comparing names byte for byte.
  BackupResult<void> copy_frames() {
    auto f = prepare_frame_inserts();
    if (!f) return fail(f.error());
    return for_each_row(backup_, kSelectFrames, kFrameColumns, [&](Statement& row) -> BackupResult<void> {
      const std::string_view name = row.column_text_view(kName);
      f->exists.reset();
      if (auto r = bind_values(f->exists, name); !r) return r;
      auto found = f->exists.step();
      if (!found) return fail(engine_error(found.error()));
      // count(*) yields one row even without a match, so the number decides. A name already
      // present skips the whole frame, with its thumbnail, text and fingerprint. With frames a and
      // b in the backup and a already live, one is skipped and one imported. Links to a are still
      // copied later.
      if (*found && f->exists.column_int(0) > 0) {
        ++result_.skipped_segments;
        return {};
      }
      if (auto r = insert_frame(*f, row, name); !r) return r;
      ++result_.imported_segments;
      // An error from the probe here stops the import after this frame was inserted, and the
      // caller's rollback removes it again.
      return reach(probe_, BackupStep::RowImported);
    });
  }

  // Spreads one joined row over up to five live tables. The image and thumbnail are keyed by name,
  // while text and fingerprint need the id that the index insert produces, so they come after it.
  BackupResult<void> insert_frame(FrameInserts& f, const Statement& row, std::string_view name) {
    // Binds count columns starting at column first to the parameters starting at pos, which counts
    // from 1. For example, bind_frame(kOcrText, 2, f.text, 2) puts columns 9 and 10 into ?2 and
    // ?3.
    const auto bind_frame = [&row](int first, std::size_t count, Statement& stmt, int pos) {
      return bind_columns(row, std::span(kFrameColumns).subspan(static_cast<std::size_t>(first), count), first, stmt, pos);
    };
    f.sqlar.reset();
    // Columns 0 to 7 fill ?1 to ?8. The thumbnail, column 8, is left out because the statement
    // writes a literal NULL there.
    if (auto r = bind_frame(kName, 8, f.sqlar, 1); !r) return r;
    if (auto r = run_statement(f.sqlar); !r) return r;
    // The thumbnail moves to its own table; an empty one is dropped.
    if (!row.is_null(kThumbnail) && !row.column_blob_view(kThumbnail).empty()) {
      f.thumbnail.reset();
      if (auto r = bind_values(f.thumbnail, name); !r) return r;
      if (auto r = bind_frame(kThumbnail, 1, f.thumbnail, 2); !r) return r;
      if (auto r = run_statement(f.thumbnail); !r) return r;
    }
    f.index.reset();
    int pos = 0;
    // This order must follow the column list of the snapshot_index insert, not the selection:
    // attribution goes to ?9 and the app name to ?10, the reverse of how they are read. pos ends
    // at 11, leaving ?12 for ocr_length.
    for (const int col : {int{kName}, int{kBundleId}, int{kStartTime}, int{kDuration}, int{kIndexedAt}, int{kDisplayId},
                          int{kDisplayWidth}, int{kDisplayHeight}, int{kAttribution}, int{kAppName}, int{kDependency}}) {
      if (auto r = bind_frame(col, 1, f.index, ++pos); !r) return r;
    }
    // Decides both the length stored in the index and whether a snapshot_text row is written. The
    // length counts bytes, not characters, so "héllo" in UTF-8 gives 6.
    const auto text = optional_text(row, kOcrText);
    // ocr_length: the text's length in bytes, NULL without text.
    auto length = text ? bind_value(f.index, 12, static_cast<std::int64_t>(text->size()))
                       : bind_value(f.index, 12, std::optional<double>());
    if (!length) return length;
    if (auto r = run_statement(f.index); !r) return r;
    // Must be read before the next insert on this connection, which would replace it. The text and
    // fingerprint rows reuse this id, and that is what ties them to the index row.
    const std::int64_t id = live_.last_insert_rowid();
    // The bounding boxes travel with the text, so a frame without text gets no snapshot_text row
    // at all.
    if (text) {
      f.text.reset();
      if (auto r = bind_values(f.text, id); !r) return r;
      if (auto r = bind_frame(kOcrText, 2, f.text, 2); !r) return r;
      if (auto r = run_statement(f.text); !r) return r;
    }
    if (!row.is_null(kFingerprint)) {
      f.visual.reset();
      if (auto r = bind_values(f.visual, id); !r) return r;
      if (auto r = bind_frame(kFingerprint, 1, f.visual, 2); !r) return r;
      if (auto r = run_statement(f.visual); !r) return r;
    }
    return {};
  }

  // Matched by exact name; a live label keeps its colour and creation time.
  BackupResult<void> copy_labels() {
    // Looks in the live table for each row, so it also finds labels inserted earlier in this
    // import. Two backup labels with one name end up as one live label.
    auto match = prepare_statement(live_, "SELECT id FROM labels WHERE name = ?1");
    if (!match) return fail(match.error());
    auto insert = prepare_statement(live_, "INSERT INTO labels(name, color, created_at) VALUES (?1, ?2, ?3)");
    if (!insert) return fail(insert.error());
    return for_each_row(backup_, "SELECT id, name, color, created_at FROM labels ORDER BY id", kLabelColumns,
                        [&](Statement& row) -> BackupResult<void> {
                          const std::string_view name = row.column_text_view(1);
                          match->reset();
                          if (match->bind(1, name)) {
                            if (auto found = match->step(); found && *found) {
                              // Maps the backup id to the live one. If backup label 3 is live
                              // label 12, a link row with label_id 3 is later written with 12.
                              label_map_[row.column_int(0)] = match->column_int(0);
                              return {};
                            }
                          }
                          insert->reset();
                          // A label without a creation time gets the import's start time.
                          if (auto r = bind_values(*insert, name, row.column_text_view(2),
                                                   optional_real(row, 3).value_or(now_));
                              !r) {
                            return r;
                          }
                          if (auto r = run_statement(*insert); !r) return r;
                          // Read straight after the insert, while it still names this label's row.
                          label_map_[row.column_int(0)] = live_.last_insert_rowid();
                          ++result_.created_labels;
                          return {};
                        });
  }

  BackupResult<void> copy_label_links() {
    // copy_links reads the selection by position: file name, id, creation time.
    return copy_links("SELECT segment_filename, label_id, created_at FROM segment_labels",
                      "INSERT OR IGNORE INTO segment_labels(segment_filename, label_id, created_at) VALUES (?1, ?2, ?3)",
                      kLabelLinkColumns, label_map_);
  }
  BackupResult<void> copy_note_links() {
    return copy_links("SELECT segment_filename, note_id, created_at FROM segment_notes",
                      "INSERT OR IGNORE INTO segment_notes(segment_filename, note_id, created_at) VALUES (?1, ?2, ?3)",
                      kNoteLinkColumns, note_map_);
  }

  // Link rows whose id is in `map`, inserted with the mapped id; existing links stay.
  BackupResult<void> copy_links(std::string_view select_sql, std::string_view insert_sql,
                                std::span<const ColumnSpec> columns,
                                const std::unordered_map<std::int64_t, std::int64_t>& map) {
    auto insert = prepare_statement(live_, insert_sql);
    if (!insert) return fail(insert.error());
    return for_each_row(backup_, select_sql, columns, [&](Statement& row) -> BackupResult<void> {
      // A link whose label or note was not mapped is skipped without an error, since there is no
      // live id to write.
      const auto mapped = map.find(row.column_int(1));
      if (mapped == map.end()) return {};
      insert->reset();
      // The file name is carried over unchanged because frames keep their names; only the id is
      // translated.
      if (auto r = bind_values(*insert, row.column_text_view(0), mapped->second, optional_real(row, 2).value_or(now_)); !r) {
        return r;
      }
      return run_statement(*insert);
    });
  }

  // The audio file names live notes already use; a second note must never share one.
  BackupResult<std::unordered_set<std::string>> live_audio_names() {
    std::unordered_set<std::string> names;
    static constexpr ColumnSpec kAudio = {ColumnKind::Text, false, "audio_filename"};
    // The typeof filter leaves out NULL and values not stored as text, so each row read holds a
    // usable name.
    auto read = for_each_row(live_, "SELECT audio_filename FROM notes WHERE typeof(audio_filename) = 'text'",
                             std::span<const ColumnSpec>(&kAudio, 1), [&](Statement& row) -> BackupResult<void> {
                               names.emplace(row.column_text_view(0));
                               return {};
                             });
    if (!read) return fail(read.error());
    return names;
  }

  // Inserts each backup note as a new live note, adds its text and transcription to the search
  // tables, and records the new id for copy_note_links.
  BackupResult<void> copy_notes() {
    // Read once before the first insert; the set then grows with each name an imported note takes.
    auto audio_names = live_audio_names();
    if (!audio_names) return fail(audio_names.error());
    auto insert = prepare_statement(live_,
                                    "INSERT INTO notes(text, audio_filename, transcription, is_transcribed, created_at, "
                                    "audio_key_generation) VALUES (?1, ?2, ?3, ?4, ?5, NULL)");
    if (!insert) return fail(insert.error());
    auto fts_text = prepare_statement(live_, "INSERT INTO fts_note_text(note_id, content) VALUES (?1, ?2)");
    if (!fts_text) return fail(fts_text.error());
    auto fts_transcription = prepare_statement(live_, "INSERT INTO fts_note_transcription(note_id, content) VALUES (?1, ?2)");
    if (!fts_transcription) return fail(fts_transcription.error());
    // Adds content to a search table under the live note id. Blank content gets no entry.
    const auto index = [](Statement& fts, std::int64_t note_id, std::optional<std::string_view> content) -> BackupResult<void> {
      if (blank(content)) return {};
      fts.reset();
      if (auto r = bind_values(fts, note_id, *content); !r) return r;
      return run_statement(fts);
    };
    return for_each_row(
        backup_, "SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes ORDER BY id",
        kNoteColumns, [&](Statement& row) -> BackupResult<void> {
          const auto text = optional_text(row, 1);
          const auto audio = optional_text(row, 2);
          const auto transcription = optional_text(row, 3);
          std::optional<std::string_view> kept_audio;
          // The order of the tests matters: a name enters the set only if it is valid, and emplace
          // reports false if it was already taken. When two backup notes carry the same valid name
          // that no live note uses, the first keeps it and the second is stored with NULL audio
          // but with its text and transcription.
          if (audio && speech::is_valid_voice_note_filename(*audio) && audio_names->emplace(*audio).second) {
            kept_audio = audio;
          }
          insert->reset();
          if (auto r = bind_values(*insert, text, kept_audio, transcription, row.column_int(4),
                                   optional_real(row, 5).value_or(now_));
              !r) {
            return r;
          }
          if (auto r = run_statement(*insert); !r) return r;
          // Taken before the search inserts, which change the connection's last row id.
          const std::int64_t note_id = live_.last_insert_rowid();
          if (auto r = index(*fts_text, note_id, text); !r) return r;
          if (auto r = index(*fts_transcription, note_id, transcription); !r) return r;
          note_map_[row.column_int(0)] = note_id;
          ++result_.imported_notes;
          return {};
        });
  }

  // Appends the usage rows in backup order and lets the live table assign new ids. There is no
  // match against existing rows.
  BackupResult<void> copy_app_usage() {
    auto insert = prepare_statement(live_, "INSERT INTO app_usage(timestamp, bundle_id, app_name, window_title) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return fail(insert.error());
    return for_each_row(backup_, "SELECT timestamp, bundle_id, app_name, window_title FROM app_usage ORDER BY id",
                        kUsageValues, [&](Statement& row) -> BackupResult<void> {
                          insert->reset();
                          // The selection has no id, so its columns 0 to 3 go straight to ?1 to
                          // ?4.
                          if (auto r = bind_columns(row, kUsageValues, 0, *insert, 1); !r) return r;
                          if (auto r = run_statement(*insert); !r) return r;
                          ++result_.imported_app_usage;
                          return {};
                        });
  }

  Connection& backup_;
  Connection& live_;
  const BackupProbe& probe_;
  // One time for the whole import, so all records lacking a creation time get the same value.
  const double now_;
  BackupRestoreResult result_;
  // Backup label id to live label id, for matched and newly created labels alike.
  std::unordered_map<std::int64_t, std::int64_t> label_map_;
  // Backup note id to live note id, filled once the note and its search entries are written.
  std::unordered_map<std::int64_t, std::int64_t> note_map_;
};

BackupResult<BackupRestoreResult> import_rows_from_backup_probed(const archive::ArchiveStore& store, Connection& backup,
                                                                 const BackupProbe& probe) {
  // Starts as an error so that a callback that never ran cannot be taken for an empty, successful
  // import.
  BackupResult<BackupRestoreResult> imported = fail(BackupError::sqlite("import did not run"));
  auto ran = archive::run_on_write_connection(store, [&](Connection& live) -> archive::ArchiveResult<void> {
    imported = import_backup_rows_probed(backup, live, probe);
    // The callback can only return an archive error, so the backup error crosses as its text while
    // imported keeps the original.
    if (!imported) return fail(archive::ArchiveError::sqlite(describe_backup_error(imported.error())));
    return {};
  });
  // Checked first: when ran holds an error, the caller gets that one and not the value in
  // imported.
  if (!ran) return fail(BackupError::from_archive(ran.error()));
  return imported;
}

}  // namespace

// Owns the transaction around an import: commits on success, rolls back on any failure. The live
// connection must not already be in a transaction, as SQLite does not nest BEGIN.
BackupResult<BackupRestoreResult> import_backup_rows_probed(Connection& backup, Connection& live, const BackupProbe& probe) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the rows.
  if (auto r = live.execute_batch("BEGIN IMMEDIATE"); !r) return fail(engine_error(r.error()));
  // Records without a creation time get the time the import began.
  const double now = archive::now_unix_seconds();
  // If the probe fails, no Import is created and its error is replaced by this fixed text; the
  // open transaction is then rolled back below.
  auto result = reach(probe, BackupStep::ImportStarted)
                    ? Import(backup, live, probe, now).run()
                    : BackupResult<BackupRestoreResult>(fail(BackupError::sqlite("import stopped before it began")));
  if (result) {
    // A failed commit turns the result into an error, which leads on to the rollback.
    if (auto r = live.execute_batch("COMMIT"); !r) result = fail(engine_error(r.error()));
  }
  // SQLite can end a transaction by itself on some errors, and a ROLLBACK would then fail. The
  // outcome of the rollback is ignored so that the first error is the one returned.
  if (!result && live.in_transaction()) (void)live.execute_batch("ROLLBACK");
  return result;
}

// An empty probe makes each reach() call succeed at once.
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
  // The pair is checked before the exclusive operation begins, so a bad pair fails without holding
  // up the archive's other work.
  if (auto verified = verify_backup(backup_path, key_path); !verified) return fail(verified.error());
  // Leaving in reverse order of these locals: the backup connection closes, then the
  // exclusive operation ends, then the key is wiped.
  auto key = read_backup_key_file(key_path);
  if (!key) return fail(key.error());
  // Kept in a local until the function returns, so the exclusive operation covers the whole merge.
  auto merge = store.coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::BackupMerge,
                                                             kMergeDrainTimeout);
  // The coordinator's own text: "exclusive operation already active: …" or "timed out waiting …".
  if (!merge) return fail(BackupError::sqlite(merge.error().text));
  auto backup = open_backup_read_only(backup_path);
  if (!backup) return fail(BackupError::io(backup.error()));
  // Any failure to apply the key is reported as a wrong key, whatever its cause.
  if (auto keyed = archive::apply_archive_key(*backup, key->view()); !keyed) return fail(BackupError::wrong_key());
  return import_rows_from_backup_probed(store, *backup, probe);
}

BackupResult<BackupRestoreResult> restore_backup_file(const archive::ArchiveStore& store,
                                                      const std::filesystem::path& backup_path,
                                                      const std::filesystem::path& key_path) {
  return restore_backup_file_probed(store, backup_path, key_path, {});
}

}  // namespace vantrel::backup

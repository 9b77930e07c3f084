#pragma once
// Restore merges a verified backup into the live archive; it never replaces the archive.
// Frames the archive already holds (by file name) are skipped, labels are matched by exact
// name, notes and application usage are always added. One transaction: all or nothing.

#include <cstdint>
#include <filesystem>

#include "vantrel/archive/sqlite.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/backup/error.hpp"

namespace vantrel::backup {

struct BackupRestoreResult {
  std::uint64_t imported_segments = 0;
  std::uint64_t skipped_segments = 0;  // a frame of the same file name exists
  std::uint64_t created_labels = 0;    // labels matched by name are not counted
  std::uint64_t imported_notes = 0;
  std::uint64_t imported_app_usage = 0;
  friend bool operator==(const BackupRestoreResult&, const BackupRestoreResult&) = default;
};

// Verifies the pair, holds the BackupMerge exclusive operation (ordinary writes fail
// meanwhile) and imports the backup on the archive's write connection.
BackupResult<BackupRestoreResult> restore_backup_file(const archive::ArchiveStore& store,
                                                      const std::filesystem::path& backup_path,
                                                      const std::filesystem::path& key_path);

// Copies every row of the opened, keyed `backup` into `live` in one transaction, each under
// a new id. A voice note keeps its audio file name only when the name is a valid voice-note
// file name that no live note uses yet (two notes sharing a file would delete each other's
// audio); otherwise the name is dropped.
BackupResult<BackupRestoreResult> import_backup_rows(archive::Connection& backup, archive::Connection& live);

// import_backup_rows on the archive's write connection under the write-state lock. A closed
// archive is Archive(Closed); an import error is Archive(Sqlite(its message)).
BackupResult<BackupRestoreResult> import_rows_from_backup(const archive::ArchiveStore& store,
                                                          archive::Connection& backup);

}  // namespace vantrel::backup

#pragma once
// Export of a time range into a standalone encrypted backup and its key file. The database
// is built under a staging name, sealed with its manifest and metadata, published by writing
// the key file and renaming the staging file (never over an existing file), and verified
// from the published pair. Each publication step is recorded in the publication journal.
// Exports run one at a time in a process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vantrel/archive/sqlite.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/backup/error.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::backup {

struct BackupRowExportSummary {
  std::uint64_t segment_count = 0;
  std::uint64_t label_count = 0;          // distinct labels the copied links name
  std::uint64_t segment_label_count = 0;
  std::uint64_t note_count = 0;           // distinct notes the copied links name
  std::uint64_t segment_note_count = 0;
  std::uint64_t app_usage_count = 0;
  double range_start = 0.0;               // smallest start_time copied
  double range_end = 0.0;                 // largest start_time + duration copied
};

// Copies the frames whose start_time lies in [range_start, range_end] (both inclusive) with
// their labels, notes and the application usage of the covered period from `source` into
// the empty backup schema on `staging`, keeping every id. Reads `source` only. No frame in
// range: all counts 0 and nothing written.
BackupResult<BackupRowExportSummary> export_backup_rows(archive::Connection& source, archive::Connection& staging,
                                                        double range_start, double range_end);

// export_backup_rows on the archive's write connection, holding the write-state lock for the
// whole copy. Closed without a write connection (the staging connection is not touched); a
// backup error comes back as ArchiveError::Sqlite with its message.
archive::ArchiveResult<BackupRowExportSummary> export_rows_to_backup(const archive::ArchiveStore& store,
                                                                     archive::Connection& staging,
                                                                     double range_start, double range_end);

struct BackupExportRequest {
  std::optional<double> range_start;  // absent: no lower bound
  std::optional<double> range_end;    // absent: no upper bound
  std::filesystem::path backup_path;
  std::filesystem::path key_path;
  std::optional<std::filesystem::path> journal_folder;  // absent: no journal records
  std::string machine_name;
  std::string program_version;
  std::uint32_t build_number = 0;
};

struct BackupExportOutcome {
  std::filesystem::path backup_path;
  std::filesystem::path key_path;
  std::string manifest_root;  // 64 lower-case hexadecimal characters
  UuidBytes backup_id{};
  std::uint64_t segment_count = 0;
  std::uint64_t label_count = 0;
  std::uint64_t note_count = 0;
  std::uint64_t app_usage_count = 0;
};

// Blocks until the export is complete. The key file is created (mode 0600) only where no
// file is, and the backup is published only where no file is; a refused publication removes
// this export's key file.
BackupResult<BackupExportOutcome> create_backup(const archive::ArchiveStore& store, const BackupExportRequest& request);

}  // namespace vantrel::backup

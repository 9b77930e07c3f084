#pragma once
// Points inside an export and an import where tests inject a failure or hold the work (to
// kill the process there) and where the benchmark takes its times. Production code passes
// no probe.

#include <filesystem>
#include <functional>

#include "vantrel/archive/store.hpp"
#include "vantrel/backup/error.hpp"
#include "vantrel/backup/export.hpp"
#include "vantrel/backup/restore.hpp"

namespace vantrel::backup {

enum class BackupStep {
  // The export, in order.
  CopyArchiveState,
  CopyJournalKey,
  RecordStaging,
  CreateFolders,
  OpenStaging,
  KeyStaging,
  CreateSchema,
  ExportRows,
  RowCopyStarted,  // the write-state lock is held from here
  RowCopied,       // after each copied frame
  RowCopyEnded,    // the lock is released right after
  BuildManifest,
  WriteMetadata,
  RecordPrepared,
  WriteKeyFile,
  RecordKeyPublished,
  PublishBackup,
  RecordPairPublished,
  VerifyPair,
  RecordVerified,
  // The import.
  ImportStarted,   // the transaction is open
  RowImported,     // after each imported frame
};

// Called at each step before its work; an error fails that step as its own failure would.
using BackupProbe = std::function<BackupResult<void>(BackupStep)>;

inline BackupResult<void> reach(const BackupProbe& probe, BackupStep step) {
  if (!probe) return {};
  return probe(step);
}

BackupResult<BackupRowExportSummary> export_backup_rows_probed(archive::Connection& source, archive::Connection& staging,
                                                               double range_start, double range_end,
                                                               const BackupProbe& probe);
archive::ArchiveResult<BackupRowExportSummary> export_rows_to_backup_probed(const archive::ArchiveStore& store,
                                                                            archive::Connection& staging,
                                                                            double range_start, double range_end,
                                                                            const BackupProbe& probe);
BackupResult<BackupExportOutcome> create_backup_probed(const archive::ArchiveStore& store,
                                                       const BackupExportRequest& request, const BackupProbe& probe);
BackupResult<BackupRestoreResult> import_backup_rows_probed(archive::Connection& backup, archive::Connection& live,
                                                            const BackupProbe& probe);
BackupResult<BackupRestoreResult> restore_backup_file_probed(const archive::ArchiveStore& store,
                                                             const std::filesystem::path& backup_path,
                                                             const std::filesystem::path& key_path,
                                                             const BackupProbe& probe);

}  // namespace vantrel::backup

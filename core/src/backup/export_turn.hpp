#pragma once
// Exports share the journal's slot files, so a process runs one at a time. The export
// command holds the turn while it picks free file names and exports under them.

#include <mutex>

#include "probe.hpp"

namespace vantrel::backup {

[[nodiscard]] std::unique_lock<std::mutex> take_export_turn();

// create_backup for a caller that holds the turn.
BackupResult<BackupExportOutcome> create_backup_in_turn(const archive::ArchiveStore& store,
                                                        const BackupExportRequest& request, const BackupProbe& probe);

}  // namespace vantrel::backup

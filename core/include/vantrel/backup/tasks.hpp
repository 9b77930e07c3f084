#pragma once
// The work of the three backup commands as the command layer's blocking tasks run it: each
// takes what it needs from the application (an archive handle or none, the data root, the
// follow-ups of a restore) and answers a value or the error text the command shows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/clock.hpp"

namespace vantrel::backup {

struct ExportTaskInput {
  std::optional<archive::ArchiveStore> archive;  // absent: no archive open
  std::filesystem::path data_root;
  std::optional<std::string> destination_dir;    // the command's "destinationDir"
  std::optional<double> range_start;
  std::optional<double> range_end;
  std::string machine_name;
  std::string program_version;
  std::uint32_t build_number = 0;
};

// The export command's answer; the UI reads it as message, segmentCount, backupPath, keyPath.
struct BackupExportResult {
  std::string message{};  // "Exported 12 moment(s) to " + backup path
  std::uint64_t segment_count = 0;
  std::string backup_path{};
  std::string key_path{};
  friend bool operator==(const BackupExportResult&, const BackupExportResult&) = default;
};

// The first pair in `folder` of which neither file exists (no entry of any kind, links
// included): "Vantrel_Backup_" + S, then "Vantrel_Backup_" + S + "-2", "-3", ...
struct BackupPairPaths {
  std::filesystem::path backup_path;
  std::filesystem::path key_path;
};
BackupPairPaths choose_backup_pair_paths(const std::filesystem::path& folder, std::int64_t unix_seconds);

// Destination: "destinationDir" unless blank, else "backups" in the data root (created with
// its parents); names from the current whole Unix seconds; journal "backup_journal" in the
// data root. Errors: "Archive is not open", else the backup error's message.
Result<BackupExportResult, std::string> export_backup_blocking(const ExportTaskInput& input, Clock& clock = system_clock());

// What the application does after a successful restore, in this order.
struct RestoreFollowUp {
  std::function<void()> clear_media_caches;
  std::function<void()> rehydrate_semantic_index;  // clears the vector index and reloads it
};

// "Restored 3 segment(s) and 1 label(s)"; errors: "Archive is not open", else the backup
// error's message (the follow-ups are then not run).
Result<std::string, std::string> restore_backup_blocking(const std::optional<archive::ArchiveStore>& archive,
                                                         const std::filesystem::path& backup_path,
                                                         const std::filesystem::path& key_path,
                                                         const RestoreFollowUp& follow_up);

// "Verified backup (schema v13): 5 moment(s), 2 label(s), 1 note(s) — integrity check
// passed."; needs no archive.
Result<std::string, std::string> verify_backup_archive_blocking(const std::filesystem::path& backup_path,
                                                                const std::filesystem::path& key_path);

}  // namespace vantrel::backup

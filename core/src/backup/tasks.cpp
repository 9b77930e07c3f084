/*
 * Runs export, restore and verification as blocking calls that return either a result to show or
 * an error as plain text. An export picks a folder and a free pair of names, then creates the
 * backup while holding the export turn. A restore merges the backup first and runs its follow-up
 * callbacks only after that succeeded. Verification works on the two files alone and needs no open
 * archive.
 */
#include "vantrel/backup/tasks.hpp"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "export_turn.hpp"
#include "vantrel/backup/export.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/restore.hpp"
#include "vantrel/backup/verification.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kArchiveNotOpen = "Archive is not open";

// lstat does not follow links, so a dangling symbolic link still counts as taken. A failed call
// counts as absent, so a missing folder yields the first name at once.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// For display only: a path with bytes that are not UTF-8 comes out altered and may no longer open
// the file.
std::string shown(const fs::path& path) { return replace_invalid_utf8(path.string()); }

}  // namespace

// Both names must be free, so the backup and its key share one stem. At 1700000000 the stems tried
// are Vantrel_Backup_1700000000, then the same with -2, then -3; there is no -1. Nothing is
// created here, so the caller must hold the export turn until the files exist.
BackupPairPaths choose_backup_pair_paths(const fs::path& folder, std::int64_t unix_seconds) {
  const std::string base = fmt::format("Vantrel_Backup_{}", unix_seconds);
  for (std::uint64_t n = 1;; ++n) {
    const std::string stem = n == 1 ? base : fmt::format("{}-{}", base, n);
    BackupPairPaths pair{folder / (stem + std::string(kBackupExtension)), folder / (stem + std::string(kKeyExtension))};
    if (!entry_exists(pair.backup_path) && !entry_exists(pair.key_path)) return pair;
  }
}

Result<BackupExportResult, std::string> export_backup_blocking(const ExportTaskInput& input, Clock& clock) {
  if (!input.archive) return fail(std::string(kArchiveNotOpen));
  // A missing or whitespace-only destination falls back to the backups folder under the data root.
  // Trimming serves this test only; the path uses the text as given.
  const bool given = input.destination_dir && !trim_white_space(*input.destination_dir).empty();
  const fs::path folder = given ? fs::path(*input.destination_dir) : input.data_root / "backups";
  std::error_code ignored;  // an export into a folder that is missing fails with its own error
  fs::create_directories(folder, ignored);

  // The names are taken and used within one turn, so two exports in one second get two pairs.
  const auto turn = take_export_turn();
  const BackupPairPaths pair = choose_backup_pair_paths(folder, clock.unix_seconds_whole());
  BackupExportRequest request;
  request.range_start = input.range_start;
  request.range_end = input.range_end;
  request.backup_path = pair.backup_path;
  request.key_path = pair.key_path;
  request.journal_folder = input.data_root / "backup_journal";
  request.machine_name = input.machine_name;
  request.program_version = input.program_version;
  request.build_number = input.build_number;
  // Called with the turn already held; the turn lasts until this function returns.
  auto outcome = create_backup_in_turn(*input.archive, request, {});
  if (!outcome) return fail(describe_backup_error(outcome.error()));

  BackupExportResult answer;
  answer.segment_count = outcome->segment_count;
  // The outcome's paths are made valid UTF-8 before they go into the answer and its message.
  answer.backup_path = shown(outcome->backup_path);
  answer.key_path = shown(outcome->key_path);
  answer.message = fmt::format("Exported {} moment(s) to {}", answer.segment_count, answer.backup_path);
  return answer;
}

// Both callbacks are optional. The caches are cleared before the semantic index is rehydrated, and
// neither runs if the restore failed.
Result<std::string, std::string> restore_backup_blocking(const std::optional<archive::ArchiveStore>& archive,
                                                         const fs::path& backup_path, const fs::path& key_path,
                                                         const RestoreFollowUp& follow_up) {
  if (!archive) return fail(std::string(kArchiveNotOpen));
  auto restored = restore_backup_file(*archive, backup_path, key_path);
  if (!restored) return fail(describe_backup_error(restored.error()));
  if (follow_up.clear_media_caches) follow_up.clear_media_caches();
  if (follow_up.rehydrate_semantic_index) follow_up.rehydrate_semantic_index();
  // Counts only what was added: with five frames in the backup and two already live, it reports
  // three segments. A label matched by name is not counted either.
  return fmt::format("Restored {} segment(s) and {} label(s)", restored->imported_segments, restored->created_labels);
}

// Any failed check arrives as an error, so the message that says the integrity check passed is
// built only from a successful report.
Result<std::string, std::string> verify_backup_archive_blocking(const fs::path& backup_path, const fs::path& key_path) {
  auto report = verify_backup(backup_path, key_path);
  if (!report) return fail(describe_backup_error(report.error()));
  return fmt::format("Verified backup (schema v{}): {} moment(s), {} label(s), {} note(s) \u2014 integrity check passed.",
                     report->source_schema_version, report->segment_count, report->count_labels, report->count_notes);
}

}  // namespace vantrel::backup

#pragma once
// The storage commands: disk use of the data folder, clean-up of recent or all history and of
// what is older than a time, compaction, the retention setting with its preview, and moving
// the archive to another folder or back to the default one. They keep no state: each checks
// the app lock, takes the open archive's handles and lets retention or the relocation work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/writes.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/records/storage.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// What the storage commands call outside the shell's own state.
struct StorageCommandHooks {
  // After a deletion: removes the orphaned voice-note audio files and, when frames went,
  // refreshes the semantic index.
  std::function<void(const std::vector<std::string>& audio_filenames, bool refresh_semantic)> purge_deleted_media;
};

// Bytes below `folder`: files and sub-folders, never what a link points at; an entry that
// cannot be read counts nothing; sums saturate.
std::uint64_t directory_size(const std::filesystem::path& folder);

// The statistics' image bytes and the data folder's "audio", "logs" and recovery copies.
records::StorageBreakdown storage_breakdown(const std::filesystem::path& data_root, const archive::StorageStats& stats);

Result<records::StorageCounters, std::string> handle_get_storage_counters(const DesktopAppState& state);

// `scope`: "all", "lastMinute", "lastHour", "last24Hours" or "before" with `before_unix`.
Result<std::string, std::string> handle_quick_clean_history(DesktopAppState& state, const StorageCommandHooks& hooks,
                                                            std::string_view scope, std::optional<double> before_unix);

Result<std::string, std::string> handle_run_idle_maintenance(DesktopAppState& state);

Result<records::RetentionPreview, std::string> handle_preview_retention_cleanup(DesktopAppState& state,
                                                                                std::uint32_t retention_days);
Result<std::string, std::string> handle_apply_retention_cleanup(DesktopAppState& state, const StorageCommandHooks& hooks,
                                                                std::uint32_t retention_days);

// Copies the data folder to `destination_dir`, reopens the archive there and leaves the
// original as a safety copy; the pointer file and everything the state keeps in the data
// folder follow. Recording stays stopped until the pointer is written.
Result<std::string, std::string> handle_move_archive_location(DesktopAppState& state, std::string_view destination_dir);
Result<std::string, std::string> handle_use_default_archive_location(DesktopAppState& state);

}  // namespace vantrel::shell

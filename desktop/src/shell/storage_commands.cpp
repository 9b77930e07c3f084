#include "vantrel/shell/storage_commands.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "runtime_link.hpp"
#include "vantrel/archive/relocation.hpp"
#include "vantrel/common/saturating.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/retention/retention.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/command_guard.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/speech_model_commands.hpp"
#include "vantrel/speech/speech_engine.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;
using records::StorageBreakdown;

constexpr std::string_view kRecoveryFolderPrefix = "vantrel-recovery-";
constexpr double kSecondsPerDay = 86400.0;
constexpr std::string_view kMaintenanceTarget = "Maintenance";

std::uint64_t non_negative(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

std::uint64_t multiply_saturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

void clear_caches(const DesktopAppState& state) { clear_media_caches(*state.media_cache); }

// What follows every deletion, also one that failed after some batches committed.
void follow_up_deletion(const DesktopAppState& state, const StorageCommandHooks& hooks,
                        const std::vector<std::string>& audio_filenames, std::uint64_t deleted_snapshots) {
  clear_caches(state);
  if (hooks.purge_deleted_media) hooks.purge_deleted_media(audio_filenames, deleted_snapshots > 0);
}

Result<retention::CleanupSummary, std::string> finish_deletion(
    const DesktopAppState& state, const StorageCommandHooks& hooks,
    retention::RetentionResult<retention::CleanupSummary> outcome) {
  if (!outcome) {
    if (outcome.error().deleted_snapshots > 0 || !outcome.error().orphaned_audio_filenames.empty()) {
      follow_up_deletion(state, hooks, outcome.error().orphaned_audio_filenames, outcome.error().deleted_snapshots);
    }
    return fail(outcome.error().display());
  }
  follow_up_deletion(state, hooks, outcome->orphaned_audio_filenames, outcome->deleted_snapshots);
  return std::move(*outcome);
}

retention::RetentionResult<retention::CleanupSummary> reviewed_deletion(retention::StorageMaintenance& maintenance,
                                                                        const ArchiveStore& store, double cutoff) {
  auto receipt = retention::review_finite_retention(maintenance, store, cutoff);
  if (!receipt) return fail(std::move(receipt.error()));
  return retention::apply_reviewed_retention(maintenance, store, *receipt);
}

double retention_cutoff(const DesktopAppState& state, std::uint32_t retention_days) {
  return state.clock.unix_seconds() - static_cast<double>(std::max<std::uint32_t>(retention_days, 1)) * kSecondsPerDay;
}

bool same_location(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || a.lexically_normal() == b.lexically_normal();
}

// Points everything the state keeps in the data folder at the new one.
void move_state_to(DesktopAppState& state, const fs::path& new_root) {
  state.data_root.set(new_root);
  state.timed_pause->relocate(new_root / recording::kTimedPauseFileName);
  state.secret_store->relocate_authorities(new_root / platform::kAuthoritiesFolderName);
  // The engine reads models from the folder it was made with; models installed from now on go to
  // the new root.
  const speech::SpeechModelId selected = state.settings.read([](const DesktopSettings& s) { return s.speech_model; });
  state.speech_engine.set(std::make_shared<speech::SpeechEngine>(speech_models_folder(new_root), selected));
  if (state.logger) {
    if (auto moved = state.logger->move_to_data_root(new_root); !moved) {
      state.log(LogLevel::Warn, "Storage", "log stays in the previous data folder: " + moved.error());
    }
  }
}

}  // namespace

std::uint64_t directory_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      total = add_saturating(total, directory_size(it->path()));
    } else if (fs::is_regular_file(status)) {
      const std::uintmax_t size = it->file_size(entry_ec);
      if (!entry_ec) total = add_saturating(total, static_cast<std::uint64_t>(size));
    }
  }
  return total;
}

StorageBreakdown storage_breakdown(const fs::path& data_root, const archive::StorageStats& stats) {
  StorageBreakdown b;
  b.moments_bytes = non_negative(stats.sqlar_total_bytes);
  b.thumbnails_bytes = non_negative(stats.sqlar_thumb_total_bytes);
  b.voice_notes_bytes = directory_size(data_root / "audio");
  b.logs_bytes = directory_size(data_root / "logs");
  std::error_code ec;
  fs::directory_iterator it(data_root, ec);
  if (ec) return b;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = replace_invalid_utf8(it->path().filename().string());
    if (name.size() <= 16 || !name.starts_with(kRecoveryFolderPrefix)) continue;
    std::error_code entry_ec;
    if (!fs::is_directory(it->path(), entry_ec) || entry_ec) continue;
    b.recovery_copies_bytes = add_saturating(b.recovery_copies_bytes, directory_size(it->path()));
  }
  return b;
}

Result<records::StorageCounters, std::string> handle_get_storage_counters(const DesktopAppState& state) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto stats = archive::get_storage_stats(*store);
  if (!stats) return fail(stats.error().display());
  const fs::path root = state.data_root.get();
  records::StorageCounters c;
  c.data_root_path = root.string();
  c.snapshot_count = stats->snapshot_count;
  c.visible_snapshot_count = stats->visible_snapshot_count;
  const std::uint64_t pages = non_negative(stats->page_count);
  const std::uint64_t free_pages = non_negative(stats->freelist_count);
  const std::uint64_t page_size = non_negative(stats->page_size);
  c.total_database_bytes = multiply_saturating(pages, page_size);
  c.live_database_bytes = multiply_saturating(pages - std::min(pages, free_pages), page_size);
  c.freelist_ratio = stats->page_count < 1
                         ? 0.0
                         : static_cast<double>(stats->freelist_count) / static_cast<double>(stats->page_count);
  c.breakdown = storage_breakdown(root, *stats);
  const std::uint64_t images = add_saturating(c.breakdown.moments_bytes, c.breakdown.thumbnails_bytes);
  c.breakdown.search_and_index_bytes = c.live_database_bytes - std::min(c.live_database_bytes, images);
  c.breakdown.reclaimable_bytes = c.total_database_bytes - c.live_database_bytes;
  c.storage_cap_gb = state.settings.read([](const DesktopSettings& s) { return s.storage_cap_gb; });
  return c;
}

Result<std::string, std::string> handle_quick_clean_history(DesktopAppState& state, const StorageCommandHooks& hooks,
                                                            std::string_view scope, std::optional<double> before_unix) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  retention::StorageMaintenance& maintenance = *state.storage_maintenance;
  const double now = state.clock.unix_seconds();
  std::optional<double> since;
  if (scope == "all") {
    since = -1e15;
  } else if (scope == "lastMinute") {
    since = now - 60.0;
  } else if (scope == "lastHour") {
    since = now - 3600.0;
  } else if (scope == "last24Hours") {
    since = now - 86400.0;
  } else if (scope != "before") {
    return fail("Unsupported cleanup scope: " + std::string(scope));
  } else if (!before_unix) {
    return fail(std::string("Choose a date and time before deleting."));
  }
  auto summary = finish_deletion(state, hooks,
                                 since ? retention::quick_clean_recent_history(maintenance, *store, *since)
                                       : reviewed_deletion(maintenance, *store, *before_unix));
  if (!summary) return fail(std::move(summary.error()));
  return fmt::format("Deleted {} moment(s) and reclaimed {} free-space chunk(s).", summary->deleted_snapshots,
                     summary->vacuum_chunks);
}

Result<std::string, std::string> handle_run_idle_maintenance(DesktopAppState& state) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  retention::StorageMaintenance& maintenance = *state.storage_maintenance;
  auto report = [&] {
    std::lock_guard serialised(maintenance.lock);
    return retention::run_storage_compaction(*store, maintenance.cancel, true);
  }();
  if (!report) return fail(report.error().display());
  state.log(LogLevel::Info, kMaintenanceTarget,
            fmt::format("Idle maintenance: thumbs_migrated={}, fts_merged={}, vacuum_chunks={}", report->thumbs_migrated,
                        report->fts_merged, report->vacuum_chunks));
  if (report->vacuum_chunks > 0) {
    return fmt::format("Archive optimized. Reclaimed {} free-space chunk(s) and checked search index.",
                       report->vacuum_chunks);
  }
  if (report->fts_merged) return std::string("Archive optimized. Search index merged and free space verified.");
  return std::string("Archive checked. No extra space needed to be reclaimed.");
}

Result<records::RetentionPreview, std::string> handle_preview_retention_cleanup(DesktopAppState& state,
                                                                                std::uint32_t retention_days) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto receipt =
      retention::review_finite_retention(*state.storage_maintenance, *store, retention_cutoff(state, retention_days));
  if (!receipt) return fail(receipt.error().display());
  return records::RetentionPreview{retention_days, receipt->candidate_snapshots, receipt->candidate_app_usage};
}

Result<std::string, std::string> handle_apply_retention_cleanup(DesktopAppState& state, const StorageCommandHooks& hooks,
                                                                std::uint32_t retention_days) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto summary = finish_deletion(
      state, hooks, reviewed_deletion(*state.storage_maintenance, *store, retention_cutoff(state, retention_days)));
  if (!summary) return fail(std::move(summary.error()));
  const fs::path root = state.data_root.get();
  const DesktopSettings updated = state.settings.write([&](DesktopSettings& settings) {
    settings.retention_days = retention_days;
    // A failed write leaves the value in memory only; the next change writes it again.
    (void)persist_settings(settings, root);
    return settings;
  });
  // With the settings lock released: the runtime takes its own locks.
  apply_settings_to_live_runtime(state, updated);
  return fmt::format("Retention set to {} days ({} older moment(s) removed).", retention_days,
                     summary->deleted_snapshots);
}

Result<std::string, std::string> handle_move_archive_location(DesktopAppState& state, std::string_view destination_dir) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  const std::string destination(trim_white_space(destination_dir));
  if (destination.empty()) return fail(std::string("Select a destination folder"));
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));

  const std::int64_t now = state.clock.unix_seconds_whole();
  const auto blocker = state.recording_gate.evaluate_recording_gate(now);
  const bool was_stopped = blocker && blocker->kind == recording::RecordingBlocker::Kind::ManuallyStopped;
  (void)state.recording_gate.force_manually_stopped(now);
  reconcile_capture_after_change(state);
  // Recording resumes as it was, whatever the move's outcome.
  struct RestoreGate {
    DesktopAppState& state;
    bool was_stopped;
    ~RestoreGate() {
      (void)state.recording_gate.set_manually_stopped(state.clock.unix_seconds_whole(), was_stopped);
      reconcile_capture_after_change(state);
    }
  } restore{state, was_stopped};

  auto moved = archive::relocate_data_root(*store, fs::path(destination), false);
  if (!moved) return fail(moved.error().display());

  // The next start must find the archive where it now lives; nothing is recorded before the
  // pointer says so, and without it the archive goes back to the folder the pointer names.
  if (auto pointed = write_data_root_pointer(moved->new_root); !pointed) {
    auto reopened = archive::return_to_previous_root(*store, *moved);
    clear_caches(state);
    if (!reopened) return fail(pointed.error() + " (the archive could not be reopened in " +
                               moved->previous_root.string() + ": " + reopened.error().display() + ")");
    return fail(std::move(pointed.error()));
  }
  move_state_to(state, moved->new_root);
  clear_caches(state);
  return fmt::format("Moved archive ({} verified file(s)) to {}. Original files were kept as a safety copy.",
                     moved->copied_file_count, moved->new_root.string());
}

Result<std::string, std::string> handle_use_default_archive_location(DesktopAppState& state) {
  auto default_root = default_data_root();
  if (!default_root) return fail(std::move(default_root.error()));
  if (same_location(state.data_root.get(), *default_root)) {
    return fmt::format("Archive is already in the default location ({}).", default_root->string());
  }
  auto moved = handle_move_archive_location(state, default_root->string());
  if (!moved) return moved;
  if (const auto pointer = data_root_pointer_path()) {
    std::error_code ec;
    fs::remove(*pointer, ec);
  }
  return moved;
}

}  // namespace vantrel::shell

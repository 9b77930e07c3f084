#pragma once
// The command catalogue: every command the web UI can invoke, declared once with its kind,
// its arguments in read order (types and defaults), what the layer refuses or answers by
// itself, the failure prefix of its blocking task and the writer of its result; and the
// bodies it runs, the operations of the shell and the other subsystems. A declared command
// whose body has not been bound answers "command C is not available in this build".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/commands/blocking_pool.hpp"
#include "vantrel/commands/command.hpp"
#include "vantrel/commands/dispatch.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/records/write.hpp"
#include "vantrel/shell/settings.hpp"

namespace vantrel::commands {

using Filter = std::optional<archive::TimelineFilterSpec>;
template <class T>
using Op = std::function<T>;
using records::Nothing;
// How a body that answers later (when a dialog does) gives its answer: once, on the UI thread.
template <class T>
using Later = std::function<void(CommandResult<T>)>;

// The bodies, named after their commands. A body marked with AppHandle is given the
// invocation's application handle. Empty members are the commands not bound yet.
struct CommandOperations {
  // Recording state, settings and timed pause.
  Op<records::RuntimeContractSnapshot()> get_runtime_contract_snapshot;
  Op<records::RuntimeContractSnapshot(AppHandle)> toggle_recording_pause;
  Op<CommandResult<records::RuntimeContractSnapshot>(AppHandle, bool complete)> set_onboarding_complete;
  Op<shell::DesktopSettings()> get_settings_state;
  Op<CommandResult<shell::DesktopSettings>(const shell::RecordingSettingsPatch& patch)> update_recording_settings;
  Op<records::TimedPauseState()> get_timed_pause_state;
  Op<CommandResult<records::TimedPauseState>(AppHandle, std::uint32_t minutes)> start_timed_pause;
  Op<CommandResult<records::TimedPauseState>(AppHandle, std::uint32_t extra_minutes)> extend_timed_pause;
  Op<CommandResult<records::TimedPauseState>(AppHandle)> cancel_timed_pause;

  // App lock and archive recovery.
  Op<CommandResult<records::RuntimeContractSnapshot>(AppHandle)> lock_app_now;
  Op<CommandResult<records::AppLockUnlockResult>(AppHandle, const std::string& passcode)> verify_app_lock_passcode;
  Op<CommandResult<Nothing>(AppHandle, const std::string& passcode)> enable_app_lock_passcode;
  Op<CommandResult<Nothing>(AppHandle)> enable_app_lock_biometric;
  Op<CommandResult<Nothing>(AppHandle, const std::optional<std::string>& passcode)> disable_app_lock;
  Op<records::BiometricUnlockResult(AppHandle)> unlock_with_biometrics;
  Op<CommandResult<records::RuntimeContractSnapshot>(AppHandle, const std::string& confirmation)>
      execute_app_lock_nuclear_reset;
  Op<CommandResult<records::RuntimeContractSnapshot>(AppHandle)> retry_open_archive;
  Op<CommandResult<records::RuntimeContractSnapshot>(AppHandle, const std::string& confirmation)>
      repair_and_reset_archive;

  // Moments, labels and notes.
  Op<CommandResult<bool>(AppHandle, const std::string& filename)> delete_snapshot;
  Op<CommandResult<archive::SnapshotDeletionImpact>(const std::string& filename)> get_snapshot_deletion_impact;
  Op<CommandResult<std::optional<std::string>>(const std::string& filename)> get_frame_ocr_text;
  Op<CommandResult<std::vector<archive::LabelSummary>>(const Filter& filter)> list_labels;
  Op<CommandResult<std::int64_t>(const std::string& name, const std::string& color)> create_label;
  Op<CommandResult<Nothing>(std::int64_t label_id, const std::string& name, const std::string& color)> update_label;
  Op<CommandResult<Nothing>(std::int64_t label_id)> delete_label;
  Op<CommandResult<Nothing>(const std::string& filename, std::int64_t label_id)> assign_label;
  Op<CommandResult<Nothing>(const std::string& filename, std::int64_t label_id)> unassign_label;
  Op<CommandResult<std::vector<archive::NoteSummary>>(std::uint64_t limit)> list_notes;
  Op<CommandResult<std::int64_t>(const std::string& filename, const std::string& text)> save_text_note;
  Op<CommandResult<Nothing>(std::int64_t note_id, const std::string& text)> update_note_text;
  Op<CommandResult<bool>(std::int64_t note_id)> delete_note;

  // Application exclusions; each answers the whole current list.
  Op<std::vector<records::AppExclusionEntry>()> list_app_exclusions;
  Op<CommandResult<std::vector<records::AppExclusionEntry>>(AppHandle, const std::string& canonical_id)> add_app_exclusion;
  Op<CommandResult<std::vector<records::AppExclusionEntry>>(AppHandle, const std::string& canonical_id)> remove_app_exclusion;
  Op<CommandResult<std::vector<records::AppExclusionEntry>>(AppHandle)> clear_all_app_exclusions;
  Op<CommandResult<std::vector<records::AppExclusionEntry>>(AppHandle, const std::string& canonical_id,
                                                            const std::string& display_name,
                                                            std::uint32_t duration_minutes)>
      set_timed_app_exclusion;
  Op<CommandResult<std::vector<records::AppExclusionEntry>>(AppHandle, const std::string& canonical_id,
                                                            std::uint32_t extra_minutes)>
      extend_timed_app_exclusion;

  // Backups, retention, dialogs, logs and folders.
  Op<CommandResult<std::uint64_t>(std::optional<double> range_start, std::optional<double> range_end)>
      preview_backup_count;
  Op<CommandResult<records::RetentionPreview>(std::uint32_t retention_days)> preview_retention_cleanup;
  Op<void(const std::optional<std::string>& title, Later<std::optional<std::string>> answer)> pick_folder;
  Op<void(Later<std::optional<std::string>> answer)> pick_backup_file;
  Op<void(Later<std::optional<std::string>> answer)> pick_key_file;
  Op<std::vector<std::string>(std::uint64_t max_lines)> read_recent_logs;
  Op<CommandResult<std::uint64_t>()> clear_all_logs;
  Op<CommandResult<std::string>()> open_current_log;
  Op<CommandResult<std::string>()> open_logs_folder;
  Op<CommandResult<std::string>()> open_data_folder;
  Op<CommandResult<Nothing>(const std::string& url)> open_external_link;

  // Speech models, voice notes, window, updates, quit and self-test.
  Op<std::vector<records::SpeechModelStatusEntry>()> list_speech_models_status;
  Op<CommandResult<Nothing>(speech::SpeechModelId model)> remove_speech_model;
  Op<CommandResult<Nothing>()> start_voice_recording;
  Op<Nothing()> cancel_voice_recording;
  Op<Nothing(AppHandle)> hide_main_window;
  Op<std::optional<updater::UpdateCheckResult>()> get_cached_update_check;
  Op<Nothing(AppHandle)> quit_app;
  Op<CommandResult<Nothing>(AppHandle, const json::Value& report)> finish_smoke_e2e;

  // The work of the asynchronous commands, run on the blocking pool.
  Op<CommandResult<insights::ActivityInsightsReport>(const std::optional<std::string>& period,
                                                     std::optional<double> start_unix, std::optional<double> end_unix)>
      get_activity_insights;
  Op<CommandResult<std::string>()> run_idle_maintenance;
  Op<CommandResult<records::BackupExportResult>(const std::optional<std::string>& destination_dir,
                                                std::optional<double> range_start, std::optional<double> range_end)>
      export_backup;
  Op<CommandResult<std::string>(const std::string& backup_path, const std::string& key_path)> verify_backup_archive;
  Op<CommandResult<std::string>(AppHandle, const std::string& backup_path, const std::string& key_path)>
      restore_backup;
  Op<CommandResult<records::StorageCounters>()> get_storage_counters;
  Op<CommandResult<archive::TimelinePage>(std::uint64_t offset, std::uint64_t limit,
                                          const archive::TimelineFilterSpec& filter)>
      list_timeline_window;
  Op<CommandResult<archive::TimelinePage>(std::uint64_t limit, const archive::TimelineFilterSpec& filter)>
      list_timeline_window_tail;
  Op<CommandResult<std::vector<archive::AppFacet>>(const Filter& filter)> list_captured_apps;
  Op<CommandResult<records::SearchResults>(const std::string& query, const std::string& mode, std::uint64_t limit,
                                           const Filter& filter)>
      search_timeline;
  // The thumbnails added to the media cache; 0 without an open archive.
  Op<std::uint64_t(const std::vector<std::string>& filenames)> prefetch_thumbnails;
  Op<CommandResult<records::VoiceNoteRecordingResult>(const std::optional<std::string>& filename,
                                                      std::optional<std::int64_t> replace_note_id)>
      stop_voice_recording;
  Op<CommandResult<Nothing>(const std::string& filename)> copy_frame_image;
  Op<CommandResult<std::optional<std::string>>(const std::string& filename)> save_frame_image_as;
  Op<std::vector<platform::ExcludableAppEntry>()> list_excludable_apps;
  Op<CommandResult<archive::TemporalContext>(double anchor, double window_seconds, const Filter& filter)>
      get_temporal_context;
  Op<CommandResult<std::optional<archive::LocatedSnapshot>>(double target_unix, const Filter& filter)>
      find_frame_for_timestamp;
  Op<CommandResult<std::optional<archive::LocatedSnapshot>>(const std::string& filename, const Filter& filter)>
      find_frame_by_filename;
  // The data URI's text stays in a buffer that is wiped when released.
  Op<CommandResult<crypto::SecretBuffer>(std::int64_t note_id)> read_voice_note_wav_data_uri;
  Op<CommandResult<std::string>(AppHandle, std::uint32_t retention_days)> apply_retention_cleanup;
  Op<CommandResult<std::string>(AppHandle, const std::string& scope, std::optional<double> before_unix)>
      quick_clean_history;
  Op<CommandResult<std::string>(AppHandle, const std::string& destination_dir)> move_archive_location;
  Op<CommandResult<std::string>(AppHandle)> use_default_archive_location;
  // The speech models folder, read on the receiving thread; then the download on the pool.
  Op<std::filesystem::path()> speech_models_folder;
  Op<CommandResult<std::string>(const std::filesystem::path& speech_models_folder, speech::SpeechModelId model)>
      download_speech_model;
  Op<updater::UpdateCheckResult(AppHandle)> check_for_updates;
  Op<CommandResult<updater::UpdateInstallResult>(AppHandle)> install_verified_update;

  // Rebuilds the tray from a fresh snapshot; its failures are its own.
  Op<void(AppHandle)> refresh_tray;
};

// Delivers a closure to the UI thread, in order; the host's, or a test's own loop.
using UiPoster = std::function<void(std::function<void()>)>;

struct CatalogueServices {
  CommandOperations operations;
  // The app-locked flag, read once by the commands that refuse in this layer.
  std::function<bool()> app_locked;
  BlockingPool* pool = nullptr;
  UiPoster post_to_ui;
};

struct CommandCatalogue {
  CommandTable table;
  std::vector<std::string> unbound;  // declared commands whose body has not been bound, by name
};

CommandCatalogue build_command_catalogue(CatalogueServices services);

inline constexpr std::string_view kAppLockActive = "App Lock is active";
// "command C is not available in this build"
std::string not_available_text(std::string_view command);

}  // namespace vantrel::commands

#include "vantrel/commands/bindings.hpp"

#include "vantrel/backup/tasks.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/platform/picker.hpp"
#include "vantrel/platform/updates.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/shell/annotation_commands.hpp"
#include "vantrel/shell/app_exclusions.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/archive_recovery.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/dialogs.hpp"
#include "vantrel/shell/external_links.hpp"
#include "vantrel/shell/folders.hpp"
#include "vantrel/shell/frame_image.hpp"
#include "vantrel/shell/history_reset.hpp"
#include "vantrel/shell/insights_commands.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/log_commands.hpp"
#include "vantrel/shell/main_window.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/shell/search_commands.hpp"
#include "vantrel/shell/self_test.hpp"
#include "vantrel/shell/settings_commands.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/speech_model_commands.hpp"
#include "vantrel/shell/storage_commands.hpp"
#include "vantrel/shell/timeline_commands.hpp"
#include "vantrel/shell/tray.hpp"
#include "vantrel/shell/update_checks.hpp"
#include "vantrel/shell/uri_schemes.hpp"
#include "vantrel/shell/voice_notes.hpp"
#include "vantrel/speech/model_installer.hpp"
#include "vantrel/updater/update_check.hpp"
#include "vantrel/updater/update_settings.hpp"

namespace vantrel::commands {
namespace {

using State = std::shared_ptr<shell::DesktopAppState>;

// A body that answers nothing, as the catalogue's null.
CommandResult<Nothing> null_when_done(Result<void, std::string> done) {
  if (!done) return fail(std::move(done.error()));
  return Nothing{};
}

// A picker's chosen path as the command's later answer.
shell::PickerAnswer picked(Later<std::optional<std::string>> answer) {
  return [answer = std::move(answer)](std::optional<std::string> chosen) { answer(std::move(chosen)); };
}

// The tray's refresh for the bodies that take one; nothing until the tray's refresh is bound.
shell::TrayRefresh tray_refresh(const Op<void(AppHandle)>& refresh_tray, AppHandle app) {
  if (!refresh_tray) return {};
  return [refresh_tray, app] { refresh_tray(app); };
}

// The page's pause and exclusion commands change what the tray shows, so the tray follows at
// once rather than at its next periodic refresh; a refresh whose view is unchanged costs nothing.
template <class Answer>
Answer with_tray_refreshed(const Op<void(AppHandle)>& refresh_tray, AppHandle app, Answer answer) {
  if (refresh_tray) refresh_tray(app);
  return answer;
}

void bind_state_reads(CommandOperations& ops, const State& state) {
  ops.list_speech_models_status = [state] { return shell::handle_list_speech_models_status(*state); };
  ops.get_cached_update_check = [state] { return state->update_check.get(); };
  ops.cancel_voice_recording = [state] {
    state->voice_recorder->discard_voice_capture();
    return Nothing{};
  };
}

// The runtime snapshot, the settings, onboarding and the two kinds of pause.
void bind_recording_state(CommandOperations& ops, const State& state) {
  const auto refresh = ops.refresh_tray;
  ops.get_runtime_contract_snapshot = [state] { return shell::build_runtime_contract_snapshot(*state); };
  ops.toggle_recording_pause = [state, refresh](AppHandle app) {
    return with_tray_refreshed(refresh, app, shell::handle_toggle_recording_pause(app.shell, *state));
  };
  ops.set_onboarding_complete = [state](AppHandle app, bool complete) {
    return shell::handle_set_onboarding_complete(app.shell, *state, complete);
  };
  ops.get_settings_state = [state] { return shell::handle_get_settings_state(*state); };
  ops.update_recording_settings = [state](const shell::RecordingSettingsPatch& patch) {
    return shell::handle_update_recording_settings(*state, patch);
  };
  ops.get_timed_pause_state = [state] { return shell::handle_get_timed_pause_state(*state); };
  ops.start_timed_pause = [state, refresh](AppHandle app, std::uint32_t minutes) {
    return with_tray_refreshed(refresh, app, shell::handle_start_timed_pause(app.shell, *state, minutes));
  };
  ops.extend_timed_pause = [state, refresh](AppHandle app, std::uint32_t extra_minutes) {
    return with_tray_refreshed(refresh, app, shell::handle_extend_timed_pause(app.shell, *state, extra_minutes));
  };
  ops.cancel_timed_pause = [state, refresh](AppHandle app) {
    return with_tray_refreshed(refresh, app, shell::handle_cancel_timed_pause(app.shell, *state));
  };
}

// The exclusions, and the applications to choose from: one picker keeps its catalogue of
// installed applications between calls; without a display nothing counts as running.
void bind_exclusions(CommandOperations& ops, const State& state) {
  ops.list_app_exclusions = [state] { return shell::handle_list_app_exclusions(*state); };
  const auto refresh = ops.refresh_tray;
  ops.add_app_exclusion = [state, refresh](AppHandle app, const std::string& id) {
    return with_tray_refreshed(refresh, app, shell::handle_add_app_exclusion(*state, id));
  };
  ops.remove_app_exclusion = [state, refresh](AppHandle app, const std::string& id) {
    return with_tray_refreshed(refresh, app, shell::handle_remove_app_exclusion(*state, id));
  };
  ops.clear_all_app_exclusions = [state, refresh](AppHandle app) {
    return with_tray_refreshed(refresh, app, shell::handle_clear_all_app_exclusions(*state));
  };
  ops.set_timed_app_exclusion = [state, refresh](AppHandle app, const std::string& id, const std::string& name,
                                                 std::uint32_t minutes) {
    return with_tray_refreshed(refresh, app, shell::handle_set_timed_app_exclusion(*state, id, name, minutes));
  };
  ops.extend_timed_app_exclusion = [state, refresh](AppHandle app, const std::string& id, std::uint32_t minutes) {
    return with_tray_refreshed(refresh, app, shell::handle_extend_timed_app_exclusion(*state, id, minutes));
  };
  auto attributor = platform::make_foreground_attributor(state->clock);
  auto picker = std::make_shared<platform::ApplicationPicker>(attributor ? *attributor : nullptr, state->clock,
                                                              platform::application_entry_roots);
  ops.list_excludable_apps = [state, picker] { return shell::handle_list_excludable_apps(*state, *picker); };
}

void bind_app_lock(CommandOperations& ops, const State& state) {
  const auto refresh = ops.refresh_tray;
  ops.verify_app_lock_passcode = [state, refresh](AppHandle app, const std::string& passcode) {
    return shell::handle_verify_app_lock_passcode(*state, passcode, tray_refresh(refresh, app));
  };
  ops.enable_app_lock_passcode = [state, refresh](AppHandle app, const std::string& passcode) {
    return null_when_done(shell::handle_enable_app_lock_passcode(*state, passcode, tray_refresh(refresh, app)));
  };
  ops.enable_app_lock_biometric = [state, refresh](AppHandle app) {
    return null_when_done(shell::handle_enable_app_lock_biometric(*state, tray_refresh(refresh, app)));
  };
  ops.disable_app_lock = [state, refresh](AppHandle app, const std::optional<std::string>& passcode) {
    return null_when_done(shell::handle_disable_app_lock(*state, passcode, tray_refresh(refresh, app)));
  };
  ops.unlock_with_biometrics = [state](AppHandle) { return shell::handle_unlock_with_biometrics(*state); };
  ops.lock_app_now = [state, refresh](AppHandle app) -> CommandResult<records::RuntimeContractSnapshot> {
    auto locked = shell::handle_lock_app_now(*state, [&state] { return shell::build_runtime_contract_snapshot(*state); });
    if (!locked) return fail(std::move(locked.error()));
    if (const auto refresh_now = tray_refresh(refresh, app)) refresh_now();
    return std::move(*locked);
  };
}

// After a retry, repair or reset that succeeded: the live runtime with the program's event
// sink, the tray, and the event that makes the UI read the state again.
shell::ArchiveFollowUp archive_follow_up(const Op<void(AppHandle)>& refresh_tray, AppHandle app) {
  return shell::ArchiveFollowUp{[app] {
                                  if (app.shell != nullptr) app.shell->start_live_runtime();
                                },
                                tray_refresh(refresh_tray, app), [app] { shell::emit_runtime_state_changed(app.shell); }};
}

void bind_archive_recovery(CommandOperations& ops, const State& state) {
  const auto refresh = ops.refresh_tray;
  ops.retry_open_archive = [state, refresh](AppHandle app) {
    return shell::handle_retry_open_archive(*state, archive_follow_up(refresh, app));
  };
  ops.repair_and_reset_archive = [state, refresh](AppHandle app, const std::string& confirmation) {
    return shell::handle_repair_and_reset_archive(*state, confirmation, archive_follow_up(refresh, app));
  };
  ops.execute_app_lock_nuclear_reset = [state, refresh](AppHandle app, const std::string& confirmation) {
    return shell::handle_execute_app_lock_nuclear_reset(*state, confirmation, archive_follow_up(refresh, app));
  };
}

void bind_backups(CommandOperations& ops, const State& state) {
  ops.export_backup = [state](const std::optional<std::string>& destination, std::optional<double> start,
                              std::optional<double> end) {
    return backup::export_backup_blocking(backup::ExportTaskInput{
        .archive = state->archive.get(),
        .data_root = state->data_root.get(),
        .destination_dir = destination,
        .range_start = start,
        .range_end = end,
        .machine_name = shell::local_host_name(),
        .program_version = std::string(context::kVersion),
        .build_number = context::kBuildNumber,
    });
  };
  ops.verify_backup_archive = [](const std::string& backup_path, const std::string& key_path) {
    return backup::verify_backup_archive_blocking(backup_path, key_path);
  };
  ops.restore_backup = [state](AppHandle, const std::string& backup_path, const std::string& key_path) {
    const backup::RestoreFollowUp follow_up{
        // The web view's memory cache goes with them.
        .clear_media_caches = [state] { shell::clear_media_caches(*state->media_cache); },
        // Restored frames bring vectors of their own: the index is filled again from the archive.
        .rehydrate_semantic_index = [state] { semantic::refresh_semantic_index(state->semantic); },
    };
    return backup::restore_backup_blocking(state->archive.get(), backup_path, key_path, follow_up);
  };
}

void bind_annotations(CommandOperations& ops, const State& state) {
  ops.list_notes = [state](std::uint64_t limit) { return shell::handle_list_notes(*state, limit); };
  ops.save_text_note = [state](const std::string& filename, const std::string& text) {
    return shell::handle_save_text_note(*state, filename, text);
  };
  ops.update_note_text = [state](std::int64_t note_id, const std::string& text) {
    return null_when_done(shell::handle_update_note_text(*state, note_id, text));
  };
  ops.delete_note = [state](std::int64_t note_id) { return shell::handle_delete_note(*state, note_id); };
  ops.list_labels = [state](const Filter& filter) { return shell::handle_list_labels(*state, filter); };
  ops.create_label = [state](const std::string& name, const std::string& color) {
    return shell::handle_create_label(*state, name, color);
  };
  ops.update_label = [state](std::int64_t label_id, const std::string& name, const std::string& color) {
    return null_when_done(shell::handle_update_label(*state, label_id, name, color));
  };
  ops.delete_label = [state](std::int64_t label_id) {
    return null_when_done(shell::handle_delete_label(*state, label_id));
  };
  ops.assign_label = [state](const std::string& filename, std::int64_t label_id) {
    return null_when_done(shell::handle_assign_label(*state, filename, label_id));
  };
  ops.unassign_label = [state](const std::string& filename, std::int64_t label_id) {
    return null_when_done(shell::handle_unassign_label(*state, filename, label_id));
  };
  ops.delete_snapshot = [state](AppHandle, const std::string& filename) {
    return shell::handle_delete_snapshot(*state, filename);
  };
  ops.get_snapshot_deletion_impact = [state](const std::string& filename) {
    return shell::handle_get_snapshot_deletion_impact(*state, filename);
  };
}

void bind_timeline_and_search(CommandOperations& ops, const State& state) {
  ops.list_captured_apps = [state](const Filter& filter) { return shell::handle_list_captured_apps(*state, filter); };
  ops.list_timeline_window = [state](std::uint64_t offset, std::uint64_t limit, const archive::TimelineFilterSpec& filter) {
    return shell::handle_list_timeline_window(*state, offset, limit, filter);
  };
  ops.list_timeline_window_tail = [state](std::uint64_t limit, const archive::TimelineFilterSpec& filter) {
    return shell::handle_list_timeline_window_tail(*state, limit, filter);
  };
  ops.get_temporal_context = [state](double anchor, double window_seconds, const Filter& filter) {
    return shell::handle_get_temporal_context(*state, anchor, window_seconds, filter);
  };
  ops.preview_backup_count = [state](std::optional<double> range_start, std::optional<double> range_end) {
    return shell::handle_preview_backup_count(*state, range_start, range_end);
  };
  ops.find_frame_by_filename = [state](const std::string& filename, const Filter& filter) {
    return shell::handle_find_frame_by_filename(*state, filename, filter);
  };
  ops.find_frame_for_timestamp = [state](double target_unix, const Filter& filter) {
    return shell::handle_find_frame_for_timestamp(*state, target_unix, filter);
  };
  ops.search_timeline = [state](const std::string& query, const std::string& mode, std::uint64_t limit,
                                const Filter& filter) {
    return shell::handle_search_timeline(*state, query, mode, limit, filter);
  };
  ops.get_frame_ocr_text = [state](const std::string& filename) {
    return shell::handle_get_frame_ocr_text(*state, filename);
  };
}

// The check, then what follows a check the user asked for: the cached result and its time,
// the tray, and the event that makes the UI read the state again (its failure is ignored).
void bind_update_check(CommandOperations& ops, const State& state) {
  ops.check_for_updates = [state, refresh = ops.refresh_tray](AppHandle app) {
    updater::UpdateCheckResult result = shell::refresh_update_check_cache(*state, context::kVersion);
    if (refresh) refresh(app);
    if (app.shell != nullptr) app.shell->emit(records::kRuntimeStateChangedEvent, records::empty_payload());
    return result;
  };
  ops.install_verified_update = [state](AppHandle app) -> CommandResult<updater::UpdateInstallResult> {
    platform::DetachedInstallerLauncher launcher;
    auto installed = shell::install_verified_update(*state, context::kVersion, launcher);
    if (!installed) return fail(std::move(installed.error()));
    shell::end_after_update_install(*state, *installed, [shell = app.shell](int code) {
      if (shell != nullptr) shell->exit_with_code(code);
    });
    return std::move(*installed);
  };
}

// Frames, pickers, folders and links: what reaches outside the window.
void bind_outside_the_window(CommandOperations& ops, const State& state, const BodyServices& services) {
  ops.copy_frame_image = [state](const std::string& filename) {
    return null_when_done(shell::handle_copy_frame_image(*state, filename));
  };
  ops.open_data_folder = [state] { return shell::handle_open_data_folder(*state); };
  ops.open_external_link = [](const std::string& url) { return null_when_done(shell::handle_open_external_link(url)); };
  if (!services.dialogs) return;
  const std::shared_ptr<platform::FileDialogs> dialogs = services.dialogs;
  ops.pick_folder = [state, dialogs](const std::optional<std::string>& title,
                                     Later<std::optional<std::string>> answer) {
    shell::handle_pick_folder(*state, *dialogs, title, picked(std::move(answer)));
  };
  ops.pick_backup_file = [state, dialogs](Later<std::optional<std::string>> answer) {
    shell::handle_pick_backup_file(*state, *dialogs, picked(std::move(answer)));
  };
  ops.pick_key_file = [state, dialogs](Later<std::optional<std::string>> answer) {
    shell::handle_pick_key_file(*state, *dialogs, picked(std::move(answer)));
  };
  ops.save_frame_image_as = [state, ask = shell::dialog_asker_on_ui_thread(dialogs, services.post_to_ui)](
                                const std::string& filename) {
    return shell::handle_save_frame_image_as(*state, filename, ask);
  };
}

// Speech models and voice notes. Models download from the update host, one at a time per model.
void bind_speech(CommandOperations& ops, const State& state) {
  ops.remove_speech_model = [state](speech::SpeechModelId model) {
    return null_when_done(shell::handle_remove_speech_model(*state, model));
  };
  ops.speech_models_folder = [state] { return shell::speech_models_folder(state->data_root.get()); };
  std::shared_ptr<const HttpsClient> client = platform::make_https_client(state->http_transport);
  ops.download_speech_model = [state, client, downloads = std::make_shared<speech::SpeechModelDownloads>()](
                                  const std::filesystem::path& folder, speech::SpeechModelId model) {
    return speech::fetch_and_install_speech_model(*client, *downloads, updater::kUpdateHost, folder, model,
                                                  state->clock);
  };
  ops.start_voice_recording = [state] { return null_when_done(shell::handle_start_voice_recording(*state)); };
  ops.stop_voice_recording = [state](const std::optional<std::string>& filename, std::optional<std::int64_t> replace) {
    return shell::handle_stop_voice_recording(*state, filename, replace);
  };
  ops.read_voice_note_wav_data_uri = [state](std::int64_t note_id) {
    return shell::handle_read_voice_note_wav_data_uri(*state, note_id);
  };
}

// The program ends through the window system, after the live runtime has stopped: on quit, or
// once the self-test has reported.
void bind_live_runtime(CommandOperations& ops, const State& state) {
  ops.quit_app = [state](AppHandle app) {
    shell::handle_quit_app(*state, [shell = app.shell](int code) {
      if (shell != nullptr) shell->exit_with_code(code);
    });
    return Nothing{};
  };
  ops.finish_smoke_e2e = [state](AppHandle app, const json::Value& report) {
    return null_when_done(shell::handle_finish_smoke_e2e(app.shell, *state, report));
  };
}

// The window, the tray and the thumbnail prefetch.
void bind_window(CommandOperations& ops, const State& state) {
  ops.refresh_tray = [](AppHandle app) {
    if (app.shell != nullptr) shell::refresh_tray(*app.shell);
  };
  ops.hide_main_window = [](AppHandle app) {
    if (app.shell != nullptr) shell::handle_hide_main_window(*app.shell);
    return Nothing{};
  };
  ops.prefetch_thumbnails = [state](const std::vector<std::string>& names) {
    return shell::handle_prefetch_thumbnails(*state, names);
  };
}

void bind_logs(CommandOperations& ops, const State& state) {
  ops.read_recent_logs = [state](std::uint64_t max_lines) { return shell::handle_read_recent_logs(*state, max_lines); };
  ops.open_current_log = [state] { return shell::handle_open_current_log(*state); };
  ops.open_logs_folder = [state] { return shell::handle_open_logs_folder(*state); };
  ops.clear_all_logs = [state] { return shell::handle_clear_all_logs(*state); };
}

// After a deletion: the deleted notes' audio and, when frames went, the semantic index (the
// media caches, the web view's with them, are emptied by the bodies themselves).
shell::StorageCommandHooks storage_hooks(const State& state) {
  shell::StorageCommandHooks hooks;
  hooks.purge_deleted_media = [state](const std::vector<std::string>& audio_filenames, bool refresh_semantic) {
    shell::purge_deleted_snapshot_media(*state, audio_filenames, refresh_semantic);
  };
  return hooks;
}

void bind_storage(CommandOperations& ops, const State& state) {
  ops.get_activity_insights = [state](const std::optional<std::string>& period, std::optional<double> start,
                                      std::optional<double> end) {
    return shell::handle_get_activity_insights(*state, period, start, end);
  };
  ops.get_storage_counters = [state] { return shell::handle_get_storage_counters(*state); };
  ops.run_idle_maintenance = [state] { return shell::handle_run_idle_maintenance(*state); };
  ops.preview_retention_cleanup = [state](std::uint32_t days) {
    return shell::handle_preview_retention_cleanup(*state, days);
  };
  ops.apply_retention_cleanup = [state](AppHandle, std::uint32_t days) {
    return shell::handle_apply_retention_cleanup(*state, storage_hooks(state), days);
  };
  ops.quick_clean_history = [state](AppHandle, const std::string& scope, std::optional<double> before) {
    return shell::handle_quick_clean_history(*state, storage_hooks(state), scope, before);
  };
  ops.move_archive_location = [state](AppHandle, const std::string& destination) {
    return shell::handle_move_archive_location(*state, destination);
  };
  ops.use_default_archive_location = [state](AppHandle) {
    return shell::handle_use_default_archive_location(*state);
  };
}

}  // namespace

CommandOperations landed_command_operations(State state, BodyServices services) {
  CommandOperations ops;
  bind_window(ops, state);  // first: the tray's refresh is bound into the app lock's bodies
  bind_state_reads(ops, state);
  bind_recording_state(ops, state);
  bind_exclusions(ops, state);
  bind_app_lock(ops, state);
  bind_archive_recovery(ops, state);
  bind_backups(ops, state);
  bind_annotations(ops, state);
  bind_timeline_and_search(ops, state);
  bind_update_check(ops, state);
  bind_live_runtime(ops, state);
  bind_logs(ops, state);
  bind_storage(ops, state);
  bind_outside_the_window(ops, state, services);
  bind_speech(ops, state);
  return ops;
}

CatalogueServices program_catalogue_services(State state, BlockingPool& pool, UiPoster post_to_ui,
                                             std::shared_ptr<platform::FileDialogs> dialogs) {
  return CatalogueServices{landed_command_operations(state, BodyServices{std::move(dialogs), post_to_ui}),
                           [state] { return state->app_lock_engaged.get(); }, &pool, std::move(post_to_ui)};
}

BridgeHandler program_bridge(std::shared_ptr<shell::ShellApp> app, BlockingPool& pool) {
  auto catalogue = build_command_catalogue(program_catalogue_services(
      app->shared_state(), pool, [app](std::function<void()> task) { app->post_to_ui(std::move(task)); }, app->dialogs));
  return bridge_handler(std::make_shared<const CommandTable>(std::move(catalogue.table)), AppHandle{app.get()});
}

shell::BlockingRunner pool_runner(BlockingPool& pool) {
  return [&pool](std::string name, std::function<void()> work) {
    // A task that cannot finish drops what it holds, which answers for it.
    pool.submit(BlockingTask{std::move(name), std::move(work), [](const std::string&) {}});
  };
}

}  // namespace vantrel::commands

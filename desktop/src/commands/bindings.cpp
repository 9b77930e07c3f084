#include "vantrel/commands/bindings.hpp"

#include "vantrel/backup/tasks.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/platform/picker.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/shell/app_exclusions.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/insights_commands.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/log_commands.hpp"
#include "vantrel/shell/main_window.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/shell/self_test.hpp"
#include "vantrel/shell/settings_commands.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/storage_commands.hpp"
#include "vantrel/shell/tray.hpp"
#include "vantrel/shell/update_checks.hpp"
#include "vantrel/shell/uri_schemes.hpp"

namespace vantrel::commands {
namespace {

using State = std::shared_ptr<shell::DesktopAppState>;

// The tray's refresh for the bodies that take one; nothing until the tray's refresh is bound.
shell::TrayRefresh tray_refresh(const Op<void(AppHandle)>& refresh_tray, AppHandle app) {
  if (!refresh_tray) return {};
  return [refresh_tray, app] { refresh_tray(app); };
}

void bind_state_reads(CommandOperations& ops, const State& state) {
  ops.list_speech_models_status = [state] {
    return records::build_speech_model_catalogue(state->data_root.get() / "models" / "speech",
                                                 state->settings.read([](const auto& s) { return s.speech_model; }));
  };
  ops.get_cached_update_check = [state] { return state->update_check.get(); };
  ops.cancel_voice_recording = [state] {
    state->voice_recorder->discard_voice_capture();
    return Nothing{};
  };
}

// The runtime snapshot, the settings, onboarding and the two kinds of pause.
void bind_recording_state(CommandOperations& ops, const State& state) {
  ops.get_runtime_contract_snapshot = [state] { return shell::build_runtime_contract_snapshot(*state); };
  ops.toggle_recording_pause = [state](AppHandle app) { return shell::handle_toggle_recording_pause(app.shell, *state); };
  ops.set_onboarding_complete = [state](AppHandle app, bool complete) {
    return shell::handle_set_onboarding_complete(app.shell, *state, complete);
  };
  ops.get_settings_state = [state] { return shell::handle_get_settings_state(*state); };
  ops.update_recording_settings = [state](const shell::RecordingSettingsPatch& patch) {
    return shell::handle_update_recording_settings(*state, patch);
  };
  ops.get_timed_pause_state = [state] { return shell::handle_get_timed_pause_state(*state); };
  ops.start_timed_pause = [state](AppHandle app, std::uint32_t minutes) {
    return shell::handle_start_timed_pause(app.shell, *state, minutes);
  };
  ops.extend_timed_pause = [state](AppHandle app, std::uint32_t extra_minutes) {
    return shell::handle_extend_timed_pause(app.shell, *state, extra_minutes);
  };
  ops.cancel_timed_pause = [state](AppHandle app) { return shell::handle_cancel_timed_pause(app.shell, *state); };
}

// The exclusions, and the applications to choose from: one picker keeps its catalogue of
// installed applications between calls; without a display nothing counts as running.
void bind_exclusions(CommandOperations& ops, const State& state) {
  ops.list_app_exclusions = [state] { return shell::handle_list_app_exclusions(*state); };
  ops.add_app_exclusion = [state](const std::string& id) { return shell::handle_add_app_exclusion(*state, id); };
  ops.remove_app_exclusion = [state](const std::string& id) { return shell::handle_remove_app_exclusion(*state, id); };
  ops.clear_all_app_exclusions = [state] { return shell::handle_clear_all_app_exclusions(*state); };
  ops.set_timed_app_exclusion = [state](const std::string& id, const std::string& name, std::uint32_t minutes) {
    return shell::handle_set_timed_app_exclusion(*state, id, name, minutes);
  };
  ops.extend_timed_app_exclusion = [state](const std::string& id, std::uint32_t minutes) {
    return shell::handle_extend_timed_app_exclusion(*state, id, minutes);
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
  ops.enable_app_lock_passcode = [state, refresh](AppHandle app, const std::string& passcode) -> CommandResult<Nothing> {
    auto done = shell::handle_enable_app_lock_passcode(*state, passcode, tray_refresh(refresh, app));
    if (!done) return fail(std::move(done.error()));
    return Nothing{};
  };
  ops.enable_app_lock_biometric = [state, refresh](AppHandle app) -> CommandResult<Nothing> {
    auto done = shell::handle_enable_app_lock_biometric(*state, tray_refresh(refresh, app));
    if (!done) return fail(std::move(done.error()));
    return Nothing{};
  };
  ops.disable_app_lock = [state, refresh](AppHandle app, const std::optional<std::string>& passcode) -> CommandResult<Nothing> {
    auto done = shell::handle_disable_app_lock(*state, passcode, tray_refresh(refresh, app));
    if (!done) return fail(std::move(done.error()));
    return Nothing{};
  };
  ops.unlock_with_biometrics = [state](AppHandle) { return shell::handle_unlock_with_biometrics(*state); };
  ops.lock_app_now = [state] {
    return shell::handle_lock_app_now(*state, [state] { return shell::build_runtime_contract_snapshot(*state); });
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

// The check, then what follows a check the user asked for: the cached result and its time,
// the tray, and the event that makes the UI read the state again (its failure is ignored).
void bind_update_check(CommandOperations& ops, const State& state) {
  ops.check_for_updates = [state, refresh = ops.refresh_tray](AppHandle app) {
    updater::UpdateCheckResult result = shell::refresh_update_check_cache(*state, context::kVersion);
    if (refresh) refresh(app);
    if (app.shell != nullptr) app.shell->emit(records::kRuntimeStateChangedEvent, records::empty_payload());
    return result;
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
  ops.finish_smoke_e2e = [state](AppHandle app, const json::Value& report) -> CommandResult<Nothing> {
    if (auto done = shell::handle_finish_smoke_e2e(app.shell, *state, report); !done) return fail(std::move(done.error()));
    return Nothing{};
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

// The deleted notes' audio, the semantic index and the capture stream are followed up by the
// shell's own bodies as they are bound; until then only the caches are emptied, the web view's
// with them.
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
    return shell::handle_apply_retention_cleanup(*state, shell::StorageCommandHooks{}, days);
  };
  ops.quick_clean_history = [state](AppHandle, const std::string& scope, std::optional<double> before) {
    return shell::handle_quick_clean_history(*state, shell::StorageCommandHooks{}, scope, before);
  };
  ops.move_archive_location = [state](AppHandle, const std::string& destination) {
    return shell::handle_move_archive_location(*state, destination);
  };
  ops.use_default_archive_location = [state](AppHandle) {
    return shell::handle_use_default_archive_location(*state);
  };
}

}  // namespace

CommandOperations landed_command_operations(State state) {
  CommandOperations ops;
  bind_window(ops, state);  // first: the tray's refresh is bound into the app lock's bodies
  bind_state_reads(ops, state);
  bind_recording_state(ops, state);
  bind_exclusions(ops, state);
  bind_app_lock(ops, state);
  bind_backups(ops, state);
  bind_update_check(ops, state);
  bind_live_runtime(ops, state);
  bind_logs(ops, state);
  bind_storage(ops, state);
  return ops;
}

CatalogueServices program_catalogue_services(State state, BlockingPool& pool, UiPoster post_to_ui) {
  return CatalogueServices{landed_command_operations(state), [state] { return state->app_lock_engaged.get(); }, &pool,
                           std::move(post_to_ui)};
}

BridgeHandler program_bridge(std::shared_ptr<shell::ShellApp> app, BlockingPool& pool) {
  auto catalogue = build_command_catalogue(program_catalogue_services(
      app->shared_state(), pool, [app](std::function<void()> task) { app->post_to_ui(std::move(task)); }));
  return bridge_handler(std::make_shared<const CommandTable>(std::move(catalogue.table)), AppHandle{app.get()});
}

shell::BlockingRunner pool_runner(BlockingPool& pool) {
  return [&pool](std::string name, std::function<void()> work) {
    // A task that cannot finish drops what it holds, which answers for it.
    pool.submit(BlockingTask{std::move(name), std::move(work), [](const std::string&) {}});
  };
}

}  // namespace vantrel::commands

#include "vantrel/commands/bindings.hpp"

#include "vantrel/backup/tasks.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/main_window.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/tray.hpp"
#include "vantrel/shell/update_cache.hpp"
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
  ops.get_settings_state = [state] { return state->settings.get(); };
  ops.get_timed_pause_state = [state] {
    return records::build_timed_pause_state(*state->timed_pause, state->clock.unix_seconds_whole());
  };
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
        // The semantic index is re-hydrated once semantic search keeps one.
        .rehydrate_semantic_index = {},
    };
    return backup::restore_backup_blocking(state->archive.get(), backup_path, key_path, follow_up);
  };
}

// The check, then what follows a check the user asked for: the cached result and its time,
// the tray, and the event that makes the UI read the state again (its failure is ignored).
void bind_update_check(CommandOperations& ops, const State& state) {
  ops.check_for_updates = [state, refresh = ops.refresh_tray](AppHandle app) {
    updater::UpdateCheckResult result = shell::refresh_update_check_cache(*state);
    if (refresh) refresh(app);
    if (app.shell != nullptr) app.shell->emit(records::kRuntimeStateChangedEvent, records::empty_payload());
    return result;
  };
}

// The window, the tray, the thumbnail prefetch and quitting.
void bind_window(CommandOperations& ops, const State& state) {
  ops.refresh_tray = [](AppHandle app) {
    if (app.shell != nullptr) shell::refresh_tray(*app.shell);
  };
  ops.hide_main_window = [](AppHandle app) {
    if (app.shell != nullptr) shell::handle_hide_main_window(*app.shell);
    return Nothing{};
  };
  ops.quit_app = [](AppHandle app) {
    if (app.shell != nullptr) shell::quit_program(*app.shell);
    return Nothing{};
  };
  ops.prefetch_thumbnails = [state](const std::vector<std::string>& names) {
    return shell::handle_prefetch_thumbnails(*state, names);
  };
}

}  // namespace

CommandOperations landed_command_operations(State state) {
  CommandOperations ops;
  bind_window(ops, state);  // first: the tray's refresh is bound into the app lock's bodies
  bind_state_reads(ops, state);
  bind_app_lock(ops, state);
  bind_backups(ops, state);
  bind_update_check(ops, state);
  return ops;
}

CatalogueServices program_catalogue_services(State state, BlockingPool& pool, UiPoster post_to_ui) {
  return CatalogueServices{landed_command_operations(state), [state] { return state->app_lock_engaged.get(); }, &pool,
                           std::move(post_to_ui)};
}

BridgeHandler program_bridge(std::shared_ptr<shell::ShellApp> app, BlockingPool& pool) {
  auto catalogue = build_command_catalogue(
      program_catalogue_services(app->shared_state(), pool, [app](std::function<void()> task) { app->post(std::move(task)); }));
  return bridge_handler(std::make_shared<const CommandTable>(std::move(catalogue.table)), AppHandle{app.get()});
}

shell::BlockingRunner pool_runner(BlockingPool& pool) {
  return [&pool](std::string name, std::function<void()> work) {
    // A task that cannot finish drops what it holds, which answers for it.
    pool.submit(BlockingTask{std::move(name), std::move(work), [](const std::string&) {}});
  };
}

}  // namespace vantrel::commands

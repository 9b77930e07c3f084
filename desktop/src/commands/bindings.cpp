#include "vantrel/commands/bindings.hpp"

#include "vantrel/backup/tasks.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/updater/update_check.hpp"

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
  ops.restore_backup = [state](AppHandle app, const std::string& backup_path, const std::string& key_path) {
    const backup::RestoreFollowUp follow_up{
        .clear_media_caches =
            [state, app] {
              shell::clear_media_caches(*state->media_cache);
              if (app.host != nullptr) app.host->clear_web_view_caches();
            },
        // The semantic index is re-hydrated once semantic search keeps one.
        .rehydrate_semantic_index = {},
    };
    return backup::restore_backup_blocking(state->archive.get(), backup_path, key_path, follow_up);
  };
}

// The check, then what follows a check the user asked for: the cached result and its time,
// the tray, and the event that makes the UI read the state again (its failure is ignored).
void bind_update_check(CommandOperations& ops, const State& state) {
  std::shared_ptr<const HttpsClient> transport = platform::make_https_client(state->http_transport);
  ops.check_for_updates = [state, transport, refresh = ops.refresh_tray](AppHandle app) {
    updater::UpdateCheckResult result = updater::check_for_update(*transport, context::kVersion);
    state->update_check.set(result);
    state->update_checked_at_unix.set(state->clock.unix_seconds_whole());
    if (refresh) refresh(app);
    if (app.host != nullptr) (void)app.host->emit(records::kRuntimeStateChangedEvent, records::empty_payload());
    return result;
  };
}

}  // namespace

CommandOperations landed_command_operations(State state) {
  CommandOperations ops;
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

}  // namespace vantrel::commands

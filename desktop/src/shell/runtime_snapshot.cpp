#include "vantrel/shell/runtime_snapshot.hpp"

#include <mutex>

#include "runtime_link.hpp"
#include "vantrel/archive/schema.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/recording/recording_gate.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/vector_index.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/self_test.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

namespace {

records::AttributionStatus attribution_status(const runtime::AttributionCapability& capability) {
  using Kind = runtime::AttributionCapability::Kind;
  switch (capability.kind) {
    case Kind::FullForegroundAndVisible: return {"fullForegroundAndVisible", std::nullopt};
    case Kind::ForegroundOnly: return {"foregroundOnly", std::nullopt};
    case Kind::Unavailable: break;
  }
  return {"unavailable", capability.reason};
}

// The app-lock fields from the stored record; an unreadable one fails closed.
void fill_app_lock_fields(DesktopAppState& state, records::RuntimeContractSnapshot& snapshot) {
  const auto record = refresh_app_lock_state(state);
  if (!record) {
    snapshot.app_lock_method = "error";
    snapshot.app_lock_enabled = true;
    snapshot.app_lock_failed_attempts = 0;
    snapshot.app_lock_lockout_until_unix = std::nullopt;
    return;
  }
  snapshot.app_lock_method = std::string(app_lock_method_name(record->method));
  snapshot.app_lock_enabled = record->method != AppLockMethod::Disabled;
  snapshot.app_lock_failed_attempts = record->failed_attempt_count;
  snapshot.app_lock_lockout_until_unix = record->lockout_until_unix;
}

}  // namespace

records::RuntimeContractSnapshot build_runtime_contract_snapshot(DesktopAppState& state) {
  records::RuntimeContractSnapshot snapshot;
  snapshot.app_version = std::string(context::kVersion);
  snapshot.schema_version = static_cast<std::int32_t>(archive::kSchemaVersion);
  snapshot.backup_format_version = static_cast<std::int32_t>(backup::kBackupFormatVersion);
  snapshot.semantic_model_id = std::string(semantic::kSemanticModelId);
  snapshot.semantic_budget_bytes = semantic::kShellIndexBudgetBytes;

  snapshot.database_generation =
      state.archive.read([](const std::optional<archive::ArchiveStore>& store) -> std::uint64_t {
        return store ? store->database_generation() : 0;
      });
  snapshot.app_lock_locked = state.app_lock_engaged.get();

  const auto shown = recording::present_recording_blocker(
      state.recording_gate.evaluate_recording_gate(state.clock.unix_seconds_whole()));
  snapshot.recording_state = shown.recording_state;
  snapshot.recording_blocker = shown.blocker_text;
  snapshot.recording_blocker_kind = shown.blocker_kind;

  snapshot.attribution = attribution_status(state.attribution_capability);
  snapshot.has_internal_battery = has_internal_battery();
  // A dismissed banner stays hidden without asking the runtime.
  const bool dismissed = state.settings.read([](const DesktopSettings& s) { return s.battery_banner_dismissed; });
  snapshot.battery_saver_banner_visible = !dismissed && live_runtime_battery_banner(state);

  fill_app_lock_fields(state, snapshot);

  if (const auto failure = state.archive_failure.get()) {
    snapshot.database_recovery_mode = std::string(database_recovery_mode_name(failure->mode));
    snapshot.database_recovery_reason = failure->reason;
  }

  snapshot.biometric_available = system_authentication_available(state);
  snapshot.platform = std::string(kPlatformName);
  snapshot.install_channel = std::string(updater::detect_install_channel().label);

  // Read together, so the UI sees one moment of these four.
  state.settings.read([&](const DesktopSettings& settings) {
    state.app_lock_configuration_error.read([&](const std::optional<std::string>& error) {
      state.update_check.read([&](const std::optional<updater::UpdateCheckResult>& cached) {
        state.update_checked_at_unix.read([&](const std::optional<std::int64_t>& checked_at) {
          snapshot.onboarding_complete = settings.onboarding_complete;
          snapshot.app_lock_config_error = error;
          snapshot.update_available_version = offered_update_version(cached);
          snapshot.last_update_checked_unix = checked_at;
          snapshot.semantic_model_ready = state.semantic_model_loaded;
          snapshot.smoke_test_mode = smoke_report_path().has_value();
        });
      });
    });
  });
  return snapshot;
}

bool has_internal_battery() {
  static std::once_flag asked;
  static bool answer = true;
  std::call_once(asked, [] { answer = read_has_internal_battery().value_or(true); });
  return answer;
}

std::optional<std::string> offered_update_version(const std::optional<updater::UpdateCheckResult>& cached) {
  if (!cached || cached->status != updater::UpdateStatusKind::Available || !cached->verified_signature) {
    return std::nullopt;
  }
  return cached->latest_version;
}

}  // namespace vantrel::shell

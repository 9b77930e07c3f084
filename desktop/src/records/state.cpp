#include "vantrel/records/state.hpp"

#include <array>

#include "vantrel/records/write.hpp"

namespace vantrel::records {

TimedPauseState build_timed_pause_state(const recording::TimedPauseStore& store, std::int64_t now_unix) {
  TimedPauseState state;
  if (const auto pause = store.active_at(now_unix)) {
    state.active = true;
    state.paused_at_unix = pause->paused_at_unix;
    state.resumes_at_unix = pause->resumes_at_unix;
  }
  state.corrupted_fail_closed = store.fail_closed();
  return state;
}

std::string_view protected_history_reset_phase_name(ProtectedHistoryResetPhase phase) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "Preparing", "Draining", "ErasingArchive", "ErasingFiles", "RemovingCredentials", "CompletedAwaitingContinue"};
  return kNames[static_cast<std::size_t>(phase)];
}

void write_json(json::Writer& out, const AttributionStatus& status) {
  out.begin_object();
  out.key("capability").value(status.capability);
  out.key("unavailableReason").value(status.unavailable_reason);
  out.end_object();
}

void write_json(json::Writer& out, const RuntimeContractSnapshot& s) {
  out.begin_object();
  out.key("appVersion").value(s.app_version);
  out.key("schemaVersion").value(s.schema_version);
  out.key("backupFormatVersion").value(s.backup_format_version);
  out.key("semanticModelId").value(s.semantic_model_id);
  out.key("semanticBudgetBytes").value(s.semantic_budget_bytes);
  out.key("platform").value(s.platform);
  out.key("installChannel").value(s.install_channel);
  out.key("databaseGeneration").value(s.database_generation);
  out.key("recordingState").value(s.recording_state);
  out.key("recordingBlocker").value(s.recording_blocker);
  out.key("recordingBlockerKind").value(s.recording_blocker_kind);
  out.key("onboardingComplete").value(s.onboarding_complete);
  out.key("appLockEnabled").value(s.app_lock_enabled);
  out.key("appLockLocked").value(s.app_lock_locked);
  out.key("appLockMethod").value(s.app_lock_method);
  out.key("appLockConfigError").value(s.app_lock_config_error);
  out.key("appLockFailedAttempts").value(s.app_lock_failed_attempts);
  out.key("appLockLockoutUntilUnix").value(s.app_lock_lockout_until_unix);
  out.key("biometricAvailable").value(s.biometric_available);
  out.key("databaseRecoveryMode").value(s.database_recovery_mode);
  out.key("databaseRecoveryReason").value(s.database_recovery_reason);
  out.key("hasInternalBattery").value(s.has_internal_battery);
  out.key("batterySaverBannerVisible").value(s.battery_saver_banner_visible);
  out.key("updateAvailableVersion").value(s.update_available_version);
  out.key("lastUpdateCheckedUnix").value(s.last_update_checked_unix);
  out.key("attribution");
  write_json(out, s.attribution);
  out.key("semanticModelReady").value(s.semantic_model_ready);
  out.key("smokeTestMode").value(s.smoke_test_mode);
  out.end_object();
}

void write_json(json::Writer& out, const TimedPauseState& state) {
  out.begin_object();
  out.key("active").value(state.active);
  out.key("pausedAtUnix").value(state.paused_at_unix);
  out.key("resumesAtUnix").value(state.resumes_at_unix);
  out.key("corruptedFailClosed").value(state.corrupted_fail_closed);
  out.end_object();
}

void write_json(json::Writer& out, const AppExclusionEntry& entry) {
  out.begin_object();
  out.key("canonicalId").value(entry.canonical_id);
  out.key("displayName").value(entry.display_name);
  out.key("permanent").value(entry.permanent);
  out.key("expiresAtUnix").value(entry.expires_at_unix);
  out.end_object();
}

void write_json(json::Writer& out, const AppLockUnlockResult& result) {
  out.begin_object();
  out.key("unlocked").value(result.unlocked);
  out.key("remainingAttempts").value(result.remaining_attempts);
  out.key("lockoutRemainingSecs").value(result.lockout_remaining_secs);
  out.key("nuclearResetRequired").value(result.nuclear_reset_required);
  out.key("error").value(result.error);
  out.end_object();
}

void write_json(json::Writer& out, const BiometricUnlockResult& result) {
  out.begin_object();
  out.key("unlocked").value(result.unlocked);
  out.key("error").value(result.error);
  out.end_object();
}

}  // namespace vantrel::records

#include "vantrel/shell/app_lock.hpp"

#include <fmt/format.h>

#include "vantrel/common/text.hpp"

namespace vantrel::shell {

namespace {

using Outcome = PasscodeCheckOutcome;
using platform::BiometricAvailability;
using platform::BiometricVerification;

constexpr std::int64_t kAvailabilityCacheNs = 60'000'000'000;

constexpr std::string_view kUnlockBeforeChanging = "Unlock Vantrel before changing App Lock settings.";
constexpr std::string_view kConfigurationUnavailable = "App Lock configuration is unavailable; unlock or reset first.";
constexpr std::string_view kDisableExistingFirst =
    "Disable your existing App Lock before configuring a new lock method.";

records::AppLockUnlockResult unlock_result_of(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Unlocked:
      return {true, kMaxPasscodeAttempts, 0, false, std::nullopt};
    case Outcome::Kind::LockedOut: {
      const auto secs = static_cast<std::uint64_t>(std::max<std::int64_t>(outcome.remaining_secs, 0));
      return {false, 0, secs, false, fmt::format("Too many attempts. Wait {}s before retrying.", outcome.remaining_secs)};
    }
    case Outcome::Kind::WrongPasscode: {
      const std::uint32_t left =
          outcome.failed_attempts >= kMaxPasscodeAttempts ? 0 : kMaxPasscodeAttempts - outcome.failed_attempts;
      if (outcome.lockout_secs > 0) {
        return {false, left, outcome.lockout_secs, false,
                fmt::format("Wrong passcode. Try again in {}s.", outcome.lockout_secs)};
      }
      return {false, left, 0, false, std::string("Wrong passcode.")};
    }
    case Outcome::Kind::MaxAttemptsReached:
      break;
  }
  return {false, 0, 0, true,
          std::string("Maximum passcode attempts reached. Reset required to erase history and start fresh.")};
}

// Steps shared by both enabling flows: unlocked, a readable record, and no method set yet.
Result<void, std::string> may_configure_new_method(const DesktopAppState& state, const AppLockStore& store) {
  if (state.app_lock_engaged.get()) return fail(std::string(kUnlockBeforeChanging));
  auto record = load_app_lock_configuration(store);
  if (!record) return fail(std::string(kConfigurationUnavailable));
  if (record->method != AppLockMethod::Disabled) return fail(std::string(kDisableExistingFirst));
  return {};
}

// The success of a method change: no configuration error is left to show.
void clear_configuration_error(DesktopAppState& state) { state.app_lock_configuration_error.set(std::nullopt); }

// Writes a new method's record with `set`, checking under the record's lock that no method is set.
template <class Set>
Result<void, std::string> configure_new_method(DesktopAppState& state, Set set) {
  auto configured = state.passcode_verifier.change_record([&](const AppLockStore& store) -> Result<void, std::string> {
    if (auto allowed = may_configure_new_method(state, store); !allowed) return allowed;
    if (auto written = set(store); !written) return fail(written.error().display());
    return {};
  });
  if (configured) clear_configuration_error(state);
  return configured;
}

Result<void, std::string> refreshed_on_success(Result<void, std::string> result, const TrayRefresh& refresh) {
  if (result && refresh) refresh();
  return result;
}

}  // namespace

Result<void, std::string> refuse_while_app_locked(const DesktopAppState& state) {
  if (state.app_lock_engaged.get()) return fail(std::string(kAppLockActive));
  return {};
}

Result<AppLockConfigurationV2, std::string> load_app_lock_state(const DesktopAppState& state) {
  auto record = load_app_lock_configuration(state.passcode_verifier.store());
  if (!record) return fail(record.error().display());
  return std::move(*record);
}

Result<AppLockConfigurationV2, std::string> refresh_app_lock_state(DesktopAppState& state) {
  auto record = load_app_lock_state(state);
  state.app_lock_configuration_error.set(record ? std::nullopt : std::optional<std::string>(record.error()));
  return record;
}

bool app_lock_enabled(DesktopAppState& state) {
  const auto record = refresh_app_lock_state(state);
  return !record || record->method != AppLockMethod::Disabled;
}

bool engage_app_lock(DesktopAppState& state) {
  if (!app_lock_enabled(state)) return false;
  const bool engaged_now = state.app_lock_engaged.write([](bool& engaged) {
    if (engaged) return false;
    engaged = true;
    return true;
  });
  if (engaged_now) clear_media_caches(*state.media_cache);
  return engaged_now;
}

bool system_authentication_available(DesktopAppState& state) {
  SystemAuthenticationCache& cache = state.system_authentication;
  {
    std::lock_guard lock(cache.mutex);
    const std::int64_t now = state.clock.monotonic_ns();
    // A clock that reads earlier than the stored answer keeps the answer too.
    if (cache.answered_at_ns && now - *cache.answered_at_ns < kAvailabilityCacheNs) return cache.available;
  }
  const bool available = state.biometric_verifier->availability() == BiometricAvailability::Available;
  std::lock_guard lock(cache.mutex);
  cache.answered_at_ns = state.clock.monotonic_ns();
  cache.available = available;
  return available;
}

Result<records::AppLockUnlockResult, std::string> verify_passcode_attempt(DesktopAppState& state,
                                                                        std::string_view passcode) {
  auto outcome = state.passcode_verifier.check_passcode(passcode);
  if (!outcome) return fail(outcome.error().display());
  if (outcome->kind == Outcome::Kind::Unlocked) state.app_lock_engaged.set(false);
  return unlock_result_of(*outcome);
}

Result<void, std::string> enable_passcode_flow(DesktopAppState& state, std::string_view passcode) {
  return configure_new_method(state, [&](const AppLockStore& store) { return set_app_lock_passcode(store, passcode); });
}

Result<void, std::string> disable_app_lock_flow(DesktopAppState& state, const std::optional<std::string>& passcode) {
  auto record = load_app_lock_state(state);
  if (!record) return fail(record.error());
  switch (record->method) {
    case AppLockMethod::Disabled:
      state.app_lock_engaged.set(false);
      return {};
    case AppLockMethod::Biometric: {
      const BiometricVerification verified = state.biometric_verifier->verify("Disable Vantrel App Lock");
      if (verified == BiometricVerification::Cancelled) return fail(std::string("Authentication was cancelled."));
      if (verified != BiometricVerification::Verified) return fail(std::string("System authentication failed."));
      break;
    }
    case AppLockMethod::Passcode: {
      if (!passcode || trim_white_space(*passcode).empty()) {
        return fail(std::string("Enter your current 4-digit passcode to disable App Lock."));
      }
      auto attempt = verify_passcode_attempt(state, *passcode);
      if (!attempt) return fail(attempt.error());
      if (!attempt->unlocked) return fail(attempt->error.value_or("Wrong passcode."));
      break;
    }
  }
  auto cleared = state.passcode_verifier.change_record(
      [](const AppLockStore& store) { return store_app_lock_configuration(store, AppLockConfigurationV2{}); });
  if (!cleared) return fail(cleared.error().display());
  clear_configuration_error(state);
  state.app_lock_engaged.set(false);
  return {};
}

Result<records::AppLockUnlockResult, std::string> handle_verify_app_lock_passcode(DesktopAppState& state,
                                                                                std::string_view passcode,
                                                                                const TrayRefresh& refresh) {
  auto result = verify_passcode_attempt(state, passcode);
  if (result && refresh) refresh();
  return result;
}

Result<void, std::string> handle_enable_app_lock_passcode(DesktopAppState& state, std::string_view passcode,
                                                          const TrayRefresh& refresh) {
  return refreshed_on_success(enable_passcode_flow(state, passcode), refresh);
}

Result<void, std::string> handle_enable_app_lock_biometric(DesktopAppState& state, const TrayRefresh& refresh) {
  if (auto allowed = may_configure_new_method(state, state.passcode_verifier.store()); !allowed) return allowed;
  if (!system_authentication_available(state)) {
    return fail(std::string("System authentication is not set up on this computer."));
  }
  // The prompt runs with no lock held; the record is checked again before it is written.
  const BiometricVerification verified = state.biometric_verifier->verify("Enable Vantrel App Lock");
  if (verified == BiometricVerification::Cancelled) return fail(std::string("Authentication was cancelled."));
  if (verified != BiometricVerification::Verified) return fail(std::string("System authentication failed."));
  return refreshed_on_success(
      configure_new_method(state, [](const AppLockStore& store) { return set_app_lock_biometric(store); }), refresh);
}

Result<void, std::string> handle_disable_app_lock(DesktopAppState& state, const std::optional<std::string>& passcode,
                                                  const TrayRefresh& refresh) {
  return refreshed_on_success(disable_app_lock_flow(state, passcode), refresh);
}

records::BiometricUnlockResult handle_unlock_with_biometrics(DesktopAppState& state) {
  auto record = load_app_lock_state(state);
  if (!record) return {false, "App Lock configuration unavailable: " + record.error()};
  if (record->method != AppLockMethod::Biometric) {
    return {false, std::string("Enter your 4-digit passcode to unlock Vantrel.")};
  }
  if (state.biometric_verifier->availability() != BiometricAvailability::Available) {
    return {false, std::string("Windows Hello / system authentication is unavailable.")};
  }
  switch (state.biometric_verifier->verify("Unlock Vantrel Timeline")) {
    case BiometricVerification::Verified:
      state.app_lock_engaged.set(false);
      return {true, std::nullopt};
    case BiometricVerification::Cancelled:
      return {false, std::string("Authentication cancelled.")};
    case BiometricVerification::Unavailable:
      return {false, std::string("System authentication is unavailable.")};
    case BiometricVerification::Failed:
      break;
  }
  return {false, std::string("Authentication failed. Try again.")};
}

Result<records::RuntimeContractSnapshot, std::string> handle_lock_app_now(DesktopAppState& state,
                                                                         const SnapshotBuilder& snapshot) {
  if (!app_lock_enabled(state)) return fail(std::string("Enable App Lock before locking Vantrel"));
  state.app_lock_engaged.set(true);
  clear_media_caches(*state.media_cache);
  return snapshot();
}

}  // namespace vantrel::shell

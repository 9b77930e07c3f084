#pragma once
// The app lock as the running program sees it: the engaged flag that guarded commands read,
// engaging it, unlocking with the passcode or system authentication, and enabling and
// disabling a lock method. The command bodies are plain functions of the state; what lies
// outside the shell (the tray's refresh, the runtime snapshot) comes in as a callable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kAppLockActive = "App Lock is active";

// The guard every command that touches the archive, its media, backups, clean-up, models or
// exclusions begins with: "App Lock is active" while the lock is engaged.
Result<void, std::string> refuse_while_app_locked(const DesktopAppState& state);

// The stored record; an error as its display text.
Result<AppLockConfigurationV2, std::string> load_app_lock_state(const DesktopAppState& state);
// The same, and the configuration-error field set to the error's text, or cleared.
Result<AppLockConfigurationV2, std::string> refresh_app_lock_state(DesktopAppState& state);

// Whether a lock method is set; true also when the record cannot be read (fail closed). Keeps
// the configuration-error field up to date.
bool app_lock_enabled(DesktopAppState& state);

// Engages the lock when App Lock is enabled and empties the media caches; true when this call
// engaged it.
bool engage_app_lock(DesktopAppState& state);

// Whether system authentication can be used, answered from a cache for 60 s of the monotonic
// clock; the verifier is asked with no lock held.
bool system_authentication_available(DesktopAppState& state);

// One passcode attempt at the current whole Unix second; a correct one disengages the lock.
Result<records::AppLockUnlockResult, std::string> verify_passcode_attempt(DesktopAppState& state,
                                                                        std::string_view passcode);
Result<void, std::string> enable_passcode_flow(DesktopAppState& state, std::string_view passcode);
Result<void, std::string> disable_app_lock_flow(DesktopAppState& state, const std::optional<std::string>& passcode);

// The commands. None is guarded by the lock it manages.
using TrayRefresh = std::function<void()>;
using SnapshotBuilder = std::function<records::RuntimeContractSnapshot()>;

// verify_app_lock_passcode: refreshes the tray unless the attempt failed with an error.
Result<records::AppLockUnlockResult, std::string> handle_verify_app_lock_passcode(DesktopAppState& state,
                                                                                std::string_view passcode,
                                                                                const TrayRefresh& refresh);
// enable_app_lock_passcode, enable_app_lock_biometric, disable_app_lock: refresh on success.
Result<void, std::string> handle_enable_app_lock_passcode(DesktopAppState& state, std::string_view passcode,
                                                          const TrayRefresh& refresh);
Result<void, std::string> handle_enable_app_lock_biometric(DesktopAppState& state, const TrayRefresh& refresh);
Result<void, std::string> handle_disable_app_lock(DesktopAppState& state, const std::optional<std::string>& passcode,
                                                  const TrayRefresh& refresh);
// unlock_with_biometrics: never fails; a refusal is a result with its text.
records::BiometricUnlockResult handle_unlock_with_biometrics(DesktopAppState& state);
// lock_app_now (also the tray's lock item): engages the lock and answers a fresh snapshot.
Result<records::RuntimeContractSnapshot, std::string> handle_lock_app_now(DesktopAppState& state,
                                                                         const SnapshotBuilder& snapshot);

}  // namespace vantrel::shell

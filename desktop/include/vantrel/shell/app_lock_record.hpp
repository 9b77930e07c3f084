#pragma once
// The app lock's persistent record: which method guards the timeline (none, system
// authentication or a 4-digit passcode), the passcode's salt and derived hash, and the
// failed-attempt counter with its lockout. It is kept as compact JSON in the secret store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kAppLockService = "com.vantrel.archive";
inline constexpr std::string_view kAppLockAccount = "applock-configuration-v1";
inline constexpr std::uint32_t kAppLockIterations = 600000;

enum class AppLockMethod { Disabled = 0, Biometric = 1, Passcode = 2 };

// "disabled", "biometric", "passcode".
std::string_view app_lock_method_name(AppLockMethod method);

struct AppLockConfigurationV2 {
  std::uint32_t version = 2;
  AppLockMethod method = AppLockMethod::Disabled;
  std::uint32_t iterations = kAppLockIterations;
  std::optional<std::string> salt_hex;  // 64 lower-case hex digits, passcode only
  std::optional<std::string> hash_hex;  // 64 lower-case hex digits, passcode only
  std::uint32_t failed_attempt_count = 0;
  std::optional<std::int64_t> lockout_until_unix;
  friend bool operator==(const AppLockConfigurationV2&, const AppLockConfigurationV2&) = default;
};

struct AppLockError {
  enum class Kind { InvalidPasscodeFormat, PasscodeNotConfigured, CredentialStore, ConfigurationUnavailable, Archive, Io };
  Kind kind = Kind::ConfigurationUnavailable;
  platform::SecretStoreError store;  // CredentialStore
  std::string detail;                // Archive and Io: the inner error's text

  static AppLockError of(Kind kind) { return {kind, {}, {}}; }
  static AppLockError credential_store(platform::SecretStoreError error) { return {Kind::CredentialStore, std::move(error), {}}; }

  // "passcode must be exactly 4 ASCII digits", "App Lock is not configured with a passcode",
  // "credential store error: " + cause, "credential store unavailable or malformed
  // configuration", "archive error during nuclear reset: " + cause, "I/O error during nuclear
  // reset: " + cause.
  [[nodiscard]] std::string display() const;
  friend bool operator==(const AppLockError&, const AppLockError&) = default;
};

// What every operation on the record works with: the store and the iteration count for a new
// passcode.
struct AppLockStore {
  platform::SecretStore& secrets;
  std::uint32_t iterations = kAppLockIterations;
};

// The record as stored: compact, keys in field order, absent values as null.
std::string serialize_app_lock_configuration(const AppLockConfigurationV2& record);
// version, method, iterations and failed_attempt_count required; salt, hash and lockout may be
// absent or null; unknown keys skipped; anything else (trailing text, a repeated key, a wrong
// type, an unknown method) is malformed.
Result<AppLockConfigurationV2, AppLockError> parse_app_lock_configuration(std::string_view text);

// The stored record, or the default one (disabled) when there is none; nothing is written.
// Any store failure or a malformed record is ConfigurationUnavailable.
Result<AppLockConfigurationV2, AppLockError> load_app_lock_configuration(const AppLockStore& store);
// Writes the record over the entry; a store failure is CredentialStore.
Result<void, AppLockError> store_app_lock_configuration(const AppLockStore& store, const AppLockConfigurationV2& record);

}  // namespace vantrel::shell

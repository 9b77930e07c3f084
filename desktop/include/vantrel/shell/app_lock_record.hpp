#pragma once
// The app lock's persistent record: which method guards the timeline (none, system
// authentication or a 4-digit passcode), the passcode's salt and derived hash, and the
// failed-attempt counter with its lockout. It is kept as compact JSON in the secret store.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel {
class Clock;
}

namespace vantrel::shell {

inline constexpr std::string_view kAppLockService = "com.vantrel.archive";
inline constexpr std::string_view kAppLockAccount = "applock-configuration-v1";
inline constexpr std::uint32_t kAppLockIterations = 600000;
inline constexpr std::uint32_t kMaxPasscodeAttempts = 10;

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

// Exactly four bytes, each an ASCII digit; nothing is trimmed.
bool is_valid_passcode_format(std::string_view passcode);

// PBKDF2-HMAC-SHA256 of the four digits with the 32-byte salt, 32 bytes out; 0 iterations
// derive as 1.
Result<crypto::SecretBuffer, AppLockError> derive_passcode_hash(std::string_view passcode,
                                                                std::span<const std::uint8_t> salt,
                                                                std::uint32_t iterations);

// The record of a new passcode (fresh salt, the store's iteration count, counter 0) or of
// system authentication. Callers write the record only through PasscodeVerifier::change_record.
Result<void, AppLockError> set_app_lock_passcode(const AppLockStore& store, std::string_view passcode);
Result<void, AppLockError> set_app_lock_biometric(const AppLockStore& store);

// A check that reached a decision.
struct PasscodeCheckOutcome {
  enum class Kind { Unlocked, LockedOut, WrongPasscode, MaxAttemptsReached };
  Kind kind = Kind::Unlocked;
  std::int64_t remaining_secs = 0;    // LockedOut
  std::uint32_t failed_attempts = 0;  // WrongPasscode
  std::uint64_t lockout_secs = 0;     // WrongPasscode: 0 when this failure set no lockout
  friend bool operator==(const PasscodeCheckOutcome&, const PasscodeCheckOutcome&) = default;
};

// The one judge of passcodes, held by the application state. Its lock spans each check's read,
// derivation and write, and every other write of the record, so attempts made at the same time
// each count and no write drops a counter: a 4-digit code gets no free guesses.
class PasscodeVerifier {
 public:
  PasscodeVerifier(platform::SecretStore& secrets, Clock& clock, std::uint32_t iterations = kAppLockIterations)
      : store_{secrets, iterations}, clock_(clock) {}
  PasscodeVerifier(const PasscodeVerifier&) = delete;
  PasscodeVerifier& operator=(const PasscodeVerifier&) = delete;

  // Refuses a malformed passcode before anything is read; a locked-out or exhausted record
  // before anything is derived. A wrong passcode counts and, from the 4th on, locks out for
  // 30 s doubling up to the 9th; the 10th ends all attempts. The attempt's time is read (whole
  // Unix seconds) once the lock is held, so attempts are timed in the order they are judged.
  Result<PasscodeCheckOutcome, AppLockError> check_passcode(std::string_view passcode);

  // Runs `change` with the store while the lock is held; every write of the record goes here.
  template <class Change>
  decltype(auto) change_record(Change&& change) {
    std::lock_guard lock(mutex_);
    return change(static_cast<const AppLockStore&>(store_));
  }

  // For reads, which need no lock: each is one read of the store.
  [[nodiscard]] const AppLockStore& store() const { return store_; }

 private:
  const AppLockStore store_;
  Clock& clock_;
  std::mutex mutex_;
};

}  // namespace vantrel::shell

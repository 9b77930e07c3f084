#include "vantrel/shell/app_lock_record.hpp"

#include <array>
#include <limits>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"

namespace vantrel::shell {

namespace {

using Kind = AppLockError::Kind;

constexpr std::size_t kSaltSize = 32;
constexpr std::size_t kHashSize = 32;
constexpr std::uint32_t kFirstLockedOutAttempt = 4;
constexpr std::uint64_t kFirstLockoutSecs = 30;

constexpr std::array<std::string_view, 7> kFields = {
    "version", "method", "iterations", "salt_hex", "hash_hex", "failed_attempt_count", "lockout_until_unix"};

std::optional<AppLockMethod> method_of(std::string_view name) {
  for (const AppLockMethod method : {AppLockMethod::Disabled, AppLockMethod::Biometric, AppLockMethod::Passcode}) {
    if (app_lock_method_name(method) == name) return method;
  }
  return std::nullopt;
}

// A value that may be absent or null.
template <class T, class Read>
std::optional<std::optional<T>> read_optional(const json::Value* value, Read read) {
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto read_value = read(*value);
  if (!read_value) return std::nullopt;
  return std::optional<T>(std::move(*read_value));
}

// 32 bytes of hexadecimal text into a wiped buffer; none for absent, odd, non-hex or another length.
std::optional<crypto::SecretBuffer> decode_32(const std::optional<std::string>& hex) {
  crypto::SecretBuffer out(kSaltSize);
  if (!hex || !from_hex_into(*hex, out.span())) return std::nullopt;
  return out;
}

std::int64_t saturating_add(std::int64_t now, std::uint64_t secs) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (secs > static_cast<std::uint64_t>(kMax) || now > kMax - static_cast<std::int64_t>(secs)) return kMax;
  return now + static_cast<std::int64_t>(secs);
}

// Wipes the hex texts of a record's salt and hash when the copy goes out of scope.
class WipedRecordTexts {
 public:
  explicit WipedRecordTexts(AppLockConfigurationV2& record) : record_(record) {}
  WipedRecordTexts(const WipedRecordTexts&) = delete;
  WipedRecordTexts& operator=(const WipedRecordTexts&) = delete;
  ~WipedRecordTexts() {
    if (record_.salt_hex) crypto::wipe(*record_.salt_hex);
    if (record_.hash_hex) crypto::wipe(*record_.hash_hex);
  }

 private:
  AppLockConfigurationV2& record_;
};

}  // namespace

std::string_view app_lock_method_name(AppLockMethod method) {
  switch (method) {
    case AppLockMethod::Disabled: return "disabled";
    case AppLockMethod::Biometric: return "biometric";
    case AppLockMethod::Passcode: break;
  }
  return "passcode";
}

std::string AppLockError::display() const {
  switch (kind) {
    case Kind::InvalidPasscodeFormat: return "passcode must be exactly 4 ASCII digits";
    case Kind::PasscodeNotConfigured: return "App Lock is not configured with a passcode";
    case Kind::CredentialStore: return "credential store error: " + platform::format_secret_store_error(store);
    case Kind::ConfigurationUnavailable: return "credential store unavailable or malformed configuration";
    case Kind::Archive: return "archive error during nuclear reset: " + detail;
    case Kind::Io: break;
  }
  return "I/O error during nuclear reset: " + detail;
}

std::string serialize_app_lock_configuration(const AppLockConfigurationV2& record) {
  json::Writer out;
  out.begin_object();
  out.key("version").value(static_cast<std::uint64_t>(record.version));
  out.key("method").value(app_lock_method_name(record.method));
  out.key("iterations").value(static_cast<std::uint64_t>(record.iterations));
  out.key("salt_hex");
  record.salt_hex ? out.value(*record.salt_hex) : out.null();
  out.key("hash_hex");
  record.hash_hex ? out.value(*record.hash_hex) : out.null();
  out.key("failed_attempt_count").value(static_cast<std::uint64_t>(record.failed_attempt_count));
  out.key("lockout_until_unix");
  record.lockout_until_unix ? out.value(*record.lockout_until_unix) : out.null();
  out.end_object();
  return out.take();
}

Result<AppLockConfigurationV2, AppLockError> parse_app_lock_configuration(std::string_view text) {
  const auto malformed = fail(AppLockError::of(Kind::ConfigurationUnavailable));
  const auto document = json::parse_strict(text);
  if (!document || !document->is_object()) return malformed;
  const auto slots = json::record_fields(*document, kFields, kFields.size());
  if (!slots) return malformed;
  const auto& field = *slots;
  if (!field[0] || !field[1] || !field[2] || !field[5]) return malformed;

  const auto version = json::read_u64(*field[0], "version", UINT32_MAX);
  const auto method_text = json::read_string(*field[1], "method");
  const auto iterations = json::read_u64(*field[2], "iterations", UINT32_MAX);
  const auto failed = json::read_u64(*field[5], "failed_attempt_count", UINT32_MAX);
  const auto read_text = [](const json::Value& v) { return json::read_string(v, "hex"); };
  const auto salt = read_optional<std::string>(field[3], read_text);
  const auto hash = read_optional<std::string>(field[4], read_text);
  const auto lockout = read_optional<std::int64_t>(field[6], [](const json::Value& v) {
    return json::read_i64(v, "lockout_until_unix");
  });
  if (!version || !method_text || !iterations || !failed || !salt || !hash || !lockout) return malformed;
  const auto method = method_of(*method_text);
  if (!method) return malformed;
  return AppLockConfigurationV2{static_cast<std::uint32_t>(*version),
                                *method,
                                static_cast<std::uint32_t>(*iterations),
                                *salt,
                                *hash,
                                static_cast<std::uint32_t>(*failed),
                                *lockout};
}

Result<AppLockConfigurationV2, AppLockError> load_app_lock_configuration(const AppLockStore& store) {
  const platform::SecretLookup lookup = store.secrets.read_secret(kAppLockService, kAppLockAccount);
  if (lookup.kind == platform::SecretLookup::Kind::Missing) return AppLockConfigurationV2{};
  if (lookup.kind != platform::SecretLookup::Kind::Found) return fail(AppLockError::of(Kind::ConfigurationUnavailable));
  return parse_app_lock_configuration(lookup.secret.view());
}

Result<void, AppLockError> store_app_lock_configuration(const AppLockStore& store,
                                                        const AppLockConfigurationV2& record) {
  std::string text = serialize_app_lock_configuration(record);
  auto written = store.secrets.write_secret(kAppLockService, kAppLockAccount, crypto::as_bytes(text));
  crypto::wipe(text);
  if (!written) return fail(AppLockError::credential_store(written.error()));
  return {};
}

bool is_valid_passcode_format(std::string_view passcode) {
  if (passcode.size() != 4) return false;
  for (const char c : passcode) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<crypto::SecretBuffer, AppLockError> derive_passcode_hash(std::string_view passcode,
                                                                std::span<const std::uint8_t> salt,
                                                                std::uint32_t iterations) {
  if (!is_valid_passcode_format(passcode)) return fail(AppLockError::of(Kind::InvalidPasscodeFormat));
  if (salt.size() != kSaltSize) return fail(AppLockError::of(Kind::ConfigurationUnavailable));
  crypto::SecretBuffer hash(kHashSize);
  // One iteration is what 0 means: the first block alone.
  if (!crypto::pbkdf2_hmac_sha256(crypto::as_bytes(passcode), salt, std::max<std::uint32_t>(iterations, 1), hash.span())) {
    return fail(AppLockError::of(Kind::ConfigurationUnavailable));
  }
  return hash;
}

Result<void, AppLockError> set_app_lock_passcode(const AppLockStore& store, std::string_view passcode) {
  if (!is_valid_passcode_format(passcode)) return fail(AppLockError::of(Kind::InvalidPasscodeFormat));
  crypto::SecretBuffer salt(kSaltSize);
  if (!crypto::random_bytes(salt.span())) return fail(AppLockError::of(Kind::ConfigurationUnavailable));
  auto hash = derive_passcode_hash(passcode, salt.span(), store.iterations);
  if (!hash) return fail(hash.error());
  AppLockConfigurationV2 record;
  const WipedRecordTexts wiped(record);
  record.method = AppLockMethod::Passcode;
  record.iterations = store.iterations;
  record.salt_hex = to_hex(salt.span());
  record.hash_hex = to_hex(hash->span());
  return store_app_lock_configuration(store, record);
}

Result<void, AppLockError> set_app_lock_biometric(const AppLockStore& store) {
  AppLockConfigurationV2 record;
  record.method = AppLockMethod::Biometric;
  record.iterations = store.iterations;
  return store_app_lock_configuration(store, record);
}

Result<PasscodeCheckOutcome, AppLockError> PasscodeVerifier::check_passcode(std::string_view passcode) {
  using Outcome = PasscodeCheckOutcome;
  if (!is_valid_passcode_format(passcode)) return fail(AppLockError::of(Kind::InvalidPasscodeFormat));
  std::lock_guard lock(mutex_);
  const std::int64_t now_unix = clock_.unix_seconds_whole();
  auto record = load_app_lock_configuration(store_);
  if (!record) return fail(record.error());
  const WipedRecordTexts wiped(*record);
  if (record->method != AppLockMethod::Passcode) return fail(AppLockError::of(Kind::PasscodeNotConfigured));
  if (record->failed_attempt_count >= kMaxPasscodeAttempts) return Outcome{Outcome::Kind::MaxAttemptsReached};
  if (record->lockout_until_unix && now_unix < *record->lockout_until_unix) {
    return Outcome{Outcome::Kind::LockedOut, *record->lockout_until_unix - now_unix};
  }
  const auto salt = decode_32(record->salt_hex);
  const auto stored = decode_32(record->hash_hex);
  if (!salt || !stored) return fail(AppLockError::of(Kind::ConfigurationUnavailable));
  const auto derived = derive_passcode_hash(passcode, salt->span(), record->iterations);
  if (!derived) return fail(derived.error());

  record->version = 2;
  Outcome outcome;
  if (crypto::constant_time_equal(derived->span(), stored->span())) {
    record->failed_attempt_count = 0;
    record->lockout_until_unix.reset();
    outcome = Outcome{Outcome::Kind::Unlocked};
  } else {
    const std::uint32_t n = record->failed_attempt_count + 1;
    record->failed_attempt_count = n;
    record->lockout_until_unix.reset();
    if (n >= kMaxPasscodeAttempts) {
      outcome = Outcome{Outcome::Kind::MaxAttemptsReached};
    } else if (n >= kFirstLockedOutAttempt) {
      const std::uint64_t secs = kFirstLockoutSecs << (n - kFirstLockedOutAttempt);
      record->lockout_until_unix = saturating_add(now_unix, secs);
      outcome = Outcome{Outcome::Kind::WrongPasscode, 0, n, secs};
    } else {
      outcome = Outcome{Outcome::Kind::WrongPasscode, 0, n, 0};
    }
  }
  if (auto written = store_app_lock_configuration(store_, *record); !written) return fail(written.error());
  return outcome;
}

}  // namespace vantrel::shell

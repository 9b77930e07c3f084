#include "vantrel/shell/app_lock_record.hpp"

#include <array>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/json.hpp"

namespace vantrel::shell {

namespace {

using Kind = AppLockError::Kind;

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

}  // namespace vantrel::shell

#include "vantrel/shell/archive_opening.hpp"

#include <system_error>

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;
using Kind = platform::SecretLookup::Kind;

constexpr std::size_t kKeySize = 32;

// Whether anything is at `path`; a dangling link counts, so nothing is ever created through one.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

archive::ArchiveKey key_of(const crypto::SecretBuffer& key) { return archive::ArchiveKey(key.data(), kKeySize); }

constexpr std::string_view kKeyWithoutDatabase = "archive key exists but database file is missing";

struct LoadedKey {
  crypto::SecretBuffer bytes;
  bool made_now = false;  // drawn and stored by this call
};

// A stored 32-byte key, or a new one stored first when the lookup found none. Anything else
// fails closed with `lookup_context` and the outcome's name, never its bytes.
Result<LoadedKey, std::string> stored_or_new_key(platform::SecretStore& secrets, std::string_view service,
                                                            std::string_view account, bool may_create,
                                                            std::string_view persist_context,
                                                            std::string_view lookup_context) {
  platform::SecretLookup lookup = secrets.read_secret(service, account);
  if (lookup.kind == Kind::Found && lookup.secret.size() == kKeySize) return LoadedKey{std::move(lookup.secret)};
  if (lookup.kind == Kind::Missing && may_create) {
    crypto::SecretBuffer key(kKeySize);
    if (auto drawn = crypto::random_bytes(key.span()); !drawn) {
      return fail(std::string(persist_context) + drawn.error().message);
    }
    if (auto stored = secrets.write_secret(service, account, key.span()); !stored) {
      return fail(std::string(persist_context) + platform::format_secret_store_error(stored.error()));
    }
    return LoadedKey{std::move(key), true};
  }
  return fail(std::string(lookup_context) + "(" + platform::describe_secret_lookup(lookup) + ")");
}

}  // namespace

std::string_view database_recovery_mode_name(DatabaseRecoveryMode mode) {
  switch (mode) {
    case DatabaseRecoveryMode::RetryOnly: return "retryOnly";
    case DatabaseRecoveryMode::StableAuthorityLoss: return "stableAuthorityLoss";
    case DatabaseRecoveryMode::StandardRecovery: break;
  }
  return "standardRecovery";
}

Result<archive::ArchiveStore, std::string> open_or_create_archive(const fs::path& data_root,
                                                                 platform::SecretStore& secrets, Clock& clock) {
  const fs::path database = data_root / kArchiveFileName;
  const bool exists = entry_exists(database);
  auto key = stored_or_new_key(secrets, kArchiveKeyService, kArchiveKeyAccount, !exists,
                               "failed persisting archive master key: ", "archive master key lookup failed closed ");
  if (!key) return fail(key.error());
  // A key of an earlier archive whose file has gone: that history was deleted or moved away,
  // and the user is told so instead of finding an empty one in its place.
  if (!exists && !key->made_now) return fail(std::string(kKeyWithoutDatabase));
  auto store = exists ? archive::open_archive(database, key_of(key->bytes), clock)
                      : archive::create_archive(database, key_of(key->bytes), clock);
  if (!store) return fail(store.error().display());
  return std::move(*store);
}

std::optional<ArchiveOpenFailure> diagnose_archive_open_failure(const fs::path& database_path,
                                                                platform::SecretStore& secrets, Clock& clock) {
  using Mode = DatabaseRecoveryMode;
  const platform::SecretLookup lookup = secrets.read_secret(kArchiveKeyService, kArchiveKeyAccount);
  const bool exists = entry_exists(database_path);
  switch (lookup.kind) {
    case Kind::Missing:
      if (!exists) return std::nullopt;
      return ArchiveOpenFailure{Mode::StableAuthorityLoss, "archive database exists but encryption key is missing"};
    case Kind::AccessDenied:
      return ArchiveOpenFailure{Mode::RetryOnly, "OS credential store denied access"};
    case Kind::InteractionRequired:
      return ArchiveOpenFailure{Mode::RetryOnly, "OS keyring is locked and requires user unlock"};
    case Kind::Unavailable:
      return ArchiveOpenFailure{Mode::RetryOnly, "OS credential store temporarily unavailable: " + lookup.reason};
    case Kind::InvalidData:
      return ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is malformed"};
    case Kind::Found:
      break;
  }
  if (lookup.secret.size() != kKeySize) {
    return ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is not 32 bytes"};
  }
  if (!exists) return ArchiveOpenFailure{Mode::StandardRecovery, std::string(kKeyWithoutDatabase)};
  auto opened = archive::open_archive(database_path, key_of(lookup.secret), clock);
  if (opened) return std::nullopt;
  // Readable once the other program has ended: nothing to repair, and a repair would remove
  // the files that program writes.
  if (opened.error().kind == archive::ArchiveErrorKind::InUse) return ArchiveOpenFailure{Mode::RetryOnly, opened.error().display()};
  return ArchiveOpenFailure{Mode::StandardRecovery, opened.error().display()};
}

Result<crypto::SecretBuffer, std::string> load_voice_note_master_key(platform::SecretStore& secrets) {
  auto key = stored_or_new_key(secrets, kVoiceKeyService, kVoiceKeyAccount, true, "failed persisting voice master key: ",
                               "voice master key lookup failed closed ");
  if (!key) return fail(std::move(key.error()));
  return std::move(key->bytes);
}

}  // namespace vantrel::shell

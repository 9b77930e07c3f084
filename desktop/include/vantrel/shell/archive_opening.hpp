#pragma once
// The archive key and opening the archive with it: the key lives only in the secret store, a
// new one is stored before a new archive is created, and a failed opening is classified so the
// UI can offer the right recovery. The voice-note master key is kept the same way.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kArchiveKeyService = "com.vantrel.archive";
inline constexpr std::string_view kArchiveKeyAccount = "encryption-key";
inline constexpr std::string_view kVoiceKeyService = "com.vantrel.voice-note-audio";
inline constexpr std::string_view kVoiceKeyAccount = "master-key";
inline constexpr std::string_view kArchiveFileName = "vantrel.db";

enum class DatabaseRecoveryMode { RetryOnly, StableAuthorityLoss, StandardRecovery };

// "retryOnly", "stableAuthorityLoss", "standardRecovery".
std::string_view database_recovery_mode_name(DatabaseRecoveryMode mode);

struct ArchiveOpenFailure {
  DatabaseRecoveryMode mode = DatabaseRecoveryMode::StandardRecovery;
  std::string reason;
  friend bool operator==(const ArchiveOpenFailure&, const ArchiveOpenFailure&) = default;
};

// Opens "vantrel.db" in `data_root` with the stored key, or creates it with a new key stored
// first. A stored key without the file creates nothing: its history is gone, which the
// recovery screen says. Texts: "failed persisting archive master key: " + store error,
// "archive master key lookup failed closed (" + outcome + ")", "archive key exists but
// database file is missing", or the archive error's display text.
Result<archive::ArchiveStore, std::string> open_or_create_archive(const std::filesystem::path& data_root,
                                                                 platform::SecretStore& secrets,
                                                                 Clock& clock = system_clock());

// Why the archive at `database_path` cannot be opened, read again from the key store and the
// file; none when nothing stands in the way (no key and no file, or it opens now).
std::optional<ArchiveOpenFailure> diagnose_archive_open_failure(const std::filesystem::path& database_path,
                                                                platform::SecretStore& secrets,
                                                                Clock& clock = system_clock());

// The 32-byte voice-note master key, created and stored on first use. Texts: "failed persisting
// voice master key: " + store error, "voice master key lookup failed closed (" + outcome + ")".
Result<crypto::SecretBuffer, std::string> load_voice_note_master_key(platform::SecretStore& secrets);

}  // namespace vantrel::shell

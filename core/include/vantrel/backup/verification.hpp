#pragma once
// Whether a pair of files is a complete, untampered backup of this format that its key
// opens. Reads only the two files; never touches the archive; any number may run at once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "vantrel/archive/sqlite.hpp"
#include "vantrel/backup/error.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::backup {

struct BackupVerification {
  std::string manifest_root_sha256;  // recomputed; equal to the stored value
  std::map<std::string, std::string> metadata;
  UuidBytes backup_id{};
  std::uint64_t segment_count = 0;
  std::uint64_t count_labels = 0;
  std::uint64_t count_notes = 0;
  std::uint64_t count_app_usage = 0;
  std::int32_t source_schema_version = 0;
};

// The checks run in a fixed order and the first failing one decides the error: key file,
// no companion files, the key decrypts, the engine's integrity checks, the table set, the
// metadata key set, the fixed values, the parse of every value the root covers, every
// manifest row, the root.
BackupResult<BackupVerification> verify_backup(const std::filesystem::path& backup_path,
                                               const std::filesystem::path& key_path);

// Opens a backup read-only, never creating it; the path must be UTF-8 without NUL.
Result<archive::Connection, std::string> open_backup_read_only(const std::filesystem::path& path);

}  // namespace vantrel::backup

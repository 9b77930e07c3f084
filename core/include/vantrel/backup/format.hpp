#pragma once
// What lies on disk: a backup is a standalone SQLCipher database (".vantrelbackup", keyed
// with its own random 256-bit key, never with "-wal" or "-shm" companions) and a key file
// (".vantrelkey") holding that key as 64 hexadecimal characters. The database holds exactly
// the ten tables and the 28 metadata keys below.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vantrel/backup/error.hpp"
#include "vantrel/common/crypto.hpp"

namespace vantrel::backup {

inline constexpr std::int64_t kBackupSchemaVersion = 7;
inline constexpr std::int64_t kBackupFormatVersion = 2;
// The archive schema the export writes as its source.
inline constexpr std::int32_t kSourceSchemaVersion = 13;

inline constexpr std::string_view kBackupExtension = ".vantrelbackup";
inline constexpr std::string_view kKeyExtension = ".vantrelkey";
inline constexpr std::string_view kAudioPolicy = "excluded_database_only";
inline constexpr std::string_view kAudioKeyPolicy = "excluded_this_device_only";

// The table set of the format, in creation order.
inline constexpr std::array<std::string_view, 10> kBackupTables = {
    "sqlar", "snapshot_index", "app_usage", "labels", "segment_labels",
    "notes", "segment_notes", "schema_version", "backup_metadata", "backup_manifest"};

// The metadata keys, in the order the export writes them.
inline constexpr std::array<std::string_view, 28> kMetadataKeys = {
    "vantrel_version",
    "build_number",
    "schema_version",
    "backup_format_version",
    "backup_id",
    "source_schema_version",
    "source_readiness_generation",
    "machine_name",
    "export_date",
    "range_start",
    "range_end",
    "segment_count",
    "count_sqlar",
    "count_snapshot_index",
    "count_labels",
    "count_segment_labels",
    "count_notes",
    "count_segment_notes",
    "count_app_usage",
    "manifest_root_sha256",
    "voice_note_audio_policy",
    "voice_note_audio_key_policy",
    "source_archive_instance_id",
    "source_protected_content_generation",
    "selection_segment_count",
    "dependency_segment_count",
    "selection_range_start",
    "selection_range_end",
};

// The key file's 64 characters in lower case: surrounding white space removed, ASCII
// letters lowered. Any failure (unreadable, not UTF-8, wrong length, a non-digit) is
// InvalidKeyFile. The result is key material and wiped on release.
BackupResult<crypto::SecretBuffer> read_backup_key_file(const std::filesystem::path& key_path);

// Plain positional decimal with the fewest digits that read back to the same value, and
// ".0" appended when that text has no "." (1700000000 -> "1700000000.0", 0.1 -> "0.1").
std::string format_metadata_float(double value);

}  // namespace vantrel::backup

#pragma once
// The per-row manifest that makes a backup's content checkable. Every row of the seven data
// tables gets a SHA-256 over a canonical encoding of all its columns, stored in
// backup_manifest under the table's name and the row's key; one root digest chains a fixed
// header of metadata values and every row's (table, key, digest) in a fixed order.

#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/archive/sqlite.hpp"
#include "vantrel/backup/error.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::backup {

// One value as SQLite stores it.
struct ManifestValue {
  enum class Class { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };
  Class cls = Class::Null;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view bytes;  // Text (valid UTF-8) and Blob; borrowed
};

// Appends the tag byte, the payload length as 8 big-endian bytes, then the payload.
void encode_manifest_value(const ManifestValue& value, std::vector<std::uint8_t>& buffer);

// The nineteen values that open the root digest, in their order there.
struct ManifestHeader {
  UuidBytes backup_id{};
  std::int32_t source_schema_version = 0;
  std::uint64_t source_readiness_generation = 0;
  UuidBytes source_archive_instance_id{};
  std::int64_t source_protected_content_generation = 0;
  std::uint64_t selection_segment_count = 0;
  std::uint64_t dependency_segment_count = 0;
  double selection_range_start = 0.0;
  double selection_range_end = 0.0;
  std::uint64_t segment_count = 0;
  std::uint64_t count_labels = 0;
  std::uint64_t count_segment_labels = 0;
  std::uint64_t count_notes = 0;
  std::uint64_t count_segment_notes = 0;
  std::uint64_t count_app_usage = 0;
  double range_start = 0.0;
  double range_end = 0.0;
};

enum class ManifestMode { Build, Check };

// Build mode writes the backup_manifest rows (all or none); check mode compares every row
// with them and their count. Both return the root digest as 64 lower-case hexadecimal
// characters; the caller stores it or compares it with the metadata.
BackupResult<std::string> hash_backup_manifest(archive::Connection& connection, ManifestMode mode,
                                               const ManifestHeader& header);

}  // namespace vantrel::backup

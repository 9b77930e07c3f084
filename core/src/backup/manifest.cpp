#include "vantrel/backup/manifest.hpp"

#include <sqlcipher/sqlite3.h>

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "vantrel/backup/format.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::backup {
namespace {

using archive::Connection;
using archive::Statement;

constexpr std::string_view kDomain = "VantrelBackupManifest/v1";

struct ManifestTable {
  std::string_view name;
  std::string_view select;
  int key_columns;  // the first one or two selected columns
  int columns;
};

constexpr std::array<ManifestTable, 7> kManifestTables = {{
    {"sqlar",
     "SELECT name, mode, mtime, sz, data, is_keyframe, reference_frame, frame_hash, thumbnail FROM sqlar "
     "ORDER BY name COLLATE BINARY",
     1, 9},
    {"snapshot_index",
     "SELECT id, filename, ocr_text, ocr_bounding_boxes, bundle_id, start_time, duration, indexed_at, display_id, "
     "display_width, display_height, visual_fingerprint, text_embedding, window_title, app_name_at_capture, "
     "app_attribution_state, is_export_dependency FROM snapshot_index ORDER BY id",
     1, 17},
    {"labels", "SELECT id, name, color, created_at FROM labels ORDER BY id", 1, 4},
    {"segment_labels",
     "SELECT segment_filename, label_id, created_at FROM segment_labels ORDER BY segment_filename COLLATE BINARY, "
     "label_id",
     2, 3},
    {"notes", "SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes ORDER BY id", 1, 6},
    {"segment_notes",
     "SELECT segment_filename, note_id, created_at FROM segment_notes ORDER BY segment_filename COLLATE BINARY, "
     "note_id",
     2, 3},
    {"app_usage", "SELECT id, timestamp, bundle_id, app_name, window_title FROM app_usage ORDER BY id", 1, 5},
}};

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_tagged(std::vector<std::uint8_t>& out, ManifestValue::Class cls, std::span<const std::uint8_t> payload) {
  out.push_back(static_cast<std::uint8_t>(cls));
  put_u64(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

ManifestValue text_value(std::string_view text) { return {ManifestValue::Class::Text, 0, 0.0, text}; }
ManifestValue blob_value(std::span<const std::uint8_t> bytes) {
  return {ManifestValue::Class::Blob, 0, 0.0, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}};
}
ManifestValue integer_value(std::int64_t v) { return {ManifestValue::Class::Integer, v, 0.0, {}}; }
ManifestValue real_value(double v) { return {ManifestValue::Class::Real, 0, v, {}}; }

// Appends one column of the current row. Text that is not valid UTF-8 is hashed as its
// replacement text, so the encoding always describes a valid string.
void encode_column(const Statement& row, int col, std::vector<std::uint8_t>& out, std::string& repaired) {
  switch (row.column_type(col)) {
    case SQLITE_INTEGER: return encode_manifest_value(integer_value(row.column_int(col)), out);
    case SQLITE_FLOAT: return encode_manifest_value(real_value(row.column_double(col)), out);
    case SQLITE_TEXT: {
      const std::string_view text = row.column_text_view(col);
      if (is_valid_utf8(text)) return encode_manifest_value(text_value(text), out);
      repaired = replace_invalid_utf8(text);
      return encode_manifest_value(text_value(repaired), out);
    }
    case SQLITE_BLOB: return encode_manifest_value(blob_value(row.column_blob_view(col)), out);
    default: return encode_manifest_value({}, out);
  }
}

std::vector<std::uint8_t> header_encoding(const ManifestHeader& h) {
  std::vector<std::uint8_t> out;
  const std::string backup_id = format_uuid(h.backup_id);
  const std::string instance_id = format_uuid(h.source_archive_instance_id);
  const auto count = [](std::uint64_t v) { return integer_value(static_cast<std::int64_t>(v)); };
  for (const ManifestValue& v : {
           integer_value(kBackupFormatVersion),
           integer_value(kBackupSchemaVersion),
           text_value(backup_id),
           integer_value(h.source_schema_version),
           count(h.source_readiness_generation),
           text_value(instance_id),
           integer_value(h.source_protected_content_generation),
           count(h.selection_segment_count),
           count(h.dependency_segment_count),
           real_value(h.selection_range_start),
           real_value(h.selection_range_end),
           count(h.segment_count),
           count(h.count_labels),
           count(h.count_segment_labels),
           count(h.count_notes),
           count(h.count_segment_notes),
           count(h.count_app_usage),
           real_value(h.range_start),
           real_value(h.range_end),
       }) {
    encode_manifest_value(v, out);
  }
  return out;
}

BackupError engine_error(const archive::DbError& e) { return BackupError::sqlite(e.message); }

// The (table, key, digest) entries of build mode, packed: table index, key length (4 bytes),
// key, digest. A whole archive's manifest stays a few dozen bytes per row.
class EntryList {
 public:
  void add(std::size_t table, std::span<const std::uint8_t> key, const crypto::Sha256Digest& digest) {
    bytes_.push_back(static_cast<std::uint8_t>(table));
    const auto size = static_cast<std::uint32_t>(key.size());
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(size >> shift));
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    bytes_.insert(bytes_.end(), digest.begin(), digest.end());
  }
  template <class Visit>
  BackupResult<void> for_each(Visit&& visit) const {
    std::size_t pos = 0;
    while (pos < bytes_.size()) {
      const std::size_t table = bytes_[pos];
      std::uint32_t size = 0;
      for (int i = 1; i <= 4; ++i) size = (size << 8) | bytes_[pos + static_cast<std::size_t>(i)];
      const std::span<const std::uint8_t> key(bytes_.data() + pos + 5, size);
      const std::span<const std::uint8_t> digest(bytes_.data() + pos + 5 + size, 32);
      if (auto r = visit(table, key, digest); !r) return r;
      pos += 5 + size + 32;
    }
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

BackupResult<void> insert_entries(Connection& connection, const EntryList& entries) {
  if (auto r = connection.execute_batch("BEGIN"); !r) return fail(engine_error(r.error()));
  auto insert = connection.prepare("INSERT INTO backup_manifest(table_name, row_key, row_sha256) VALUES (?1, ?2, ?3)");
  if (!insert) {
    (void)connection.execute_batch("ROLLBACK");
    return fail(engine_error(insert.error()));
  }
  auto inserted = entries.for_each([&](std::size_t table, auto key, auto digest) -> BackupResult<void> {
    insert->reset();
    if (auto r = insert->bind(1, kManifestTables[table].name); !r) return fail(engine_error(r.error()));
    if (auto r = insert->bind_blob(2, key); !r) return fail(engine_error(r.error()));
    if (auto r = insert->bind_blob(3, digest); !r) return fail(engine_error(r.error()));
    if (auto r = insert->run(); !r) return fail(engine_error(r.error()));
    return {};
  });
  *insert = Statement();
  if (!inserted) {
    (void)connection.execute_batch("ROLLBACK");
    return inserted;
  }
  if (auto r = connection.execute_batch("COMMIT"); !r) {
    (void)connection.execute_batch("ROLLBACK");
    return fail(engine_error(r.error()));
  }
  return {};
}

BackupResult<void> check_entry(Statement& lookup, const ManifestTable& table, std::span<const std::uint8_t> key,
                               const crypto::Sha256Digest& digest) {
  lookup.reset();
  const auto missing = [&] { return BackupError::integrity("missing backup_manifest entry for table " + std::string(table.name)); };
  if (!lookup.bind(1, table.name) || !lookup.bind_blob(2, key)) return fail(missing());
  auto row = lookup.step();
  if (!row || !*row || lookup.column_type(0) != SQLITE_BLOB) return fail(missing());
  const auto stored = lookup.column_blob_view(0);
  if (stored.size() != digest.size() || std::memcmp(stored.data(), digest.data(), digest.size()) != 0) {
    return fail(BackupError::integrity("row SHA-256 mismatch in table " + std::string(table.name)));
  }
  return {};
}

}  // namespace

void encode_manifest_value(const ManifestValue& value, std::vector<std::uint8_t>& buffer) {
  switch (value.cls) {
    case ManifestValue::Class::Null:
      return put_tagged(buffer, value.cls, {});
    case ManifestValue::Class::Integer: {
      std::array<std::uint8_t, 8> bytes{};
      const auto bits = static_cast<std::uint64_t>(value.integer);
      for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
      return put_tagged(buffer, value.cls, bytes);
    }
    case ManifestValue::Class::Real: {
      std::array<std::uint8_t, 8> bytes{};
      const auto bits = std::bit_cast<std::uint64_t>(value.real);
      for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
      return put_tagged(buffer, value.cls, bytes);
    }
    case ManifestValue::Class::Text:
    case ManifestValue::Class::Blob:
      return put_tagged(buffer, value.cls,
                        {reinterpret_cast<const std::uint8_t*>(value.bytes.data()), value.bytes.size()});
  }
}

BackupResult<std::string> hash_backup_manifest(Connection& connection, ManifestMode mode, const ManifestHeader& header) {
  crypto::Sha256 root;
  root.update(kDomain);
  root.update(header_encoding(header));

  EntryList entries;
  std::optional<Statement> lookup;
  if (mode == ManifestMode::Check) {
    auto prepared = connection.prepare(
        "SELECT row_sha256 FROM backup_manifest WHERE table_name = ?1 COLLATE BINARY AND row_key = ?2");
    if (!prepared) return fail(engine_error(prepared.error()));
    lookup.emplace(std::move(*prepared));
  }

  std::uint64_t hashed = 0;
  std::vector<std::uint8_t> row_input;  // domain, table name, every column: one buffer per row
  std::vector<std::uint8_t> chained;
  std::string repaired;
  for (std::size_t t = 0; t < kManifestTables.size(); ++t) {
    const ManifestTable& table = kManifestTables[t];
    auto select = connection.prepare(table.select);
    if (!select) return fail(engine_error(select.error()));
    for (;;) {
      auto row = select->step();
      if (!row) return fail(engine_error(row.error()));
      if (!*row) break;
      row_input.assign(kDomain.begin(), kDomain.end());
      encode_manifest_value(text_value(table.name), row_input);
      const std::size_t key_begin = row_input.size();
      std::size_t key_end = key_begin;
      for (int col = 0; col < table.columns; ++col) {
        encode_column(*select, col, row_input, repaired);
        if (col + 1 == table.key_columns) key_end = row_input.size();
      }
      const std::span<const std::uint8_t> key(row_input.data() + key_begin, key_end - key_begin);
      const crypto::Sha256Digest digest = crypto::sha256(row_input);

      chained.clear();
      encode_manifest_value(text_value(table.name), chained);
      encode_manifest_value(blob_value(key), chained);
      encode_manifest_value(blob_value(digest), chained);
      root.update(chained);

      if (mode == ManifestMode::Build) {
        entries.add(t, key, digest);
      } else if (auto r = check_entry(*lookup, table, key, digest); !r) {
        return fail(r.error());
      }
      ++hashed;
    }
  }

  if (mode == ManifestMode::Build) {
    if (auto r = insert_entries(connection, entries); !r) return fail(r.error());
  } else {
    lookup.reset();
    auto stored = connection.query_int("SELECT count(*) FROM backup_manifest");
    if (!stored) return fail(engine_error(stored.error()));
    if (static_cast<std::uint64_t>(*stored) != hashed) {
      return fail(BackupError::integrity("backup_manifest has " + std::to_string(*stored) + " rows, expected " +
                                         std::to_string(hashed)));
    }
  }
  return to_hex(root.finish());
}

}  // namespace vantrel::backup

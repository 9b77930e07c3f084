/*
 * Decides whether a backup file opens with its key and still matches the manifest root stored
 * inside it. verify_backup reads the key file, refuses a backup with journal files beside it,
 * opens the database read-only and passes the connection to verify_open. The checks there run from
 * the outside in: key, encrypted pages, database structure, foreign keys, table names, metadata
 * keys, metadata values, and last the root recomputed from the content. The first check that fails
 * ends the run, so the order of the steps also decides which error a caller sees.
 */
#include "vantrel/backup/verification.hpp"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "columns.hpp"
#include "metadata.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/manifest.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::backup {
namespace {

using archive::Connection;
using Metadata = std::map<std::string, std::string>;

// Only the success of stat counts, so a folder or other special entry of that name is found as
// well as a regular file.
bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Every row of the statement counts as one reported problem.
std::uint64_t count_rows(archive::Statement& stmt) {
  std::uint64_t rows = 0;
  for (;;) {
    auto row = stmt.step();
    // A readable result of false marks the end of the rows. Two rows and then the end give 2,
    // while two rows and then a failed read give 3, so a check that breaks off is never counted as
    // zero problems.
    if (row && !*row) return rows;
    ++rows;  // a row that cannot be read counts too
    if (!row) return rows;
  }
}

// Names starting with sqlite_ belong to the engine itself, which may add tables such as
// sqlite_sequence, so they are left out of the comparison with the expected inventory.
BackupResult<std::set<std::string>> table_names(Connection& c) {
  auto stmt = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  if (!stmt) return fail(engine_error(stmt.error()));
  std::set<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(engine_error(row.error()));
    if (!*row) return names;
    names.insert(stmt->column_text(0));
  }
}

// Loads the whole table into a map, so the later lookups need no further queries. The text views
// belong to the current row and are copied into strings before the next step; emplace keeps the
// first value if a key comes twice.
BackupResult<Metadata> read_metadata(Connection& c) {
  static constexpr std::array<ColumnSpec, 2> kColumns = {
      {{ColumnKind::Text, false, "key"}, {ColumnKind::Text, false, "value"}}};
  Metadata metadata;
  auto read = for_each_row(c, "SELECT key, value FROM backup_metadata", kColumns, [&](archive::Statement& row) {
    metadata.emplace(std::string(row.column_text_view(0)), std::string(row.column_text_view(1)));
    return BackupResult<void>{};
  });
  if (!read) return fail(read.error());
  return metadata;
}

// The value lookups; every failure is Incompatible with the key in its text.
class MetadataReader {
 public:
  // Keeps a reference, not a copy, so the map must outlive the reader and every view that text()
  // returns.
  explicit MetadataReader(const Metadata& metadata) : metadata_(metadata) {}

  BackupResult<std::string_view> text(std::string_view key) const {
    const auto it = metadata_.find(std::string(key));
    if (it == metadata_.end()) return fail(BackupError::incompatible("missing " + std::string(key)));
    return std::string_view(it->second);
  }

  // Separates a key that is absent ("missing ...") from one whose text does not parse ("invalid
  // count ..."), passing the first error on unchanged from text().
  BackupResult<std::uint64_t> count(std::string_view key) const {
    auto value = text(key);
    if (!value) return fail(value.error());
    const auto parsed = parse_metadata_count(*value);
    if (!parsed) return fail(BackupError::incompatible("invalid count " + std::string(key)));
    return *parsed;
  }

  BackupResult<double> real(std::string_view key) const {
    auto value = text(key);
    if (!value) return fail(value.error());
    double parsed = 0.0;
    // Infinity and NaN get their own error text instead of passing as numbers; just the Invalid
    // case leaves the switch and reaches the last return.
    switch (parse_metadata_float(*value, parsed)) {
      case FloatReading::Finite: return parsed;
      case FloatReading::NonFinite: return fail(BackupError::incompatible("non-finite " + std::string(key)));
      case FloatReading::Invalid: break;
    }
    return fail(BackupError::incompatible("invalid float " + std::string(key)));
  }

  // A value that must parse, with the given failure text.
  template <class Parse>
  auto parsed(std::string_view key, Parse&& parse, std::string_view failure) const
      -> BackupResult<typename decltype(parse(std::string_view()))::value_type> {
    // The return type follows from the parser: whatever it wraps as value_type is what the caller
    // gets. The parser's own reason for failing is dropped in favour of the given text.
    auto value = text(key);
    if (!value) return fail(value.error());
    auto result = parse(*value);
    if (!result) return fail(BackupError::incompatible(std::string(failure)));
    return *result;
  }

 private:
  const Metadata& metadata_;
};

bool same_keys(const Metadata& metadata) {
  // With equal sizes, finding every expected key also proves that there is no extra one, as long
  // as kMetadataKeys holds no key twice.
  if (metadata.size() != kMetadataKeys.size()) return false;
  return std::all_of(kMetadataKeys.begin(), kMetadataKeys.end(),
                     [&](std::string_view key) { return metadata.contains(std::string(key)); });
}

// Steps 10 to 17: the fixed values, then every value the root covers, in order.
BackupResult<ManifestHeader> read_header(const MetadataReader& m) {
  // A missing key compares as unequal, so it ends in the same "unsupported" error as a wrong
  // value.
  const auto equals = [&](std::string_view key, std::string_view expected) {
    auto value = m.text(key);
    return value && *value == expected;
  };
  if (!equals("backup_format_version", "2") || !equals("schema_version", "7") ||
      !equals("voice_note_audio_policy", kAudioPolicy) || !equals("voice_note_audio_key_policy", kAudioKeyPolicy)) {
    return fail(BackupError::incompatible("unsupported backup format, schema, or voice-audio policy"));
  }
  ManifestHeader h;
  auto source_schema = m.parsed("source_schema_version", parse_metadata_signed, "invalid source_schema_version");
  if (!source_schema) return fail(source_schema.error());
  // The two range checks differ in their error text: 2147483648 does not fit 32 bits and is
  // "invalid", while 14 fits and is reported as not in the accepted list.
  if (*source_schema < std::numeric_limits<std::int32_t>::min() || *source_schema > std::numeric_limits<std::int32_t>::max()) {
    return fail(BackupError::incompatible("invalid source_schema_version"));
  }
  if (*source_schema < 10 || *source_schema > 13) {
    return fail(BackupError::incompatible(
        fmt::format("source_schema_version {} not in accepted [10, 11, 12, 13]", *source_schema)));
  }
  // The value is between 10 and 13 here, so the narrowing cannot change it.
  h.source_schema_version = static_cast<std::int32_t>(*source_schema);

  // Names the three parts of a UUID read, so that both calls of read_uuid share one path while
  // keeping their own error text and target field.
  struct UuidField {
    std::string_view key;
    std::string_view failure;
    UuidBytes* out;
  };
  const auto read_uuid = [&](const UuidField& f) -> BackupResult<void> {
    auto v = m.parsed(f.key, parse_uuid, f.failure);
    if (!v) return fail(v.error());
    *f.out = *v;
    return {};
  };
  if (auto r = read_uuid({"backup_id", "invalid backup_id", &h.backup_id}); !r) return fail(r.error());
  auto readiness = m.parsed("source_readiness_generation", parse_metadata_count, "invalid readiness generation");
  if (!readiness) return fail(readiness.error());
  h.source_readiness_generation = *readiness;
  if (auto r = read_uuid({"source_archive_instance_id", "invalid source_archive_instance_id", &h.source_archive_instance_id});
      !r) {
    return fail(r.error());
  }
  auto protected_generation =
      m.parsed("source_protected_content_generation", parse_metadata_signed, "invalid protected_content_generation");
  if (!protected_generation) return fail(protected_generation.error());
  h.source_protected_content_generation = *protected_generation;

  // Each key is paired with the header field it fills. The list order is the order of checking, so
  // with several bad counts the first one listed is reported.
  for (const auto& [key, out] : std::initializer_list<std::pair<std::string_view, std::uint64_t*>>{
           {"segment_count", &h.segment_count},
           {"count_labels", &h.count_labels},
           {"count_segment_labels", &h.count_segment_labels},
           {"count_notes", &h.count_notes},
           {"count_segment_notes", &h.count_segment_notes},
           {"count_app_usage", &h.count_app_usage},
           {"selection_segment_count", &h.selection_segment_count},
           {"dependency_segment_count", &h.dependency_segment_count},
       }) {
    auto v = m.count(key);
    if (!v) return fail(v.error());
    *out = *v;
  }
  for (const auto& [key, out] : std::initializer_list<std::pair<std::string_view, double*>>{
           {"range_start", &h.range_start},
           {"range_end", &h.range_end},
           {"selection_range_start", &h.selection_range_start},
           {"selection_range_end", &h.selection_range_end},
       }) {
    auto v = m.real(key);
    if (!v) return fail(v.error());
    *out = *v;
  }
  return h;
}

// Expects a freshly opened connection, since the key has to be applied before anything is read
// from an encrypted database.
BackupResult<BackupVerification> verify_open(Connection& c, std::string_view key_text) {
  if (auto r = archive::apply_archive_key(c, key_text); !r) return fail(BackupError::wrong_key());
  // The engine runs its page check even under a wrong key and reports every page; reading
  // the schema first tells a wrong key from damaged pages.
  if (auto schema = c.query_int("SELECT count(*) FROM sqlite_master"); !schema) return fail(BackupError::wrong_key());

  auto cipher_check = c.prepare("PRAGMA cipher_integrity_check;");
  if (!cipher_check) return fail(BackupError::wrong_key());
  if (const auto errors = count_rows(*cipher_check); errors > 0) {
    return fail(BackupError::integrity(fmt::format("cipher_integrity_check reported {} errors", errors)));
  }
  *cipher_check = archive::Statement();

  auto integrity = c.query_text("PRAGMA integrity_check;");
  if (!integrity) return fail(BackupError::wrong_key());
  // Unlike the other two checks, integrity_check answers with the text "ok" when it finds nothing,
  // so the text is compared instead of counting rows.
  if (ascii_lowercase(*integrity) != "ok") return fail(BackupError::integrity("integrity_check failed: " + *integrity));

  auto fk_check = c.prepare("PRAGMA foreign_key_check;");
  if (!fk_check) return fail(engine_error(fk_check.error()));
  // Each returned row is a child row whose parent is missing; SQLite reports these here even if
  // enforcement was off when the rows were written.
  if (const auto violations = count_rows(*fk_check); violations > 0) {
    return fail(BackupError::integrity(fmt::format("foreign_key_check found {} violations", violations)));
  }
  *fk_check = archive::Statement();

  auto tables = table_names(c);
  if (!tables) return fail(tables.error());
  // Comparing sets rejects an additional table as well as a missing one, whatever order the schema
  // lists them in.
  if (*tables != std::set<std::string>(kBackupTables.begin(), kBackupTables.end())) {
    return fail(BackupError::incompatible("backup table inventory does not match Backup Format v2"));
  }
  auto metadata = read_metadata(c);
  if (!metadata) return fail(metadata.error());
  // Must come before the values are read: the reader would notice a missing key, but not an extra
  // one.
  if (!same_keys(*metadata)) return fail(BackupError::incompatible("backup_metadata key set does not match Backup Format v2"));

  const MetadataReader reader(*metadata);
  auto header = read_header(reader);
  if (!header) return fail(header.error());
  // A view into the metadata map, valid for the comparison below because the map is moved only
  // afterwards.
  auto stored_root = reader.text("manifest_root_sha256");
  if (!stored_root) return fail(stored_root.error());
  // Recomputes the root from the open database and the parsed header, so a changed value covered
  // by the root shows up as a different hash.
  auto root = hash_backup_manifest(c, ManifestMode::Check, *header);
  if (!root) return fail(root.error());
  if (*root != *stored_root) return fail(BackupError::integrity("manifest_root_sha256 mismatch (backup tampered)"));

  BackupVerification report;
  report.manifest_root_sha256 = std::move(*root);
  report.backup_id = header->backup_id;
  report.segment_count = header->segment_count;
  report.count_labels = header->count_labels;
  report.count_notes = header->count_notes;
  report.count_app_usage = header->count_app_usage;
  report.source_schema_version = header->source_schema_version;
  // Moved last, because reader and stored_root both refer to this map.
  report.metadata = std::move(*metadata);
  return report;
}

}  // namespace

Result<Connection, std::string> open_backup_read_only(const std::filesystem::path& path) {
  const std::string text = path.string();
  // SQLite takes the file name as a NUL-terminated UTF-8 string, so an embedded NUL would cut the
  // path short and open a different file.
  if (!is_valid_utf8(text) || text.find('\0') != std::string::npos) {
    return fail(std::string("backup path is not valid UTF-8 or holds a NUL character"));
  }
  // Without the create flag a missing file is an error and does not become a new empty database.
  auto connection = Connection::open(text, SQLITE_OPEN_READONLY);
  if (!connection) return fail(connection.error().message);
  sqlite3_extended_result_codes(connection->raw(), 1);
  return std::move(*connection);
}

BackupResult<BackupVerification> verify_backup(const std::filesystem::path& backup_path,
                                               const std::filesystem::path& key_path) {
  auto key = read_backup_key_file(key_path);
  if (!key) return fail(key.error());
  const std::string base = backup_path.string();
  // Checked before opening, because SQLite would read pages from a write-ahead log lying beside
  // the file, and the result would then no longer describe the single backup file.
  if (entry_exists(base + "-wal") || entry_exists(base + "-shm")) {
    return fail(BackupError::integrity("standalone backup must not have WAL/SHM sidecars"));
  }
  auto connection = open_backup_read_only(backup_path);
  if (!connection) return fail(BackupError::io(connection.error()));
  return verify_open(*connection, key->view());
}

}  // namespace vantrel::backup

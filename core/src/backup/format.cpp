#include "vantrel/backup/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "metadata.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::backup {

const char* const kBackupSchemaSql = R"SQL(
CREATE TABLE sqlar (
  name TEXT PRIMARY KEY,
  mode INT DEFAULT 420,
  mtime INT NOT NULL,
  sz INT NOT NULL,
  data BLOB NOT NULL,
  is_keyframe INT DEFAULT 1,
  reference_frame TEXT,
  frame_hash TEXT,
  thumbnail BLOB
);
CREATE TABLE snapshot_index (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  filename TEXT UNIQUE NOT NULL,
  ocr_text TEXT,
  ocr_bounding_boxes BLOB,
  bundle_id TEXT,
  start_time REAL NOT NULL,
  duration REAL DEFAULT 0,
  indexed_at REAL,
  display_id INTEGER,
  display_width INTEGER,
  display_height INTEGER,
  visual_fingerprint BLOB,
  text_embedding BLOB,
  window_title TEXT,
  app_name_at_capture TEXT,
  app_attribution_state INTEGER NOT NULL CHECK(app_attribution_state IN (0, 1, 2)),
  is_export_dependency INTEGER NOT NULL DEFAULT 0 CHECK(is_export_dependency IN (0, 1)),
  FOREIGN KEY (filename) REFERENCES sqlar(name)
);
CREATE TABLE app_usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp REAL NOT NULL,
  bundle_id TEXT NOT NULL,
  app_name TEXT,
  window_title TEXT
);
CREATE TABLE labels (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT UNIQUE NOT NULL,
  color TEXT NOT NULL,
  created_at REAL
);
CREATE TABLE segment_labels (
  segment_filename TEXT NOT NULL,
  label_id INTEGER NOT NULL,
  created_at REAL,
  PRIMARY KEY (segment_filename, label_id),
  FOREIGN KEY (segment_filename) REFERENCES snapshot_index(filename),
  FOREIGN KEY (label_id) REFERENCES labels(id)
);
CREATE TABLE notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  text TEXT,
  audio_filename TEXT,
  transcription TEXT,
  is_transcribed INTEGER DEFAULT 0,
  created_at REAL
);
CREATE TABLE segment_notes (
  segment_filename TEXT NOT NULL,
  note_id INTEGER NOT NULL,
  created_at REAL,
  PRIMARY KEY (segment_filename, note_id),
  FOREIGN KEY (segment_filename) REFERENCES snapshot_index(filename),
  FOREIGN KEY (note_id) REFERENCES notes(id)
);
CREATE TABLE schema_version (version INTEGER PRIMARY KEY);
CREATE TABLE backup_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE backup_manifest (
  table_name TEXT NOT NULL,
  row_key BLOB NOT NULL,
  row_sha256 BLOB NOT NULL CHECK(length(row_sha256) = 32),
  PRIMARY KEY (table_name, row_key)
) WITHOUT ROWID;
)SQL";

std::string describe_backup_error(const BackupError& error) {
  switch (error.kind) {
    case BackupErrorKind::NoSegmentsInRange: return "no timeline segments matched the requested backup range";
    case BackupErrorKind::InvalidKeyFile: return "invalid .vantrelkey file format";
    case BackupErrorKind::WrongKey: return "unable to decrypt backup with provided key";
    case BackupErrorKind::Incompatible: return "incompatible backup schema or metadata: " + error.text;
    case BackupErrorKind::Integrity: return "backup integrity or manifest verification failed: " + error.text;
    case BackupErrorKind::Archive: return "archive error: " + error.archive.display();
    case BackupErrorKind::Sqlite: return "SQLite error: " + error.text;
    case BackupErrorKind::Io: return "I/O error: " + error.text;
  }
  return error.text;
}

BackupResult<crypto::SecretBuffer> read_backup_key_file(const std::filesystem::path& key_path) {
  // Far more than any key file with white space around its 64 characters.
  constexpr std::uint64_t kMaxKeyFileBytes = 64 * 1024;
  auto bytes = read_file_bytes(key_path, kMaxKeyFileBytes, LinkPolicy::Follow);
  if (!bytes) return fail(BackupError::invalid_key_file());
  const crypto::SecretBuffer content{std::span<const std::uint8_t>(*bytes)};
  crypto::wipe(*bytes);
  const std::string_view text = content.view();
  if (!is_valid_utf8(text)) return fail(BackupError::invalid_key_file());
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.size() != 64) return fail(BackupError::invalid_key_file());
  crypto::SecretBuffer key(64);
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return fail(BackupError::invalid_key_file());
    key.data()[i] = static_cast<std::uint8_t>(c);
  }
  return key;
}

std::string format_metadata_float(double value) {
  // Fixed notation of a double needs at most 309 integer digits and 1074 fraction digits.
  char buffer[1100];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::optional<std::uint64_t> parse_metadata_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_metadata_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = parse_metadata_count(text);
  if (!magnitude || text.empty() || text.front() == '+') return std::nullopt;
  constexpr auto kMaxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMaxMagnitude + 1) return std::nullopt;
    return *magnitude == kMaxMagnitude + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMaxMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

namespace {

// For a decimal that the engine found out of range: whether it lies past the largest
// double (rather than below the smallest). Such values are hundreds of orders of magnitude
// away, so the position of the first significant digit decides.
bool overflows(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::int64_t magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool significant = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (significant) continue;
      if (text[i] != '0') significant = true;
      else --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

FloatReading parse_metadata_float(std::string_view text, double& out) {
  std::string_view digits = text;
  // The engine reads "-" but not "+"; a second sign after the "+" stays invalid.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return FloatReading::Invalid;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size() || digits.empty()) return FloatReading::Invalid;
  if (ec == std::errc::result_out_of_range) {
    if (overflows(digits)) return FloatReading::NonFinite;
    out = digits.front() == '-' ? -0.0 : 0.0;
    return FloatReading::Finite;
  }
  if (ec != std::errc()) return FloatReading::Invalid;
  if (!std::isfinite(value)) return FloatReading::NonFinite;
  out = value;
  return FloatReading::Finite;
}

}  // namespace vantrel::backup

#pragma once
// The error of every backup operation (export, verification, restore). Its message is what
// every caller shows; an archive failure inside a backup operation is carried whole.

#include <string>

#include "vantrel/archive/error.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::backup {

enum class BackupErrorKind {
  NoSegmentsInRange,
  InvalidKeyFile,
  WrongKey,
  Incompatible,  // readable, but not a backup of this format
  Integrity,     // of this format, but its content fails a check
  Archive,
  Sqlite,        // the engine's message text
  Io,            // the file system's message text
};

struct BackupError {
  BackupErrorKind kind = BackupErrorKind::Io;
  std::string text;
  archive::ArchiveError archive;  // Archive only

  static BackupError no_segments_in_range() { return {BackupErrorKind::NoSegmentsInRange, {}, {}}; }
  static BackupError invalid_key_file() { return {BackupErrorKind::InvalidKeyFile, {}, {}}; }
  static BackupError wrong_key() { return {BackupErrorKind::WrongKey, {}, {}}; }
  static BackupError incompatible(std::string text) { return {BackupErrorKind::Incompatible, std::move(text), {}}; }
  static BackupError integrity(std::string text) { return {BackupErrorKind::Integrity, std::move(text), {}}; }
  static BackupError from_archive(archive::ArchiveError error) { return {BackupErrorKind::Archive, {}, std::move(error)}; }
  static BackupError sqlite(std::string text) { return {BackupErrorKind::Sqlite, std::move(text), {}}; }
  static BackupError io(std::string text) { return {BackupErrorKind::Io, std::move(text), {}}; }

  friend bool operator==(const BackupError&, const BackupError&) = default;
};

template <class T>
using BackupResult = Result<T, BackupError>;

// "no timeline segments matched the requested backup range", "invalid .vantrelkey file
// format", "unable to decrypt backup with provided key", "incompatible backup schema or
// metadata: " + text, "backup integrity or manifest verification failed: " + text,
// "archive error: " + the archive's text, "SQLite error: " + text, "I/O error: " + text.
std::string describe_backup_error(const BackupError& error);

}  // namespace vantrel::backup

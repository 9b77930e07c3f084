#pragma once
// The archive's error: a kind, the text it carries ("context: cause") and, for a refused
// write, the exclusive operation in force. display() gives the exact text users see.

#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel::archive {

enum class ExclusiveOperationKind {
  Recovery = 0,
  DataMigration = 1,
  NuclearReset = 2,
  Shutdown = 3,
  BackupMerge = 4,
  VerifiedBackupCleanup = 5,
};

std::string_view exclusive_operation_name(ExclusiveOperationKind kind);

enum class ArchiveErrorKind {
  WrongKeyOrCorrupt,
  WalUnavailable,
  IncompatibleSchema,
  Closed,
  ExclusiveOperationActive,
  Busy,  // writes in flight did not finish in time
  Sqlite,
  StorageFull,  // the engine found the database or its disk full
  Io,
  InvalidInput,
  InUse,  // another program (or another store) holds the data root
};

struct ArchiveError {
  ArchiveErrorKind kind = ArchiveErrorKind::Sqlite;
  std::string text;
  ExclusiveOperationKind exclusive = ExclusiveOperationKind::Recovery;

  static ArchiveError wrong_key_or_corrupt(std::string text) { return {ArchiveErrorKind::WrongKeyOrCorrupt, std::move(text)}; }
  static ArchiveError wal_unavailable() { return {ArchiveErrorKind::WalUnavailable, {}}; }
  static ArchiveError incompatible_schema(std::string text) { return {ArchiveErrorKind::IncompatibleSchema, std::move(text)}; }
  static ArchiveError closed() { return {ArchiveErrorKind::Closed, {}}; }
  static ArchiveError exclusive_active(ExclusiveOperationKind kind) {
    return {ArchiveErrorKind::ExclusiveOperationActive, {}, kind};
  }
  static ArchiveError busy(std::string text) { return {ArchiveErrorKind::Busy, std::move(text)}; }
  static ArchiveError sqlite(std::string text) { return {ArchiveErrorKind::Sqlite, std::move(text)}; }
  static ArchiveError storage_full(std::string text) { return {ArchiveErrorKind::StorageFull, std::move(text)}; }
  static ArchiveError io(std::string text) { return {ArchiveErrorKind::Io, std::move(text)}; }
  static ArchiveError invalid_input(std::string text) { return {ArchiveErrorKind::InvalidInput, std::move(text)}; }
  static ArchiveError in_use(std::string data_root) { return {ArchiveErrorKind::InUse, std::move(data_root)}; }

  // The same error with `context` in front of the carried text.
  [[nodiscard]] ArchiveError with_context(std::string_view context) const {
    return {kind, std::string(context) + text, exclusive};
  }
  // "archive SQLite error: " + text and the other display forms.
  [[nodiscard]] std::string display() const;

  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

template <class T>
using ArchiveResult = Result<T, ArchiveError>;

}  // namespace vantrel::archive

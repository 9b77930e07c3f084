/*
 * Turns archive error values into text for display. The error's kind picks a full sentence or a
 * prefix placed before the error's own detail, and an active exclusive operation is spelled out
 * through the name lookup.
 */
#include "vantrel/archive/error.hpp"

namespace vantrel::archive {

std::string_view exclusive_operation_name(ExclusiveOperationKind kind) {
  switch (kind) {
    case ExclusiveOperationKind::Recovery: return "Recovery";
    case ExclusiveOperationKind::DataMigration: return "DataMigration";
    case ExclusiveOperationKind::NuclearReset: return "NuclearReset";
    case ExclusiveOperationKind::Shutdown: return "Shutdown";
    case ExclusiveOperationKind::BackupMerge: return "BackupMerge";
    case ExclusiveOperationKind::VerifiedBackupCleanup: return "VerifiedBackupCleanup";
  }
  // Reached only when the value matches none of the cases above. With no default label in the
  // switch, a compiler can still warn when a new kind is added but not named here.
  return "Recovery";
}

std::string ArchiveError::display() const {
  switch (kind) {
    case ArchiveErrorKind::WrongKeyOrCorrupt: return "wrong encryption key or corrupted archive database: " + text;
    case ArchiveErrorKind::WalUnavailable: return "write-ahead logging (WAL) is unavailable on this storage volume";
    case ArchiveErrorKind::IncompatibleSchema: return "incompatible archive schema: " + text;
    case ArchiveErrorKind::Closed: return "archive is closed or suspended";
    case ArchiveErrorKind::ExclusiveOperationActive:
      return "exclusive archive operation active: " + std::string(exclusive_operation_name(exclusive));
    case ArchiveErrorKind::Busy: return "archive busy: " + text;
    // Both kinds share one wording, so a full disk can be told from other SQLite errors by the
    // kind, not by the prefix.
    case ArchiveErrorKind::Sqlite:
    case ArchiveErrorKind::StorageFull: return "archive SQLite error: " + text;
    case ArchiveErrorKind::Io: return "archive I/O error: " + text;
    case ArchiveErrorKind::InvalidInput: return "invalid query or input: " + text;
    case ArchiveErrorKind::InUse: return "archive in use by another program: " + text;
  }
  return text;
}

}  // namespace vantrel::archive

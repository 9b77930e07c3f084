#pragma once
// An archive that would not open: opened again on the user's request, or set aside and
// replaced. The repair never destroys the unreadable archive: its files are copied into a
// fresh quarantine folder and verified by SHA-256 before anything is removed, and each phase
// of the change is recorded, flushed to the device, in a small JSON file beside the archive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kQuarantineFolderPrefix = "vantrel-recovery-";
inline constexpr std::string_view kRecoveryRecordSuffix = ".active-recovery.json";

enum class RecoveryPhase { Preparing, RollbackRequired, CommitDecided, Completed };

// "Preparing", "RollbackRequired", "CommitDecided", "Completed".
std::string_view recovery_phase_name(RecoveryPhase phase);

struct PreservedFile {
  std::string filename;
  std::uint64_t byte_count = 0;
  std::string sha256_hex;
  friend bool operator==(const PreservedFile&, const PreservedFile&) = default;
};

struct RecoveryTransactionRecord {
  std::uint32_t version = 2;
  std::string transaction_id;
  RecoveryPhase phase = RecoveryPhase::Preparing;
  std::filesystem::path database_path;
  std::filesystem::path quarantine_directory;
  std::vector<PreservedFile> preserved_files;  // database, "-wal", "-shm", those that existed
};

struct RecoveryError {
  enum class Kind { CredentialStoreUnavailable, CredentialStore, Archive, PreservationFailed, Io };
  Kind kind = Kind::Io;
  std::string detail;  // the cause's text

  // "credential store unavailable (retry only; refusing destructive replacement): ", "credential
  // store error: ", "archive error: ", "recovery preservation verification failed: " or "recovery
  // I/O error: ", followed by the cause.
  [[nodiscard]] std::string display() const;
};

// "." + the database's file name ("vantrel.db" when it has none) + ".active-recovery.json", in
// the database's folder ("." when it has none).
std::filesystem::path recovery_record_path(const std::filesystem::path& database_path);

// The record as stored: indented by two spaces, keys in field order.
std::string serialize_recovery_record(const RecoveryTransactionRecord& record);
// Creates or truncates the file in place, writes the record and flushes it; Io on failure.
Result<void, RecoveryError> write_recovery_record(const std::filesystem::path& path,
                                                  const RecoveryTransactionRecord& record);

// The steps of a repair that can fail once it has begun changing files.
enum class RepairStep {
  CreateQuarantine,
  PreserveFiles,
  RecordPreparing,
  RemoveArchiveFiles,
  RecordCommitDecided,
  StoreKey,
  CreateArchive,
  RecordCompleted
};

// Points where a test can make a repair fail as the machine could; unset in normal use.
struct RepairHooks {
  // Runs as each step begins; an error it answers is that step's failure.
  std::function<Result<void, std::string>(RepairStep step)> fail_step;
  // Runs once each copy is flushed, before it is read back.
  std::function<void(const std::filesystem::path& copy)> after_file_copied;
};

// What a successful retry, repair or reset sets going beyond the state: the live runtime with
// the program's event sink, the tray's refresh and "vantrel://runtime-state-changed". Each may
// be empty.
struct ArchiveFollowUp {
  std::function<void()> start_live_runtime;
  TrayRefresh refresh_tray;
  std::function<void()> emit_state_changed;

  void run() const;
};

// Opens the archive of the data root again and installs it; on failure the archive-open
// failure is read again (kept as it was when nothing is found) and the open error's text is
// the answer. An archive that is open stays open when this fails, and one that is open already
// is left as it is: the answer is then its snapshot.
Result<records::RuntimeContractSnapshot, std::string> reopen_archive(DesktopAppState& state);

// retry_open_archive: reopen_archive, then the follow-up when it opened the archive.
Result<records::RuntimeContractSnapshot, std::string> handle_retry_open_archive(DesktopAppState& state,
                                                                               const ArchiveFollowUp& follow_up);

// Refused while the app lock is engaged, when no recovery is required, in "retryOnly" mode and
// without the typed word "RESET"; then the runtime stops, the archive files are set aside as
// verified copies and a fresh archive is installed under the stored 32-byte key or a new one.
Result<records::RuntimeContractSnapshot, std::string> quarantine_and_recreate_archive(DesktopAppState& state,
                                                                                     std::string_view confirmation,
                                                                                     const RepairHooks& hooks = {});

// repair_and_reset_archive: the repair, then the follow-up; a failed repair restarts nothing.
Result<records::RuntimeContractSnapshot, std::string> handle_repair_and_reset_archive(DesktopAppState& state,
                                                                                     std::string_view confirmation,
                                                                                     const ArchiveFollowUp& follow_up);

}  // namespace vantrel::shell

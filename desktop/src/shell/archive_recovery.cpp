#include "vantrel/shell/archive_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vantrel/archive/file_copy.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/uuid.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;
using Kind = RecoveryError::Kind;
using Snapshot = records::RuntimeContractSnapshot;

constexpr std::size_t kKeySize = 32;
// The one buffer every preserved file streams through, whatever the archive's size.
constexpr std::size_t kCopyBufferBytes = 1048576;

constexpr std::string_view kNotRequired = "Archive recovery is not currently required.";
constexpr std::string_view kRetryInstead = "Archive key is temporarily locked; unlock your OS keychain and retry instead.";
constexpr std::string_view kTypeReset = "Type RESET to quarantine the unreadable archive and start a fresh Timeline.";

RecoveryError error_of(Kind kind, std::string detail) { return RecoveryError{kind, std::move(detail)}; }
RecoveryError io_error(std::string detail) { return error_of(Kind::Io, std::move(detail)); }
RecoveryError errno_error(std::string_view context) { return io_error(errno_text(context)); }

// The three archive paths, in the order they are preserved and removed.
std::vector<fs::path> archive_paths(const fs::path& database) {
  return {database, fs::path(database.string() + "-wal"), fs::path(database.string() + "-shm")};
}

// Why the stored key cannot be read, as the refusal names it.
std::string lookup_failure(const platform::SecretLookup& lookup) {
  using LookupKind = platform::SecretLookup::Kind;
  switch (lookup.kind) {
    case LookupKind::AccessDenied: return "access denied";
    case LookupKind::InteractionRequired: return "keyring locked";
    case LookupKind::Unavailable: return lookup.reason;
    default: break;
  }
  return platform::describe_secret_lookup(lookup);
}

// The stored 32-byte key, none when a new one must be made, or the refusal.
Result<std::optional<crypto::SecretBuffer>, RecoveryError> read_stored_key(platform::SecretStore& secrets) {
  platform::SecretLookup lookup = secrets.read_secret(kArchiveKeyService, kArchiveKeyAccount);
  switch (lookup.kind) {
    case platform::SecretLookup::Kind::Found:
      if (lookup.secret.size() == kKeySize) return std::optional<crypto::SecretBuffer>(std::move(lookup.secret));
      return std::optional<crypto::SecretBuffer>();
    case platform::SecretLookup::Kind::Missing:
      return std::optional<crypto::SecretBuffer>();
    default:
      break;
  }
  return fail(error_of(Kind::CredentialStoreUnavailable, lookup_failure(lookup)));
}

// Runs the test's hook for `step`; its error is the step's failure of `kind`.
Result<void, RecoveryError> step_allowed(const RepairHooks& hooks, RepairStep step, Kind kind) {
  if (!hooks.fail_step) return {};
  if (auto allowed = hooks.fail_step(step); !allowed) return fail(error_of(kind, std::move(allowed.error())));
  return {};
}

// Copies each archive file that is a regular file (links followed) into the quarantine folder
// and checks the copy; anything else at those paths (a folder, a pipe) is passed over unopened.
Result<std::vector<PreservedFile>, RecoveryError> preserve_archive_files(const fs::path& database,
                                                                        const fs::path& quarantine,
                                                                        const RepairHooks& hooks) {
  UniqueFd folder(::open(quarantine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return fail(errno_error("open " + quarantine.string() + ": "));
  std::vector<std::uint8_t> buffer(kCopyBufferBytes);
  std::vector<PreservedFile> preserved;
  for (const fs::path& path : archive_paths(database)) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const fs::path name = path.filename();
    if (name.empty()) return fail(io_error("missing filename"));
    const archive::FileSource source = [&](std::span<std::uint8_t> through, const FileBlockSink& consume) {
      return stream_regular_file(path, through, {}, consume, LinkPolicy::Follow);
    };
    const fs::path copy_path = quarantine / name;
    auto copied = archive::copy_file_hashed(source, folder.get(), name, copy_path, buffer, [&] {
      if (hooks.after_file_copied) hooks.after_file_copied(copy_path);
    });
    if (!copied) return fail(io_error(copied.error().error.message));
    if (copied->copy_digest != copied->source_digest) {
      return fail(error_of(Kind::PreservationFailed, "quarantine hash mismatch for " + name.string()));
    }
    preserved.push_back(PreservedFile{name.string(), copied->byte_count, to_hex(copied->source_digest)});
  }
  // The copies' names are durable before the record says the copies exist.
  if (::fsync(folder.get()) != 0) return fail(errno_error("flush " + quarantine.string() + ": "));
  return preserved;
}

// Removes each archive path that exists, by its name in the database folder, then makes the
// removals durable.
Result<void, RecoveryError> remove_archive_files(const fs::path& database, const fs::path& folder_path) {
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return fail(errno_error("open " + folder_path.string() + ": "));
  for (const fs::path& path : archive_paths(database)) {
    const fs::path name = path.filename();
    struct stat info{};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return fail(errno_error("remove " + path.string() + ": "));
  }
  if (::fsync(folder.get()) != 0) return fail(errno_error("flush " + folder_path.string() + ": "));
  return {};
}

// The steps that change files; the checks before them have passed and the runtime is stopped.
Result<archive::ArchiveStore, RecoveryError> replace_archive(DesktopAppState& state, const fs::path& data_root,
                                                             const RepairHooks& hooks) {
  const fs::path database = data_root / kArchiveFileName;
  auto stored_key = read_stored_key(*state.secret_store);
  if (!stored_key) return fail(std::move(stored_key.error()));
  if (!database.has_parent_path()) return fail(io_error("database path has no parent"));
  const fs::path folder = database.parent_path();
  // Another program that has the archive open keeps its files: held until the fresh archive
  // takes the lock itself.
  auto held = archive::DataRootLock::acquire(database);
  if (!held) return fail(error_of(Kind::Archive, held.error().display()));

  RecoveryTransactionRecord record;
  record.transaction_id = uuid_v4();
  record.database_path = database;
  record.quarantine_directory = folder / (std::string(kQuarantineFolderPrefix) + record.transaction_id);
  if (auto allowed = step_allowed(hooks, RepairStep::CreateQuarantine, Kind::Io); !allowed) return fail(allowed.error());
  if (auto made = create_private_folders(record.quarantine_directory); !made) return fail(io_error(made.error().message));
  if (auto synced = sync_directory(folder); !synced) return fail(io_error(synced.error().message));

  if (auto allowed = step_allowed(hooks, RepairStep::PreserveFiles, Kind::Io); !allowed) return fail(allowed.error());
  auto preserved = preserve_archive_files(database, record.quarantine_directory, hooks);
  if (!preserved) return fail(std::move(preserved.error()));
  record.preserved_files = std::move(*preserved);

  const fs::path record_path = recovery_record_path(database);
  const auto write_phase = [&](RecoveryPhase phase, RepairStep step) -> Result<void, RecoveryError> {
    if (auto allowed = step_allowed(hooks, step, Kind::Io); !allowed) return allowed;
    record.phase = phase;
    return write_recovery_record(record_path, record);
  };
  if (auto written = write_phase(RecoveryPhase::Preparing, RepairStep::RecordPreparing); !written) return fail(written.error());

  if (auto allowed = step_allowed(hooks, RepairStep::RemoveArchiveFiles, Kind::Io); !allowed) return fail(allowed.error());
  if (auto removed = remove_archive_files(database, folder); !removed) return fail(removed.error());
  if (auto written = write_phase(RecoveryPhase::CommitDecided, RepairStep::RecordCommitDecided); !written) {
    return fail(written.error());
  }

  crypto::SecretBuffer key = stored_key->has_value() ? std::move(**stored_key) : crypto::SecretBuffer(kKeySize);
  if (!stored_key->has_value()) {
    if (auto drawn = crypto::random_bytes(key.span()); !drawn) return fail(error_of(Kind::CredentialStore, drawn.error().message));
    if (auto allowed = step_allowed(hooks, RepairStep::StoreKey, Kind::CredentialStore); !allowed) return fail(allowed.error());
    if (auto stored = state.secret_store->write_secret(kArchiveKeyService, kArchiveKeyAccount, key.span()); !stored) {
      return fail(error_of(Kind::CredentialStore, platform::format_secret_store_error(stored.error())));
    }
  }
  if (auto allowed = step_allowed(hooks, RepairStep::CreateArchive, Kind::Archive); !allowed) return fail(allowed.error());
  *held = archive::DataRootLock();
  auto fresh = archive::create_archive(database, archive::ArchiveKey(key.data(), kKeySize), state.clock);
  if (!fresh) return fail(error_of(Kind::Archive, fresh.error().display()));
  // A failed last record drops the fresh archive's only handle, which closes it.
  if (auto written = write_phase(RecoveryPhase::Completed, RepairStep::RecordCompleted); !written) {
    return fail(written.error());
  }
  return std::move(*fresh);
}

}  // namespace

std::string_view recovery_phase_name(RecoveryPhase phase) {
  switch (phase) {
    case RecoveryPhase::Preparing: return "Preparing";
    case RecoveryPhase::RollbackRequired: return "RollbackRequired";
    case RecoveryPhase::CommitDecided: return "CommitDecided";
    case RecoveryPhase::Completed: break;
  }
  return "Completed";
}

std::string RecoveryError::display() const {
  switch (kind) {
    case Kind::CredentialStoreUnavailable:
      return "credential store unavailable (retry only; refusing destructive replacement): " + detail;
    case Kind::CredentialStore: return "credential store error: " + detail;
    case Kind::Archive: return "archive error: " + detail;
    case Kind::PreservationFailed: return "recovery preservation verification failed: " + detail;
    case Kind::Io: break;
  }
  return "recovery I/O error: " + detail;
}

fs::path recovery_record_path(const fs::path& database_path) {
  const fs::path name = database_path.has_filename() ? database_path.filename() : fs::path(kArchiveFileName);
  const fs::path folder = database_path.has_parent_path() ? database_path.parent_path() : fs::path(".");
  return folder / ("." + name.string() + std::string(kRecoveryRecordSuffix));
}

std::string serialize_recovery_record(const RecoveryTransactionRecord& record) {
  json::Writer out(2);
  out.begin_object();
  out.key("version").value(static_cast<std::uint64_t>(record.version));
  out.key("transaction_id").value(record.transaction_id);
  out.key("phase").value(recovery_phase_name(record.phase));
  out.key("database_path").value(record.database_path.string());
  out.key("quarantine_directory").value(record.quarantine_directory.string());
  out.key("preserved_files").begin_array();
  for (const PreservedFile& file : record.preserved_files) {
    out.begin_object();
    out.key("filename").value(file.filename);
    out.key("byte_count").value(file.byte_count);
    out.key("sha256_hex").value(file.sha256_hex);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return out.take();
}

Result<void, RecoveryError> write_recovery_record(const fs::path& path, const RecoveryTransactionRecord& record) {
  const std::string text = serialize_recovery_record(record);
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.valid()) return fail(errno_error("create " + path.string() + ": "));
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t put = ::write(file.get(), rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error("write " + path.string() + ": "));
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::fsync(file.get()) != 0) return fail(errno_error("flush " + path.string() + ": "));
  return {};
}

void ArchiveFollowUp::run() const {
  if (start_live_runtime) start_live_runtime();
  if (refresh_tray) refresh_tray();
  if (emit_state_changed) emit_state_changed();
}

namespace {

// The snapshot, and whether this call opened the archive (false: it was open already and is
// left as it is).
struct Reopened {
  Snapshot snapshot;
  bool opened = false;
};

Result<Reopened, std::string> reopen_unless_open(DesktopAppState& state) {
  std::lock_guard installing(state.archive_installing);
  if (state.archive.read([](const auto& open) { return open.has_value(); })) {
    return Reopened{build_runtime_contract_snapshot(state), false};
  }
  const fs::path root = state.data_root.get();
  auto opened = open_or_create_archive(root, *state.secret_store, state.clock);
  if (!opened) {
    if (auto failure = diagnose_archive_open_failure(root / kArchiveFileName, *state.secret_store, state.clock)) {
      state.archive_failure.set(std::move(failure));
    }
    return fail(std::move(opened.error()));
  }
  start_archive_services(state, std::move(*opened));
  return Reopened{build_runtime_contract_snapshot(state), true};
}

}  // namespace

Result<Snapshot, std::string> reopen_archive(DesktopAppState& state) {
  auto reopened = reopen_unless_open(state);
  if (!reopened) return fail(std::move(reopened.error()));
  return std::move(reopened->snapshot);
}

Result<Snapshot, std::string> handle_retry_open_archive(DesktopAppState& state, const ArchiveFollowUp& follow_up) {
  auto reopened = reopen_unless_open(state);
  if (!reopened) return fail(std::move(reopened.error()));
  if (reopened->opened) follow_up.run();
  return std::move(reopened->snapshot);
}

Result<Snapshot, std::string> quarantine_and_recreate_archive(DesktopAppState& state, std::string_view confirmation,
                                                              const RepairHooks& hooks) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  std::lock_guard installing(state.archive_installing);
  const std::optional<ArchiveOpenFailure> failure = state.archive_failure.get();
  if (!failure) return fail(std::string(kNotRequired));
  if (failure->mode == DatabaseRecoveryMode::RetryOnly) return fail(std::string(kRetryInstead));
  if (trim_white_space(confirmation) != "RESET") return fail(std::string(kTypeReset));

  stop_live_runtime(state);
  auto fresh = replace_archive(state, state.data_root.get(), hooks);
  if (!fresh) return fail(fresh.error().display());
  start_archive_services(state, std::move(*fresh));
  return build_runtime_contract_snapshot(state);
}

Result<Snapshot, std::string> handle_repair_and_reset_archive(DesktopAppState& state, std::string_view confirmation,
                                                              const ArchiveFollowUp& follow_up) {
  auto snapshot = quarantine_and_recreate_archive(state, confirmation);
  if (snapshot) follow_up.run();
  return snapshot;
}

}  // namespace vantrel::shell
